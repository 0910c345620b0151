#include "platform/files.h"
#include "platform/folder_names.h"

// The file system ignores letter case here and finds a name in a folder without reading all of
// it: each look-up asks it, and no listing is kept.
namespace vastrel {

struct FolderNames::Listing {};

FolderNames::FolderNames(std::string folder) : folder_(std::move(folder)) {}

FolderNames::~FolderNames() = default;

std::optional<std::string> FolderNames::Resolve(std::string_view name) {
  return ResolveName(folder_, name);
}

}  // namespace vastrel
