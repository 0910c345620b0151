#include "dump/cellgroups.h"

#include <cerrno>
#include <optional>
#include <span>
#include <system_error>

#include "base/case_fold.h"
#include "platform/files.h"

namespace vastrel {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kSeparator = "\t\t\t";
// Few writes, and memory that does not grow with the file.
constexpr size_t kBufferSize = 64 * 1024;

// The lines of `rows`, one per qualifying cell, a piece at a time to `out`; false at the first
// piece it refuses.
template <typename Out>
bool EmitRows(std::span<const CellRecord> rows, Out&& out) {
  for (const CellRecord& cell : rows) {
    if (!Qualifies(cell)) continue;
    if (!out(cell.target_name) || !out(kSeparator) || !out(cell.target_name) || !out(kCrLf)) {
      return false;
    }
  }
  return true;
}

// Rows enough to be worth a thread that writes them while the dump is still read.
constexpr size_t kRowsForAThread = 256;

}  // namespace

// The file's bytes on their way into the temporary file, a buffer at a time.
class CellgroupsWriter::Out {
 public:
  explicit Out(const std::string& folder) : file_(TempFile::Create(folder, &status_)) {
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
  void set_poll(GoOnPoll* poll) { poll_ = poll; }
  const Status& status() const { return status_; }
  TempFile& file() { return *file_; }

 private:
  bool Write(std::string_view bytes) {
    if (!status_.ok()) return false;
    if (poll_ != nullptr && !poll_->Step(bytes.size())) {
      status_ = GoOnPoll::Stopped();
      return false;
    }
    status_ = file_->Write(bytes);
    return status_.ok();
  }

  Status status_;
  std::optional<TempFile> file_;
  GoOnPoll* poll_ = nullptr;
  std::string buffer_;
};

namespace {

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

CellgroupsWriter::CellgroupsWriter(FolderNames& folder)
    : names_(folder), folder_(folder.at()), out_(std::make_unique<Out>(folder_)) {
  (*out_)("{");
  (*out_)(kCrLf);
}

CellgroupsWriter::~CellgroupsWriter() { StopWork(); }

void CellgroupsWriter::Final(const CellRecord* rows, size_t count) {
  // Not at the first window: a dump of one window ends before a thread would have written much.
  const bool later_window = finals_++ > 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (count <= final_) return;
    rows_ = rows;
    final_ = count;
  }
  if (!thread_.joinable() && later_window && count - written_ >= kRowsForAThread &&
      out_->status().ok()) {
    try {
      thread_ = std::thread(&CellgroupsWriter::Work, this);
    } catch (const std::system_error&) {
      return;  // Finish writes them all
    }
  }
  changed_.notify_all();
}

// Until StopWork, out_ and written_ are the thread's.
void CellgroupsWriter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || final_ > written_; });
    if (stop_) return;
    const std::span<const CellRecord> rows(rows_ + written_, rows_ + final_);
    lock.unlock();
    EmitRows(rows, *out_);
    lock.lock();
    written_ += rows.size();
  }
}

void CellgroupsWriter::StopWork() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status CellgroupsWriter::Finish(std::string_view dat_name, const CellTable& table, GoOnPoll* poll,
                                const Deferred* deferred) {
  StopWork();
  const std::string name = CellgroupsName(dat_name);
  // The file of this name in any letter case, as the original platform would find it.
  const std::optional<std::string> old = names_.Resolve(name);
  if (old) {
    const Status status = CheckReplaceable(folder_ + *old);
    if (!status.ok()) return status;
  }
  out_->set_poll(poll);
  const std::span<const CellRecord> rest(table.rows.begin() + written_, table.rows.end());
  if (!EmitRows(rest, *out_) || !(*out_)("}") || !(*out_)(kCrLf) || !out_->Flush()) {
    return out_->status();
  }
  const std::string target = folder_ + name;
  // One cellgroups file per mission: a case variant would shadow or duplicate the new one. Where
  // the file system ignores case, the variant is the new file itself and must stay.
  std::string variant = old && *old != name ? folder_ + *old : std::string();
  const auto drop_variant = [target, variant = std::move(variant)] {
    if (!variant.empty() && !SameFile(variant, target)) RemoveFile(variant);
  };
  if (deferred != nullptr) {
    deferred->batch.Add(std::move(out_->file()), target,
                        [drop_variant, done = deferred->done](const Status& status) {
                          if (status.ok()) drop_variant();
                          done(status);
                        });
    return Status::Ok();
  }
  const Status status = out_->file().Commit(target);
  if (!status.ok()) return status;
  drop_variant();
  return Status::Ok();
}

}  // namespace vastrel
