#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/file_view.h"
#include "platform/file_view_mapper.h"
#include "platform/text_win32.h"

namespace vastrel {
namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr uintptr_t kPage = 4096;

// A page of a reader's view that cannot be read (a disk or network error; under Wine also a file
// shrunk behind its back, which Windows itself refuses while the view's mapping exists): zero
// pages take the view's place, so that the scan goes on to its end, and the reader says that the
// window failed. Every other exception goes on to the handlers after this one.
LONG CALLBACK OnPageFault(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  const DWORD code = record.ExceptionCode;
  if ((code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) ||
      record.NumberParameters < 2 || record.ExceptionInformation[0] != 0) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  ReadGuard* guard = FindReadGuard(record.ExceptionInformation[1]);
  if (guard == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  void* base = reinterpret_cast<void*>(guard->begin.load());
  const size_t length = guard->end.load() - guard->begin.load();
  if (!UnmapViewOfFile(base)) return EXCEPTION_CONTINUE_SEARCH;
  if (VirtualAlloc(base, length, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) != base) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  guard->faulted.store(true);
  return EXCEPTION_CONTINUE_EXECUTION;
}

Status InstallFaultHandler() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] { installed = AddVectoredExceptionHandler(1, OnPageFault) != nullptr; });
  return installed ? Status::Ok() : Status::FromErrno(ENOMEM);
}

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path, Status* status) {
  Status ignored;
  if (status == nullptr) status = &ignored;
  if (path.find('\0') != std::string::npos) {
    *status = Status::FromErrno(EINVAL);
    return std::nullopt;
  }
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *status = StatusFromWin32(GetLastError());
    return std::nullopt;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *status = Status::FromErrno(EINVAL);
    return std::nullopt;
  }
  UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    *status = StatusFromWin32(GetLastError());
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
    *status = Status::FromErrno(EINVAL);
    return std::nullopt;
  }
  *status = Status::Ok();
  return ReadOnlyFile(reinterpret_cast<intptr_t>(file.release()),
                      static_cast<uint64_t>(size.QuadPart));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

bool ReadOnlyFile::ReadAt(uint64_t offset, char* data, size_t length) const {
  while (length > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), data, chunk, &got, &at) || got == 0) return false;
    data += got;
    length -= got;
    offset += got;
  }
  return true;
}

Status ReadOnlyFile::ReadSome(uint64_t offset, char* data, size_t length, size_t* got) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  *got = 0;
  if (!ReadFile(AsHandle(handle_), data, static_cast<DWORD>(std::min<size_t>(length, 1 << 30)),
                &done, &at)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF ? Status::Ok() : StatusFromWin32(error);
  }
  *got = done;
  return Status::Ok();
}

std::optional<MappedBytes> MappedBytes::Map(const ReadOnlyFile& file, uint64_t offset,
                                            uint64_t size) {
  if (size == 0) return MappedBytes(nullptr, 0, 0);
  if (offset + size > file.size()) return std::nullopt;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const uint64_t granularity = system.dwAllocationGranularity;
  const uint64_t start = offset / granularity * granularity;
  const size_t length = static_cast<size_t>(offset - start + size);
  // The view keeps the mapping object alive; its handle is not needed past MapViewOfFile.
  UniqueHandle mapping(
      CreateFileMappingW(AsHandle(file.handle_), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return std::nullopt;
  void* base = MapViewOfFile(mapping.get(), FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                             static_cast<DWORD>(start), length);
  if (base == nullptr) return std::nullopt;
  // What MAP_POPULATE does on Linux: read the pages in one go rather than fault by fault.
  WIN32_MEMORY_RANGE_ENTRY range{base, length};
  PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
  return MappedBytes(base, length, static_cast<size_t>(offset - start));
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(other.length_), skip_(other.skip_) {}

MappedBytes::~MappedBytes() {
  if (base_ != nullptr) UnmapViewOfFile(base_);
}

std::string_view MappedBytes::bytes() const {
  if (base_ == nullptr) return {};
  return std::string_view(static_cast<const char*>(base_) + skip_, length_ - skip_);
}

// The mapping object lives as long as the reader: while it exists, Windows refuses to cut the
// file below its size (ERROR_USER_MAPPED_FILE), so no view can lose its pages to a shrinking file.
WindowMapper::WindowMapper(const ReadOnlyFile& file) : file_(file) {
  if (file.size() == 0) return;  // an empty file cannot be mapped, and needs no window
  HANDLE section =
      CreateFileMappingW(AsHandle(file.handle_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) {
    section_status_ = StatusFromWin32(GetLastError());
    return;
  }
  section_ = reinterpret_cast<intptr_t>(section);
}

WindowMapper::~WindowMapper() {
  if (section_ != 0) CloseHandle(AsHandle(section_));
}

Status WindowMapper::Map(uint64_t offset, size_t length, MappedWindow* window) {
  if (!section_status_.ok()) return section_status_;
  Status status = InstallFaultHandler();
  if (!status.ok()) return status;
  void* base = MapViewOfFile(AsHandle(section_), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                             static_cast<DWORD>(offset), length);
  if (base == nullptr) return StatusFromWin32(GetLastError());
  const auto begin = reinterpret_cast<uintptr_t>(base);
  window->base = static_cast<const char*>(base);
  window->length = length;
  window->guard = ClaimReadGuard(begin, begin + (length + kPage - 1) / kPage * kPage);
  if (window->guard == nullptr) return Status::FromErrno(ENFILE);
  // Windows' way of telling that the window is read now, and in one go.
  WIN32_MEMORY_RANGE_ENTRY range{base, length};
  PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
  return Status::Ok();
}

// A view that the handler replaced by zero pages is plain memory now.
void WindowMapper::Drop(MappedWindow& window) {
  if (window.base == nullptr) return;
  const bool replaced = window.guard != nullptr && window.guard->faulted.load();
  if (window.guard != nullptr) ReleaseReadGuard(std::exchange(window.guard, nullptr));
  void* base = const_cast<char*>(std::exchange(window.base, nullptr));
  if (replaced) {
    VirtualFree(base, 0, MEM_RELEASE);
  } else {
    UnmapViewOfFile(base);
  }
}

Status WindowMapper::CheckSize() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(file_.handle_), &size)) return StatusFromWin32(GetLastError());
  if (static_cast<uint64_t>(size.QuadPart) != file_.size()) return UnreadableWindow();
  return Status::Ok();
}

}  // namespace vastrel
