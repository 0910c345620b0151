#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "platform/files.h"

namespace vastrel {

// Puts finished temporary files in place in batches, each whole on the disk before its name is
// and both before the caller hears of it: a sync, a rename and a sync of the folder for every file
// would cost a small mission more than all its other work. A file's disk writes start when it is
// added; a barrier, every `max_files` files or once the oldest has waited `max_wait`, whichever
// comes first, syncs the pending files, renames them in the order they came, and syncs each of
// their folders once. Until then a pending file is a hidden temporary beside its target, and the
// old file stays as it was; a killed run leaves the temporary, which the next run removes.
// Safe to use from any thread.
class DurableBatch {
 public:
  // How a pending file ended: Ok once it stands whole under its name on the disk; else why not
  // (the old file stays as it was). Runs on the thread that passes the barrier, outside the
  // batch's lock; it must not wait for this batch.
  using Done = std::function<void(const Status&)>;

  struct Limits {
    size_t max_files = 64;
    std::chrono::milliseconds max_wait{100};
  };

  DurableBatch() : DurableBatch(Limits{}) {}
  explicit DurableBatch(Limits limits);
  DurableBatch(const DurableBatch&) = delete;
  DurableBatch& operator=(const DurableBatch&) = delete;
  // Passes a last barrier.
  ~DurableBatch();

  // `file`, written in full, is to replace `target`.
  void Add(TempFile file, std::string target, Done done);
  // Every file added before the call is in place or has failed, and its Done has run.
  void Barrier();
  // True while a file for `target` (compared as given) waits for its barrier.
  bool Pending(const std::string& target);

 private:
  struct Entry {
    TempFile file;
    std::string target;
    Done done;
    Status status;
  };
  void Timer();
  static void PutInPlace(std::vector<Entry>& entries);

  const Limits limits_;
  std::mutex barrier_;  // one barrier at a time, its Done calls included
  std::mutex mutex_;    // the fields below
  std::condition_variable changed_;
  std::vector<Entry> pending_;
  // FoldCase of the targets of pending_ and, before them, of the barrier's that is under way.
  std::vector<std::string> folded_;
  std::chrono::steady_clock::time_point oldest_;
  bool stop_ = false;
  bool no_timer_ = false;  // the system gave no thread for it
  std::thread timer_;
};

}  // namespace vastrel
