#include "tests/support/archives.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/test_folder.h"

namespace vastrel::test {

Member Folder(const std::string& name) { return {.name = name, .kind = Member::kFolder}; }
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

zip_uint32_t Attributes(const Member& member) {
  if (member.kind == Member::kSymlink) return (kUnixSymlink | 0777u) << 16;
  return (kUnixFile | (member.read_only ? 0444u : 0644u)) << 16;
}

void AddMember(zip_t* archive, const Member& member) {
  if (member.kind == Member::kFolder) {
    ASSERT_GE(zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << member.name;
    return;
  }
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

std::string SampleText(size_t size, unsigned seed) {
  static const char* const kWords[] = {"cell",  "group", "target",  "level", "door", "raid",
                                       "spawn", "light", "trigger", "zone",  "\r\n", " "};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    text += std::to_string(random() % 1000);
  }
  text.resize(size);
  return text;
}

}  // namespace vastrel::test
