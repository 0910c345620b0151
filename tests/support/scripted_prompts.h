#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/prompts.h"

namespace vastrel {

// Answers from queues and records every prompt, for tests. An empty answer queue answers the
// box's first button (or the empty text).
class ScriptedPrompts : public Prompts {
 public:
  struct Shown {
    std::string title;  // as shown: kAppTitle when the caller gave none
    std::string text;
    int style = 0;  // -1 for the text prompt
    bool operator==(const Shown&) const = default;
  };

  int ShowMessage(const std::string& text, int style, const std::string& title = {}) override;
  std::string PromptText(const std::string& text) override;

  std::deque<int> answers;
  std::deque<std::string> texts;
  std::vector<Shown> shown;
};

// The first button of a style: OK, or Yes.
int DefaultAnswer(int style);

}  // namespace vastrel
