/*
 * Gives tests a scratch folder with helpers to fill it, read it back and compare it as a map of
 * names to contents. TestFolder's methods join names to its path and pass the result to the free
 * functions, which also work on folders it doesn't own. Paths stay UTF-8 strings until FsPath
 * converts them at the file system calls.
 */
#include "tests/support/test_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "tests/support/test_os.h"

namespace vastrel::test {

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, just like an empty file.
std::string ReadPath(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

TestFolder::TestFolder(const std::string& prefix) : path_(MakeTemporaryFolder(prefix)) {}

TestFolder::~TestFolder() {
  std::error_code ignored;
#ifdef _WIN32
  // Windows deletes no read-only file.
  for (const auto& entry : fs::recursive_directory_iterator(FsPath(path_), ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
#endif
  // The error is dropped because an exception leaving a destructor would end the test program.
  fs::remove_all(FsPath(path_), ignored);
}

void TestFolder::Write(const std::string& name, std::string_view bytes) const {
  // For "a/b.txt" this makes "a" first, as opening a file for writing creates no folders.
  fs::create_directories(FsPath(path_ + name).parent_path());
  WriteFile(path_ + name, bytes);
}

void TestFolder::MakeFolder(const std::string& name) const {
  fs::create_directories(FsPath(path_ + name));
}

std::string TestFolder::Read(const std::string& name) const { return ReadFile(path_ + name); }

Contents TestFolder::Entries() const { return FolderContents(path_); }

fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

Contents FolderContents(const std::string& folder) {
  Contents contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(FsPath(folder))) {
    const std::u8string utf8 = entry.path().filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    // Links are tested first because is_directory follows them and would report a link to a folder
    // as a folder. The FIFO test must come before the read, which would block until a writer
    // opened the other end.
    if (entry.is_symlink()) {
      contents[name] = kSymlinkMark;
    } else if (entry.is_directory()) {
      contents[name] = kFolderMark;
    } else if (entry.is_fifo()) {
      contents[name] = kFifoMark;
    } else {
      contents[name] = ReadPath(entry.path());
    }
  }
  return contents;
}

std::string ReadFile(const std::string& path) { return ReadPath(FsPath(path)); }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(FsPath(path), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Status CommitFile(const std::string& folder, const std::string& name, std::string_view bytes) {
  Status status;
  std::optional<TempFile> temp = TempFile::Create(folder, &status);
  if (!temp) return status;
  status = temp->Write(bytes);
  if (!status.ok()) return status;
  // The name is appended as is, so folder must end with its separator.
  return temp->Commit(folder + name);
}

}  // namespace vastrel::test
