#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vastrel {

// A shared library (a .so on Linux, a DLL on Windows), kept loaded while this lives.
class SharedLibrary {
 public:
  // Loads the library file at `path` and nothing else: no search path, no folder of the system
  // (a bare name is a file in the current directory). On Windows the DLLs it needs come only from
  // Windows' own folder. On failure: nothing, and the loader's message in *error.
  static std::optional<SharedLibrary> Open(const std::string& path, std::string* error);

  // The address of an exported function or object, or null and the loader's message.
  void* Symbol(const char* name, std::string* error) const;

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace vastrel
