/*
 * Shows message boxes and a password dialog as modal windows of `owner_`, each call holding its
 * caller until the box is answered. ShowMessage hands converted text to MessageBoxW and evens out
 * the answers. PromptText lays out a dialog template in memory and runs it with PromptProc; the
 * two share a PromptState on PromptText's stack, which carries the text in and, on OK alone, the
 * entry out.
 */
#include "app/win32/prompts_win32.h"

#include <cstring>
#include <vector>

#include "platform/text_win32.h"

namespace vastrel {
namespace {

// A dialog template built in memory: the records of DLGTEMPLATE and DLGITEMTEMPLATE, each item
// DWORD-aligned, texts as zero-terminated UTF-16.
class DialogTemplate {
 public:
  // The item count starts at zero and Item raises it. With the title "Vastrel" the records take 18
  // + 2 + 2 + 16 + 2 + 26 = 66 bytes, so the first Item pads to 68.
  DialogTemplate(DWORD style, short width, short height, const wchar_t* title) {
    DLGTEMPLATE header{};
    header.style = style | DS_SETFONT;
    header.cx = width;
    header.cy = height;
    Append(&header, sizeof header);
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    Text(title);
    Word(8);  // font size in points, then its name
    Text(L"MS Shell Dlg");
  }

  void Item(WORD id, WORD class_atom, DWORD style, short x, short y, short width, short height,
            const wchar_t* text) {
    Align();
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = width;
    item.cy = height;
    item.id = id;
    Append(&item, sizeof item);
    // 0xFFFF says that the next word is a predefined class atom, not the start of a class name.
    Word(0xFFFF);
    Word(class_atom);
    Text(text);
    Word(0);  // no creation data
    // The header is looked up afresh, as each append may have moved the bytes; a pointer from
    // get() likewise holds only until the next Item.
    ++reinterpret_cast<DLGTEMPLATE*>(bytes_.data())->cdit;
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void Append(const void* data, size_t size) {
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
  }
  void Word(WORD value) { Append(&value, sizeof value); }
  void Text(const wchar_t* text) { Append(text, (std::wcslen(text) + 1) * sizeof(wchar_t)); }
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  // DWORD-aligned storage, as DialogBoxIndirect wants it.
  std::vector<unsigned char> bytes_;
};

constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

struct PromptState {
  std::wstring text;
  std::wstring answer;
};

std::wstring EntryText(HWND dialog) {
  HWND entry = GetDlgItem(dialog, kPromptEntryId);
  // The extra character is room for the terminator, which GetWindowTextW counts in its limit;
  // resizing to the returned length drops it again, leaving an empty string for an empty field.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(entry)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(entry, text.data(), static_cast<int>(text.size()))));
  return text;
}

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored it. Windows sends some messages earlier, so nothing
  // outside the OK branch and the set-up may use it.
  auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      state = reinterpret_cast<PromptState*>(lparam);
      SetDlgItemTextW(dialog, kPromptTextId, state->text.c_str());
      SendDlgItemMessageW(dialog, kPromptEntryId, EM_LIMITTEXT, kPromptEntryLimit, 0);
      SetFocus(GetDlgItem(dialog, kPromptEntryId));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        state->answer = EntryText(dialog);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {  // Cancel, Escape and the close box
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

std::wstring Title(const std::string& title) {
  return Widen(title.empty() ? std::string(kAppTitle) : title);
}

}  // namespace

std::wstring BoxText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    lines.push_back(text[i]);
    // In "a\rb" the CR is followed by 'b' and gains an LF; in "a\r\nb" it is left alone. The size
    // test comes first, so a CR at the very end is not looked past.
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) lines.push_back('\n');
  }
  return Widen(lines);
}

// Windows answers OK for an OK box that was closed, and lets no Yes/No box close but by its
// buttons; Wine answers Cancel in both cases. The answers are made Windows' own here.
int Win32Prompts::ShowMessage(const std::string& text, int style, const std::string& title) {
  const std::wstring box_text = BoxText(text), box_title = Title(title);
  // Drops the icon and default-button bits: 36 leaves 4 (Yes/No), 48 leaves 0 (OK), and 51 leaves
  // 3 (Yes/No/Cancel), whose Cancel is a real answer and passes through below.
  const int buttons = style & MB_TYPEMASK;
  for (;;) {
    const int answer = MessageBoxW(owner_, box_text.c_str(), box_title.c_str(),
                                   static_cast<UINT>(style) | MB_SETFOREGROUND);
    if (buttons == MB_OK && answer == IDCANCEL) return IDOK;
    if (buttons == MB_YESNO && answer != IDYES && answer != IDNO) continue;
    return answer;
  }
}

std::string Win32Prompts::PromptText(const std::string& text) {
  const std::wstring title = Title({});
  DialogTemplate dialog(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 240, 74,
                        title.c_str());
  dialog.Item(kPromptTextId, kStatic, SS_LEFT, 7, 7, 226, 26, L"");
  dialog.Item(kPromptEntryId, kEdit, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 36,
              226, 13, L"");
  // These two ids are what Windows sends for Enter and Escape, so PromptProc needs no key
  // handling. Items are tabbed through in the order they are added.
  dialog.Item(IDOK, kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 54, 50, 14, L"OK");
  dialog.Item(IDCANCEL, kButton, BS_PUSHBUTTON | WS_TABSTOP, 183, 54, 50, 14, L"Cancel");
  PromptState state{BoxText(text), {}};
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner_,
                                                 PromptProc, reinterpret_cast<LPARAM>(&state));
  std::string answer = result == IDOK ? Narrow(state.answer) : std::string();
  // Must follow Narrow, which reads this buffer. It wipes the wide text before the string is
  // freed; the returned copy is the caller's.
  SecureZeroMemory(state.answer.data(), state.answer.size() * sizeof(wchar_t));
  return answer;
}

}  // namespace vastrel
