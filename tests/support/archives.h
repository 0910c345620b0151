#pragma once

#include <zip.h>

#include <string>
#include <vector>

// Small archives for the tests, made with libzip.
namespace vastrel::test {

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

// Writes the archive of `members`, in this order, to `path`.
void MakeArchive(const std::string& path, const std::vector<Member>& members);
// The same archive's bytes.
std::string ZipBytes(const std::vector<Member>& members);
// Flips the stored CRC of every member, in the local and the central headers.
void CorruptCrcs(const std::string& path);

// Rewrites an archive of one member so that its directory lists that member once under each of
// `names`, every entry pointing at the same local header and data: the overlapping zip bomb.
void ShareMemberData(const std::string& path, const std::vector<std::string>& names);

// Runs `7z a -tzip SWITCHES... ARCHIVE FILES...` (the files stored under their bare names), as
// 7-Zip users make archives.
void Make7zArchive(const std::string& archive, const std::vector<std::string>& switches,
                   const std::vector<std::string>& files);

// Text that deflates, but not to nothing.
std::string SampleText(size_t size, unsigned seed = 1);

}  // namespace vastrel::test
