#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/cli/console.h"
#include "app/cli/options.h"
#include "base/prompts.h"

namespace vastrel::cli {

// How the console answers what the window would ask a person.
struct Answers {
  bool terminal = false;                // a person at standard input and standard error
  Replace replace = Replace::kNo;       // kAsk only with a terminal
  std::optional<std::string> password;  // the password file's first line; wiped on destruction
  Answers() = default;
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;
  ~Answers();
};

// The window's boxes on the console: a box with OK only is a report; the keep question is asked
// on a terminal; the overwrite question follows --replace; the password comes from the password
// file, else from the terminal without echo, else it is empty. Every box is recorded for the
// mission at work (SetMission; 0 before and after the missions).
class ConsolePrompts : public Prompts {
 public:
  // `passwords_skipped`, when given, tells the run's password-skip flag: a password asked on the
  // terminal at a mission's turn is not asked once an earlier mission has set it, as one after
  // another it would never have been.
  ConsolePrompts(Console& console, const Answers& answers,
                 std::function<bool()> passwords_skipped = {})
      : console_(console), answers_(answers), passwords_skipped_(std::move(passwords_skipped)) {}

  void SetMission(int32_t position) { position_ = position; }
  int32_t mission() const { return position_; }

  int ShowMessage(const std::string& text, int style, const std::string& title = {}) override;
  std::string PromptText(const std::string& text) override;

 private:
  int AskChoice(Report question, bool with_cancel);

  Console& console_;
  const Answers& answers_;
  std::function<bool()> passwords_skipped_;
  int32_t position_ = 0;
};

}  // namespace vastrel::cli
