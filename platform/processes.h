#pragma once

#include <cstdint>

namespace vastrel {

// The id of this process, as it appears in the names of its temporary files.
int64_t CurrentProcessId();

// False only when no process of that id exists: one that merely belongs to another user runs.
bool ProcessRunning(int64_t pid);

}  // namespace vastrel
