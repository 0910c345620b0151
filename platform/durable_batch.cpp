#include "platform/durable_batch.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/case_fold.h"

namespace vastrel {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t separator = path.rfind(kPathSeparator);
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace

DurableBatch::DurableBatch(Limits limits) : limits_(limits) {}

DurableBatch::~DurableBatch() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Only Add starts it, under the lock; none comes once the batch is being destroyed.
  if (timer_.joinable()) timer_.join();
  Barrier();
}

void DurableBatch::Add(TempFile file, std::string target, Done done) {
  file.StartWriteBack();
  bool now = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The timer starts with the first file: a run that writes none has no thread for it.
    if (!timer_.joinable() && !no_timer_) {
      try {
        timer_ = std::thread(&DurableBatch::Timer, this);
      } catch (const std::system_error&) {
        no_timer_ = true;
      }
    }
    // Without the timer every Add passes its own barrier: slower, never later.
    now = no_timer_;
    if (pending_.empty()) oldest_ = std::chrono::steady_clock::now();
    folded_.push_back(FoldCase(target));
    pending_.push_back({std::move(file), std::move(target), std::move(done), Status::Ok()});
    // The timer's barrier may be slower than the files come: then the writers wait for one.
    now = now || pending_.size() >= 2 * limits_.max_files;
  }
  changed_.notify_all();
  if (now) Barrier();
}

bool DurableBatch::Pending(const std::string& target) {
  const std::string folded = FoldCase(target);
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::find(folded_.begin(), folded_.end(), folded) != folded_.end();
}

void DurableBatch::Barrier() {
  const std::lock_guard<std::mutex> barrier(barrier_);
  std::vector<Entry> entries;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries.swap(pending_);
  }
  if (entries.empty()) return;
  PutInPlace(entries);
  {
    // Their names are no longer pending once they stand (or have failed).
    const std::lock_guard<std::mutex> lock(mutex_);
    folded_.erase(folded_.begin(), folded_.begin() + static_cast<ptrdiff_t>(entries.size()));
  }
  for (Entry& entry : entries) entry.done(entry.status);
}

// Every file's data, then their names, then each folder once: a journal commits all the files'
// data at the first sync, so the later ones cost little.
void DurableBatch::PutInPlace(std::vector<Entry>& entries) {
  for (Entry& entry : entries) entry.status = entry.file.SyncData();
  std::set<std::string> folders;
  for (Entry& entry : entries) {
    if (!entry.status.ok()) continue;
    entry.status = entry.file.Rename(entry.target);
    if (entry.status.ok()) folders.insert(FolderOf(entry.target));
  }
  for (const std::string& folder : folders) {
    const Status synced = SyncFolder(folder);
    if (synced.ok()) continue;
    // The files stand, but may not survive a power cut: as Commit, the failure is reported.
    for (Entry& entry : entries) {
      if (entry.status.ok() && FolderOf(entry.target) == folder) entry.status = synced;
    }
  }
}

void DurableBatch::Timer() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    if (stop_) return;
    changed_.wait_until(lock, oldest_ + limits_.max_wait, [this] {
      return stop_ || pending_.empty() || pending_.size() >= limits_.max_files;
    });
    if (stop_) return;
    if (pending_.empty()) continue;
    lock.unlock();
    Barrier();
    lock.lock();
  }
}

}  // namespace vastrel
