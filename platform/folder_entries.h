#pragma once

#include <string>
#include <vector>

namespace vastrel {

// Every entry name of `folder` ("" for the working directory) but "." and "..", dot-names
// included, in no particular order; an unreadable folder gives none. For callers that look up
// many names in one folder: one read instead of one per name.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace vastrel
