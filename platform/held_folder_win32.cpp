/*
 * Knows the folder by its path alone and holds no handle or lock on it. Make creates the folder
 * and notes the path; an empty path_ then marks an object that was moved from or removed, and
 * Gone, Empty and Remove test for it first.
 */
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/held_folder.h"

namespace vastrel {
namespace {

std::string WithoutSeparator(std::string path) {
  if (!path.empty() && path.back() == kPathSeparator) path.pop_back();
  return path;
}

}  // namespace

// Windows keeps the folder's path: no link is followed into it (RemoveTree opens no reparse
// point), and the sweep at START goes by the names' process ids.
std::optional<HeldFolder> HeldFolder::Make(const std::string& parent, const std::string& name, bool,
                                           Status* status) {
  *status = MakeHiddenFolder(parent + name);
  if (!status->ok()) return std::nullopt;
  HeldFolder folder;
  folder.name_ = name;
  folder.path_ = folder.at_ = parent + name + kPathSeparator;
  return folder;
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept { *this = std::move(other); }

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
  path_ = std::exchange(other.path_, "");
  at_ = std::exchange(other.at_, "");
  name_ = std::exchange(other.name_, "");
  return *this;
}

HeldFolder::~HeldFolder() = default;

void HeldFolder::Close() {}

bool HeldFolder::Gone() const { return path_.empty() || !IsFolder(WithoutSeparator(path_)); }

// The folder itself goes and is made anew, hidden again, so it is missing for a moment, and stays
// missing if making it fails.
bool HeldFolder::Empty() {
  const std::string folder = WithoutSeparator(path_);
  return !path_.empty() && RemoveTree(folder) && MakeHiddenFolder(folder).ok();
}

// path_ is emptied whatever RemoveTree returns: afterwards Gone is true, and a second Remove
// returns false.
bool HeldFolder::Remove() { return !path_.empty() && RemoveTree(std::exchange(path_, "")); }

std::string NamedPath(const std::string& path) { return path; }

Sweep RemoveIfUnlocked(const std::string&, const std::string&, bool) { return Sweep::kUnknown; }

}  // namespace vastrel
