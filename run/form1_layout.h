#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

// Form1 as both windows draw it: every control's place in twips, caption, font and colours, in
// tab order. Each front end only turns this into its own controls.
namespace vastrel {

// A control's place on the window in twips, as the window's layout gives it.
struct TwipRect {
  int left, top, width, height;
};

// Twips to pixels at `dpi` dots per inch (1440 twips an inch), cut off as the window's own
// layout does: 6045 twips are 403 pixels at 96 dpi and 604 at 144.
constexpr int TwipsToPixels(int twips, int dpi) { return twips * dpi / 1440; }

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kWindowBack{63, 82, 105};
inline constexpr Rgb kWindowText{224, 224, 224};
inline constexpr Rgb kShapeFill{50, 51, 71};
inline constexpr Rgb kListBack{169, 191, 222};
inline constexpr Rgb kButtonBack{224, 224, 224};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

// Every caption is in the bold face of Tahoma, at one of three sizes.
inline constexpr std::string_view kFontFace = "Tahoma";
enum Form1Font : int { kFormFont, kCaptionFont, kOptionFont };
inline constexpr double kFontPoints[] = {9, 9.75, 8.25};

// The client area of the window in twips, and the rounded rectangle behind the label, the list
// and START (its corner rounded by 240 twips).
inline constexpr TwipRect kForm1Client{0, 0, 6045, 10800};
inline constexpr TwipRect kShape{240, 240, 5415, 8535};
inline constexpr int kShapeCornerTwips = 240;

// In tab order, numbered from 10, so that a front end that takes them for control ids keeps clear
// of the ids its system gives to Enter and Escape (1, 2).
enum Form1Control : int {
  kList_filenames = 10,
  kCmd_start,
  kCmd_exit,
  kLbl_2,
  kOption_ignore,
  kOption_use,
  kOption_ask,
};

// What a control is, which decides how the focus reaches it: the list and the buttons are tab
// stops, the label is none, and the option group is one tab stop, at its selected button, with
// the arrow keys moving within it.
enum class ControlKind { kList, kButton, kLabel, kOption };

struct ControlLook {
  Form1Control id;
  ControlKind kind;
  const char* name;
  std::string_view caption;
  TwipRect twips;
  Form1Font font;
  Rgb back, text;
};

// By id, so in tab order.
inline constexpr ControlLook kForm1Controls[] = {
    {kList_filenames,
     ControlKind::kList,
     "List_filenames",
     "",
     {720, 960, 4455, 6990},
     kFormFont,
     kListBack,
     kBlack},
    {kCmd_start,
     ControlKind::kButton,
     "Cmd_start",
     "START",
     {3960, 8160, 1095, 375},
     kCaptionFont,
     kButtonBack,
     kBlack},
    {kCmd_exit,
     ControlKind::kButton,
     "Cmd_exit",
     "EXIT",
     {4560, 10200, 1095, 375},
     kCaptionFont,
     kButtonBack,
     kBlack},
    {kLbl_2,
     ControlKind::kLabel,
     "Lbl_2",
     "List of .SCN files found:",
     {720, 600, 3735, 255},
     kCaptionFont,
     kShapeFill,
     kWhite},
    {kOption_ignore,
     ControlKind::kOption,
     "Option_ignore",
     "Ignore cellgroups found in mission files and create new ones",
     {240, 9360, 5655, 375},
     kOptionFont,
     kWindowBack,
     kWhite},
    {kOption_use,
     ControlKind::kOption,
     "Option_use",
     "Always unzip and use the cellgroups found in mission files",
     {240, 9000, 5415, 375},
     kOptionFont,
     kWindowBack,
     kWhite},
    {kOption_ask,
     ControlKind::kOption,
     "Option_ask",
     "Ask what to do for each cellgroups found ",
     {240, 9720, 3975, 375},
     kOptionFont,
     kWindowBack,
     kWhite},
};

constexpr const ControlLook& LookOf(Form1Control id) {
  return kForm1Controls[id - kList_filenames];
}
// The look of the control of id `id`, if the form has one.
constexpr const ControlLook* FindLook(int id) {
  const int index = id - kList_filenames;
  return index >= 0 && index < static_cast<int>(std::size(kForm1Controls)) ? &kForm1Controls[index]
                                                                           : nullptr;
}

static_assert([] {
  for (const ControlLook& look : kForm1Controls) {
    if (&LookOf(look.id) != &look) return false;
  }
  return true;
}());

}  // namespace vastrel
