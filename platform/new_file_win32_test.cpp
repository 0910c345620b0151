/*
 * Takes new files through being dropped, committed and refused, looking at the folder after each
 * stage.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/new_file.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

// Hidden until committed (Windows has no unnamed files), and it never replaces a file.
TEST(NewFileTest, ShowsOnlyWhenCommittedAndNeverReplaces) {
  test::TestFolder folder;
  Status status;
  {
    std::optional<NewFile> file = NewFile::Create(folder.path(), &status);
    ASSERT_TRUE(file) << status.description();
    ASSERT_TRUE(file->Write("dropped").ok());
    // The temporary file exists by now; being hidden, it is expected to be left out of this
    // listing.
    EXPECT_TRUE(ListFolder(folder.path()).empty());
  }
  EXPECT_TRUE(folder.Entries().empty());

  std::optional<NewFile> file = NewFile::Create(folder.path(), &status);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("member").ok());
  EXPECT_TRUE(file->Commit(folder / "m.scn").ok());
  std::optional<NewFile> second = NewFile::Create(folder.path(), &status);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->Write("other").ok());
  // The other letter case is deliberate: Windows finds "m.scn" under this name, so Commit must
  // refuse it.
  EXPECT_EQ(second->Commit(folder / "M.SCN").code(), EEXIST);
  // Dropped before the listing, so that just the committed file is left.
  second.reset();
  EXPECT_EQ(folder.Entries(), (std::map<std::string, std::string>{{"m.scn", "member"}}));
}

}  // namespace
}  // namespace vastrel
