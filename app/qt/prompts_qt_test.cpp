/*
 * Opens the actual Qt boxes of QtPrompts and answers them as a user would, by key, click or close
 * box. Since ShowMessage and PromptText block until their box is answered, a test first arms
 * WhenModalShown with a lambda and only then makes the call; the box's own event loop runs the
 * lambda, which checks the box and answers it. The lambdas capture the test's locals by reference,
 * which works because those locals outlive the blocking call. What the call returns is checked
 * afterwards. The last test opens no box and checks the records and queues of ScriptedPrompts.
 */
#include "app/qt/prompts_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "tests/support/scripted_prompts.h"

namespace vastrel {
namespace {

// Runs `act` on the modal box as soon as it is up, from the box's own event loop. A box still open
// seconds after `act` is a failure and is shut, so a broken box never hangs the test run.
void WhenModalShown(std::function<void(QWidget*)> act, int tries = 300) {
  // Each poll waits 10 ms and arms the next with one try fewer, so 300 tries give the box about 3
  // seconds to appear. The lambda is mutable because act is moved on into the next poll; a const
  // capture would be copied instead.
  QTimer::singleShot(10, [act = std::move(act), tries]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      if (tries > 0) WhenModalShown(std::move(act), tries - 1);
      // Out of tries, act is dropped without a failure here, so callers that must know keep an
      // acted flag.
      return;
    }
    act(modal);
    // The timer may fire long after the box was answered and destroyed. QPointer turns null by
    // then, so the late shot does nothing, where a raw pointer would dangle.
    QTimer::singleShot(3000, [box = QPointer<QDialog>(qobject_cast<QDialog*>(modal))] {
      if (box && box->isVisible()) {
        ADD_FAILURE() << "the box is still open";
        box->done(0);
      }
    });
  });
}

void PressKey(QWidget* box, Qt::Key key) {
  QWidget* focus = QApplication::focusWidget();
  // The focus widget gets the key only if it lies inside the box; with no focus, or focus
  // elsewhere, the key goes to the box itself.
  QTest::keyClick(focus != nullptr && box->isAncestorOf(focus) ? focus : box, key);
}

// The close box of the title bar, as the window system delivers it.
void PressCloseBox(QWidget* box) { box->windowHandle()->close(); }

enum class Way { kEnter, kEscape, kCloseBox, kClickNo, kClickCancel };

struct BoxCase {
  int style;
  Way way;
  int answer;        // 0: the box must stay open; it is then answered by clicking Yes
  const char* name;  // for the test's name
};

// What a style must look like: its full button set, the button that Enter presses, and its icon.
struct Look {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton first;
  QMessageBox::Icon icon;
};

Look LookOf(int style) {
  switch (style) {
    case 36:
      return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Question};
    case 48:
      return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning};
    case 51:
      return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
              QMessageBox::Warning};
    // Style 0 lands here, and so would a style without a case of its own, so a new style in the
    // table needs its case above unless it is a plain OK box.
    default:
      return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::NoIcon};
  }
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of BoxCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

class ShowMessageTest : public testing::TestWithParam<BoxCase> {};

TEST_P(ShowMessageTest, ShowsTheStylesButtonsAndGivesItsAnswer) {
  const BoxCase c = GetParam();
  // The expectations in the lambda count for nothing if it never runs, so the test also checks
  // that it did.
  bool acted = false;
  WhenModalShown([&](QWidget* widget) {
    acted = true;
    auto* box = qobject_cast<QMessageBox*>(widget);
    // A failed ASSERT leaves only the lambda, not the test; the box then stays open until the
    // timer in WhenModalShown shuts it.
    ASSERT_NE(box, nullptr);
    const Look look = LookOf(c.style);
    EXPECT_EQ(box->windowTitle(), "Cellgroups found!");
    EXPECT_EQ(box->standardButtons(), look.buttons);
    EXPECT_EQ(box->defaultButton(), box->button(look.first));
    EXPECT_EQ(box->icon(), look.icon);
    switch (c.way) {
      case Way::kEnter:
        return PressKey(box, Qt::Key_Return);
      // Escape and the close box break instead of returning, because for some styles they must
      // have no effect and the check after the switch has to follow.
      case Way::kEscape:
        PressKey(box, Qt::Key_Escape);
        break;
      case Way::kCloseBox:
        PressCloseBox(box);
        break;
      case Way::kClickNo:
        // button() gives null for a button the box lacks, so the table pairs kClickNo only with
        // styles 36 and 51, and kClickCancel only with 51.
        return QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
      case Way::kClickCancel:
        return QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    }
    if (c.answer != 0) return;
    // Lets a close that is still queued take effect first; otherwise the box could look open
    // merely because the event had not arrived yet.
    QApplication::processEvents();
    EXPECT_TRUE(box->isVisible()) << "a Yes/No box was dismissed without Yes or No";
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
  });
  QtPrompts prompts;
  const int answer = prompts.ShowMessage("Keep it?", c.style, "Cellgroups found!");
  EXPECT_TRUE(acted);
  // For {36, kEscape, 0} the Escape must leave the box up, the lambda then clicks Yes, and the
  // call returns kAnswerYes.
  EXPECT_EQ(answer, c.answer != 0 ? c.answer : kAnswerYes);
}

// Escape and the close box follow the buttons: a lone OK gives 1, style 51 gives 2 just as a click
// on Cancel does, and style 36, having no Cancel, ignores both.
INSTANTIATE_TEST_SUITE_P(StylesAndWays, ShowMessageTest,
                         testing::Values(BoxCase{0, Way::kEnter, 1, "Ok_Enter"},
                                         BoxCase{0, Way::kEscape, 1, "Ok_Escape"},
                                         BoxCase{0, Way::kCloseBox, 1, "Ok_CloseBox"},
                                         BoxCase{48, Way::kEnter, 1, "OkWarning_Enter"},
                                         BoxCase{48, Way::kEscape, 1, "OkWarning_Escape"},
                                         BoxCase{48, Way::kCloseBox, 1, "OkWarning_CloseBox"},
                                         BoxCase{36, Way::kEnter, 6, "YesNo_Enter"},
                                         BoxCase{36, Way::kClickNo, 7, "YesNo_No"},
                                         BoxCase{36, Way::kEscape, 0, "YesNo_EscapeIgnored"},
                                         BoxCase{36, Way::kCloseBox, 0, "YesNo_CloseBoxIgnored"},
                                         BoxCase{51, Way::kEnter, 6, "YesNoCancel_Enter"},
                                         BoxCase{51, Way::kClickNo, 7, "YesNoCancel_No"},
                                         BoxCase{51, Way::kClickCancel, 2, "YesNoCancel_Cancel"},
                                         BoxCase{51, Way::kEscape, 2, "YesNoCancel_Escape"},
                                         BoxCase{51, Way::kCloseBox, 2, "YesNoCancel_CloseBox"}),
                         [](const testing::TestParamInfo<BoxCase>& info) {
                           // googletest needs these names to be unique and made of letters, digits
                           // and underscores.
                           return std::string(info.param.name);
                         });

struct Shown {
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  int width = 0;
};

// Shows a box with `text` and no title, and reads back what its label shows.
Shown ShowAndRead(const std::string& text) {
  Shown shown;
  WhenModalShown([&](QWidget* box) {
    // Qt's own object name for the text label of a QMessageBox, which tells it apart from the
    // label that holds the icon.
    const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    // Copied before the key press, since the box and its label may be gone once it is answered.
    shown = {box->windowTitle(), label->text(), label->textFormat(), label->sizeHint().width()};
    PressKey(box, Qt::Key_Return);
  });
  QtPrompts().ShowMessage(text, 0);
  return shown;
}

TEST(BoxTextTest, LoneCrAndCrLfEachBreakOneLineAndBlanksAreKept) {
  const Shown lone_cr = ShowAndRead("First.  Second.\r\rThird <b>bold</b>\r\r");
  const Shown cr_lf = ShowAndRead("First.  Second.\r\n\r\nThird <b>bold</b>\r\n\r\n");
  EXPECT_EQ(lone_cr.title, "Vastrel");
  EXPECT_EQ(lone_cr.text, "First.  Second.\n\nThird <b>bold</b>\n\n");
  // Plain text keeps the tags visible as typed; under AutoText Qt could take them for markup and
  // also collapse the two blanks.
  EXPECT_EQ(lone_cr.format, Qt::PlainText);
  EXPECT_EQ(cr_lf.text, lone_cr.text);
  // Two blanks take more room than one: the label really shows them.
  EXPECT_GT(ShowAndRead("x  y").width, ShowAndRead("x y").width);

  struct Case {
    std::string text;
    QString shown;
  };
  // In "a\r\r\nb" the first CR stands alone and the second pairs with the LF, giving two breaks;
  // turning every CR into a break before looking for pairs would give three. LF CR is no pair, so
  // "a\n\rb" has two breaks as well.
  const Case cases[] = {
      {"", ""},
      {"\r", "\n"},
      {"\r\n", "\n"},
      {"a\r\r\nb", "a\n\nb"},
      {"a\n\rb", "a\n\nb"},
      {"a\tb", "a\tb"},
      {"\xC3\xA4", QString::fromUtf8("\xC3\xA4")},
  };
  for (const Case& c : cases) EXPECT_EQ(BoxText(c.text), c.shown) << c.text;
}

enum class Entry { kEnter, kClickOk, kEscape, kCloseBox, kClickCancel };

TEST(PromptTextTest, MasksTheEntryAndGivesItOnlyWhenConfirmed) {
  struct Case {
    const char* typed;
    Entry way;
    const char* answer;
  };
  // The unconfirmed ways type a password first, so the result proves that typed text is dropped.
  const Case cases[] = {
      {"s3cr3t pass", Entry::kEnter, "s3cr3t pass"},
      {"s3cr3t", Entry::kClickOk, "s3cr3t"},
      {"", Entry::kEnter, ""},
      {"s3cr3t", Entry::kEscape, ""},
      {"s3cr3t", Entry::kCloseBox, ""},
      {"s3cr3t", Entry::kClickCancel, ""},
  };
  for (const Case& c : cases) {
    bool acted = false;
    WhenModalShown([&](QWidget* widget) {
      acted = true;
      auto* dialog = qobject_cast<QInputDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      auto* entry = dialog->findChild<QLineEdit*>();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      EXPECT_EQ(dialog->windowTitle(), "Vastrel");
      EXPECT_EQ(dialog->labelText(), "Password for a.zip:");
      EXPECT_EQ(entry->echoMode(), QLineEdit::Password);
      EXPECT_TRUE(entry->text().isEmpty());
      QTest::keyClicks(entry, c.typed);
      EXPECT_EQ(entry->text(), c.typed);
      // The mask character depends on the style in use, so it is asked for and not written out
      // here.
      const QChar mask(
          entry->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, entry));
      // One mask character for each typed one: "s3cr3t" must show as six of them.
      EXPECT_EQ(entry->displayText(), QString(entry->text().size(), mask));
      switch (c.way) {
        case Entry::kEnter:
          return QTest::keyClick(entry, Qt::Key_Return);
        case Entry::kClickOk:
          return QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        case Entry::kEscape:
          return QTest::keyClick(entry, Qt::Key_Escape);
        case Entry::kCloseBox:
          return PressCloseBox(dialog);
        case Entry::kClickCancel:
          return QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
      }
    });
    EXPECT_EQ(QtPrompts().PromptText("Password for a.zip:"), c.answer) << c.typed;
    EXPECT_TRUE(acted);
  }
}

TEST(ScriptedPromptsTest, RecordsEveryPromptAndAnswersFromItsQueues) {
  ScriptedPrompts prompts;
  prompts.answers = {kAnswerNo};
  prompts.texts = {"pw"};
  EXPECT_EQ(prompts.ShowMessage("Keep?", 36, "Cellgroups found!"), kAnswerNo);
  EXPECT_EQ(prompts.ShowMessage("Overwrite?", 51), kAnswerYes);  // queue empty: first button
  EXPECT_EQ(prompts.ShowMessage("Done", 0), kAnswerOk);
  EXPECT_EQ(prompts.PromptText("Password:"), "pw");
  // The one queued text went to the call before, so an empty queue answers with an empty string.
  EXPECT_EQ(prompts.PromptText("Password:"), "");
  // Calls are recorded in order, those without a title under "Vastrel", and a text prompt carries
  // style -1 to set it apart from a message box.
  const std::vector<ScriptedPrompts::Shown> expected = {{"Cellgroups found!", "Keep?", 36},
                                                        {"Vastrel", "Overwrite?", 51},
                                                        {"Vastrel", "Done", 0},
                                                        {"Vastrel", "Password:", -1},
                                                        {"Vastrel", "Password:", -1}};
  EXPECT_EQ(prompts.shown, expected);
}

}  // namespace
}  // namespace vastrel
