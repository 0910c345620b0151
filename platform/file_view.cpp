// The parts of file_view.h that need no system call, shared by both halves.
#include "platform/file_view.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/file_view_mapper.h"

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

// The windows of one file, mapped in order; for a file of several, by a thread that keeps the
// next one ready and drops the spent ones while the caller reads.
class MappedReader::Ahead {
 public:
  Ahead(const ReadOnlyFile& file, size_t window_size) : mapper_(file), window_size_(window_size) {
    if (file.size() > window_size) thread_ = std::thread(&Ahead::Work, this);
  }
  ~Ahead();
  Status Next(std::string_view* bytes);
  Status Check() const {
    if (current_.guard != nullptr && current_.guard->faulted.load()) return UnreadableWindow();
    return Status::Ok();
  }

 private:
  struct Mapped {
    MappedWindow window;
    Status status;
  };
  Mapped MapAt(uint64_t offset);
  Mapped Take();
  void GiveBack(MappedWindow window);
  void Work();

  WindowMapper mapper_;
  const size_t window_size_;
  uint64_t given_ = 0;  // bytes given to the caller so far
  MappedWindow current_;
  Status failure_;  // once a window has failed, every later call fails alike
  // Between the caller and the thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Mapped> ready_;      // the next window
  std::vector<MappedWindow> spent_;  // windows the caller is done with
  bool stop_ = false;
  std::thread thread_;
};

MappedReader::Ahead::~Ahead() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  mapper_.Drop(current_);
  if (ready_) mapper_.Drop(ready_->window);
  for (MappedWindow& window : spent_) mapper_.Drop(window);
}

Status MappedReader::Ahead::Next(std::string_view* bytes) {
  *bytes = {};
  if (!failure_.ok()) return failure_;
  Status status = Check();
  GiveBack(std::exchange(current_, MappedWindow{}));
  if (status.ok()) status = mapper_.CheckSize();
  if (status.ok() && given_ == mapper_.file().size()) return CheckEndOfFile(mapper_.file());
  if (status.ok()) {
    Mapped next = thread_.joinable() ? Take() : MapAt(given_);
    current_ = next.window;
    status = next.status;
  }
  if (!status.ok()) {
    failure_ = status;
    return status;
  }
  given_ += current_.length;
  *bytes = std::string_view(current_.base, current_.length);
  return Status::Ok();
}

MappedReader::Ahead::Mapped MappedReader::Ahead::MapAt(uint64_t offset) {
  Mapped mapped;
  const uint64_t left = mapper_.file().size() - offset;
  mapped.status = mapper_.Map(offset, static_cast<size_t>(std::min<uint64_t>(window_size_, left)),
                              &mapped.window);
  return mapped;
}

MappedReader::Ahead::Mapped MappedReader::Ahead::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return ready_.has_value(); });
  Mapped mapped = std::move(*ready_);
  ready_.reset();
  lock.unlock();
  changed_.notify_all();
  return mapped;
}

void MappedReader::Ahead::GiveBack(MappedWindow window) {
  if (window.base == nullptr) return;
  if (!thread_.joinable()) {
    mapper_.Drop(window);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    spent_.push_back(window);
  }
  changed_.notify_all();
}

// The spent windows go first, so that no more than two are mapped at once.
void MappedReader::Ahead::Work() {
  const uint64_t size = mapper_.file().size();
  uint64_t offset = 0;
  bool failed = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto more = [&] { return !ready_ && offset < size && !failed; };
    changed_.wait(lock, [&] { return stop_ || !spent_.empty() || more(); });
    std::vector<MappedWindow> spent = std::exchange(spent_, {});
    const bool map = !stop_ && more();
    const bool stop = stop_;
    lock.unlock();
    for (MappedWindow& window : spent) mapper_.Drop(window);
    if (stop) return;
    std::optional<Mapped> mapped;
    if (map) {
      mapped = MapAt(offset);
      offset += mapped->window.length;
      failed = !mapped->status.ok();
    }
    lock.lock();
    if (mapped) {
      ready_ = std::move(mapped);
      changed_.notify_all();
    }
  }
}

MappedReader::MappedReader(const ReadOnlyFile& file, size_t window_size)
    : ahead_(std::make_unique<Ahead>(file, window_size)) {}

MappedReader::~MappedReader() = default;

Status MappedReader::Next(std::string_view* bytes) { return ahead_->Next(bytes); }

Status MappedReader::Check() const { return ahead_->Check(); }

}  // namespace vastrel
