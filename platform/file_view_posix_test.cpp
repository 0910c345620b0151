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
#include "tests/support/file_view_test_fixture.h"

namespace vastrel {
namespace {

using test::kTestWindow;
using test::OpenDump;

TEST(MappedReaderPosixTest, AFileCutWhileItIsReadFailsTheReaderNotTheProgram) {
  // Cut between two windows, or under the window being read: its pages past the cut are gone.
  for (const bool under_the_window : {false, true}) {
    SCOPED_TRACE(under_the_window ? "under the window" : "between windows");
    const OpenDump dump(std::string(3 * kTestWindow, 'x'));
    ASSERT_TRUE(dump.file);
    MappedReader reader(*dump.file, kTestWindow);
    std::string_view window;
    ASSERT_TRUE(reader.Next(&window).ok());
    ASSERT_EQ(window.size(), kTestWindow);
    std::filesystem::resize_file(dump.path(), under_the_window ? 100 : kTestWindow);
    if (under_the_window) {
      size_t kept = 0;
      for (const char c : window) kept += c == 'x';  // touches every page
      EXPECT_GE(kept, 100u);
      EXPECT_LT(kept, kTestWindow);
      EXPECT_TRUE(reader.Check().IsSystemError(EIO));
    }
    EXPECT_TRUE(reader.Next(&window).IsSystemError(EIO));
  }
}

// The reader's handler takes only the faults of its own windows: any other SIGBUS ends the
// program as before (killed by it, or under a sanitizer through the sanitizer's report), where
// going on would reach _exit(0).
TEST(MappedReaderPosixTest, OtherBusErrorsEndTheProgramAsBefore) {
  const OpenDump dump(std::string(kTestWindow, 'x'));
  ASSERT_TRUE(dump.file);
  const auto ended = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
  const auto read_once = [&dump] {
    MappedReader reader(*dump.file, kTestWindow);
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
        const int fd = open(dump.path().c_str(), O_RDONLY);
        const auto* bytes = static_cast<const volatile char*>(
            mmap(nullptr, kTestWindow, PROT_READ, MAP_SHARED, fd, 0));
        if (ftruncate(open(dump.path().c_str(), O_WRONLY), 0) != 0) _exit(0);
        static_cast<void>(bytes[kTestWindow - 1]);
        _exit(0);
      },
      ended, "");
}

}  // namespace
}  // namespace vastrel
