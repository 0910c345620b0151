// What Linux does to a mapped file that shrinks (SIGBUS on its lost pages), and how the reader
// keeps the program alive through it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "platform/file_view.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

constexpr size_t kWindow = 64 * 1024;

TEST(MappedReaderPosixTest, AFileCutWhileItIsReadFailsTheReaderNotTheProgram) {
  // Cut between two windows, or under the window being read: its pages past the cut are gone.
  for (const bool under_the_window : {false, true}) {
    SCOPED_TRACE(under_the_window ? "under the window" : "between windows");
    test::TestFolder folder;
    folder.Write("mission.txt", std::string(3 * kWindow, 'x'));
    const std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(folder / "mission.txt");
    ASSERT_TRUE(file);
    MappedReader reader(*file, kWindow);
    std::string_view window;
    ASSERT_TRUE(reader.Next(&window).ok());
    ASSERT_EQ(window.size(), kWindow);
    std::filesystem::resize_file(folder / "mission.txt", under_the_window ? 100 : kWindow);
    if (under_the_window) {
      size_t kept = 0;
      for (const char c : window) kept += c == 'x';  // touches every page
      EXPECT_GE(kept, 100u);
      EXPECT_LT(kept, kWindow);
      EXPECT_TRUE(reader.Check().IsSystemError(EIO));
    }
    EXPECT_TRUE(reader.Next(&window).IsSystemError(EIO));
  }
}

// The reader's handler takes only the faults of its own windows: any other SIGBUS ends the
// program as before (killed by it, or under a sanitizer through the sanitizer's report), where
// going on would reach _exit(0).
TEST(MappedReaderPosixTest, OtherBusErrorsEndTheProgramAsBefore) {
  test::TestFolder folder;
  folder.Write("other.bin", std::string(kWindow, 'x'));
  const std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(folder / "other.bin");
  ASSERT_TRUE(file);
  const auto ended = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
  const auto read_once = [&file] {
    MappedReader reader(*file, kWindow);
    std::string_view window;
    if (!reader.Next(&window).ok()) _exit(0);
  };
  EXPECT_EXIT(
      {
        read_once();
        raise(SIGBUS);
        _exit(0);
      },
      ended, "");
  EXPECT_EXIT(
      {
        read_once();
        const int fd = open((folder / "other.bin").c_str(), O_RDONLY);
        const auto* bytes =
            static_cast<const volatile char*>(mmap(nullptr, kWindow, PROT_READ, MAP_SHARED, fd, 0));
        if (ftruncate(open((folder / "other.bin").c_str(), O_WRONLY), 0) != 0) _exit(0);
        static_cast<void>(bytes[kWindow - 1]);
        _exit(0);
      },
      ended, "");
}

}  // namespace
}  // namespace vastrel
