#include <windows.h>

#include "platform/folder_entries.h"
#include "platform/text_win32.h"

namespace vastrel {

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.find('\0') != std::string::npos) return names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(Widen(folder + "*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

}  // namespace vastrel
