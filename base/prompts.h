#pragma once

#include <string>
#include <string_view>

namespace vastrel {

// Message-box style codes (buttons + icon) and answer codes.
inline constexpr int kStyleOk = 0;
inline constexpr int kStyleYesNoCancel = 3;
inline constexpr int kStyleYesNo = 4;
inline constexpr int kIconQuestion = 32;
inline constexpr int kIconExclamation = 48;
inline constexpr int kIconInformation = 64;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

inline constexpr std::string_view kAppTitle = "Vastrel";

// Every report and question of the program goes through this. Texts are bytes in the local
// encoding; a lone CR and a CR LF pair each start a new line.
class Prompts {
 public:
  virtual ~Prompts() = default;
  // Modal box; an empty title shows kAppTitle. Returns the answer code.
  virtual int ShowMessage(const std::string& text, int style, const std::string& title = {}) = 0;
  // Modal one-line prompt with masked entry, titled kAppTitle; empty on cancel.
  virtual std::string PromptText(const std::string& text) = 0;
};

}  // namespace vastrel
