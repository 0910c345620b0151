#include "dump/parse.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "dump/cellgroups.h"
#include "dump/dump_parser.h"
#include "platform/file_view.h"
#include "platform/files.h"

namespace vastrel {
namespace {

constexpr int kStyle = kStyleOk + kIconExclamation;
constexpr size_t kPieceSize = 64 * 1024;  // small enough to stay in the cache while it is scanned
constexpr std::string_view kDumpName = "mission.txt";

// Feeds the dump to the parser a piece at a time: the dump is never held whole. A pipe or a
// device of that name would block the read or never end it: only a regular file is read.
Status ReadDump(const std::string& path, DumpParser& parser) {
  Status status;
  const std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path, &status);
  if (!file) return status;
  std::vector<char> piece(kPieceSize);
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    status = file->ReadSome(offset, piece.data(), piece.size(), &got);
    if (!status.ok()) return status;
    if (got == 0) return Status::Ok();
    parser.Feed({piece.data(), got});
    offset += got;
  }
}

Status ParseMissionDump(const std::string& path, CellTable* table) {
  try {
    DumpParser parser;
    errno = 0;
    const Status status = ReadDump(path, parser);
    if (!status.ok()) return status;
    return parser.Finish(table);
  } catch (const std::bad_alloc&) {
    return Status::FromErrno(ENOMEM);
  }
}

Status SaveCellgroups(FolderNames& folder, const std::string& dat_name, const CellTable& table) {
  try {
    return WriteCellgroups(folder, dat_name, table);
  } catch (const std::bad_alloc&) {
    return Status::FromErrno(ENOMEM);
  }
}

void ShowFileError(const std::string& sentence, const Status& status, Prompts& prompts) {
  prompts.ShowMessage(
      sentence + "\r\rError code: " + std::to_string(status.code()) + " - " + status.description(),
      kStyle, "File Error");
}

}  // namespace

void ShowParsingError(const std::string& zip_name, Prompts& prompts) {
  prompts.ShowMessage(
      "A mission had problems during PARSING and was skipped.\r\r"
      "The mission giving you trouble is: " +
          zip_name + "\r\r",
      kStyle, "Parsing Error");
}

ParseOutcome Parse(const std::string& dump_folder, FolderNames& app_folder,
                   const std::string& zip_name, const std::string& dat_name, Prompts& prompts,
                   int* cells) {
  if (!FileExists(dump_folder + std::string(kDumpName))) {
    ShowParsingError(zip_name, prompts);
    return ParseOutcome::kMissingDump;
  }
  CellTable table;
  Status status = ParseMissionDump(ResolvePath(dump_folder, kDumpName), &table);
  if (!status.ok()) {
    ShowFileError("Sorry, an error has occured while reading the mission.txt file.  Do not panic!",
                  status, prompts);
    return ParseOutcome::kReadError;
  }
  status = SaveCellgroups(app_folder, dat_name, table);
  if (!status.ok()) {
    ShowFileError(
        "Sorry, an error has occurred while saving the cellgroups file of " + zip_name + ".",
        status, prompts);
    return ParseOutcome::kWriteError;
  }
  if (cells != nullptr) {
    *cells = static_cast<int>(std::count_if(table.rows.begin(), table.rows.end(), Qualifies));
  }
  return ParseOutcome::kWritten;
}

}  // namespace vastrel
