#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vastrel {

// The entries of the folder an extraction writes into, read once per call and kept current as
// members are written: resolving each member's target by reading the folder again made many
// matching members cost the square of their number.
class FolderView {
 public:
  explicit FolderView(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  // As ResolveName: the exact name when present, else the first entry in byte order that equals
  // it without regard to letter case.
  std::optional<std::string> Resolve(std::string_view name);
  // Records an entry written since the folder was read.
  void Add(const std::string& name);
  // Whether `entry` is one that this call wrote, not one that was there before it.
  bool Added(const std::string& entry) const { return added_.contains(entry); }

 private:
  void Index(const std::string& name);

  // A call that writes one member or two looks through the list; from the next look-up on, an
  // index answers.
  std::vector<std::string> entries_;
  int lookups_ = 0;
  bool indexed_ = false;
  std::unordered_set<std::string> exact_;
  std::unordered_map<std::string, std::string> first_by_folded_;
  std::unordered_set<std::string> added_;
};

// Reads `folder` (ending with '/', or "" for the working directory) and removes the temporary
// files of ours whose process no longer runs: what a killed run leaves, often the size of a
// whole member. Gives the view of what remains.
FolderView ReadTargetFolder(const std::string& folder);

}  // namespace vastrel
