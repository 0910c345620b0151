#include "app/win32/form1_win32.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "app/win32/prompts_win32.h"
#include "base/shutdown.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/text_win32.h"
#include "run/boxes_in_order.h"
#include "run/form1_steps.h"

namespace vastrel {
namespace {

constexpr wchar_t kClassName[] = L"Vastrel.Form1";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

constexpr COLORREF Colorref(Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

// The native control of each kind. WS_GROUP on each control outside the option group keeps the
// arrow keys inside it; the group's first button is its one tab stop, which Windows moves with
// the selection.
struct NativeControl {
  const wchar_t* window_class;
  DWORD style;
  DWORD ex_style;
};
NativeControl NativeFor(ControlKind kind, bool opens_group) {
  switch (kind) {
    case ControlKind::kList:
      return {L"LISTBOX",
              WS_TABSTOP | WS_GROUP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
              WS_EX_CLIENTEDGE};
    case ControlKind::kButton:
      return {L"BUTTON", BS_OWNERDRAW | WS_TABSTOP | WS_GROUP, 0};
    case ControlKind::kLabel:
      return {L"STATIC", SS_LEFT | SS_NOPREFIX | WS_GROUP, 0};
    case ControlKind::kOption:
      break;
  }
  const DWORD group = opens_group ? WS_TABSTOP | WS_GROUP : 0;
  return {L"BUTTON", BS_AUTORADIOBUTTON | group, 0};
}

HFONT BoldFont(const std::wstring& face, double points, int dpi) {
  const int height = -static_cast<int>(std::lround(points * dpi / 72.0));
  return CreateFontW(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, face.c_str());
}

// A window's device context (the screen's for none), its first font put back on release.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (old_font_ != nullptr) SelectObject(dc_, old_font_);
    ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  void Select(HFONT font) {
    HGDIOBJ old = SelectObject(dc_, font);
    if (old_font_ == nullptr) old_font_ = old;
  }
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_font_ = nullptr;
};

// How wide a caption may be in its control at `dpi`, with `dc` holding the caption's font: an
// option button's text starts after its round box (12 pixels at 96 dpi, and one) and half a
// digit, a push button's inside its focus frame.
int CaptionRoom(const ControlLook& look, int dpi, HDC dc) {
  const RECT place = PixelRect(look.twips, dpi);
  int room = place.right - place.left;
  if (look.kind == ControlKind::kOption) {
    INT digit = 0;
    GetCharWidth32W(dc, L'0', L'0', &digit);
    room -= 12 * dpi / 96 + 1 + digit / 2 + 1;
  } else if (look.kind == ControlKind::kButton) {
    room -= 2;
  }
  return room;
}

bool CaptionsFit(Form1Font font, int dpi, HDC dc) {
  return std::all_of(std::begin(kForm1Controls), std::end(kForm1Controls), [&](const auto& look) {
    if (look.font != font || look.caption.empty()) return true;
    const std::wstring caption = Widen(look.caption);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    return size.cx <= CaptionRoom(look, dpi, dc);
  });
}

// The font of `size` at `dpi`, a point smaller at a time while a caption in it would not fit its
// control: the face Windows gives for the one asked for may be wider (Wine without its own
// Tahoma serves a wider face for it).
HFONT FittingFont(Form1Font size, int dpi, const std::wstring& face, WindowDc& dc) {
  constexpr double kSmallestPoints = 5;
  for (double points = kFontPoints[size];; points -= 1) {
    HFONT font = BoldFont(face, points, dpi);
    dc.Select(font);
    if (points - 1 < kSmallestPoints || CaptionsFit(size, dpi, dc.get())) return font;
    dc.Select(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    DeleteObject(font);
  }
}

// A GDI object deleted with its owner.
template <typename Handle>
class Gdi {
 public:
  Gdi() = default;
  explicit Gdi(Handle handle) : handle_(handle) {}
  ~Gdi() { reset(); }
  void reset(Handle handle = nullptr) {
    if (handle_ != nullptr) DeleteObject(handle_);
    handle_ = handle;
  }
  Gdi(const Gdi&) = delete;
  Gdi& operator=(const Gdi&) = delete;
  Handle get() const { return handle_; }

 private:
  Handle handle_ = nullptr;
};

// During a run the window takes no input but closing: its close box and Alt+F4.
bool IsIgnoredInput(const MSG& message) {
  const UINT id = message.message;
  if (id >= WM_KEYFIRST && id <= WM_KEYLAST) return true;
  if (id >= WM_MOUSEFIRST && id <= WM_MOUSELAST) return true;
  const bool nc_button = id >= WM_NCLBUTTONDOWN && id <= WM_NCXBUTTONDBLCLK;
  return nc_button && !(id == WM_NCLBUTTONDOWN && message.wParam == HTCLOSE);
}

bool IsCloseKey(const MSG& message) {
  return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4;
}

}  // namespace

RECT PixelRect(TwipRect twips, int dpi) {
  const int left = TwipsToPixels(twips.left, dpi), top = TwipsToPixels(twips.top, dpi);
  return {left, top, left + TwipsToPixels(twips.width, dpi),
          top + TwipsToPixels(twips.height, dpi)};
}

struct Form1::Fonts {
  Fonts(int dpi, const std::wstring& face) {
    WindowDc dc(nullptr);
    for (size_t size = 0; size < std::size(sizes); ++size) {
      sizes[size].reset(FittingFont(static_cast<Form1Font>(size), dpi, face, dc));
    }
    wchar_t got[LF_FACESIZE] = {};
    GetTextFaceW(dc.get(), LF_FACESIZE, got);
    given_face = got;
  }
  HFONT Of(Form1Font size) const { return sizes[size].get(); }
  Gdi<HFONT> sizes[std::size(kFontPoints)];
  std::wstring given_face;
};

// Windows' boxes, owned by the window, so that it takes no input while one is open.
class Form1::OwnedPrompts : public Prompts {
 public:
  explicit OwnedPrompts(const HWND& owner) : owner_(owner) {}
  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    return Win32Prompts(owner_).ShowMessage(text, style, title);
  }
  std::string PromptText(const std::string& text) override {
    return Win32Prompts(owner_).PromptText(text);
  }

 private:
  const HWND& owner_;
};

namespace {
// A brush of each colour the form fills with, kept for the program's life.
HBRUSH BrushOf(Rgb colour) {
  struct Brushes {
    Gdi<HBRUSH> back{CreateSolidBrush(Colorref(kWindowBack))},
        shape{CreateSolidBrush(Colorref(kShapeFill))}, list{CreateSolidBrush(Colorref(kListBack))},
        button{CreateSolidBrush(Colorref(kButtonBack))};
  };
  static const Brushes brushes;
  if (colour == kShapeFill) return brushes.shape.get();
  if (colour == kListBack) return brushes.list.get();
  if (colour == kButtonBack) return brushes.button.get();
  return brushes.back.get();
}

void RegisterFormClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpszClassName = kClassName;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    window_class.lpfnWndProc = procedure;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}
}  // namespace

Form1::Form1(std::string app_folder, Prompts* prompts, std::string_view face)
    : face_(Widen(face)),
      own_prompts_(prompts == nullptr ? std::make_unique<OwnedPrompts>(hwnd_) : nullptr),
      prompts_(prompts != nullptr ? *prompts : *own_prompts_),
      unzipper_(prompts_) {
  RegisterFormClass(&Form1::WindowProc);
  const std::wstring title = Widen(kAppTitle);
  CreateWindowExW(kFormExStyle, kClassName, title.c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  CreateControls();
  Layout(static_cast<int>(GetDpiForWindow(hwnd_)));
  Form_Load(std::move(app_folder));
}

Form1::~Form1() {
  if (IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Creation order is tab order.
void Form1::CreateControls() {
  ControlKind previous = ControlKind::kList;
  for (const ControlLook& look : kForm1Controls) {
    const NativeControl native = NativeFor(look.kind, previous != ControlKind::kOption);
    CreateWindowExW(native.ex_style, native.window_class, Widen(look.caption).c_str(),
                    WS_CHILD | WS_VISIBLE | native.style, 0, 0, 0, 0, hwnd_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(look.id)),
                    GetModuleHandleW(nullptr), nullptr);
    previous = look.kind;
  }
}

namespace {

// The monitor's work area, where the window stands.
RECT WorkArea(HWND hwnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcWork;
}

}  // namespace

// Places every control from its twips, with fonts of that size, and sizes the window so that its
// client area is the form's: at the monitor's `dpi`, or scaled down where the window with its
// frame (drawn at `dpi`) would not fit the work area.
void Form1::Layout(int dpi) {
  RECT border{};
  AdjustWindowRectExForDpi(&border, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(dpi));
  const RECT work = WorkArea(hwnd_);
  dpi_ = FittingDpi(dpi, work.right - work.left, work.bottom - work.top, border.right - border.left,
                    border.bottom - border.top);
  // The old fonts go only once no control uses them any more.
  const std::unique_ptr<Fonts> old_fonts = std::move(fonts_);
  fonts_ = std::make_unique<Fonts>(dpi_, face_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->Of(kFormFont)), FALSE);
  for (const ControlLook& look : kForm1Controls) {
    const RECT place = PixelRect(look.twips, dpi_);
    HWND control = Control(look.id);
    SetWindowPos(control, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->Of(look.font)), TRUE);
  }
  RECT frame = PixelRect(kForm1Client, dpi_);
  AdjustWindowRectExForDpi(&frame, kFormStyle, FALSE, kFormExStyle, static_cast<UINT>(dpi));
  frame_size_ = {frame.right - frame.left, frame.bottom - frame.top};
  SetWindowPos(hwnd_, nullptr, 0, 0, frame_size_.x, frame_size_.y,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

const std::wstring& Form1::FontFace() const { return fonts_->given_face; }

void Form1::Show() {
  RECT frame;
  GetWindowRect(hwnd_, &frame);
  const RECT work = WorkArea(hwnd_);
  SetWindowPos(hwnd_, nullptr,
               CentredStart(work.left, work.right - work.left, frame.right - frame.left),
               CentredStart(work.top, work.bottom - work.top, frame.bottom - frame.top), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  SetFocus(Control(kList_filenames));
}

void Form1::Form_Load(std::string app_folder) {
  CheckRadioButton(hwnd_, kOption_ignore, kOption_ask, kOption_use);
  HWND list = Control(kList_filenames);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : LoadMissions(std::move(app_folder), state_, prompts_)) {
    const std::wstring entry = Widen(name);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  }
}

bool Form1::TranslateDialogKeys(MSG& message) { return IsDialogMessageW(hwnd_, &message); }

CellgroupsOption Form1::SelectedOption() {
  if (IsDlgButtonChecked(hwnd_, kOption_ignore) == BST_CHECKED) return CellgroupsOption::kIgnore;
  if (IsDlgButtonChecked(hwnd_, kOption_ask) == BST_CHECKED) return CellgroupsOption::kAsk;
  return CellgroupsOption::kUse;
}

// The mission that the pacer holds shows at the window's timer, which a box's loop fires too.
constexpr UINT_PTR kListTimer = 1;

void Form1::ShowMissionInProgress(int32_t position) {
  if (const std::optional<int32_t> now = list_pacer_.Show(position)) {
    if (std::exchange(list_timer_, false)) KillTimer(hwnd_, kListTimer);
    ShowRow(*now);
  } else if (!std::exchange(list_timer_, true)) {
    SetTimer(hwnd_, kListTimer, static_cast<UINT>(list_pacer_.Wait().count()), nullptr);
  }
}

void Form1::ShowRow(int32_t position) {
  HWND list = Control(kList_filenames);
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(position - 1), 0);
  UpdateWindow(list);
}

// Paints what waits to be painted and handles closing; every other input of the run's time is
// dropped, so that nothing the user typed or clicked meanwhile acts once the run is over.
bool Form1::KeepRunning() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      close_requested_ = true;
      break;
    }
    if (IsCloseKey(message)) close_requested_ = true;
    if (IsIgnoredInput(message)) continue;
    DispatchMessageW(&message);
  }
  return !close_requested_;
}

void Form1::Cmd_start_Click() {
  if (running_) return;
  running_ = true;
  // Missions side by side, one per CPU; their boxes come here in mission order.
  BoxesInOrder boxes(*this, prompts_, state_.MissionCount);
  MissionsSideBySide walk(CpuCount(), boxes);
  const RunEnd end = ExportRun(state_, *this, prompts_, unzipper_, walk);
  running_ = false;
  if (RunEndsProgram(end, close_requested_)) shutdown();
}

void Form1::Cmd_exit_Click() { shutdown(); }

// At once, from wherever it is called: a run is over by then, its missions stopped and their
// folders gone.
void Form1::shutdown() { ::vastrel::shutdown(); }

void Form1::Unload() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void Form1::OnClose() {
  // During a run the run ends after the current mission's cleanup, and the program with it.
  if (running_) {
    close_requested_ = true;
    return;
  }
  shutdown();
}

void Form1::OnCommand(int id, int code) {
  // Enter on a push button reaches the window as IDOK (it has no default button): the focused
  // button is pressed, as Space presses it.
  if (id == IDOK) {
    const int focused = GetDlgCtrlID(GetFocus());
    if (focused == kCmd_start || focused == kCmd_exit) id = focused, code = BN_CLICKED;
  }
  if (code != BN_CLICKED || running_) return;
  if (id == kCmd_start) Cmd_start_Click();
  if (id == kCmd_exit) Cmd_exit_Click();
}

void Form1::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd_, &paint);
  FillRect(dc, &paint.rcPaint, BrushOf(kWindowBack));
  const RECT shape = PixelRect(kShape, dpi_);
  const int corner = TwipsToPixels(kShapeCornerTwips, dpi_);
  // Outlined in its own colour: with a pen the right and bottom edges are left out alike on
  // Windows and under Wine, which fill one pixel more than Windows where there is no pen.
  const Gdi<HPEN> pen(CreatePen(PS_SOLID, 1, Colorref(kShapeFill)));
  HGDIOBJ old_brush = SelectObject(dc, BrushOf(kShapeFill));
  HGDIOBJ old_pen = SelectObject(dc, pen.get());
  RoundRect(dc, shape.left, shape.top, shape.right, shape.bottom, corner, corner);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  EndPaint(hwnd_, &paint);
}

LRESULT Form1::ControlColour(HDC dc, HWND control) {
  const ControlLook* look = FindLook(GetDlgCtrlID(control));
  const Rgb back = look != nullptr ? look->back : kWindowBack;
  SetTextColor(dc, Colorref(look != nullptr ? look->text : kWhite));
  SetBkColor(dc, Colorref(back));
  return reinterpret_cast<LRESULT>(BrushOf(back));
}

// START and EXIT: native buttons drawn in the form's button colour.
void Form1::DrawButton(const DRAWITEMSTRUCT& item) {
  RECT rect = item.rcItem;
  HDC dc = item.hDC;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const ControlLook& look = LookOf(static_cast<Form1Control>(item.CtlID));
  FillRect(dc, &rect, BrushOf(look.back));
  if (focused) {
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&rect, -1, -1);
  }
  DrawEdge(dc, &rect, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  wchar_t caption[16] = {};
  GetWindowTextW(item.hwndItem, caption, 16);
  RECT text = rect;
  if (pressed) OffsetRect(&text, 1, 1);
  HGDIOBJ old_font = SelectObject(dc, fonts_->Of(look.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Colorref(look.text));
  DrawTextW(dc, caption, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old_font);
  if (focused && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    InflateRect(&rect, -3, -3);
    DrawFocusRect(dc, &rect);
  }
}

LRESULT CALLBACK Form1::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    created->hwnd_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* form = reinterpret_cast<Form1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return form->Handle(message, wparam, lparam);
}

LRESULT Form1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills everything
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
      return ControlColour(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_NEXTDLGCTL: {
      // The dialog keys' moves: to a given control, or to the next or previous tab stop.
      HWND next = lparam != 0 ? reinterpret_cast<HWND>(wparam)
                              : GetNextDlgTabItem(hwnd_, GetFocus(), wparam != 0);
      if (next != nullptr) SetFocus(next);
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved first, so that the layout fits the work area of the monitor it now stands on.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(HIWORD(wparam));
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The form keeps its size also where it is taller than the screen (high DPI, small
      // screen), as a fixed-size window on Windows does.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMaxTrackSize.x = std::max(limits->ptMaxTrackSize.x, frame_size_.x);
      limits->ptMaxTrackSize.y = std::max(limits->ptMaxTrackSize.y, frame_size_.y);
      return 0;
    }
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back, after a box too.
      if (LOWORD(wparam) == WA_INACTIVE) {
        if (IsChild(hwnd_, GetFocus())) focus_ = GetFocus();
      } else {
        SetFocus(IsWindow(focus_) ? focus_ : Control(kList_filenames));
      }
      return 0;
    case WM_TIMER:
      if (wparam != kListTimer) return DefWindowProcW(hwnd_, message, wparam, lparam);
      KillTimer(hwnd_, kListTimer);
      list_timer_ = false;
      if (const std::optional<int32_t> held = list_pacer_.Held()) ShowRow(*held);
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

}  // namespace vastrel
