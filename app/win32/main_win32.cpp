#include <windows.h>

#include <string>

#include "app/win32/form1_win32.h"
#include "base/shutdown.h"
#include "platform/files.h"

namespace {

// What the command line asks for instead of the window: Windows' own /? (and -h, -V as on
// Linux) answer in a box; anything else is the window, as always.
bool AnsweredInABox(PCWSTR command_line) {
  const std::wstring asked = command_line;
  const wchar_t* text = nullptr;
  if (asked == L"/?" || asked == L"-h" || asked == L"--help") {
    text =
        L"Usage: vastrel.exe\r\n\r\nMakes the cellgroups file of every mission archive "
        L"(<mission>.zip) in the folder that holds vastrel.exe when START is pressed. "
        L"morvath.exe and Kelt_Unzip32.dll lie in that folder too.\r\n\r\nvastrel.exe /?\tthis "
        L"help\r\nvastrel.exe -V\tthe version\r\nvastrel-cli.exe /?\tthe same without a window";
  } else if (asked == L"-V" || asked == L"--version") {
    text = L"Vastrel " VASTREL_VERSION_WIDE;
  }
  if (text == nullptr) return false;
  MessageBoxW(nullptr, text, L"Vastrel", MB_OK | MB_ICONINFORMATION);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  // The manifest asks for per-monitor DPI awareness too; this covers a copy without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (AnsweredInABox(command_line)) return 0;
  vastrel::Form1 form(vastrel::ProgramFolder());
  form.Show();
  // Form1::shutdown unloads the window, whose end ends this loop and the program.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form.TranslateDialogKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The window is gone: the program ends as every front end ends it.
  vastrel::shutdown(static_cast<int>(message.wParam));
}
