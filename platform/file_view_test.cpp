#include "platform/file_view.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

TEST(ReadOnlyFileTest, ReadsAtAnyPositionAndMapsAnyPart) {
  test::TestFolder folder;
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const std::string name = "\xCE\xB1rchive.zip";  // αrchive.zip
  folder.Write(name, bytes);
  std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(folder / name);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), bytes.size());
  std::string part(1000, '\0');
  ASSERT_TRUE(file->ReadAt(150000, part.data(), part.size()));
  EXPECT_EQ(part, bytes.substr(150000, 1000));
  EXPECT_FALSE(file->ReadAt(bytes.size() - 10, part.data(), part.size()));  // past the end
  // Offsets that are no multiple of a page or of Windows' 64 KiB granularity.
  for (const uint64_t offset : {uint64_t{0}, uint64_t{1}, uint64_t{4097}, uint64_t{65537}}) {
    const std::optional<MappedBytes> view = MappedBytes::Map(*file, offset, 5000);
    ASSERT_TRUE(view) << offset;
    EXPECT_EQ(view->bytes(), std::string_view(bytes).substr(offset, 5000)) << offset;
  }
  const std::optional<MappedBytes> empty = MappedBytes::Map(*file, 10, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());
}

TEST(ReadOnlyFileTest, OnlyRegularFilesOpen) {
  test::TestFolder folder;
  folder.MakeFolder("sub.zip");
  folder.Write("empty.zip", "");
  EXPECT_FALSE(ReadOnlyFile::Open(folder / "sub.zip"));
  EXPECT_FALSE(ReadOnlyFile::Open(folder / "missing.zip"));
  const std::optional<ReadOnlyFile> empty = ReadOnlyFile::Open(folder / "empty.zip");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
}

}  // namespace
}  // namespace vastrel
