/*
 * Turns the text of a --files-from list into archive names, and the folder's missions into those
 * one run takes. A list goes through SplitArchiveNames first, whose checks SelectMissions relies
 * on when it cuts the extension off; the missions left are then filtered by ShardOf. The folder's
 * listing comes in as an argument and is not read here.
 */
#include "app/cli/selection.h"

#include <map>
#include <set>

#include "base/case_fold.h"
#include "dump/cellgroups.h"
#include "platform/files.h"

namespace vastrel::cli {
namespace {

// More than four bytes, so a bare ".zip" is refused and no mission name ends up empty.
bool IsArchiveName(const std::string& name) {
  return name.size() > 4 && AsciiLower(name.substr(name.size() - 4)) == ".zip";
}

}  // namespace

std::optional<std::string> SplitArchiveNames(std::string_view text, bool nul_separated,
                                             std::vector<std::string>* names) {
  const char end = nul_separated ? '\0' : '\n';
  while (!text.empty()) {
    const size_t at = text.find(end);
    std::string name(text.substr(0, at));
    // The last entry may lack its terminator: the rest is then taken whole and the loop ends.
    text.remove_prefix(at == text.npos ? text.size() : at + 1);
    if (!nul_separated && !name.empty() && name.back() == '\r') name.pop_back();
    if (name.empty()) continue;
    if (name.find('/') != name.npos || name.find(kPathSeparator) != name.npos ||
        name.find('\0') != name.npos) {
      return "--files-from names archives of FOLDER, not paths: '" + name + "'";
    }
    if (!IsArchiveName(name)) return "--files-from names archives (.zip), not '" + name + "'";
    names->push_back(std::move(name));
  }
  return std::nullopt;
}

// `count` must be above 0, as it divides the hash.
int ShardOf(const std::string& mission, int count) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : FoldCase(CellgroupsName(mission + ".dat"))) {
    // Without the cast a char above 0x7F could be sign-extended, and the shard would depend on the
    // platform's char.
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return static_cast<int>(hash % static_cast<uint64_t>(count));
}

Selection SelectMissions(const std::vector<std::string>& folder_missions,
                         const std::optional<std::vector<std::string>>& names,
                         const std::optional<Shard>& shard) {
  std::vector<bool> chosen(folder_missions.size(), !names.has_value());
  std::vector<std::string> missing;
  if (names) {
    std::map<std::string, size_t> exact, folded;
    for (size_t i = 0; i < folder_missions.size(); ++i) {
      exact.emplace(folder_missions[i], i);
      // emplace keeps the first of equal keys: with Raid before RAID the folded entry stays with
      // Raid, while each has its own exact one.
      folded.emplace(FoldCase(folder_missions[i]), i);
    }
    std::set<std::string> missing_seen;
    for (const std::string& name : *names) {
      const std::string mission = name.substr(0, name.size() - 4);
      const auto in_exact = exact.find(mission);
      const auto in_folded = folded.find(FoldCase(mission));
      if (in_exact != exact.end()) {
        chosen[in_exact->second] = true;
      } else if (in_folded != folded.end()) {
        chosen[in_folded->second] = true;
      } else if (missing_seen.insert(FoldCase(mission)).second) {
        missing.push_back(mission);
      }
    }
  }
  Selection selection;
  // Both vectors grow here together, so they stay parallel. The shard filter covers missing
  // archives too, so each is reported by one shard.
  const auto take = [&](const std::string& mission, int32_t listed) {
    if (shard && ShardOf(mission, shard->count) != shard->index) return;
    selection.missions.push_back(mission);
    selection.listed.push_back(listed);
  };
  for (size_t i = 0; i < folder_missions.size(); ++i) {
    if (chosen[i]) take(folder_missions[i], static_cast<int32_t>(i + 1));
  }
  for (const std::string& mission : missing) take(mission, 0);
  return selection;
}

}  // namespace vastrel::cli
