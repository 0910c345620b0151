#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/module1.h"

namespace vastrel {

// The program's state as the start of a run leaves it for the missions `names` in `folder`.
inline Module1 MissionState(const std::string& folder, const std::vector<std::string>& names) {
  Module1 state;
  state.AppFolder = folder;
  state.MissionNames = names;
  state.MissionCount = static_cast<int32_t>(names.size());
  return state;
}

}  // namespace vastrel
