#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/status.h"
#include "dump/dump_parser.h"
#include "dump/go_on.h"
#include "platform/durable_batch.h"
#include "platform/folder_names.h"

namespace vastrel {

// "cellgroups_" + the lower-cased DatName (LowerCase): the one name the program gives the file.
std::string CellgroupsName(std::string_view dat_name);

// True for a cell that gets a line: MultiLevels is not exactly "2" and TargetName is not empty.
bool Qualifies(const CellRecord& cell);

// Where a new cellgroups file goes: with none, into place before the write returns; with one, to
// `batch`, whose barrier puts it in place and then tells `done` how that went (a failure there
// leaves the old file as it was). Either way the case variant goes only once the new file stands.
struct Deferred {
  DurableBatch& batch;
  DurableBatch::Done done;
};

// Replaces folder + CellgroupsName(dat_name) atomically: the old file stays exactly as it was on
// any failure. A write-protected old file (or a folder) of that name, in any letter case, is not
// replaced. Once the new file is in place, an old file whose name differs only in case goes. The
// file is written as it is rendered, into the temporary file: memory does not grow with it. A
// `poll` that says stop leaves everything as it was (GoOnPoll::Stopped()). The file: "{",
// TargetName TAB TAB TAB TargetName for each qualifying cell, "}"; every line ends CR LF.
//
// Begun while the dump is still read: the lines of the rows that are final go into the temporary
// file on a thread of the writer's own, Finish writes the rest and puts the file in place. A
// writer that is not finished leaves nothing behind.
class CellgroupsWriter {
 public:
  // The temporary file is made in `folder` at once; a failure to make it shows in Finish.
  explicit CellgroupsWriter(FolderNames& folder);
  CellgroupsWriter(const CellgroupsWriter&) = delete;
  CellgroupsWriter& operator=(const CellgroupsWriter&) = delete;
  ~CellgroupsWriter();

  // rows[0, count) will neither change nor move any more.
  void Final(const CellRecord* rows, size_t count);
  // The table whose first rows were given to Final.
  Status Finish(std::string_view dat_name, const CellTable& table, GoOnPoll* poll = nullptr,
                const Deferred* deferred = nullptr);

 private:
  class Out;
  void Work();
  void StopWork();

  FolderNames& names_;
  const std::string folder_;
  std::unique_ptr<Out> out_;
  // Between the caller and the thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  const CellRecord* rows_ = nullptr;
  size_t final_ = 0;    // rows that are final
  size_t written_ = 0;  // rows whose lines are written (or failed to be)
  size_t finals_ = 0;   // calls of Final so far
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vastrel
