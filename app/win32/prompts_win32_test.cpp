// The real boxes, driven from a second thread the way a user would answer them: by their
// buttons, the close box and the password field.
#include "app/win32/prompts_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/text_win32.h"

namespace vastrel {
namespace {

// What the second thread found out about a box. Answered joins that thread before it returns, so
// the test reads these fields without a lock.
struct Seen {
  std::string title;
  bool has_ok = false, has_yes = false, has_no = false, has_cancel = false;
  int default_id = 0;
  bool password_field = false;
  bool still_open_after_close = false;
};

std::string TitleOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return Narrow(text);
}

// The box of our process that is showing: the one enabled top-level dialog window.
HWND WaitForBox() {
  const DWORD us = GetCurrentProcessId();
  // Polls every 10 ms for about five seconds, as the box opens on another thread at a moment
  // unknown here; null means that none came.
  for (int i = 0; i < 500; ++i) {
    HWND found = nullptr;
    // A lambda passed to EnumWindows can capture nothing, so the process id and the place for the
    // result travel through its LPARAM.
    std::pair<DWORD, HWND*> search(us, &found);
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          wchar_t class_name[16] = {};
          GetClassNameW(window, class_name, 16);
          auto* state = reinterpret_cast<std::pair<DWORD, HWND*>*>(param);
          // #32770 is the class Windows gives its dialogs, so this finds message boxes and the
          // password dialog alike. Other processes' boxes are passed over.
          if (process == state->first && IsWindowVisible(window) &&
              std::wstring_view(class_name) == L"#32770") {
            *state->second = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (found != nullptr) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// Runs `show` while a second thread looks at the box and answers it with `answer`.
template <typename Result>
Result Answered(const std::function<Result()>& show, const std::function<void(HWND)>& answer,
                Seen* seen) {
  // The box must be answered from elsewhere because `show` blocks the calling thread, which runs
  // the box's own message loop. Everything is recorded before `answer` runs, as the box may be
  // gone afterwards.
  std::thread user([&] {
    HWND box = WaitForBox();
    if (box == nullptr) return;
    seen->title = TitleOf(box);
    seen->has_ok = GetDlgItem(box, IDOK) != nullptr;
    seen->has_yes = GetDlgItem(box, IDYES) != nullptr;
    seen->has_no = GetDlgItem(box, IDNO) != nullptr;
    seen->has_cancel = GetDlgItem(box, IDCANCEL) != nullptr;
    // A missing button gives null and is skipped. The style's type bits tell the default one, so
    // this reads what the box really shows, not what was asked for.
    for (const int id : {IDOK, IDYES, IDNO, IDCANCEL}) {
      HWND button = GetDlgItem(box, id);
      if (button != nullptr &&
          (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        seen->default_id = id;
      }
    }
    HWND entry = GetDlgItem(box, kPromptEntryId);
    // Message boxes have no control with this id, so the field stays false for them.
    seen->password_field =
        entry != nullptr && (GetWindowLongW(entry, GWL_STYLE) & ES_PASSWORD) != 0;
    answer(box);
  });
  const Result result = show();
  user.join();
  return result;
}

// SendMessageW to another thread's window returns once that thread has handled the click.
void Click(HWND box, int id) { SendMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0); }

TEST(Win32PromptsTest, BoxesShowTheirButtonsWithTheFirstAsDefaultAndAnswerTheirCodes) {
  struct Case {
    int style;
    std::string title;
    bool ok, yes, no, cancel;
    int first;
    int clicked;
  };
  // The styles are sums of Windows' codes: 36 is 32 (question icon) + 4 (Yes/No), and 51 is 48
  // (warning icon) + 3 (Yes/No/Cancel). An empty title must come out as the program's own. The
  // last two rows click a button other than the default, so an answer that merely echoed the
  // default would fail.
  const Case cases[] = {
      {0, "", true, false, false, false, IDOK, IDOK},
      {48, "File Error", true, false, false, false, IDOK, IDOK},
      {36, "Cellgroups found!", false, true, true, false, IDYES, IDNO},
      {51, "VBUnZip32 - File Already Exists!", false, true, true, true, IDYES, IDCANCEL},
  };
  Win32Prompts prompts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Seen seen;
    const int answer = Answered<int>(
        [&] { return prompts.ShowMessage("First line\r\rSecond line", c.style, c.title); },
        [&](HWND box) { Click(box, c.clicked); }, &seen);
    EXPECT_EQ(answer, c.clicked);
    EXPECT_EQ(seen.title, c.title.empty() ? "Vastrel" : c.title);
    EXPECT_EQ(seen.has_ok, c.ok);
    EXPECT_EQ(seen.has_yes, c.yes);
    EXPECT_EQ(seen.has_no, c.no);
    EXPECT_EQ(seen.has_cancel, c.cancel);
    EXPECT_EQ(seen.default_id, c.first);
  }
}

TEST(Win32PromptsTest, TheCloseBoxAnswersOkOrCancelAndCannotCloseAYesNoBox) {
  Win32Prompts prompts;
  Seen seen;
  auto close = [](HWND box) { SendMessageW(box, WM_CLOSE, 0, 0); };
  EXPECT_EQ(Answered<int>([&] { return prompts.ShowMessage("x", 48); }, close, &seen), IDOK);
  // Unlike the OK box above, this one has a Cancel button, so closing it must be reported as
  // Cancel and not turned into another answer.
  EXPECT_EQ(Answered<int>([&] { return prompts.ShowMessage("x", 51); }, close, &seen), IDCANCEL);
  // The box stays, or (under Wine) comes back at once.
  auto close_then_yes = [&](HWND box) {
    SendMessageW(box, WM_CLOSE, 0, 0);
    HWND target = nullptr;
    // Tells the two outcomes apart by time. A box that vanished is looked for anew with
    // WaitForBox; one still visible at i = 30, some 310 ms after the close, counts as having
    // stayed. Clicking Yes then lets ShowMessage return, without which the test would hang.
    for (int i = 0; i < 300 && target == nullptr; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!IsWindow(box) || !IsWindowVisible(box)) {
        target = WaitForBox();
      } else if (i >= 30) {
        target = box;  // it stayed
      }
    }
    seen.still_open_after_close = target != nullptr;
    if (target != nullptr) Click(target, IDYES);
  };
  const int answer =
      Answered<int>([&] { return prompts.ShowMessage("Keep it?", 36); }, close_then_yes, &seen);
  EXPECT_TRUE(seen.still_open_after_close);
  EXPECT_EQ(answer, IDYES);
}

TEST(Win32PromptsTest, PasswordPromptIsMaskedAndEmptyUnlessConfirmed) {
  Win32Prompts prompts;
  struct Case {
    const char* label;
    int button;  // 0: the close box
    std::string typed, answer;
  };
  // The two bytes \xCE\xB1 are a Greek alpha in UTF-8, which must survive the way to UTF-16 and
  // back. The last two rows type a password as well, to show that it is dropped unless OK was
  // pressed.
  const Case cases[] = {
      {"OK", IDOK, "s3cret \xCE\xB1", "s3cret \xCE\xB1"},
      {"OK with nothing typed", IDOK, "", ""},
      {"Cancel", IDCANCEL, "s3cret", ""},
      {"close box", 0, "s3cret", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Seen seen;
    const std::string answer =
        Answered<std::string>([&] { return prompts.PromptText("Please Enter The Password!"); },
                              [&](HWND box) {
                                // Sets the text directly instead of typing it, so the field's
                                // length limit, which holds for typed input, plays no part here.
                                SetDlgItemTextW(box, kPromptEntryId, Widen(c.typed).c_str());
                                if (c.button == 0) {
                                  // The dialog turns this into the Cancel command, so it takes the
                                  // same branch of PromptProc as the button.
                                  SendMessageW(box, WM_CLOSE, 0, 0);
                                } else {
                                  Click(box, c.button);
                                }
                              },
                              &seen);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.title, "Vastrel");
    EXPECT_TRUE(seen.password_field);
    EXPECT_EQ(seen.default_id, IDOK);
  }
}

TEST(Win32PromptsTest, LoneCarriageReturnsBecomeLineBreaks) {
  // Covers each case in one string: two CRs in a row gain an LF each, the existing pair stays
  // single, and the CR at the end is completed too.
  EXPECT_EQ(BoxText("a\r\rb\r\nc\r"), L"a\r\n\r\nb\r\nc\r\n");
}

}  // namespace
}  // namespace vastrel
