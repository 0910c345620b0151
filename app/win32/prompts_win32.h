#pragma once

#include <windows.h>

#include "base/prompts.h"

namespace vastrel {

// Real modal boxes owned by `owner` (may be null). The style codes are Windows' own message-box
// codes, so they reach MessageBoxW as they are, and so do its answers.
class Win32Prompts : public Prompts {
 public:
  explicit Win32Prompts(HWND owner = nullptr) : owner_(owner) {}
  int ShowMessage(const std::string& text, int style, const std::string& title = {}) override;
  // A small dialog of ours: the text, a password field, OK and Cancel.
  std::string PromptText(const std::string& text) override;

 private:
  HWND owner_;
};

// Control ids of the password dialog, for tests that drive it.
inline constexpr int kPromptTextId = 100;
inline constexpr int kPromptEntryId = 101;
// The longest password the dialog takes: what the unzip library's buffer holds.
inline constexpr int kPromptEntryLimit = 256;

// A box text with each lone CR made a CR LF pair, which every Windows version breaks at.
std::wstring BoxText(const std::string& text);

}  // namespace vastrel
