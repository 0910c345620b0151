/*
 * Builds the zip files that tests extract and reads back what came out. MakeArchive writes
 * described members through libzip and Make7zArchive runs the 7z program, while CorruptCrcs and
 * ShareMemberData patch the raw bytes of an archive already on disk. Failures are reported by
 * ASSERT macros, which leave only the helper they stand in, so the calling test goes on.
 */
#include "unzip/test_archives.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vastrel::testing {

TempFolder::TempFolder() {
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/unzip_test.XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(made) + "/";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the program.
  std::filesystem::remove_all(path_, ignored);
}

Member Folder(const std::string& name) { return {.name = name, .kind = Member::kFolder}; }
// A zip stores a link's target as the member's data; the mode set by Attributes is what makes it a
// link.
Member Symlink(const std::string& name, const std::string& target) {
  return {.name = name, .data = target, .deflate = false, .kind = Member::kSymlink};
}
Member ReadOnly(const std::string& name, const std::string& data) {
  return {.name = name, .data = data, .read_only = true};
}
Member Encrypted(const std::string& name, const std::string& data, zip_uint16_t method,
                 const std::string& password, bool deflate) {
  return {
      .name = name, .data = data, .deflate = deflate, .encryption = method, .password = password};
}

namespace {

zip_uint32_t Attributes(const Member& member) {
  // The Unix mode sits in the upper 16 bits of the external attributes.
  if (member.kind == Member::kSymlink) return (S_IFLNK | 0777u) << 16;
  return (S_IFREG | (member.read_only ? 0444u : 0644u)) << 16;
}

void AddMember(zip_t* archive, const Member& member) {
  if (member.kind == Member::kFolder) {
    ASSERT_GE(zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << member.name;
    return;
  }
  // The 0 leaves the bytes with the caller, and libzip reads them at zip_close, so `members` must
  // outlive that call.
  zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
  ASSERT_NE(source, nullptr);
  // Guessing the encoding lets tests store names that are not valid UTF-8, which ZIP_FL_ENC_UTF_8
  // would reject.
  const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_GUESS);
  ASSERT_GE(index, 0) << member.name << ": " << zip_strerror(archive);
  const auto at = static_cast<zip_uint64_t>(index);
  ASSERT_EQ(
      zip_set_file_compression(archive, at, member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0), 0);
  ASSERT_EQ(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, Attributes(member)),
            0);
  if (member.encryption != ZIP_EM_NONE) {
    ASSERT_EQ(zip_file_set_encryption(archive, at, member.encryption, member.password.c_str()), 0);
  }
}

}  // namespace

void MakeArchive(const std::string& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << path;
  for (const Member& member : members) AddMember(archive, member);
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

void CorruptCrcs(const std::string& path) {
  std::string bytes = ReadFile(path);
  // A member's CRC is stored twice: 14 bytes into its local header and 16 bytes into its directory
  // entry. Both copies get the same change, so they still agree with each other but no longer with
  // the data. The search covers the whole file, so member data must not contain either signature.
  const std::pair<std::string, size_t> headers[] = {{"PK\x03\x04", 14}, {"PK\x01\x02", 16}};
  for (const auto& [signature, offset] : headers) {
    for (size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      bytes[at + offset] = static_cast<char>(bytes[at + offset] ^ 0x5a);
    }
  }
  WriteFile(path, bytes);
}

// Gives one member's data many names by repeating its directory entry. Each copy keeps the
// original local header offset, so all of them lead to the same bytes. The archive must hold
// exactly one member, since everything between the first directory entry and the end record is
// taken as that entry.
void ShareMemberData(const std::string& path, const std::vector<std::string>& names) {
  const std::string bytes = ReadFile(path);
  const size_t directory = bytes.find("PK\x01\x02"), end = bytes.find("PK\x05\x06");
  ASSERT_NE(directory, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string entry = bytes.substr(directory, end - directory);
  const auto field = [](const std::string& b, size_t at) {
    // Without the unsigned casts, a byte of 0x80 or more would be sign-extended and spoil the sum.
    return static_cast<size_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
  };
  const size_t name_size = field(entry, 28);
  std::string entries;
  for (const std::string& name : names) {
    // An entry has 46 fixed bytes, then the name, then any extra fields. With an old name of 5
    // bytes, the part kept after it starts at 51.
    std::string copy = entry.substr(0, 46) + name + entry.substr(46 + name_size);
    copy[28] = static_cast<char>(name.size() & 0xff);
    copy[29] = static_cast<char>(name.size() >> 8);
    entries += copy;
  }
  std::string records = bytes.substr(end);
  // The end record holds the entry count twice, for this disk and in total. The directory's offset
  // needs no change, as the directory still starts at the same place.
  for (const size_t at : {8, 10}) {
    records[at] = static_cast<char>(names.size() & 0xff);
    records[at + 1] = static_cast<char>(names.size() >> 8);
  }
  // The directory size is little-endian: 300 bytes become 2C 01 00 00.
  for (int i = 0; i < 4; ++i) records[12 + i] = static_cast<char>(entries.size() >> (8 * i));
  WriteFile(path, bytes.substr(0, directory) + entries + records);
}

void Make7zArchive(const std::string& archive, const std::vector<std::string>& switches,
                   const std::vector<std::string>& files) {
  std::vector<std::string> words = {"7z", "a", "-tzip", "-bso0", "-bsp0"};
  words.insert(words.end(), switches.begin(), switches.end());
  words.push_back(archive);
  words.insert(words.end(), files.begin(), files.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must not change from here on. No shell is involved, so
  // spaces in names need no quoting.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawnp(&child, "7z", nullptr, nullptr, argv.data(), environ), 0)
      << "7z (p7zip-full) is needed";
  int status = 0;
  // The archive is complete only once 7z has exited.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "7z failed on " << archive;
}

std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Must be asked first: is_directory follows links, so a link to a folder would be listed as a
    // folder.
    if (entry.is_symlink()) {
      files[name] = "<symlink>";
    } else if (entry.is_directory()) {
      files[name] = "<folder>";
    } else {
      files[name] = ReadFile(entry.path().string());
    }
  }
  return files;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The same size and seed give the same text everywhere: the standard fixes the output of mt19937,
// and % avoids the distributions, whose results differ between libraries.
std::string SampleText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"cell",  "group", "target",  "level", "door", "raid",
                                       "spawn", "light", "trigger", "zone",  "\r\n", " "};
  std::mt19937 random(seed);
  std::string text;
  // One round adds at most 10 bytes, "trigger" and three digits, so the text overshoots by 9 at
  // most and never reallocates.
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    text += std::to_string(random() % 1000);
  }
  text.resize(size);
  return text;
}

}  // namespace vastrel::testing
