#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/prompts.h"
#include "run/form1_layout.h"
#include "run/form1_steps.h"
#include "run/module1.h"
#include "run/run.h"
#include "unzip/extract.h"

namespace vastrel {

// A control's place in pixels at `dpi`; its id is its Form1Control.
RECT PixelRect(TwipRect twips, int dpi);

// The program's only window on Windows, of native controls: the list of mission archives, the
// three options, START and EXIT. Boxes are Windows' own, owned by this window.
class Form1 : public RunFrontEnd {
 public:
  // Creates the window hidden and runs Form_Load on `app_folder` (a trailing '\' is added).
  // Boxes go through `prompts` when given (tests), else through real boxes owned by the window.
  // The captions are in `face` (tests ask for another), each size a point smaller at a time
  // while one of its captions would not fit its control.
  explicit Form1(std::string app_folder, Prompts* prompts = nullptr,
                 std::string_view face = kFontFace);
  ~Form1() override;
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // Shows the window, centred on its monitor's work area where it fits, else at the area's top
  // (its title bar on the screen), with the focus on the list.
  void Show();
  HWND hwnd() const { return hwnd_; }
  // The dots per inch the window is laid out at (FittingDpi).
  int layout_dpi() const { return dpi_; }
  // The face Windows gave for the one asked for.
  const std::wstring& FontFace() const;
  HWND Control(Form1Control id) const { return GetDlgItem(hwnd_, id); }
  const Module1& state() const { return state_; }
  // Hands a message to the window's keyboard handling first; true when it took the message.
  bool TranslateDialogKeys(MSG& message);

  CellgroupsOption SelectedOption() override;
  void ShowMissionInProgress(int32_t position) override;
  bool KeepRunning() override;

  void Cmd_start_Click();
  void Cmd_exit_Click();
  // Ends the program as every front end ends it (vastrel::shutdown), whose handler Unload is.
  void shutdown();
  // Takes the window off the screen.
  void Unload();

 private:
  class OwnedPrompts;
  struct Fonts;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void Layout(int dpi);
  void Paint();
  LRESULT ControlColour(HDC dc, HWND control);
  void DrawButton(const DRAWITEMSTRUCT& item);
  void OnCommand(int id, int code);
  void OnClose();
  void Form_Load(std::string app_folder);
  void ShowRow(int32_t position);

  HWND hwnd_ = nullptr;
  HWND focus_ = nullptr;               // the control to give the focus back to on activation
  int dpi_ = USER_DEFAULT_SCREEN_DPI;  // the layout's: the monitor's, or less to fit its work area
  std::wstring face_;
  POINT frame_size_{};  // the window's outer size at dpi_
  std::unique_ptr<Fonts> fonts_;
  std::unique_ptr<OwnedPrompts> own_prompts_;
  Prompts& prompts_;
  Unzipper unzipper_;
  Module1 state_;
  bool running_ = false;
  bool close_requested_ = false;
  ListPacer list_pacer_;
  bool list_timer_ = false;  // the timer that shows the held mission is set
};

}  // namespace vastrel
