#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/status.h"

// The windows that MappedReaders have mapped, kept where a fault handler may look them up: a
// fixed table of lock-free places, so that looking needs no lock and no allocation.
namespace vastrel {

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

class ReadOnlyFile;
// Whether reading at the file's size gives its end: not so for a file whose size says nothing of
// its bytes (what the system makes up, as /proc does), or that grew meanwhile.
Status CheckEndOfFile(const ReadOnlyFile& file);

}  // namespace vastrel
