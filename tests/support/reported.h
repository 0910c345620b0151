#pragma once

#include <string>

#include "base/prompts.h"
#include "dump/parse.h"
#include "run/boxes.h"
#include "unzip/extract.h"

namespace vastrel::test {

// Parse, its failure shown in the box the run shows for it.
inline ParseOutcome ParseAndReport(const std::string& dump_folder, FolderNames& app_folder,
                                   const std::string& zip_name, const std::string& dat_name,
                                   Prompts& prompts, const GoOn& go_on = {}) {
  const ParseResult result = Parse(dump_folder, app_folder, dat_name, go_on);
  if (result.outcome != ParseOutcome::kWritten && result.outcome != ParseOutcome::kCancelled) {
    Show(prompts, ParseFailureBox(result, zip_name));
  }
  return result.outcome;
}

// An extraction request's outcome, shown as the run shows it: a library that cannot be used and,
// for the scene's request, its failure.
inline UnzipOutcome Reported(Prompts& prompts, UnzipOutcome outcome, const std::string& zip_name,
                             bool scene) {
  if (outcome.unusable) Show(prompts, LibraryUnusableBox(*outcome.unusable));
  if (const std::optional<Box> failed = SceneFailureBox(outcome, zip_name); failed && scene) {
    Show(prompts, *failed);
  }
  return outcome;
}

}  // namespace vastrel::test
