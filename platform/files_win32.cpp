#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/text_win32.h"

namespace vastrel {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

DWORD Attributes(const std::string& path) {
  if (path.empty() || HasNul(path)) return kNoAttributes;
  return GetFileAttributesW(Widen(path).c_str());
}

bool IsFolderAttribute(DWORD attributes) {
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

FindHandle FindFirst(const std::string& pattern, WIN32_FIND_DATAW* data) {
  HANDLE find = FindFirstFileExW(Widen(pattern).c_str(), FindExInfoBasic, data,
                                 FindExSearchNameMatch, nullptr, 0);
  return FindHandle(find == INVALID_HANDLE_VALUE ? nullptr : find);
}

// Windows' own case-insensitive order (the one its file systems use), ties in byte order.
bool LessIgnoreCase(const std::pair<std::wstring, std::string>& a,
                    const std::pair<std::wstring, std::string>& b) {
  const int order = CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()),
                                         b.first.data(), static_cast<int>(b.first.size()), TRUE);
  if (order != CSTR_EQUAL) return order == CSTR_LESS_THAN;
  return a.second < b.second;
}

HANDLE OsHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Files and folders; hidden and system entries are left out, as Windows' own listings do.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::pair<std::wstring, std::string>> entries;
  if (HasNul(folder)) return {};
  WIN32_FIND_DATAW data;
  FindHandle find = FindFirst(folder + "*", &data);
  if (!find) return {};
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
    entries.emplace_back(std::wstring(name), Narrow(name));
  } while (FindNextFileW(find.get(), &data));
  std::sort(entries.begin(), entries.end(), LessIgnoreCase);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& entry : entries) names.push_back(std::move(entry.second));
  return names;
}

// The file system itself ignores case here: asking it for the name gives the entry's own
// spelling. Hidden entries count, as dot-names do on Linux.
std::optional<std::string> ResolveName(const std::string& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\*?:") != std::string_view::npos || HasNul(name) || HasNul(folder)) {
    return std::nullopt;
  }
  ErrorKeeper keep_errors;
  WIN32_FIND_DATAW data;
  if (!FindFirst(folder + std::string(name), &data)) return std::nullopt;
  return Narrow(data.cFileName);
}

// The attribute query of the platform: any failure (a name with '*' or '?' among them, which no
// Windows name holds) is false, and no error is left behind.
bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  ErrorKeeper keep_errors;
  try {
    const DWORD attributes = Attributes(path);
    return attributes != kNoAttributes && !IsFolderAttribute(attributes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Status ProbeFile(const std::string& path) {
  if (path.empty() || HasNul(path)) return Status::FromErrno(path.empty() ? ENOENT : EINVAL);
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == kNoAttributes) return StatusFromWin32(GetLastError());
  if (IsFolderAttribute(attributes)) return Status::FromErrno(EISDIR);
  return Status::Ok();
}

bool IsFolder(const std::string& path) { return IsFolderAttribute(Attributes(path)); }

namespace {

std::optional<BY_HANDLE_FILE_INFORMATION> Identity(const std::string& path) {
  if (HasNul(path)) return std::nullopt;
  // No access rights asked: reading the identity works on any file, a locked one too.
  UniqueHandle file(CreateFileW(Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return info;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  ErrorKeeper keep_errors;
  const std::optional<BY_HANDLE_FILE_INFORMATION> first = Identity(a), second = Identity(b);
  return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
         first->nFileIndexHigh == second->nFileIndexHigh &&
         first->nFileIndexLow == second->nFileIndexLow;
}

std::string SystemTempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return "";
  std::string path = Narrow(std::wstring(buffer, length));
  if (path.back() != '\\') path += '\\';
  return path;
}

std::string ProgramFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return ".\\";
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return SplitPath(Narrow(buffer)).first;
}

Status ReadWholeFile(const std::string& path, std::string* bytes) {
  if (HasNul(path)) return Status::FromErrno(EINVAL);
  if (IsFolder(path)) return Status::FromErrno(EISDIR);
  UniqueHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return StatusFromWin32(GetLastError());
  // A pipe or a device bearing the name is no file to read.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Status::FromErrno(EINVAL);
  LARGE_INTEGER size{};
  GetFileSizeEx(file.get(), &size);
  try {
    bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    for (;;) {
      if (done == bytes->size()) bytes->resize(done + std::max(done, size_t{65536}));
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1 << 30));
      DWORD got = 0;
      if (!ReadFile(file.get(), bytes->data() + done, chunk, &got, nullptr)) {
        return StatusFromWin32(GetLastError());
      }
      if (got == 0) break;
      done += got;
    }
    bytes->resize(done);
  } catch (const std::bad_alloc&) {
    return Status::FromErrno(ENOMEM);
  }
  return Status::Ok();
}

// The temporary file is hidden, so no listing shows it while it is written; its attributes are
// set to what the target is to have just before the rename.
std::optional<TempFile> TempFile::Create(const std::string& folder, Status* status, Sync sync) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = FreshPath(folder);
    HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
      if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(Widen(path).c_str());
        *status = Status::FromErrno(EMFILE);
        return std::nullopt;
      }
      *status = Status::Ok();
      return TempFile(fd, path, sync);
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      *status = StatusFromWin32(error);
      return std::nullopt;
    }
  }
  *status = Status::FromErrno(EEXIST);
  return std::nullopt;
}

std::optional<TempFile> TempFile::MoveIn(const std::string& from, const std::string& folder,
                                         Status* status) {
  if (HasNul(from) || HasNul(folder)) {
    *status = Status::FromErrno(EINVAL);
    return std::nullopt;
  }
  const std::wstring wide_from = Widen(from);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = FreshPath(folder);
    const std::wstring wide = Widen(path);
    // Without MOVEFILE_REPLACE_EXISTING: never onto another temporary file.
    if (!MoveFileExW(wide_from.c_str(), wide.c_str(), 0)) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      *status = StatusFromWin32(error);
      return std::nullopt;
    }
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
    // Flushing needs write access.
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const int fd = handle == INVALID_HANDLE_VALUE
                       ? -1
                       : _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      *status = handle == INVALID_HANDLE_VALUE ? StatusFromWin32(GetLastError())
                                               : Status::FromErrno(EMFILE);
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(wide.c_str());
      return std::nullopt;
    }
    *status = Status::Ok();
    TempFile file(fd, path, Sync::kToDisk);
    file.new_name_only_ = true;
    return file;
  }
  *status = Status::FromErrno(EEXIST);
  return std::nullopt;
}

TempFile::~TempFile() {
  if (fd_ >= 0) _close(fd_);
  if (!path_.empty()) {
    const std::wstring path = Widen(path_);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
}

Status TempFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    DWORD done = 0;
    if (!WriteFile(OsHandle(fd_), bytes.data(), chunk, &done, nullptr)) {
      return StatusFromWin32(GetLastError());
    }
    if (done == 0) return Status::FromErrno(ENOSPC);
    bytes.remove_prefix(done);
  }
  return Status::Ok();
}

Status TempFile::Commit(const std::string& target) {
  // As on Linux, the data reaches the disk before the name does; the write-through rename
  // returns once the name is on the disk too.
  if (sync_ == Sync::kToDisk) {
    const Status synced = SyncData();
    if (!synced.ok()) return synced;
  }
  return Rename(target);
}

// Windows has no call that only starts the writes: the barrier's flush does it all.
void TempFile::StartWriteBack() {}

Status TempFile::SyncData() {
  if (!FlushFileBuffers(OsHandle(fd_))) return StatusFromWin32(GetLastError());
  return Status::Ok();
}

Status TempFile::Rename(const std::string& target) {
  const DWORD target_attributes = Attributes(target);
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) return Status::FromErrno(errno);
  if (IsFolderAttribute(target_attributes)) return Status::FromErrno(EISDIR);
  // Windows refuses to replace a read-only file, Wine does not: the check is ours.
  if (target_attributes != kNoAttributes && (target_attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Status::FromErrno(EACCES);
  }
  const std::wstring from = Widen(path_);
  SetFileAttributesW(from.c_str(), read_only_ ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
  // NTFS logs its names: with write-through the name is on the disk when the call returns.
  const DWORD replace = new_name_only_ ? 0 : MOVEFILE_REPLACE_EXISTING;
  if (!MoveFileExW(from.c_str(), Widen(target).c_str(),
                   replace | (sync_ == Sync::kToDisk ? MOVEFILE_WRITE_THROUGH : 0))) {
    return StatusFromWin32(GetLastError());
  }
  path_.clear();
  return Status::Ok();
}

Status SyncFolder(const std::string&) { return Status::Ok(); }

bool RemoveFile(const std::string& path) {
  return !HasNul(path) && DeleteFileW(Widen(path).c_str()) != 0;
}

Status MakeHiddenFolder(const std::string& path) {
  if (HasNul(path)) return Status::FromErrno(EINVAL);
  const std::wstring wide = Widen(path);
  if (!CreateDirectoryW(wide.c_str(), nullptr)) return StatusFromWin32(GetLastError());
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return Status::Ok();
}

namespace {

constexpr int kRemoveAttempts = 100;
constexpr DWORD kRemoveRetryMilliseconds = 20;

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// A read-only file or folder cannot be deleted: its attributes go first. A junction or a link to a
// folder is removed as the folder entry it is, never entered.
bool RemoveEntry(const std::wstring& path, DWORD attributes);

bool RemoveContents(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE found = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                  FindExSearchNameMatch, nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const FindHandle find(found);
  DWORD first_failure = ERROR_SUCCESS;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (!RemoveEntry(folder + L"\\" + std::wstring(name), data.dwFileAttributes) &&
        first_failure == ERROR_SUCCESS) {
      first_failure = GetLastError();
    }
  } while (FindNextFileW(find.get(), &data));
  // The end of the listing sets an error of its own: the caller needs to know why an entry stayed.
  SetLastError(first_failure);
  return first_failure == ERROR_SUCCESS;
}

bool RemoveEntry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) != 0;
  }
  const bool emptied = IsLink(attributes) || RemoveContents(path);
  if (!emptied) return false;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

bool RemoveTree(const std::string& path) {
  if (HasNul(path)) return false;
  std::wstring folder = Widen(path);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (!IsFolderAttribute(attributes) || IsLink(attributes)) return false;
  // The console host of a console program that has just ended, or a program the describer left,
  // may hold the folder or a file in it for a moment longer; a file that is deleted while held
  // stays, refusing access, until the last handle on it closes.
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (RemoveEntry(folder, attributes)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_DIR_NOT_EMPTY &&
        error != ERROR_ACCESS_DENIED) {
      return false;
    }
    Sleep(kRemoveRetryMilliseconds);
  }
  return false;
}

namespace {

// A new letter case for a file's own name. Wine finds the new name to be the file itself and
// keeps the old one, so the file goes through a free name of its folder on the way.
Status RenameThroughFreeName(const std::wstring& from, const std::wstring& to) {
  for (int i = 0; i < 100; ++i) {
    const std::wstring step = to + L".~" + std::to_wstring(i);
    if (!MoveFileExW(from.c_str(), step.c_str(), 0)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      return StatusFromWin32(error);
    }
    if (MoveFileExW(step.c_str(), to.c_str(), 0)) return Status::Ok();
    const DWORD error = GetLastError();
    MoveFileExW(step.c_str(), from.c_str(), 0);
    return StatusFromWin32(error);
  }
  return StatusFromWin32(ERROR_FILE_EXISTS);
}

}  // namespace

bool ForeignLink(const std::string&, const std::string&) { return false; }

Status CheckTrustedCode(const std::string& path, std::string* real) {
  *real = path;
  return Status::Ok();
}

Status RenameFile(const std::string& from, const std::string& to, Sync sync) {
  if (HasNul(from) || HasNul(to)) return Status::FromErrno(EINVAL);
  if (from != to && SameFile(from, to)) return RenameThroughFreeName(Widen(from), Widen(to));
  const DWORD through = sync == Sync::kToDisk ? MOVEFILE_WRITE_THROUGH : 0;
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | through)) {
    return StatusFromWin32(GetLastError());
  }
  return Status::Ok();
}

Status MoveToNewName(const std::string& from, const std::string& to, Sync sync) {
  if (HasNul(from) || HasNul(to)) return Status::FromErrno(EINVAL);
  const std::wstring wide_from = Widen(from);
  if (sync == Sync::kToDisk) {
    UniqueHandle file(CreateFileW(wide_from.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid() || !FlushFileBuffers(file.get())) return StatusFromWin32(GetLastError());
  }
  if (!MoveFileExW(wide_from.c_str(), Widen(to).c_str(),
                   sync == Sync::kToDisk ? MOVEFILE_WRITE_THROUGH : 0)) {
    return StatusFromWin32(GetLastError());
  }
  return Status::Ok();
}

Status SyncFile(const std::string& path) {
  if (HasNul(path)) return Status::FromErrno(EINVAL);
  // Flushing the file writes its data and its entry; NTFS journals the folder's change.
  UniqueHandle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid() || !FlushFileBuffers(file.get())) return StatusFromWin32(GetLastError());
  return Status::Ok();
}

namespace {

// The device names Windows opens in every folder, whatever extension follows: the name up to its
// first dot, trailing blanks and dots aside (Windows drops them), in any letter case.
bool IsDeviceName(std::string_view name) {
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string_view digit = std::string_view(upper).substr(3);
  // 0-9, and the superscripts 1, 2 and 3 in UTF-8, which Windows takes as digits here.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  return name.find(':') == std::string_view::npos && !IsDeviceName(name);
}

bool IsWriteProtected(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The reset to normal: not read-only, hidden, system or archive. Only a plain file of the folder:
// a reparse point (a link, a junction) may lead anywhere. The handle opens the entry itself and
// pins the one that was checked; Wine opens what a link points to, but names the link one.
Status MakeOwnerWritable(const std::string& path) {
  if (HasNul(path)) return Status::FromErrno(EINVAL);
  const DWORD attributes = Attributes(path);
  if (attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Status::FromErrno(ELOOP);
  }
  UniqueHandle file(CreateFileW(
      Widen(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_BASIC_INFO info{};
  if (!file.valid() ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info)) {
    return StatusFromWin32(GetLastError());
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Status::FromErrno(ELOOP);
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::FromErrno(EINVAL);
  // Times of 0 are left as they are.
  FILE_BASIC_INFO normal{};
  normal.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &normal, sizeof normal)) {
    return StatusFromWin32(GetLastError());
  }
  return Status::Ok();
}

}  // namespace vastrel
