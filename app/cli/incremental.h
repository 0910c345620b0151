#pragma once

#include <optional>
#include <string>

#include "app/cli/report.h"
#include "app/cli/state_db.h"

namespace vastrel::cli {

// What a mission is made from besides its archive, the same for every mission of a run.
struct RunFacts {
  std::string describer_sha256, library_sha256, vastrel_version, option;
};

// An archive as an incremental run saw it before its mission.
struct ArchiveFacts {
  uint64_t size = 0;
  int64_t mtime = 0;
  std::string sha256;  // empty: the archive could not be read
  // The output's cellgroups file is the one an earlier run wrote for this mission, unchanged: it
  // is no file found, and the mission is made anew.
  bool own_file = false;
};

// --incremental: a mission whose archive, describer, library, version and option are those of
// its row, and whose cellgroups file still bears the row's hash, is current and is not redone.
class Incremental {
 public:
  Incremental(StateDb& db, RunFacts facts) : db_(db), facts_(std::move(facts)) {}

  // The mission's end when it is current; *archive gets what Record needs. The archive's bytes
  // are read only when its size or time differ from the row's.
  std::optional<MissionEnd> Current(const std::string& mission, const std::string& archive_path,
                                    const std::string& output_folder, ArchiveFacts* archive);
  // After the mission, its cellgroups file durable: a row for a file written or kept, none for
  // anything else (it is redone next time). False when the database failed.
  bool Record(const std::string& mission, const ArchiveFacts& archive, const MissionEnd& end);

 private:
  StateDb& db_;
  const RunFacts facts_;
};

}  // namespace vastrel::cli
