/*
 * Builds zip archives for tests from lists of member descriptions, then optionally damages them
 * byte by byte. Archives made through libzip share one step that adds a member, whether the result
 * goes to a file or stays in memory; a separate route runs the 7z tool instead. The functions that
 * corrupt checksums or multiply directory entries work on a finished file: they read it whole,
 * patch header fields at fixed offsets and write it back, so the archive must be made first.
 */
#include "tests/support/archives.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"
#include "tests/support/word_text.h"

namespace vastrel::test {

Member Folder(const std::string& name) { return {.name = name, .kind = Member::kFolder}; }
// A link's target travels as the member's data, stored uncompressed; only the attributes mark it
// as a link.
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

// Unix file types as archives store them, whatever the system that runs the tests.
constexpr zip_uint32_t kUnixFile = 0100000, kUnixSymlink = 0120000;

// Zip keeps the Unix mode in the upper 16 bits of the external attributes. A read-only file gives
// 0100444, which is 0x8124, so the result is 0x81240000.
zip_uint32_t Attributes(const Member& member) {
  if (member.kind == Member::kSymlink) return (kUnixSymlink | 0777u) << 16;
  return (kUnixFile | (member.read_only ? 0444u : 0644u)) << 16;
}

// A failed assertion leaves only this function: the caller's loop still goes on to the next
// member. Folders return early, so their data, compression and encryption settings have no effect.
void AddMember(zip_t* archive, const Member& member) {
  if (member.kind == Member::kFolder) {
    ASSERT_GE(zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << member.name;
    return;
  }
  // The final 0 leaves the bytes owned by the member. libzip reads them only in zip_close, so the
  // members must outlive that call.
  zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
  ASSERT_NE(source, nullptr);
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

std::string ZipBytes(const std::vector<Member>& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close drops the archive's reference to the buffer. This extra one keeps the finished bytes
  // readable afterwards, and the zip_source_free below releases it.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const Member& member : members) AddMember(archive, member);
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string bytes(stat.size, '\0');
  zip_source_open(buffer);
  EXPECT_EQ(zip_source_read(buffer, bytes.data(), bytes.size()), static_cast<int64_t>(stat.size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// The CRC starts 14 bytes into a local header and 16 into a central one. Only its first byte
// changes, by XOR, so a second call on the same file restores it.
void CorruptCrcs(const std::string& path) {
  std::string bytes = ReadFile(path);
  const std::pair<std::string, size_t> headers[] = {{"PK\x03\x04", 14}, {"PK\x01\x02", 16}};
  for (const auto& [signature, offset] : headers) {
    for (size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      bytes[at + offset] = static_cast<char>(bytes[at + offset] ^ 0x5a);
    }
  }
  WriteFile(path, bytes);
}

void ShareMemberData(const std::string& path, const std::vector<std::string>& names) {
  const std::string bytes = ReadFile(path);
  const size_t directory = bytes.find("PK\x01\x02"), end = bytes.find("PK\x05\x06");
  ASSERT_NE(directory, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string entry = bytes.substr(directory, end - directory);
  // Reads a little-endian 16-bit number: bytes 0x2c 0x01 give 300. The casts to unsigned stop
  // bytes above 0x7f from being sign-extended.
  const auto field = [](const std::string& b, size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
  };
  const size_t name_size = field(entry, 28);
  std::string entries;
  for (const std::string& name : names) {
    // The fixed 46 bytes hold the local header's offset, so every copy points at the same data.
    // Only the name and its length differ; what follows the old name is kept.
    std::string copy = entry.substr(0, 46) + name + entry.substr(46 + name_size);
    copy[28] = static_cast<char>(name.size() & 0xff);
    copy[29] = static_cast<char>(name.size() >> 8);
    entries += copy;
  }
  std::string records = bytes.substr(end);
  // The end record counts entries twice, for this disk and in total, and both must agree.
  for (const size_t at : {8, 10}) {
    records[at] = static_cast<char>(names.size() & 0xff);
    records[at + 1] = static_cast<char>(names.size() >> 8);
  }
  // The directory's size is four little-endian bytes: 70000 becomes 70 11 01 00 in hex. Its start
  // offset needs no change, as nothing before it moves.
  for (int i = 0; i < 4; ++i) records[12 + i] = static_cast<char>(entries.size() >> (8 * i));
  WriteFile(path, bytes.substr(0, directory) + entries + records);
}

// Unlike MakeArchive, 7z's "a" command adds to an archive that already exists at that path.
void Make7zArchive(const std::string& archive, const std::vector<std::string>& switches,
                   const std::vector<std::string>& files) {
  std::vector<std::string> words = {"7z", "a", "-tzip", "-bso0", "-bsp0"};
  words.insert(words.end(), switches.begin(), switches.end());
  words.push_back(archive);
  words.insert(words.end(), files.begin(), files.end());
  EXPECT_EQ(RunTool(words), 0) << "7z (p7zip-full) failed on " << archive;
}

std::string SampleText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"cell",  "group", "target",  "level", "door", "raid",
                                       "spawn", "light", "trigger", "zone",  "\r\n", " "};
  return WordText(size, seed, kWords, 1000);
}

}  // namespace vastrel::test
