/*
 * Prompts are answered from two queues, one for message boxes and one for text, and each is
 * recorded before its reply is taken, so a test can check what was asked.
 */
#include "tests/support/scripted_prompts.h"

namespace vastrel {

int DefaultAnswer(int style) {
  // Only the low three bits select the buttons; other flags in the style don't change the answer.
  const int buttons = style & 7;
  return (buttons == kStyleYesNoCancel || buttons == kStyleYesNo) ? kAnswerYes : kAnswerOk;
}

int ScriptedPrompts::ShowMessage(const std::string& text, int style, const std::string& title) {
  shown.push_back({title.empty() ? std::string(kAppTitle) : title, text, style});
  if (answers.empty()) return DefaultAnswer(style);
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

std::string ScriptedPrompts::PromptText(const std::string& text) {
  shown.push_back({std::string(kAppTitle), text, -1});
  if (texts.empty()) return {};
  std::string answer = std::move(texts.front());
  texts.pop_front();
  return answer;
}

}  // namespace vastrel
