#include "tests/support/test_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_os.h"

namespace vastrel::test {

namespace fs = std::filesystem;

TestFolder::TestFolder(const std::string& prefix) : path_(MakeTemporaryFolder(prefix)) {}

TestFolder::~TestFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TestFolder::Write(const std::string& name, std::string_view bytes) const {
  const fs::path path = fs::path(path_ + name);
  fs::create_directories(path.parent_path());
  WriteFile(path.string(), bytes);
}

void TestFolder::MakeFolder(const std::string& name) const { fs::create_directories(path_ + name); }

std::string TestFolder::Read(const std::string& name) const { return ReadFile(path_ + name); }

Contents TestFolder::Entries() const { return FolderContents(path_); }

Contents FolderContents(const std::string& folder) {
  Contents contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      contents[name] = kSymlinkMark;
    } else if (entry.is_directory()) {
      contents[name] = kFolderMark;
    } else if (entry.is_fifo()) {
      contents[name] = kFifoMark;
    } else {
      contents[name] = ReadFile(entry.path().string());
    }
  }
  return contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vastrel::test
