// What a power cut may take: the order in which a new file's data, its name and its folder reach
// the disk. The system calls are watched from inside this test binary, which defines them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/new_file.h"
#include "tests/support/test_folder.h"

namespace {

bool watching = false;
std::vector<std::string> calls;

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
  char path[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "?";
}

void Note(const std::string& call) {
  if (watching) calls.push_back(call);
}

}  // namespace

extern "C" int fsync(int fd) {
  Note("sync " + PathOf(fd));
  return Real<int (*)(int)>("fsync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
  Note("name " + std::string(to));
  return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  Note("name " + std::string(to));
  return Real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
                                                                          to, flags);
}

namespace vastrel {
namespace {

// The file's data first, then its name, then its folder; for a new name as for a replaced one.
TEST(DurabilityTest, DataThenNameThenFolderReachTheDisk) {
  test::TestFolder folder;
  const int folder_fd = open(folder.path().c_str(), O_RDONLY | O_CLOEXEC);
  const std::string real_folder = PathOf(folder_fd);
  close(folder_fd);
  const auto commit_new_file = [&](const std::string& name) {
    Status status;
    std::optional<NewFile> file = NewFile::Create(folder.path(), &status);
    return file && file->Write("member").ok() && file->Commit(folder / name).ok();
  };
  const struct {
    const char* what;
    std::function<bool()> write;
  } cases[] = {
      {"a new name", [&] { return WriteFileAtomic(folder.path(), "a.dat", "new").ok(); }},
      {"a replaced file", [&] { return WriteFileAtomic(folder.path(), "a.dat", "newer").ok(); }},
      {"a new file without a name", [&] { return commit_new_file("b.scn"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    watching = true;
    const bool written = c.write();
    watching = false;
    ASSERT_TRUE(written);
    ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(calls);
    EXPECT_EQ(calls[0].rfind("sync " + real_folder + "/", 0), 0u) << calls[0];  // the file
    EXPECT_EQ(calls[1].rfind("name " + folder.path(), 0), 0u) << calls[1];
    EXPECT_EQ(calls[2], "sync " + real_folder);
  }
}

}  // namespace
}  // namespace vastrel
