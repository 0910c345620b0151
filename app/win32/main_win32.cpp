#include <windows.h>

#include <optional>
#include <string>

#include "app/win32/form1_win32.h"
#include "base/shutdown.h"
#include "platform/files.h"
#include "platform/text_win32.h"
#include "run/boxes.h"

namespace {

// What the command line asks for instead of the window: Windows' own /? (and -h, -V as on
// Linux) answer in a box; anything else is the window, as always.
bool AnsweredInABox(PCWSTR command_line) {
  const std::wstring asked = command_line;
  std::optional<vastrel::Box> box;
  if (asked == L"/?" || asked == L"-h" || asked == L"--help") {
    box = vastrel::HelpBox();
  } else if (asked == L"-V" || asked == L"--version") {
    box = vastrel::VersionBox(VASTREL_VERSION);
  }
  if (!box) return false;
  // Owned by no window, as there is none yet.
  const std::wstring title = vastrel::Widen(box->title.empty() ? vastrel::kAppTitle : box->title);
  MessageBoxW(nullptr, vastrel::Widen(box->text).c_str(), title.c_str(),
              static_cast<UINT>(box->style));
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  // The manifest asks for per-monitor DPI awareness too; this covers a copy without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (AnsweredInABox(command_line)) return 0;
  vastrel::Form1 form(vastrel::ProgramFolder());
  // The window ends the program as every front end does; the window goes first.
  vastrel::SetShutdownHandler([&form] { form.Unload(); });
  form.Show();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form.TranslateDialogKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Only a quit that came from outside (the session's end) leaves the loop.
  vastrel::shutdown(static_cast<int>(message.wParam));
}
