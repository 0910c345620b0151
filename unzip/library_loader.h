#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/shared_library.h"
#include "unzip/library/kelt_unzip32.h"

namespace vastrel {

inline constexpr const char* kUnzipLibraryName = "Kelt_Unzip32.dll";

// Kelt_Unzip32.dll loaded by its full path and kept loaded while this lives.
class UnzipLibrary {
 public:
  // Loads folder + kUnzipLibraryName, found in any letter case; on failure gives nothing and the
  // loader's message.
  static std::optional<UnzipLibrary> Load(const std::string& folder, std::string* error);

  int32_t SingleEntryUnzip(int32_t include_count, const char* const* include_names,
                           int32_t exclude_count, const char* const* exclude_names,
                           const DCL& options, USERFUNCTIONS& callbacks) const {
    return entry_(include_count, include_names, exclude_count, exclude_names, &options, &callbacks);
  }

 private:
  UnzipLibrary(SharedLibrary library, KeltSingleEntryUnzipFn entry)
      : library_(std::move(library)), entry_(entry) {}
  SharedLibrary library_;
  KeltSingleEntryUnzipFn entry_;
};

}  // namespace vastrel
