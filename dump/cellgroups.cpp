#include "dump/cellgroups.h"

#include <cerrno>
#include <optional>

#include "platform/case_fold.h"
#include "platform/files.h"

namespace vastrel {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSeparator = "\t\t\t";
// Few writes, and memory that does not grow with the file.
constexpr size_t kBufferSize = 64 * 1024;

// The file's bytes in order, a piece at a time, to `out`; false at the first piece it refuses.
template <typename Out>
bool EmitCellgroups(const CellTable& table, Out&& out) {
  if (!out("{") || !out(kCrLf)) return false;
  for (const CellRecord& cell : table.rows) {
    if (!Qualifies(cell)) continue;
    if (!out(cell.target_name) || !out(kSeparator) || !out(cell.target_name) || !out(kCrLf)) {
      return false;
    }
  }
  return out("}") && out(kCrLf);
}

// The file's bytes on their way into the temporary file, a buffer at a time.
class BufferedOut {
 public:
  BufferedOut(TempFile& file, GoOnPoll* poll) : file_(file), poll_(poll) {
    buffer_.reserve(kBufferSize);
  }
  bool operator()(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize && !Flush()) return false;
    if (bytes.size() < kBufferSize) {
      buffer_.append(bytes);
      return true;
    }
    return Write(bytes);  // a long name goes out as it is
  }
  bool Flush() {
    if (buffer_.empty()) return true;
    const bool written = Write(buffer_);
    buffer_.clear();
    return written;
  }
  const Status& status() const { return status_; }

 private:
  bool Write(std::string_view bytes) {
    if (poll_ != nullptr && !poll_->Step(bytes.size())) {
      status_ = GoOnPoll::Stopped();
      return false;
    }
    status_ = file_.Write(bytes);
    return status_.ok();
  }

  TempFile& file_;
  GoOnPoll* poll_;
  std::string buffer_;
  Status status_;
};

Status WriteRendered(TempFile& file, const CellTable& table, GoOnPoll* poll) {
  BufferedOut out(file, poll);
  if (!EmitCellgroups(table, out) || !out.Flush()) return out.status();
  return Status::Ok();
}

// An existing entry that the new file must not replace.
Status CheckReplaceable(const std::string& path) {
  // A folder, or a symlink to nothing or to a folder: the box names the real cause.
  const Status status = ProbeFile(path);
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
  std::string bytes;
  EmitCellgroups(table, [&bytes](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

Status WriteCellgroups(const std::string& folder, std::string_view dat_name,
                       const CellTable& table, GoOnPoll* poll) {
  const std::string name = CellgroupsName(dat_name);
  // The file of this name in any letter case, as the original platform would find it.
  const std::optional<std::string> old = ResolveName(folder, name);
  Status status;
  if (old) {
    status = CheckReplaceable(folder + *old);
    if (!status.ok()) return status;
  }
  std::optional<TempFile> temp = TempFile::Create(folder, &status);
  if (!temp) return status;
  status = WriteRendered(*temp, table, poll);
  if (!status.ok()) return status;
  status = temp->Commit(folder + name);
  if (!status.ok()) return status;
  // One cellgroups file per mission: a case variant would shadow or duplicate the new one. Where
  // the file system ignores case, the variant is the new file itself and must stay.
  if (old && *old != name && !SameFile(folder + *old, folder + name)) RemoveFile(folder + *old);
  return Status::Ok();
}

}  // namespace vastrel
