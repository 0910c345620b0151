/*
 * Runs NewFile against a real folder, counting its entries before and after Commit to show when a
 * file gets its name.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/new_file.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using test::ReadFile;
using test::TestFolder;

size_t EntryCount(const TestFolder& folder) { return folder.Entries().size(); }

TEST(NewFileTest, AppearsOnlyWhenCommittedAndNeverReplaces) {
  TestFolder folder;
  Status status;
  {
    std::optional<NewFile> file = NewFile::Create(folder.path(), &status);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write("dropped").ok());
    // The file is open and written, yet has no entry: this expects a file without a name.
    EXPECT_EQ(EntryCount(folder), 0u);
  }
  EXPECT_EQ(EntryCount(folder), 0u);

  std::optional<NewFile> file = NewFile::Create(folder.path(), &status);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("member").ok());
  EXPECT_TRUE(file->Commit(folder.path() + "m.scn").ok());
  EXPECT_EQ(ReadFile(folder.path() + "m.scn"), "member");
  // One entry means that committing left no second name behind.
  EXPECT_EQ(EntryCount(folder), 1u);

  std::optional<NewFile> second = NewFile::Create(folder.path(), &status);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->Write("other").ok());
  // Linking refuses a name that is taken, so the first file keeps its bytes.
  EXPECT_EQ(second->Commit(folder.path() + "m.scn").code(), EEXIST);
  EXPECT_EQ(ReadFile(folder.path() + "m.scn"), "member");
}

}  // namespace
}  // namespace vastrel
