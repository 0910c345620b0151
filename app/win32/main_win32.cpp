#include <windows.h>

#include "app/win32/form1_win32.h"
#include "base/shutdown.h"
#include "platform/files.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The manifest asks for per-monitor DPI awareness too; this covers a copy without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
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
