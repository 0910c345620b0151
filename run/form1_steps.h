#pragma once

#include <string>
#include <vector>

#include "base/prompts.h"
#include "run/export_run.h"
#include "run/module1.h"

// What Form1 does beyond drawing itself, the same in every window.
namespace vastrel {

// Form_Load's work: `state` for the program's folder `app_folder` (its separator added where
// missing) from the folder's scan, and the ".ZIP Files Missing" box when it holds no archive.
// Returns the list's entries, in order.
std::vector<std::string> LoadMissions(std::string app_folder, Module1& state, Prompts& prompts);

// After START's run the program ends, unless the run went through to its final box with the
// window left open.
constexpr bool RunEndsProgram(RunEnd end, bool window_closed) {
  return end != RunEnd::kDone || window_closed;
}

}  // namespace vastrel
