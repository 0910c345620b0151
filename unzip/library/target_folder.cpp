/*
 * Finds the entry of the target folder that a member's name would land on, whatever its letter
 * case, as files are added during the call. ReadTargetFolder clears leftovers and hands over the
 * list. Resolve scans that list at first, then moves it into an index; Add feeds whichever of the
 * two is in use.
 */
#include "unzip/library/target_folder.h"

#include <algorithm>

#include "base/case_fold.h"
#include "base/temp_names.h"
#include "platform/files.h"
#include "platform/folder_entries.h"
#include "platform/processes.h"

namespace vastrel {
namespace {

// The one place where target names are compared without regard to letter case, as the platform
// compares names; the two agree: Folded(a) == Folded(b) exactly when SameFolded(a, b).
std::string Folded(std::string_view name) { return FoldCase(name); }
bool SameFolded(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

constexpr int kListLookups = 2;

}  // namespace

std::optional<std::string> FolderView::Resolve(std::string_view name) {
  // With a limit of 2, the third look-up builds the index.
  if (!indexed_ && ++lookups_ > kListLookups) {
    for (const std::string& entry : entries_) Index(entry);
    entries_.clear();
    indexed_ = true;
  }
  if (!indexed_) {
    const std::string* first = nullptr;
    for (const std::string& entry : entries_) {
      // An exact match wins even after a case variant was found, so the scan cannot stop at the
      // first variant.
      if (entry == name) return entry;
      if (SameFolded(entry, name) && (first == nullptr || entry < *first)) first = &entry;
    }
    return first ? std::optional<std::string>(*first) : std::nullopt;
  }
  const std::string key(name);
  if (exact_.count(key) != 0) return key;
  const auto found = first_by_folded_.find(Folded(name));
  if (found == first_by_folded_.end()) return std::nullopt;
  return found->second;
}

void FolderView::Add(const std::string& name) {
  added_.insert(name);
  if (indexed_) {
    Index(name);
  } else {
    entries_.push_back(name);
  }
}

void FolderView::Index(const std::string& name) {
  exact_.insert(name);
  auto [at, added] = first_by_folded_.try_emplace(Folded(name), name);
  // Keeps the lowest name in byte order, as the scan does: "RAID.SCN" displaces "Raid.scn".
  if (!added && name < at->second) at->second = name;
}

FolderView ReadTargetFolder(const std::string& folder) {
  std::vector<std::string> entries = FolderEntries(folder);
  std::erase_if(entries, [&folder](const std::string& entry) {
    const std::optional<TempOwner> owner = TempFileOwner(entry);
    // An entry leaves the view only if RemoveFile reports success.
    return owner && !StillRuns(*owner) && RemoveFile(folder + entry);
  });
  return FolderView(std::move(entries));
}

}  // namespace vastrel
