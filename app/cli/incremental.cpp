/*
 * Decides whether a mission's stored row still fits its archive, run facts and output, and stores
 * or drops that row once the mission has ended. Current comes first and fills the ArchiveFacts
 * that Record later writes, so the same object has to be carried from one to the other.
 */
#include "app/cli/incremental.h"

#include "app/cli/terminal.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace vastrel::cli {

std::optional<MissionEnd> Incremental::Current(const std::string& mission,
                                               const std::string& archive_path,
                                               const std::string& output_folder,
                                               ArchiveFacts* archive) {
  const std::optional<MissionRow> row = db_.Find(mission);
  const std::optional<FileStamp> stamp = StampOf(archive_path);
  if (!stamp) return std::nullopt;
  archive->size = stamp->size;
  archive->mtime = stamp->mtime;
  if (row && row->archive_size == stamp->size && row->archive_mtime == stamp->mtime) {
    archive->sha256 = row->archive_sha256;
  } else {
    // An unreadable archive leaves the hash empty, which keeps the mission from being current and
    // makes Record drop its row.
    archive->sha256 = Sha256OfFile(archive_path).value_or("");
  }
  // Another user's link is not read: the mission reports it.
  if (!row || row->cellgroups.empty() || ForeignLink(output_folder, row->cellgroups)) {
    return std::nullopt;
  }
  const std::optional<std::string> there = Sha256OfFile(output_folder + row->cellgroups);
  if (!there || *there != row->cellgroups_sha256) return std::nullopt;
  // Set before the archive and run facts are compared, because the file is still an earlier run's
  // own when, say, only the describer has changed. A "kept" row leaves it false: no run wrote that
  // file.
  archive->own_file = row->result == "written";
  if (archive->sha256.empty() || row->archive_sha256 != archive->sha256 ||
      row->describer_sha256 != facts_.describer_sha256 ||
      row->library_sha256 != facts_.library_sha256 ||
      row->vastrel_version != facts_.vastrel_version || row->option != facts_.option) {
    return std::nullopt;
  }
  return MissionEnd(Result::kCurrent, row->cellgroups, row->cells, row->cellgroups_sha256);
}

bool Incremental::Record(const std::string& mission, const ArchiveFacts& archive,
                         const MissionEnd& end) {
  const bool lasting = end.result == Result::kWritten || end.result == Result::kKept;
  // A kCurrent end is not lasting either, so recording one would drop the very row that made the
  // mission current.
  if (!lasting || archive.sha256.empty() || end.sha256.empty()) return db_.Forget(mission);
  MissionRow row;
  row.mission = mission;
  // Size and time are those seen before the mission. If either changes while it runs, the next run
  // finds a difference and hashes the archive again.
  row.archive_size = archive.size;
  row.archive_mtime = archive.mtime;
  row.archive_sha256 = archive.sha256;
  row.describer_sha256 = facts_.describer_sha256;
  row.library_sha256 = facts_.library_sha256;
  row.vastrel_version = facts_.vastrel_version;
  row.option = facts_.option;
  row.result = end.result == Result::kWritten ? "written" : "kept";
  row.cellgroups = end.cellgroups;
  row.cellgroups_sha256 = end.sha256;
  row.cells = end.cells;
  return db_.Put(row);
}

}  // namespace vastrel::cli
