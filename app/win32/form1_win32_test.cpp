// The native window, created for real (under Wine in the Windows pass), its boxes scripted.
#include "app/win32/form1_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text_win32.h"
#include "tests/support/boxes.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/shutdown_throws.h"

namespace vastrel {
namespace {

namespace fs = std::filesystem;

// Per-monitor DPI aware, as vastrel.exe is by its manifest: the window is laid out at the
// monitor's real DPI, not at 96 and then stretched.
[[maybe_unused]] const bool kDpiAware =
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

TEST(Form1Layout, TwipsBecomePixelsAtTheMonitorsDpi) {
  struct Case {
    int dpi;
    TwipRect twips;
    RECT pixels;
  };
  const Case cases[] = {
      {96, kForm1Client, {0, 0, 403, 720}},
      {144, kForm1Client, {0, 0, 604, 1080}},
      {192, kForm1Client, {0, 0, 806, 1440}},
      {96, LookOf(kList_filenames).twips, {48, 64, 345, 530}},
      {144, LookOf(kList_filenames).twips, {72, 96, 517, 795}},
      {96, LookOf(kCmd_start).twips, {264, 544, 337, 569}},
      {96, LookOf(kOption_ignore).twips, {16, 624, 393, 649}},
      {120, LookOf(kCmd_exit).twips, {380, 850, 471, 881}},
  };
  for (const Case& c : cases) {
    const RECT got = PixelRect(c.twips, c.dpi);
    EXPECT_TRUE(EqualRect(&got, &c.pixels))
        << c.dpi << " dpi: " << got.left << "," << got.top << " " << got.right << "," << got.bottom;
  }
}

class Form1Test : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) / "form1_win32";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  void Touch(const char* name) { std::ofstream(folder_ / name) << "x"; }
  std::string Folder() const { return folder_.string(); }

  fs::path folder_;
  ScriptedPrompts prompts_;
};

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

RECT ClientPlace(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Which columns of a control, as it draws itself, hold anything but its background.
std::vector<bool> InkColumns(HWND control, Rgb back) {
  RECT client;
  GetClientRect(control, &client);
  HDC window_dc = GetDC(control);
  HDC dc = CreateCompatibleDC(window_dc);
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, client.right, client.bottom);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  std::vector<bool> ink(static_cast<size_t>(client.right), false);
  for (int x = 0; x < client.right; ++x) {
    for (int y = 0; y < client.bottom && !ink[x]; ++y) {
      ink[x] = GetPixel(dc, x, y) != RGB(back.red, back.green, back.blue);
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(control, window_dc);
  return ink;
}

// Each caption whole in its control: from where the control starts drawing it (an option's text
// after its round box), the caption's width in the control's font stays inside the control.
void ExpectCaptionsFit(const Form1& form) {
  for (const ControlLook& look : kForm1Controls) {
    if (look.kind != ControlKind::kOption && look.kind != ControlKind::kLabel) continue;
    HWND control = form.Control(look.id);
    const std::vector<bool> ink = InkColumns(control, look.back);
    auto x = ink.begin();
    if (look.kind == ControlKind::kOption) {
      x = std::find(std::find(x, ink.end(), true), ink.end(), false);  // past the box
    }
    const int left = static_cast<int>(std::find(x, ink.end(), true) - ink.begin());
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring caption = TextOf(control);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    EXPECT_LE(left + size.cx, static_cast<int>(ink.size()))
        << look.name << ": the caption starts at " << left << " and is " << size.cx
        << " wide, its control " << ink.size();
  }
}

TEST_F(Form1Test, NoArchiveShowsTheWarningAndAnEmptyList) {
  Form1 form(Folder(), &prompts_);
  EXPECT_EQ(prompts_.shown, std::vector<ScriptedPrompts::Shown>{test::kNoArchives});
  EXPECT_EQ(SendMessageW(form.Control(kList_filenames), LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(form.state().AppFolder, Folder() + "\\");
}

TEST_F(Form1Test, LoadFillsTheListAndSelectsUse) {
  Touch("MAP.ZIP");
  Touch("raid.zip");
  Touch("notes.txt");
  std::ofstream(folder_ / L"\u0391\u03b8\u03ae\u03bd\u03b1.zip")
      << "x";  // outside the ANSI code page
  Form1 form(Folder() + "\\", &prompts_);
  EXPECT_TRUE(prompts_.shown.empty());
  HWND list = form.Control(kList_filenames);
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
  wchar_t entry[64] = {};
  SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(entry));
  EXPECT_STREQ(entry, L"MAP.ZIP");
  SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(entry));
  EXPECT_STREQ(entry, L"\u0391\u03b8\u03ae\u03bd\u03b1.zip");
  EXPECT_EQ(form.state().MissionNames,
            (std::vector<std::string>{"MAP", "raid", "\u0391\u03b8\u03ae\u03bd\u03b1"}));
  EXPECT_EQ(form.state().AppFolder, Folder() + "\\");
  EXPECT_EQ(IsDlgButtonChecked(form.hwnd(), kOption_use), BST_CHECKED);
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kUse);
  SendMessageW(form.Control(kOption_ask), BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(form.hwnd(), kOption_use), BST_UNCHECKED);
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kAsk);
  SendMessageW(form.Control(kOption_ignore), BM_CLICK, 0, 0);
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kIgnore);
}

RECT WorkAreaOf(HWND hwnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcWork;
}

// At the monitor's DPI where the framed window fits its work area, else scaled down to fit.
TEST_F(Form1Test, WindowAndControlsStandAtTheirPlaces) {
  Touch("raid.zip");
  Form1 form(Folder(), &prompts_);
  const int monitor_dpi = static_cast<int>(GetDpiForWindow(form.hwnd()));
  // The end-to-end test runs this once more with the display set to other DPIs.
  if (const char* expected = std::getenv("VASTREL_EXPECT_DPI")) {
    EXPECT_EQ(monitor_dpi, std::atoi(expected));
  }
  RECT border{};
  AdjustWindowRectExForDpi(&border, GetWindowLongW(form.hwnd(), GWL_STYLE), FALSE,
                           GetWindowLongW(form.hwnd(), GWL_EXSTYLE), monitor_dpi);
  const RECT work = WorkAreaOf(form.hwnd());
  const int dpi = form.layout_dpi();
  EXPECT_EQ(dpi, FittingDpi(monitor_dpi, work.right - work.left, work.bottom - work.top,
                            border.right - border.left, border.bottom - border.top));
  EXPECT_EQ(TextOf(form.hwnd()), L"Vastrel");
  const LONG style = GetWindowLongW(form.hwnd(), GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(style & WS_CAPTION, 0);
  RECT client, want = PixelRect(kForm1Client, dpi);
  GetClientRect(form.hwnd(), &client);
  EXPECT_TRUE(EqualRect(&client, &want)) << client.right << "x" << client.bottom;

  struct Expected {
    Form1Control id;
    const wchar_t* caption;
    double points;
  };
  const Expected controls[] = {
      {kList_filenames, L"", 9},
      {kLbl_2, L"List of .SCN files found:", 9.75},
      {kCmd_start, L"START", 9.75},
      {kCmd_exit, L"EXIT", 9.75},
      {kOption_use, L"Always unzip and use the cellgroups found in mission files", 8.25},
      {kOption_ignore, L"Ignore cellgroups found in mission files and create new ones", 8.25},
      {kOption_ask, L"Ask what to do for each cellgroups found ", 8.25},
  };
  for (const Expected& c : controls) {
    HWND control = form.Control(c.id);
    const RECT place = ClientPlace(control), twips = PixelRect(LookOf(c.id).twips, dpi);
    EXPECT_TRUE(EqualRect(&place, &twips)) << c.id;
    if (c.id != kList_filenames) {
      EXPECT_EQ(TextOf(control), c.caption);
    }
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_STREQ(font.lfFaceName, L"Tahoma") << c.id;
    EXPECT_EQ(font.lfWeight, FW_BOLD) << c.id;
    // Scaled down, a caption may need its font a point smaller to fit (ExpectCaptionsFit).
    if (dpi == monitor_dpi) {
      EXPECT_EQ(font.lfHeight, -static_cast<int>(c.points * dpi / 72 + 0.5)) << c.id;
    }
  }
  // The Windows pass gives its prefix Wine's own Tahoma, in which every caption fits as it is.
  EXPECT_EQ(form.FontFace(), L"Tahoma");
  ExpectCaptionsFit(form);
}

// In a wider face than Tahoma the captions that would not fit are made smaller, a point at a time.
TEST_F(Form1Test, CaptionsTooWideForTheirControlsAreMadeSmaller) {
  Touch("raid.zip");
  Form1 form(Folder(), &prompts_, "DejaVu Sans");
  ASSERT_EQ(form.FontFace(), L"DejaVu Sans") << "the test needs that face (fonts-dejavu-core)";
  const int dpi = static_cast<int>(GetDpiForWindow(form.hwnd()));
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form.Control(kOption_use), WM_GETFONT, 0, 0)),
             sizeof font, &font);
  EXPECT_GT(font.lfHeight, -static_cast<int>(8.25 * dpi / 72 + 0.5));
  ExpectCaptionsFit(form);
}

// Centred in the monitor's work area, every control inside it, at every DPI (the end-to-end test
// runs this at 96, 120, 144 and 192 dpi with a taskbar).
TEST_F(Form1Test, ShownWithinTheWorkArea) {
  Touch("raid.zip");
  Form1 form(Folder(), &prompts_);
  form.Show();
  const RECT work = WorkAreaOf(form.hwnd());
  // The end-to-end test gives the screen a taskbar.
  if (const char* expected = std::getenv("VASTREL_EXPECT_WORK_AREA")) {
    EXPECT_EQ(std::to_string(work.right - work.left) + "x" + std::to_string(work.bottom - work.top),
              expected);
  }
  RECT frame;
  GetWindowRect(form.hwnd(), &frame);
  for (const ControlLook& look : kForm1Controls) {
    RECT place, inside;
    GetWindowRect(form.Control(look.id), &place);
    IntersectRect(&inside, &place, &work);
    EXPECT_TRUE(EqualRect(&inside, &place)) << look.name << " is outside the work area";
  }
  RECT inside;
  IntersectRect(&inside, &frame, &work);
  EXPECT_TRUE(EqualRect(&inside, &frame)) << "the frame is outside the work area";
  const struct {
    const char* axis;
    long start, size, area_start, area_size;
  } axes[] = {
      {"across", frame.left, frame.right - frame.left, work.left, work.right - work.left},
      {"down", frame.top, frame.bottom - frame.top, work.top, work.bottom - work.top},
  };
  for (const auto& a : axes) {
    const long want =
        a.size <= a.area_size ? a.area_start + (a.area_size - a.size) / 2 : a.area_start;
    EXPECT_EQ(a.start, want) << a.axis << ": the window is " << a.size << ", the area "
                             << a.area_size;
  }
}

// Keys as the message loop hands them over: the window's dialog handling first.
void Press(Form1& form, WPARAM key) {
  for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
    MSG msg{GetFocus(), message, key, 1, 0, {}};
    if (!form.TranslateDialogKeys(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

TEST_F(Form1Test, TabOrderAndArrowsInTheOptionGroup) {
  Touch("raid.zip");
  Form1 form(Folder(), &prompts_);
  form.Show();
  EXPECT_EQ(GetFocus(), form.Control(kList_filenames));
  // The option group is one tab stop, entered at the selected button; the label takes none.
  const Form1Control tab_order[] = {kCmd_start, kCmd_exit, kOption_use, kList_filenames};
  for (const Form1Control id : tab_order) {
    Press(form, VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), id);
  }
  SetFocus(form.Control(kOption_use));
  Press(form, VK_DOWN);
  EXPECT_EQ(GetFocus(), form.Control(kOption_ask));
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kAsk);
  Press(form, VK_DOWN);  // the group wraps round to its first button
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kIgnore);
  Press(form, VK_UP);
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kAsk);
  Press(form, VK_TAB);  // the tab stop went with the selection
  Press(form, VK_TAB);
  Press(form, VK_TAB);
  Press(form, VK_TAB);
  EXPECT_EQ(GetFocus(), form.Control(kOption_ask));
}

TEST_F(Form1Test, EnterAndSpacePressTheFocusedButton) {
  // Both files there and no mission: START runs to its final box and comes back.
  Touch("morvath.exe");
  Touch("Kelt_Unzip32.dll");
  Form1 form(Folder(), &prompts_);
  form.Show();
  prompts_.shown.clear();
  SetFocus(form.Control(kCmd_start));
  Press(form, VK_SPACE);
  Press(form, VK_RETURN);
  const ScriptedPrompts::Shown done{"Vastrel", "Done exporting all Cellgroups!", 0};
  EXPECT_EQ(prompts_.shown, (std::vector<ScriptedPrompts::Shown>{done, done}));
  SetFocus(form.Control(kList_filenames));
  Press(form, VK_RETURN);  // Enter elsewhere presses nothing
  EXPECT_EQ(prompts_.shown.size(), 2u);
}

// EXIT ends the program at once, as every front end ends it; Unload, the handler that the program
// gives that end, takes the window off the screen and leaves the message loop nothing but its end.
TEST_F(Form1Test, ExitEndsTheProgramAtOnce) {
  Touch("raid.zip");
  Form1 form(Folder(), &prompts_);
  form.Show();
  const test::ShutdownThrows shutdown_throws;
  SetFocus(form.Control(kCmd_exit));
  EXPECT_THROW(Press(form, VK_RETURN), test::ShutdownCalled);
  EXPECT_TRUE(IsWindow(form.hwnd()));
  form.Unload();
  EXPECT_FALSE(IsWindow(form.hwnd()));
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
}

// Closing the window while the run is at work (here: at its final box) ends the program once
// the run is over.
TEST_F(Form1Test, ClosedDuringARunTheProgramEndsAfterIt) {
  struct ClosingPrompts : ScriptedPrompts {
    int ShowMessage(const std::string& text, int style, const std::string& title) override {
      if (form == nullptr) return ScriptedPrompts::ShowMessage(text, style, title);  // at load
      PostMessageW(form->hwnd(), WM_CLOSE, 0, 0);
      still_running = form->KeepRunning();
      window_open = IsWindow(form->hwnd());
      return ScriptedPrompts::ShowMessage(text, style, title);
    }
    Form1* form = nullptr;
    bool still_running = true, window_open = false;
  } prompts;
  Touch("morvath.exe");
  Touch("Kelt_Unzip32.dll");
  Form1 form(Folder(), &prompts);
  prompts.form = &form;
  form.Show();
  prompts.shown.clear();
  const test::ShutdownThrows shutdown_throws;
  EXPECT_THROW(form.Cmd_start_Click(), test::ShutdownCalled);
  EXPECT_FALSE(prompts.still_running);
  EXPECT_TRUE(prompts.window_open);
  EXPECT_EQ(prompts.shown.size(), 1u);
}

TEST_F(Form1Test, InputDuringARunIsDropped) {
  Touch("raid.zip");
  Form1 form(Folder(), &prompts_);
  form.Show();
  HWND ask = form.Control(kOption_ask);
  PostMessageW(ask, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(ask, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  PostMessageW(form.Control(kList_filenames), WM_KEYDOWN, VK_DOWN, 1);
  EXPECT_TRUE(form.KeepRunning());
  EXPECT_EQ(form.SelectedOption(), CellgroupsOption::kUse);
  form.ShowMissionInProgress(1);
  EXPECT_EQ(SendMessageW(form.Control(kList_filenames), LB_GETCURSEL, 0, 0), 0);
  MSG alt_f4{form.hwnd(), WM_SYSKEYDOWN, VK_F4, 1 << 29, 0, {}};
  PostMessageW(alt_f4.hwnd, alt_f4.message, alt_f4.wParam, alt_f4.lParam);
  EXPECT_FALSE(form.KeepRunning());
}

}  // namespace
}  // namespace vastrel
