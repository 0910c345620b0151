// The parts of file_view.h that need no system call, shared by both halves.
#include "platform/file_view.h"

#include <array>

#include "platform/file_view_guard.h"

namespace vastrel {
namespace {

// One place per reader at work: far more than the missions that run at once.
std::array<ReadGuard, 256> guards;

void SetWindow(ReadGuard& guard, uintptr_t begin, uintptr_t end) {
  guard.version.fetch_add(1);
  guard.begin.store(begin);
  guard.end.store(end);
  guard.version.fetch_add(1);
}

}  // namespace

ReadGuard* ClaimReadGuard(uintptr_t begin, uintptr_t end) {
  for (ReadGuard& guard : guards) {
    bool free = false;
    if (!guard.taken.compare_exchange_strong(free, true)) continue;
    guard.faulted.store(false);
    SetWindow(guard, begin, end);
    return &guard;
  }
  return nullptr;
}

void ReleaseReadGuard(ReadGuard* guard) {
  SetWindow(*guard, 0, 0);
  guard->taken.store(false);
}

ReadGuard* FindReadGuard(uintptr_t address) {
  for (ReadGuard& guard : guards) {
    const uint32_t version = guard.version.load();
    if (version % 2 != 0) continue;
    const bool inside = address >= guard.begin.load() && address < guard.end.load();
    if (inside && guard.version.load() == version) return &guard;
  }
  return nullptr;
}

Status CheckEndOfFile(const ReadOnlyFile& file) {
  char byte;
  size_t got = 0;
  const Status status = file.ReadSome(file.size(), &byte, 1, &got);
  if (!status.ok()) return status;
  return got == 0 ? Status::Ok() : UnreadableWindow();
}

Status MappedReader::Check() const {
  if (guard_ != nullptr && guard_->faulted.load()) return UnreadableWindow();
  return Status::Ok();
}

}  // namespace vastrel
