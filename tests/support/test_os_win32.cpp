#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/text_win32.h"
#include "tests/support/test_os.h"

namespace vastrel::test {

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) {
      const std::u8string utf8 = path.u8string();
      return std::string(utf8.begin(), utf8.end()) + "\\";
    }
  }
  throw std::runtime_error("no temporary folder for " + prefix);
}

// Windows has no limit on the size of a process's files: tests of a full disk are Linux's.
std::optional<std::string> InChildWithFileLimit(uint64_t, const std::function<std::string()>&) {
  return std::nullopt;
}

// Nor can a process be made to die at such a limit.
KilledChild InChildKilledAtFileLimit(uint64_t, const std::function<void()>&) { return {}; }

// The owner's write bit is the read-only attribute here; Windows has no other mode bits.
void SetMode(const std::string& path, unsigned mode) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no file " + path);
  const DWORD read_only = (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
  SetFileAttributesW(wide.c_str(),
                     (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | read_only);
}

unsigned ModeOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return _S_IFDIR | 0777;
  return _S_IFREG | ((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666);
}

void MakeFifo(const std::string& path) {
  throw std::runtime_error("Windows has no named pipes in folders: " + path);
}

// The tools that make test archives (7z) are Linux's; here none is started.
uint64_t PeakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

int RunTool(const std::vector<std::string>&) { return -1; }

// Windows' users and their ACLs are not tried here.
OtherUser::OtherUser() = default;
OtherUser::~OtherUser() = default;
int OtherUser::Run(const std::string&) const { return -1; }
std::string OtherUser::Prefix() const { return ""; }

}  // namespace vastrel::test
