/*
 * Follows three new files through a real folder: one dropped without Commit, one committed, and
 * one whose Commit meets a name already taken. Entry counts and the bytes read back are the
 * evidence.
 */
#include "platform/new_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/test_folder.h"

namespace vastrel {
namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as "", like
// an empty one, so the expected contents here are not empty.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A default-made iterator is the end of the listing; subfolders count as one entry each and are
// not entered.
size_t EntryCount(const std::string& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                           std::filesystem::directory_iterator()));
}

TEST(NewFileTest, AppearsOnlyWhenCommittedAndNeverReplaces) {
  TestFolder folder;
  Status status;
  {
    std::optional<NewFile> file = NewFile::Create(folder.path(), &status);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("dropped").ok());
    EXPECT_EQ(EntryCount(folder.path()), 0u);
  }
  EXPECT_EQ(EntryCount(folder.path()), 0u);

  std::optional<NewFile> file = NewFile::Create(folder.path(), &status);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("member").ok());
  EXPECT_TRUE(file->Commit(folder.path() + "m.scn").ok());
  EXPECT_EQ(Contents(folder.path() + "m.scn"), "member");
  EXPECT_EQ(EntryCount(folder.path()), 1u);

  std::optional<NewFile> second = NewFile::Create(folder.path(), &status);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->Write("other").ok());
  EXPECT_EQ(second->Commit(folder.path() + "m.scn").code(), EEXIST);
  EXPECT_EQ(Contents(folder.path() + "m.scn"), "member");
}

}  // namespace
}  // namespace vastrel
