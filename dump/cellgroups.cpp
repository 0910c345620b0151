#include "dump/cellgroups.h"

#include <cerrno>
#include <optional>

#include "platform/case_fold.h"
#include "platform/files.h"

namespace vastrel {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSeparator = "\t\t\t";

// An existing entry that the new file must not replace.
Status CheckReplaceable(const std::string& path) {
  // A folder, or a symlink to a folder: the box names the real cause. A symlink that names
  // nothing holds no file to keep, and the new file takes its place.
  const Status status = ProbeFile(path);
  if (status.code() == ENOENT || status.code() == ELOOP) return Status::Ok();
  if (!status.ok()) return status;
  if (IsWriteProtected(path)) return Status::FromErrno(EACCES);
  return Status::Ok();
}

}  // namespace

std::string CellgroupsName(std::string_view dat_name) {
  return "cellgroups_" + LowerCase(dat_name);
}

bool Qualifies(const CellRecord& cell) {
  return cell.multi_levels != "2" && !cell.target_name.empty();
}

std::string RenderCellgroups(const CellTable& table) {
  size_t size = 2 * (1 + kCrLf.size());
  for (const CellRecord& cell : table.rows) {
    if (Qualifies(cell)) size += 2 * cell.target_name.size() + kSeparator.size() + kCrLf.size();
  }
  std::string bytes;
  bytes.reserve(size);  // an absurd size fails here, before anything is written
  bytes.append("{").append(kCrLf);
  for (const CellRecord& cell : table.rows) {
    if (!Qualifies(cell)) continue;
    bytes.append(cell.target_name).append(kSeparator).append(cell.target_name).append(kCrLf);
  }
  bytes.append("}").append(kCrLf);
  return bytes;
}

Status WriteCellgroups(FolderNames& names, std::string_view dat_name, const CellTable& table) {
  const std::string& folder = names.path();
  const std::string name = CellgroupsName(dat_name);
  // The file of this name in any letter case, as the original platform would find it.
  const std::optional<std::string> old = names.Resolve(name);
  if (old) {
    const Status status = CheckReplaceable(folder + *old);
    if (!status.ok()) return status;
  }
  const Status status = WriteFileAtomic(folder, name, RenderCellgroups(table));
  if (!status.ok()) return status;
  // One cellgroups file per mission: a case variant would shadow or duplicate the new one. Where
  // the file system ignores case, the variant is the new file itself and must stay.
  if (old && *old != name && !SameFile(folder + *old, folder + name)) RemoveFile(folder + *old);
  return Status::Ok();
}

}  // namespace vastrel
