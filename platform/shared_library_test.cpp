/*
 * Tests SharedLibrary against a real library beside the test program, against files that cannot be
 * loaded, and against a bare system name that a loader's search would find.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

#ifdef _WIN32
constexpr const char* kLibrary = "platform_test_library.dll";
#else
constexpr const char* kLibrary = "platform_test_library.so";
#endif

TEST(SharedLibraryTest, LoadsByPathAndFindsTheExport) {
  std::string error;
  const std::optional<SharedLibrary> library =
      SharedLibrary::Open(ProgramFolder() + kLibrary, &error);
  // Stops here on failure, since the lines below dereference the optional.
  ASSERT_TRUE(library) << error;
  using Answer = int (*)();
  const auto answer = reinterpret_cast<Answer>(library->Symbol("VastrelTestAnswer", &error));
  ASSERT_NE(answer, nullptr) << error;
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library->Symbol("Missing", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(SharedLibraryTest, MissingOrUnusableFilesGiveTheLoadersMessage) {
  test::TestFolder folder;
  // Starts with the MZ signature of a Windows program but has no valid headers after it.
  folder.Write("not a library.dll", "MZ but nothing more");
  for (const std::string& path : {folder / "missing.dll", folder / "not a library.dll"}) {
    std::string error;
    EXPECT_FALSE(SharedLibrary::Open(path, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
    // Windows' text for a bad image holds the placeholder %1, which must have been filled in
    // before the message reaches the caller.
    EXPECT_EQ(error.find("%1"), std::string::npos) << error;
  }
}

// A bare name is a path in the current directory, never a name for the loader to search for.
TEST(SharedLibraryTest, ABareNameIsNotSearchedFor) {
  test::TestFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  // In this folder no file has the name, so only a search could load it.
  std::filesystem::current_path(test::FsPath(folder.path()));
  std::string error;
#ifdef _WIN32
  const bool loaded = SharedLibrary::Open("kernel32.dll", &error).has_value();
#else
  const bool loaded = SharedLibrary::Open("libc.so.6", &error).has_value();
#endif
  // Restored before the expectation, so the process is back in its old directory whatever the
  // outcome.
  std::filesystem::current_path(before);
  EXPECT_FALSE(loaded);
}

}  // namespace
}  // namespace vastrel
