#include <windows.h>

#include "platform/files.h"
#include "platform/folder_names.h"
#include "platform/text_win32.h"

// The file system ignores letter case here and finds a name in a folder without reading all of
// it: each look-up asks it, and no listing is kept.
namespace vastrel {

struct FolderNames::Listing {};

FolderNames::FolderNames(std::string folder) : folder_(std::move(folder)), at_(folder_) {}

FolderNames::~FolderNames() = default;

void FolderNames::DistrustNoticesForTests(bool) {}

std::optional<std::string> FolderNames::Resolve(std::string_view name) {
  return ResolveName(folder_, name);
}

// The file system picks the entries by the pattern; their short names may match it too.
std::vector<std::string> FolderNames::StartingWith(std::string_view prefix) {
  std::vector<std::string> names;
  if (folder_.find('\0') != std::string::npos ||
      prefix.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos) {
    return names;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Widen(folder_ + std::string(prefix) + "*").c_str(),
                                 FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = Narrow(data.cFileName);
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

}  // namespace vastrel
