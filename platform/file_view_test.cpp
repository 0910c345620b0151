/*
 * Checks positioned reads, partial mappings and windowed reading against files whose bytes are
 * known in advance. The expected bytes stay in memory, so each result is compared with the source
 * and not with another read of the file. The windowed tests open a dump, call Next until it gives
 * an empty window or fails, and use Check to confirm the bytes already given.
 */
#include "platform/file_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "tests/support/file_view_test_fixture.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

TEST(ReadOnlyFileTest, ReadsAtAnyPositionAndMapsAnyPart) {
  test::TestFolder folder;
  std::string bytes(200000, '\0');
  // The values repeat every 251 bytes, which divides no power of two, so a mapping that is off by
  // whole pages gives different bytes.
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
    // With 4 KiB pages, offset 4097 is mapped from 4096 and the view skips one byte.
    const std::optional<MappedBytes> view = MappedBytes::Map(*file, offset, 5000);
    ASSERT_TRUE(view) << offset;
    EXPECT_EQ(view->bytes(), std::string_view(bytes).substr(offset, 5000)) << offset;
  }
  // An empty range succeeds without a system mapping, so the optional is set and its bytes are
  // empty.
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

using test::kTestWindow;
using test::OpenDump;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

TEST(MappedReaderTest, GivesTheFileInOrderInWindowsOfBoundedSize) {
  // Only the last size exceeds one window and so starts the reader's thread; the others are mapped
  // on the calling thread.
  for (const size_t size : {size_t{0}, size_t{1}, kTestWindow, 3 * kTestWindow + 123}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    const OpenDump dump(bytes);
    ASSERT_TRUE(dump.file);
    MappedReader reader(*dump.file, kTestWindow);
    std::string read;
    size_t windows = 0;
    for (std::string_view window;; ++windows) {
      ASSERT_TRUE(reader.Next(&window).ok());
      if (window.empty()) break;
      EXPECT_LE(window.size(), kTestWindow);
      read += window;
    }
    EXPECT_EQ(read, bytes);
    // Rounded up: no bytes give 0 windows, one byte gives 1, and three windows plus 123 bytes give
    // 4.
    EXPECT_EQ(windows, (size + kTestWindow - 1) / kTestWindow);
    EXPECT_TRUE(reader.Check().ok());
  }
}

// Another program appends to the file while it is read, before its last window or after it.
TEST(MappedReaderTest, AFileThatGrowsWhileItIsReadFailsTheNextCall) {
  // After two windows all the expected bytes are given, so Next must compare sizes before it may
  // report the end.
  for (const int windows_before : {1, 2}) {
    SCOPED_TRACE(windows_before);
    const OpenDump dump(Pattern(2 * kTestWindow));
    ASSERT_TRUE(dump.file);
    MappedReader reader(*dump.file, kTestWindow);
    std::string_view window;
    for (int i = 0; i < windows_before; ++i) ASSERT_TRUE(reader.Next(&window).ok());
    // The temporary stream closes at the end of this statement, so the byte is in the file before
    // Next runs.
    std::ofstream(test::FsPath(dump.path()), std::ios::app | std::ios::binary) << "x";
    EXPECT_TRUE(reader.Next(&window).IsSystemError(EIO));
    EXPECT_TRUE(window.empty());
  }
}

}  // namespace
}  // namespace vastrel
