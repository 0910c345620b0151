#include "unzip/library_loader.h"

#include "platform/files.h"

namespace vastrel {

std::optional<UnzipLibrary> UnzipLibrary::Load(const std::string& folder, std::string* error) {
  // The file that the check at START found, in whatever letter case it bears.
  std::optional<SharedLibrary> library =
      SharedLibrary::Open(ResolvePath(folder, kUnzipLibraryName), error);
  if (!library) return std::nullopt;
  void* entry = library->Symbol("Wiz_SingleEntryUnzip", error);
  if (entry == nullptr) return std::nullopt;
  std::string absent;
  void* set_limit = library->Symbol("Kelt_SetMaxMemberMemory", &absent);
  return UnzipLibrary(std::move(*library), reinterpret_cast<KeltSingleEntryUnzipFn>(entry),
                      reinterpret_cast<KeltSetMaxMemberMemoryFn>(set_limit));
}

}  // namespace vastrel
