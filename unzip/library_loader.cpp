#include "unzip/library_loader.h"

namespace vastrel {

std::optional<UnzipLibrary> UnzipLibrary::Load(const std::string& folder, std::string* error) {
  std::optional<SharedLibrary> library = SharedLibrary::Open(folder + kUnzipLibraryName, error);
  if (!library) return std::nullopt;
  void* entry = library->Symbol("Wiz_SingleEntryUnzip", error);
  if (entry == nullptr) return std::nullopt;
  return UnzipLibrary(std::move(*library), reinterpret_cast<KeltSingleEntryUnzipFn>(entry));
}

}  // namespace vastrel
