#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_view.h"
#include "tests/support/test_folder.h"

namespace vastrel::test {

// Windows far smaller than the reader's own, so that a small file has several.
inline constexpr size_t kTestWindow = 64 * 1024;

// A dump of the given bytes in a folder of its own, open for reading.
struct OpenDump {
  explicit OpenDump(std::string_view bytes) {
    folder.Write("mission.txt", bytes);
    file = ReadOnlyFile::Open(path());
  }
  std::string path() const { return folder / "mission.txt"; }

  TestFolder folder;
  std::optional<ReadOnlyFile> file;
};

}  // namespace vastrel::test
