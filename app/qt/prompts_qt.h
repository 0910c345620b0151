#pragma once

#include <QString>

#include "base/prompts.h"

class QWidget;

namespace vastrel {

// Real modal boxes on top of `parent` (may be null).
class QtPrompts : public Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  int ShowMessage(const std::string& text, int style, const std::string& title = {}) override;
  std::string PromptText(const std::string& text) override;

 private:
  QWidget* parent_;
};

// A box text as the user sees it: each lone CR and each CR LF pair becomes one line break.
QString BoxText(const std::string& text);

}  // namespace vastrel
