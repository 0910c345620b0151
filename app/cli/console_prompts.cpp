/*
 * Turns a message box or password request into a console report or a terminal question.
 * ShowMessage sorts boxes by the buttons in their style: those with a settled answer go straight
 * to Console::Report, the others to AskChoice, which waits in Console::Ask and then records the
 * outcome through Console::Answered. PromptText goes through Ask too but records nothing, so a
 * typed password enters no report.
 */
#include "app/cli/console_prompts.h"

#include "platform/files.h"
#include "platform/secure_wipe.h"

namespace vastrel::cli {
namespace {

const char* AnswerName(int answer) {
  return answer == kAnswerNo ? "No" : answer == kAnswerCancel ? "Cancel" : "Yes";
}

// The answer a line gives, Enter being the first button; nothing for a line that is no answer.
std::optional<int> ChoiceOf(const std::string& line, bool with_cancel) {
  const std::string word = AsciiLower(line);
  if (word.empty() || word == "y" || word == "yes") return kAnswerYes;
  if (word == "n" || word == "no") return kAnswerNo;
  if (with_cancel && (word == "c" || word == "cancel")) return kAnswerCancel;
  return std::nullopt;
}

}  // namespace

Answers::~Answers() {
  if (password) SecureWipe(password->data(), password->size());
}

int ConsolePrompts::ShowMessage(const std::string& text, int style, const std::string& title) {
  Report report{title.empty() ? std::string(kAppTitle) : title, BoxLines(text), {}};
  // The low three bits hold the buttons and the icon lies above them: 36 & 7 is 4, a Yes/No box,
  // and 48 & 7 is 0, OK only.
  const int buttons = style & 7;
  if (buttons == kStyleYesNoCancel) {
    if (answers_.replace == Replace::kAsk) return AskChoice(std::move(report), true);
    const int answer = answers_.replace == Replace::kYes ? kAnswerYes : kAnswerNo;
    report.answer = AnswerName(answer);
    console_.Report(position_, report);
    return answer;
  }
  if (buttons == kStyleYesNo) {
    if (answers_.terminal) return AskChoice(std::move(report), false);
    report.answer = AnswerName(kAnswerYes);
    console_.Report(position_, report);
    return kAnswerYes;
  }
  console_.Report(position_, report);
  return kAnswerOk;
}

// Asked until the line is an answer. The end of the input closes the box: Cancel where there is
// one, else the first button.
int ConsolePrompts::AskChoice(Report question, bool with_cancel) {
  std::string prompt = ReportText(question) + (with_cancel ? " [Y/n/c] " : " [Y/n] ");
  std::optional<int> answer;
  while (!answer) {
    const std::optional<std::string> line = console_.Ask(position_, prompt, false);
    if (!line) {
      answer = with_cancel ? kAnswerCancel : kAnswerYes;
      break;
    }
    answer = ChoiceOf(*line, with_cancel);
    prompt = with_cancel ? "Please answer y, n or c: " : "Please answer y or n: ";
  }
  question.answer = AnswerName(*answer);
  // Ask has already shown the question, so Answered only records it; Report would print it a
  // second time.
  console_.Answered(position_, question);
  return *answer;
}

std::string ConsolePrompts::PromptText(const std::string& text) {
  // An empty first line still counts as a password and is returned without asking.
  if (answers_.password) return *answers_.password;
  if (!answers_.terminal) return {};
  const std::string prompt = ReportText({std::string(kAppTitle), BoxLines(text), {}}) + " ";
  // Ask runs this check only once the turn has come, so a skip set while this mission waited still
  // counts.
  std::optional<std::string> line = console_.Ask(
      position_, prompt, true, [this] { return !passwords_skipped_ || !passwords_skipped_(); });
  if (!line) return {};
  return std::move(*line);
}

}  // namespace vastrel::cli
