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
  // The most memory a member may take to decompress, for this process; false when the library
  // offers no such setting (one of another maker).
  bool SetMaxMemberMemory(uint64_t bytes) const {
    if (set_max_member_memory_ != nullptr) set_max_member_memory_(bytes);
    return set_max_member_memory_ != nullptr;
  }

 private:
  UnzipLibrary(SharedLibrary library, KeltSingleEntryUnzipFn entry,
               KeltSetMaxMemberMemoryFn set_max_member_memory)
      : library_(std::move(library)),
        entry_(entry),
        set_max_member_memory_(set_max_member_memory) {}
  SharedLibrary library_;
  KeltSingleEntryUnzipFn entry_;
  KeltSetMaxMemberMemoryFn set_max_member_memory_;
};

}  // namespace vastrel
