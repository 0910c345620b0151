#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/case_fold.h"
#include "platform/files.h"
#include "platform/folder_entries.h"
#include "platform/folder_names.h"

namespace vastrel {
namespace {

std::atomic<bool> distrust_notices{false};

constexpr uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// After these no notice about the folder's entries comes any more.
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// The same for two names that are equal without regard to letter case. An ASCII name is hashed as
// it is read, without a folded copy: a crowded folder is indexed in one pass over its names.
uint64_t FoldedHash(std::string_view name) {
  constexpr uint64_t kPrime = 1099511628211u;
  uint64_t hash = 14695981039346656037u;
  const auto mix = [&hash](char c) { hash = (hash ^ static_cast<unsigned char>(c)) * kPrime; };
  if (IsAscii(name)) {
    for (const char c : name) mix(LowerAscii(c));
  } else {
    for (const char c : FoldCase(name)) mix(c);
  }
  return hash;
}

// Names that ResolveName refuses: they name no entry of the folder.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// File systems whose folders change without a notice here: network ones (another machine's
// change) and FUSE (a change made through the backing folder). Their folders are read again.
bool NoticesTrusted(int fd) {
  if (distrust_notices) return false;
  struct statfs info;
  if (fd < 0 || fstatfs(fd, &info) != 0) return false;
  constexpr uint32_t kUntrusted[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x65735546,  // FUSE
      0x01021997,  // 9p
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x00C36400,  // Ceph
      0x73757245,  // Coda
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
      0x47504653,  // GPFS
      0x0BD00BD0,  // Lustre
  };
  const auto magic = static_cast<uint32_t>(info.f_type);
  return std::find(std::begin(kUntrusted), std::end(kUntrusted), magic) == std::end(kUntrusted);
}

}  // namespace

void FolderNames::DistrustNoticesForTests(bool distrust) { distrust_notices = distrust; }

struct FolderNames::Listing {
  ~Listing() {
    if (notices >= 0) close(notices);
  }
  void TakeNotices();
  bool KeptCurrent(const std::string& at);
  void Take(const inotify_event& event);
  void Add(std::string name);
  void Remove(const std::string& name);
  void Read(const std::string& folder);
  std::optional<std::string> FirstVariant(std::string_view name) const;

  std::mutex mutex;
  int notices = -1;        // the inotify descriptor; -1: none, every look-up reads the folder
  bool may_watch = false;  // notices can be trusted here and have not been tried yet
  bool looked = false;     // a look-up has read the folder
  bool listed = false;     // the entries below are the folder's, once the notices are taken
  std::vector<std::string> names;  // every entry's name; one that went is left empty
  std::unordered_multimap<uint64_t, size_t> by_fold;  // FoldedHash -> the places of its names
};

FolderNames::FolderNames(std::string folder)
    : folder_(std::move(folder)), at_(folder_), listing_(std::make_unique<Listing>()) {
  // Opened once: a name that another user gives to another folder later is not followed.
  fd_ = open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0 && access("/proc/self/fd", X_OK) == 0) {
    at_ = "/proc/self/fd/" + std::to_string(fd_) + "/";
  }
  listing_->may_watch = NoticesTrusted(fd_);
}

FolderNames::~FolderNames() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> FolderNames::Resolve(std::string_view name) {
  if (!IsEntryName(name) || folder_.find('\0') != std::string::npos) return std::nullopt;
  struct stat info;
  if (lstat((at_ + std::string(name)).c_str(), &info) == 0) return std::string(name);
  std::lock_guard<std::mutex> lock(listing_->mutex);
  listing_->TakeNotices();
  if (!listing_->KeptCurrent(at_)) return ResolveName(at_, name);
  if (!listing_->listed) listing_->Read(at_);
  return listing_->FirstVariant(name);
}

std::vector<std::string> FolderNames::StartingWith(std::string_view prefix) {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(listing_->mutex);
  listing_->TakeNotices();
  if (!listing_->KeptCurrent(at_)) {
    names = FolderEntries(at_);
    std::erase_if(names, [prefix](const std::string& name) { return !name.starts_with(prefix); });
    return names;
  }
  if (!listing_->listed) listing_->Read(at_);
  for (const std::string& name : listing_->names) {
    if (!name.empty() && name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

void FolderNames::Listing::TakeNotices() {
  if (notices < 0) return;
  alignas(inotify_event) char buffer[64 * 1024];
  bool gone = false;
  for (;;) {
    const ssize_t got = read(notices, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: every notice taken
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      gone = gone || (event->mask & kFolderGone) != 0;
      Take(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (gone) {
    close(notices);
    notices = -1;
  }
}

// The first look-up that needs the listing reads the folder as it is; from the second on, one
// reading is kept current by the notices. A folder looked up once (a run of one mission) so makes
// no watch, whose end would cost the kernel a grace period: up to 20 ms on a busy machine, more
// than a small mission's parse.
bool FolderNames::Listing::KeptCurrent(const std::string& at) {
  if (notices >= 0) return true;
  if (!may_watch) return false;
  if (!looked) {
    looked = true;
    return false;
  }
  may_watch = false;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  constexpr uint32_t kWatch = kEntryChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (inotify_add_watch(fd, at.c_str(), kWatch) < 0) {
    close(fd);
    return false;
  }
  // Read at once below: notices from now on are kept.
  notices = fd;
  listed = false;
  return true;
}

void FolderNames::Listing::Take(const inotify_event& event) {
  // Notices were lost: only a new reading tells what the folder holds.
  if ((event.mask & IN_Q_OVERFLOW) != 0) listed = false;
  // Before the folder is read, its reading will tell; a notice that came before the reading and
  // is taken after it gives the state that the reading shows already.
  if (!listed || event.len == 0 || (event.mask & kEntryChanges) == 0) return;
  const std::string name(event.name);  // NUL-padded to its length
  if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
    Add(name);
  } else {
    Remove(name);
  }
}

void FolderNames::Listing::Add(std::string name) {
  const uint64_t hash = FoldedHash(name);
  const auto [first, last] = by_fold.equal_range(hash);
  for (auto at = first; at != last; ++at) {
    if (names[at->second] == name) return;
  }
  by_fold.emplace(hash, names.size());
  names.push_back(std::move(name));
}

void FolderNames::Listing::Remove(const std::string& name) {
  const auto [first, last] = by_fold.equal_range(FoldedHash(name));
  for (auto at = first; at != last; ++at) {
    if (names[at->second] != name) continue;
    names[at->second].clear();
    by_fold.erase(at);
    return;
  }
}

void FolderNames::Listing::Read(const std::string& folder) {
  std::vector<std::string> entries = FolderEntries(folder);
  names.clear();
  by_fold.clear();
  names.reserve(entries.size());
  by_fold.reserve(entries.size());
  for (std::string& name : entries) Add(std::move(name));
  listed = true;
}

std::optional<std::string> FolderNames::Listing::FirstVariant(std::string_view name) const {
  const std::string* first = nullptr;
  const auto [from, to] = by_fold.equal_range(FoldedHash(name));
  for (auto at = from; at != to; ++at) {
    const std::string& entry = names[at->second];
    if (EqualsIgnoreCase(entry, name) && (first == nullptr || entry < *first)) first = &entry;
  }
  return first ? std::optional<std::string>(*first) : std::nullopt;
}

}  // namespace vastrel
