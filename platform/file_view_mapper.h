#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "platform/file_view.h"

// What the two halves of file_view share for MappedReader: the windows that readers have mapped,
// kept where a fault handler may look them up, and the system's half of a reader.
namespace vastrel {

// A fixed table of lock-free places, so that looking a window up needs no lock and no allocation.
struct ReadGuard {
  std::atomic<bool> taken{false};
  // Odd while the window changes: a handler on another thread never reads half of a change.
  std::atomic<uint32_t> version{0};
  std::atomic<uintptr_t> begin{0}, end{0};  // [begin, end): the window's pages
  std::atomic<bool> faulted{false};         // a page failed and the window was replaced by zeros
};

// A place for the window [begin, end), or nullptr when every place is taken.
ReadGuard* ClaimReadGuard(uintptr_t begin, uintptr_t end);
void ReleaseReadGuard(ReadGuard* guard);
// The place whose window holds `address`, or nullptr. Safe in a signal or exception handler.
ReadGuard* FindReadGuard(uintptr_t address);

// What a reader gives when a window could not be read whole, or the file changed its size.
inline Status UnreadableWindow() { return Status::FromErrno(5); }  // EIO

// Whether reading at the file's size gives its end: not so for a file whose size says nothing of
// its bytes (what the system makes up, as /proc does), or that grew meanwhile.
Status CheckEndOfFile(const ReadOnlyFile& file);

struct MappedWindow {
  const char* base = nullptr;
  size_t length = 0;
  ReadGuard* guard = nullptr;
};

// The system's half of a MappedReader: maps the windows of one file and drops them again.
class WindowMapper {
 public:
  explicit WindowMapper(const ReadOnlyFile& file);
  WindowMapper(const WindowMapper&) = delete;
  WindowMapper& operator=(const WindowMapper&) = delete;
  ~WindowMapper();

  const ReadOnlyFile& file() const { return file_; }
  // Maps file[offset, offset + length) read-only and guarded, its pages read in. On a failure
  // *window holds what must still be dropped.
  Status Map(uint64_t offset, size_t length, MappedWindow* window);
  // The guard goes before the pages: the handler must never take an address that is no longer
  // the window's.
  void Drop(MappedWindow& window);
  // Ok when the file still has the size it was opened with.
  Status CheckSize() const;

 private:
  const ReadOnlyFile& file_;
#ifdef _WIN32
  intptr_t section_ = 0;  // the mapping object, which keeps the file's size
  Status section_status_;
#endif
};

}  // namespace vastrel
