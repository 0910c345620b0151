/*
 * Shows messages and a text prompt as modal Qt dialogs, and blocks until the user has answered. A
 * numeric style is split by bit masks into an icon and a set of buttons, and the clicked button is
 * turned back into an answer code. Texts are in the local 8-bit encoding on the caller's side and
 * are converted at this border.
 */
#include "app/qt/prompts_qt.h"

#include <QCloseEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace vastrel {
namespace {

// A box without a Cancel-like way out (Yes/No) ignores Escape and its close box.
class Box : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  // Must be set before exec(); ShowMessage clears it for Yes/No boxes.
  bool closable = true;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Accepting the event without passing it on keeps the dialog from rejecting itself.
    if (!closable && event->key() == Qt::Key_Escape) return event->accept();
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    // No clicked button means that the window itself is being closed; after a click the close goes
    // through.
    if (!closable && clickedButton() == nullptr) return event->ignore();
    QMessageBox::closeEvent(event);
  }
};

QMessageBox::Icon IconOf(int style) {
  // Keeps bits 4 to 6. Style 20 gives 16 here, the critical icon, while its low three bits give 4
  // for the buttons.
  switch (style & 0x70) {
    case 16:
      return QMessageBox::Critical;
    case kIconQuestion:
      return QMessageBox::Question;
    case kIconExclamation:
      return QMessageBox::Warning;
    case 64:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QString TitleOf(const std::string& title) {
  return QString::fromLocal8Bit(title.empty() ? std::string(kAppTitle) : title);
}

}  // namespace

QString BoxText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lines += text[i];
      continue;
    }
    lines += '\n';
    // Skips the second half of a "\r\n" pair, so "a\r\nb\rc" becomes "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return QString::fromLocal8Bit(lines);
}

int QtPrompts::ShowMessage(const std::string& text, int style, const std::string& title) {
  Box box(IconOf(style), TitleOf(title), BoxText(text), QMessageBox::NoButton, parent_);
  // Otherwise Qt guesses the format, and text that looks like markup would be rendered instead of
  // shown.
  box.setTextFormat(Qt::PlainText);
  struct Choice {
    QPushButton* button;
    int answer;
  };
  std::vector<Choice> choices;
  const int buttons = style & 7;
  if (buttons == kStyleYesNoCancel || buttons == kStyleYesNo) {
    choices.push_back({box.addButton(QMessageBox::Yes), kAnswerYes});
    choices.push_back({box.addButton(QMessageBox::No), kAnswerNo});
    if (buttons == kStyleYesNoCancel) {
      choices.push_back({box.addButton(QMessageBox::Cancel), kAnswerCancel});
      box.setEscapeButton(choices.back().button);
    } else {
      box.closable = false;
      box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
  } else {
    choices.push_back({box.addButton(QMessageBox::Ok), kAnswerOk});
    box.setEscapeButton(choices.back().button);
  }
  // The first choice added, Yes or OK, answers the Enter key.
  box.setDefaultButton(choices.front().button);
  box.exec();
  for (const Choice& choice : choices) {
    if (box.clickedButton() == choice.button) return choice.answer;
  }
  // Reached when no listed button was clicked. The number of choices tells the sets apart: two is
  // Yes/No, three has Cancel, one is OK.
  return choices.size() == 2 ? kAnswerNo : (choices.size() == 3 ? kAnswerCancel : kAnswerOk);
}

std::string QtPrompts::PromptText(const std::string& text) {
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(TitleOf({}));
  dialog.setLabelText(BoxText(text));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setTextValue(QString());
  // Cancelling gives the same empty string as accepting an empty entry; callers cannot tell them
  // apart.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toLocal8Bit().toStdString();
}

}  // namespace vastrel
