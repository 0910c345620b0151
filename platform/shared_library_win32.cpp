#include <windows.h>

#include <algorithm>

#include "platform/shared_library.h"
#include "platform/text_win32.h"

namespace vastrel {

void SharedLibrary::Closer::operator()(void* handle) const {
  FreeLibrary(static_cast<HMODULE>(handle));
}

// The library by its full path (with backslashes, as the loader wants it); the DLLs it needs come
// from Windows' own folder only, so a DLL of a system name planted beside it is never loaded.
std::optional<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string* error) {
  std::wstring wide = Widen(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      *error = Win32Message(GetLastError());
      return std::nullopt;
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // No "missing DLL" box of the system: the caller reports the failure itself.
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  HMODULE handle = LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const DWORD failure = GetLastError();
  SetThreadErrorMode(old_mode, nullptr);
  if (handle == nullptr) {
    *error = Win32Message(failure, path);
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* name, std::string* error) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_.get()), name);
  if (address == nullptr) {
    *error = std::string(name) + ": " + Win32Message(GetLastError());
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace vastrel
