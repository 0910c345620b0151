#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/options.h"

namespace vastrel::cli {

// The missions a run takes out of the folder's, in the folder's order, and the position of each
// in the folder's listing (1-based; 0 for a named archive that the folder lacks).
struct Selection {
  std::vector<std::string> missions;
  std::vector<int32_t> listed;
};

// The archive names of a --files-from list: one a line (a CR before the LF dropped), or each
// ended by a NUL; empty entries skipped. An error text for a name that is no bare archive name.
std::optional<std::string> SplitArchiveNames(std::string_view text, bool nul_separated,
                                             std::vector<std::string>* names);

// Which shard of `count` a mission falls to: by its cellgroups file's folded name (FNV-1a, 64
// bits), so that names of one file share a shard, and a mission's shard never depends on what
// else the folder holds.
int ShardOf(const std::string& mission, int count);

// `folder_missions` as the scan found them, narrowed to the archives `names` gives (matched as
// the folder matches names: the exact name, else the first without regard to case), then to
// `shard`. A named archive that the folder lacks stays a mission of its own, after the others:
// its run reports that it is missing.
Selection SelectMissions(const std::vector<std::string>& folder_missions,
                         const std::optional<std::vector<std::string>>& names,
                         const std::optional<Shard>& shard);

}  // namespace vastrel::cli
