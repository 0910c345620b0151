#include <dlfcn.h>

#include "platform/shared_library.h"

namespace vastrel {

void SharedLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

std::optional<SharedLibrary> SharedLibrary::Open(const std::string& path, std::string* error) {
  dlerror();
  // A name without a slash would make dlopen search; the path is taken as a path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* message = dlerror();
    *error = message ? message : "cannot be loaded";
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* name, std::string* error) const {
  dlerror();
  void* address = dlsym(handle_.get(), name);
  if (address == nullptr) {
    const char* message = dlerror();
    *error = message ? message : std::string(name) + " not found";
  }
  return address;
}

}  // namespace vastrel
