#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/status.h"

namespace vastrel::test {

// How Contents shows an entry that is not a plain file.
inline constexpr char kFolderMark[] = "<folder>";
inline constexpr char kSymlinkMark[] = "<symlink>";
inline constexpr char kFifoMark[] = "<fifo>";

// Every entry of a folder, dot-names included: a file's bytes, or the mark of its kind.
using Contents = std::map<std::string, std::string>;

// A fresh folder under the temporary folder for one test (or one row of a table), removed with
// everything in it. path() ends with the separator ('/', or '\\' on Windows), like the program's
// folder.
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix = "vastrel-test-");
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

  // Writes a file below the folder, making the folders on its way.
  void Write(const std::string& name, std::string_view bytes) const;
  void MakeFolder(const std::string& name) const;
  std::string Read(const std::string& name) const;
  Contents Entries() const;

 private:
  std::string path_;
};

// A path of the program's (UTF-8 bytes) as std::filesystem takes it: on Windows a plain string
// would be read in the ANSI code page.
std::filesystem::path FsPath(const std::string& utf8);

Contents FolderContents(const std::string& folder);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
// Writes folder + name as the program writes the files it keeps: into a TempFile in that folder,
// committed over the name. Gives the first failure.
Status CommitFile(const std::string& folder, const std::string& name, std::string_view bytes);

}  // namespace vastrel::test
