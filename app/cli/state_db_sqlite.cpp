#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/cli/state_db.h"

namespace vastrel::cli {
namespace {

constexpr int kBusyMilliseconds = 120000;
constexpr int kSchemaAttempts = 600;

// A row is written only once its cellgroups file is on the disk, so a row lost to a power cut
// only makes the next run redo its mission: WAL's NORMAL syncs suffice, and a commit costs no
// sync of its own. A killed process loses no committed row.
constexpr char kSchema[] =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS missions(mission BLOB PRIMARY KEY, archive_size INTEGER,"
    " archive_mtime INTEGER, archive_sha256 TEXT, describer_sha256 TEXT, library_sha256 TEXT,"
    " vastrel_version TEXT, option TEXT, result TEXT, cellgroups BLOB, cellgroups_sha256 TEXT,"
    " cells INTEGER);";

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  // Ready for the next use, its bindings gone.
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return statement_ != nullptr; }
  void Finalize() {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
  void Bind(int at, const std::string& bytes) {
    sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  }
  void Bind(int at, int64_t value) { sqlite3_bind_int64(statement_, at, value); }
  int Step() { return sqlite3_step(statement_); }
  std::string Text(int at) {
    const void* data = sqlite3_column_blob(statement_, at);
    const int size = sqlite3_column_bytes(statement_, at);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
  }
  int64_t Number(int at) { return sqlite3_column_int64(statement_, at); }
  bool Null(int at) { return sqlite3_column_type(statement_, at) == SQLITE_NULL; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteStateDb : public StateDb {
 public:
  // Prepared once: a run asks for every mission.
  explicit SqliteStateDb(sqlite3* db)
      : db_(db),
        find_(db,
              "SELECT archive_size, archive_mtime, archive_sha256, describer_sha256,"
              " library_sha256, vastrel_version, option, result, cellgroups,"
              " cellgroups_sha256, cells FROM missions WHERE mission = ?"),
        put_(db, "INSERT OR REPLACE INTO missions VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        forget_(db, "DELETE FROM missions WHERE mission = ?") {}
  ~SqliteStateDb() override {
    find_.Finalize();
    put_.Finalize();
    forget_.Finalize();
    sqlite3_close(db_);
  }

  std::optional<MissionRow> Find(const std::string& mission) override {
    std::lock_guard lock(mutex_);
    Statement& find = find_;
    find.Reset();
    if (!find.ok()) return std::nullopt;
    find.Bind(1, mission);
    if (find.Step() != SQLITE_ROW) {
      find.Reset();
      return std::nullopt;
    }
    MissionRow row;
    row.mission = mission;
    row.archive_size = static_cast<uint64_t>(find.Number(0));
    row.archive_mtime = find.Number(1);
    row.archive_sha256 = find.Text(2);
    row.describer_sha256 = find.Text(3);
    row.library_sha256 = find.Text(4);
    row.vastrel_version = find.Text(5);
    row.option = find.Text(6);
    row.result = find.Text(7);
    row.cellgroups = find.Text(8);
    row.cellgroups_sha256 = find.Text(9);
    if (!find.Null(10)) row.cells = static_cast<int>(find.Number(10));
    // Done reading: a statement left open would pin the reader's snapshot of the WAL.
    find.Reset();
    return row;
  }

  bool Put(const MissionRow& row) override {
    std::lock_guard lock(mutex_);
    Statement& put = put_;
    put.Reset();
    if (!put.ok()) return false;
    put.Bind(1, row.mission);
    put.Bind(2, static_cast<int64_t>(row.archive_size));
    put.Bind(3, row.archive_mtime);
    int at = 4;
    for (const std::string* text :
         {&row.archive_sha256, &row.describer_sha256, &row.library_sha256, &row.vastrel_version,
          &row.option, &row.result, &row.cellgroups, &row.cellgroups_sha256}) {
      put.Bind(at++, *text);
    }
    if (row.cells) put.Bind(12, static_cast<int64_t>(*row.cells));
    const bool done = put.Step() == SQLITE_DONE;
    // A statement left stepped would hold the write lock's snapshot.
    put.Reset();
    return done;
  }

  bool Forget(const std::string& mission) override {
    std::lock_guard lock(mutex_);
    Statement& forget = forget_;
    forget.Reset();
    if (!forget.ok()) return false;
    forget.Bind(1, mission);
    const bool done = forget.Step() == SQLITE_DONE;
    forget.Reset();
    return done;
  }

 private:
  sqlite3* db_;
  Statement find_, put_, forget_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<StateDb> StateDb::Open(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(
      path.c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
      nullptr);
  if (opened == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    // The shards of one output start at once: the switch to WAL is refused while another
    // process holds the file, without a wait of its own.
    for (int attempt = 0; attempt < kSchemaAttempts; ++attempt) {
      const int done = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
      if (done == SQLITE_OK) return std::make_unique<SqliteStateDb>(db);
      if (done != SQLITE_BUSY && done != SQLITE_LOCKED) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  *error = db ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_close(db);
  return nullptr;
}

}  // namespace vastrel::cli
