#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vastrel::cli {

// What an incremental run keeps of a mission that it wrote or kept.
struct MissionRow {
  std::string mission;
  uint64_t archive_size = 0;
  int64_t archive_mtime = 0;  // nanoseconds since the epoch
  std::string archive_sha256, describer_sha256, library_sha256, vastrel_version, option, result;
  std::string cellgroups, cellgroups_sha256;
  std::optional<int> cells;
  bool operator==(const MissionRow&) const = default;
};

// The state database of --incremental: one row per mission, in SQLite (Debian's libsqlite3 on
// Linux; on Windows SQLite 3.46.1 cross-built from Debian 13's source package).
// Each Put is committed when it returns (a process killed after it keeps the row; a power cut may
// lose the last rows, never a file they name). Safe to use from several threads, and
// from several processes at once (the shards of one output folder).
class StateDb {
 public:
  virtual ~StateDb() = default;
  // Nothing, and *error says why, when the database cannot be opened or made.
  static std::unique_ptr<StateDb> Open(const std::string& path, std::string* error);
  virtual std::optional<MissionRow> Find(const std::string& mission) = 0;
  virtual bool Put(const MissionRow& row) = 0;
  virtual bool Forget(const std::string& mission) = 0;
};

// The file's name in the output folder.
inline constexpr char kStateDbName[] = "vastrel-state.sqlite3";

}  // namespace vastrel::cli
