#include "dump/parse.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "dump/cellgroups.h"
#include "dump/dump_parser.h"
#include "platform/file_view.h"
#include "platform/files.h"

namespace vastrel {
namespace {

constexpr std::string_view kDumpName = "mission.txt";
// The parser takes a window in pieces small enough to stay in the cache while it looks at a piece
// more than once (a line's value, its field count, the line that a window cuts).
constexpr size_t kPieceSize = 64 * 1024;

// A first look at the dump while its cells are dense: only the lines with a cell marker are
// counted, so that a dump that holds one cell too many fails before its cells are read one by
// one. The look ends at the first window with few cells (a normal dump's first), which is then
// parsed at once; after dense windows the dump is parsed from its start.
class FirstLook {
 public:
  // A window with this many cells is dense.
  static constexpr int64_t kDenseCells = kMaxCells / 8;

  bool looking() const { return looking_; }
  // Looks at the next window (empty at the end): fails at one cell too many; *look_on when the
  // window was dense and the look goes on. Once it has ended, *rewind tells whether the windows
  // looked at are still to be parsed.
  Status Take(std::string_view window, bool* look_on, bool* rewind) {
    const int64_t before = counter_.lines();
    counter_.Feed(window);
    if (counter_.lines() > kMaxCells) return OverflowError();
    *look_on = !window.empty() && counter_.lines() - before >= kDenseCells;
    *rewind = !*look_on && looked_past_;
    looking_ = *look_on;
    looked_past_ |= *look_on;
    return Status::Ok();
  }

 private:
  CellCounter counter_;
  bool looking_ = true;
  bool looked_past_ = false;
};

// Feeds the dump to the parser a window at a time, straight from the file's pages: the dump is
// never held whole, nor copied. Reading stops once the dump has failed. A pipe or a device of
// that name would block the read or never end it: only a regular file is read.
Status ReadDump(const std::string& path, DumpParser& parser, GoOnPoll& poll,
                CellgroupsWriter& writer) {
  Status status;
  const std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path, &status);
  if (!file) return status;
  std::optional<MappedReader> reader(std::in_place, *file);
  FirstLook look;
  for (std::string_view window;;) {
    if (!poll.Step(window.size())) return GoOnPoll::Stopped();
    status = reader->Next(&window);
    if (!status.ok()) return status;
    if (look.looking()) {
      bool look_on = false, rewind = false;
      status = look.Take(window, &look_on, &rewind);
      // A failure counts only if the bytes looked at were the file's own.
      if (const Status checked = reader->Check(); !checked.ok()) return checked;
      if (!status.ok()) return status;
      if (look_on) continue;
      if (rewind) {
        reader.emplace(*file);
        window = {};
        continue;
      }
    }
    if (window.empty()) return Status::Ok();
    for (size_t at = 0; at < window.size() && !parser.failed(); at += kPieceSize) {
      parser.Feed(window.substr(at, kPieceSize));
    }
    // The parser's failure counts only if the bytes it saw were the file's own.
    if (parser.failed()) return reader->Check();
    writer.Final(parser.rows(), parser.final_rows());
  }
}

Status ParseMissionDump(const std::string& path, DumpParser& parser, CellTable* table,
                        GoOnPoll& poll, CellgroupsWriter& writer) {
  try {
    errno = 0;
    const Status status = ReadDump(path, parser, poll, writer);
    if (!status.ok()) return status;
    return parser.Finish(table);
  } catch (const std::bad_alloc&) {
    return Status::FromErrno(ENOMEM);
  }
}

Status SaveCellgroups(CellgroupsWriter& writer, const std::string& dat_name, const CellTable& table,
                      GoOnPoll& poll, const Deferred* deferred) {
  try {
    return writer.Finish(dat_name, table, &poll, deferred);
  } catch (const std::bad_alloc&) {
    return Status::FromErrno(ENOMEM);
  }
}

}  // namespace

ParseResult Parse(const std::string& dump_folder, FolderNames& app_folder,
                  const std::string& dat_name, const GoOn& go_on, int* cells,
                  const Deferred* deferred) {
  if (!FileExists(dump_folder + std::string(kDumpName))) return {ParseOutcome::kMissingDump, {}};
  GoOnPoll poll(go_on);
  DumpParser parser;
  // The file's lines are written while the dump is read (they count only once it has been read),
  // from the parser's rows: the writer goes first.
  CellgroupsWriter writer(app_folder);
  CellTable table;
  Status status =
      ParseMissionDump(ResolvePath(dump_folder, kDumpName), parser, &table, poll, writer);
  if (poll.stopped()) return {ParseOutcome::kCancelled, {}};
  if (!status.ok()) return {ParseOutcome::kReadError, status};
  // Counted first: with a batch, whoever waits for the file may hear of it at once.
  if (cells != nullptr) {
    *cells = static_cast<int>(std::count_if(table.rows.begin(), table.rows.end(), Qualifies));
  }
  status = SaveCellgroups(writer, dat_name, table, poll, deferred);
  if (poll.stopped()) return {ParseOutcome::kCancelled, {}};
  if (!status.ok()) return {ParseOutcome::kWriteError, status};
  return {ParseOutcome::kWritten, {}};
}

}  // namespace vastrel
