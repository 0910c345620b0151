#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace vastrel {

// A fresh folder under the temporary directory for one test, removed with everything in it.
// path() ends with the separator, like the program's folder.
class TestFolder {
 public:
  TestFolder() {
#ifdef _WIN32
    // No mkdtemp here; paths are UTF-8 with the platform's own separator.
    std::random_device random;
    std::filesystem::path path;
    do {
      path = std::filesystem::temp_directory_path() / ("vastrel-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
    path_ = Utf8(path) + "\\";
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "vastrel-test-XXXXXX").string();
    path_ = std::string(mkdtemp(pattern.data())) + "/";
#endif
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder() {
    std::error_code ignored;
#ifdef _WIN32
    // Windows refuses to delete a read-only file.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(FsPath(path_), ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
#endif
    std::filesystem::remove_all(FsPath(path_), ignored);
  }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(FsPath(path_ + name), std::ios::binary) << bytes;
  }
  void MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(FsPath(path_ + name));
  }

  // A UTF-8 path as std::filesystem takes it (on Windows a narrow path means the ANSI code page).
  static std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  }
  static std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  // Every entry, dot-names included, with a file's bytes (folders map to "/").
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(path_))) {
      const std::string name = Utf8(entry.path().filename());
      if (entry.is_directory()) {
        contents[name] = "/";
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      contents[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return contents;
  }

 private:
  std::string path_;
};

}  // namespace vastrel
