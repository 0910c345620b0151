#include "unzip/library_loader.h"

#include <dlfcn.h>

#include "platform/files.h"

namespace vastrel {

void UnzipLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

std::optional<UnzipLibrary> UnzipLibrary::Load(const std::string& folder, std::string* error) {
  // The file that the check at START found, in whatever letter case it bears.
  const std::string path = ResolvePath(folder, kUnzipLibraryName);
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* message = dlerror();
    *error = message ? message : "cannot be loaded";
    return std::nullopt;
  }
  void* entry = dlsym(handle, "Wiz_SingleEntryUnzip");
  if (entry == nullptr) {
    const char* message = dlerror();
    *error = message ? message : "Wiz_SingleEntryUnzip not found";
    dlclose(handle);
    return std::nullopt;
  }
  return UnzipLibrary(handle, reinterpret_cast<KeltSingleEntryUnzipFn>(entry));
}

}  // namespace vastrel
