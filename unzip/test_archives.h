#pragma once

#include <zip.h>

#include <map>
#include <string>
#include <vector>

// Small archives and folders for the unzip tests, made with libzip.
namespace vastrel::testing {

struct Member {
  enum Kind { kFile, kFolder, kSymlink };
  std::string name{};
  std::string data{};
  bool deflate = true;
  zip_uint16_t encryption = ZIP_EM_NONE;
  std::string password{};
  bool read_only = false;
  Kind kind = kFile;
};
Member Folder(const std::string& name);
Member Symlink(const std::string& name, const std::string& target);
Member ReadOnly(const std::string& name, const std::string& data);
Member Encrypted(const std::string& name, const std::string& data, zip_uint16_t method,
                 const std::string& password, bool deflate = true);

// A fresh folder under /tmp, path ending with '/', removed with all it holds.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void MakeArchive(const std::string& path, const std::vector<Member>& members);
// Flips the stored CRC of every member, in the local and the central headers.
void CorruptCrcs(const std::string& path);

// Rewrites an archive of one member so that its directory lists that member once under each of
// `names`, every entry pointing at the same local header and data: the overlapping zip bomb.
void ShareMemberData(const std::string& path, const std::vector<std::string>& names);

// Runs `7z a -tzip SWITCHES... ARCHIVE FILES...` (the files stored under their bare names), as
// 7-Zip users make archives.
void Make7zArchive(const std::string& archive, const std::vector<std::string>& switches,
                   const std::vector<std::string>& files);

// Every entry of a folder, dot-names included: files with their bytes, "<folder>", "<symlink>".
std::map<std::string, std::string> FolderFiles(const std::string& folder);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Text that deflates, but not to nothing.
std::string SampleText(size_t size, unsigned seed = 1);

}  // namespace vastrel::testing
