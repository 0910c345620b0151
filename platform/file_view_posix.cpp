#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/file_view.h"
#include "platform/file_view_mapper.h"

namespace vastrel {
namespace {

struct sigaction previous_bus_action;
uintptr_t page_size = 4096;

// Hands a SIGBUS that is none of ours to whatever would have taken it without us.
void PassOn(int signal, siginfo_t* info, void* context) {
  if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0) {
    previous_bus_action.sa_sigaction(signal, info, context);
    return;
  }
  const auto handler = previous_bus_action.sa_handler;
  if (handler != SIG_DFL && handler != SIG_IGN) {
    handler(signal);
    return;
  }
  const bool sent = info->si_code <= 0;  // by kill or raise, not by a fault
  if (handler == SIG_IGN && sent) return;
  // The default action: a fault repeats once this returns, a sent signal is delivered then.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &action, nullptr);
  if (sent) raise(signal);
}

// A page of a reader's window that cannot be read: the file shrank under it, or the disk failed.
// Zero pages take the rest of the window, so that the scan goes on to its end, and the reader
// says that the window failed. Only system calls here, as a signal handler may make.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  ReadGuard* guard = info->si_code > 0 ? FindReadGuard(address) : nullptr;
  if (guard != nullptr) {
    const uintptr_t from = address / page_size * page_size;
    void* zeros = mmap(reinterpret_cast<void*>(from), guard->end.load() - from, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      guard->faulted.store(true);
      errno = saved_errno;
      return;
    }
  }
  errno = saved_errno;
  PassOn(signal, info, context);
}

// Once per process; what was there before keeps every SIGBUS that is not a reader's.
Status InstallFaultHandler() {
  static std::once_flag once;
  static int error = 0;
  std::call_once(once, [] {
    page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previous_bus_action) != 0) error = errno;
  });
  return Status::FromErrno(error);
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, Status* status) {
  Status ignored;
  if (status == nullptr) status = &ignored;
  // O_NONBLOCK: opening a pipe of the file's name must not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *status = Status::FromErrno(errno);
    return std::nullopt;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *status = Status::FromErrno(EINVAL);
    close(fd);
    return std::nullopt;
  }
  *status = Status::Ok();
  return ReadOnlyFile(fd, static_cast<uint64_t>(info.st_size));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool ReadOnlyFile::ReadAt(uint64_t offset, char* data, size_t length) const {
  while (length > 0) {
    const ssize_t got = pread(static_cast<int>(handle_), data, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

Status ReadOnlyFile::ReadSome(uint64_t offset, char* data, size_t length, size_t* got) const {
  for (;;) {
    const ssize_t done = pread(static_cast<int>(handle_), data, length, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return Status::FromErrno(errno);
    *got = static_cast<size_t>(done);
    return Status::Ok();
  }
}

std::optional<MappedBytes> MappedBytes::Map(const ReadOnlyFile& file, uint64_t offset,
                                            uint64_t size) {
  if (size == 0) return MappedBytes(nullptr, 0, 0);
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t start = offset / page * page;
  const size_t length = static_cast<size_t>(offset - start + size);
#ifdef MAP_POPULATE
  constexpr int kFlags = MAP_PRIVATE | MAP_POPULATE;
#else
  constexpr int kFlags = MAP_PRIVATE;
#endif
  void* base = mmap(nullptr, length, PROT_READ, kFlags, static_cast<int>(file.handle_),
                    static_cast<off_t>(start));
  if (base == MAP_FAILED) return std::nullopt;
  return MappedBytes(base, length, static_cast<size_t>(offset - start));
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(other.length_), skip_(other.skip_) {}

MappedBytes::~MappedBytes() {
  if (base_ != nullptr) munmap(base_, length_);
}

std::string_view MappedBytes::bytes() const {
  if (base_ == nullptr) return {};
  return std::string_view(static_cast<const char*>(base_) + skip_, length_ - skip_);
}

WindowMapper::WindowMapper(const ReadOnlyFile& file) : file_(file) {
  posix_fadvise(static_cast<int>(file.handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

WindowMapper::~WindowMapper() = default;

Status WindowMapper::Map(uint64_t offset, size_t length, MappedWindow* window) {
  Status status = InstallFaultHandler();
  if (!status.ok()) return status;
  void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file_.handle_),
                    static_cast<off_t>(offset));
  if (base == MAP_FAILED) return Status::FromErrno(errno);
  const auto begin = reinterpret_cast<uintptr_t>(base);
  window->base = static_cast<const char*>(base);
  window->length = length;
  window->guard = ClaimReadGuard(begin, begin + (length + page_size - 1) / page_size * page_size);
  if (window->guard == nullptr) return Status::FromErrno(ENFILE);
  // Told first that the window is read in order, the system reads ahead of it from the disk as
  // it fills the window's page tables in one go, instead of a fault every few pages.
  madvise(base, length, MADV_SEQUENTIAL);
#ifdef MADV_POPULATE_READ
  // EFAULT: a page lies past the file's end by now (older systems say EINVAL and fault instead).
  if (madvise(base, length, MADV_POPULATE_READ) != 0 && errno == EFAULT) {
    return UnreadableWindow();
  }
#endif
  return Status::Ok();
}

void WindowMapper::Drop(MappedWindow& window) {
  if (window.guard != nullptr) ReleaseReadGuard(std::exchange(window.guard, nullptr));
  if (window.base != nullptr) {
    munmap(const_cast<char*>(std::exchange(window.base, nullptr)), window.length);
  }
}

Status WindowMapper::CheckSize() const {
  struct stat info;
  if (fstat(static_cast<int>(file_.handle_), &info) != 0) return Status::FromErrno(errno);
  if (static_cast<uint64_t>(info.st_size) != file_.size()) return UnreadableWindow();
  return Status::Ok();
}

}  // namespace vastrel
