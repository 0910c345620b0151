#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/temp_names.h"

namespace vastrel {

// The id of this process, as it appears in the names of its temporary files.
int64_t CurrentProcessId();

// False only when no process of that id exists: one that merely belongs to another user runs.
bool ProcessRunning(int64_t pid);

// When the process of that id started, in the system's own units: with the id it tells one
// process from a later one that was given the same id. Nothing when it cannot be read.
std::optional<uint64_t> ProcessStartTime(int64_t pid);

// This process as the maker of temporaries.
TempOwner ThisProcess();
// False when no process bears the id, or one that started at another time than the owner.
bool StillRuns(const TempOwner& owner);

// The CPUs this process may run on: how many missions go side by side by default.
int CpuCount();

}  // namespace vastrel
