// Wiz_SingleEntryUnzip on arbitrary archive bytes, with callbacks scripted by the input. Whatever
// the archive holds, the call must write only plain files, only inside the extraction folder,
// leave no temporary file, and replace an existing file only when the caller said yes.
//
// Input: 4 header bytes, a password, then the archive.
//   0: bit 0 fold case, bit 1 extract twice, bit 2 always overwrite, bit 3 quiet, bits 4-5 the
//      include pattern, bit 6 exclude "*.txt", bit 7 no callbacks at all
//   1: bit 0 a symlink "raid.scn" to a file outside, bit 1 a folder "x.scn", bit 2 a trailing
//      '/' on the folder, bits 3-4 which service call cancels (0: none), bit 5 a password that
//      fills the whole buffer without its zero byte
//   2: seed of the replace answers
//   3: length of the password that follows (0: none given)
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/temp_names.h"
#include "platform/processes.h"
#include "unzip/library/kelt_unzip32.h"
#include "unzip/library/match.h"
#include "unzip/library/target_folder.h"

namespace {

namespace fs = std::filesystem;

// name -> "file:" + bytes, "link:" + target, or "folder"
using Snapshot = std::map<std::string, std::string>;

struct Script {
  uint8_t flags = 0, more = 0;
  uint32_t replace_state = 0;
  std::string_view password;
  int service_calls = 0;
  bool said_yes = false;
  std::set<std::string> described;  // bare names of the members the library took up
};
Script script;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::printf("invariant broken: %s\n", what);
  std::abort();
}

int32_t Print(const char* text, uint32_t length) {
  Check(std::strlen(text) == length, "print gives the text's length");
  return 0;
}

int32_t Replace(const char* name) {
  Check(name != nullptr && name[0] != '\0', "replace names a file");
  static constexpr int32_t kAnswers[] = {
      KELT_REPLACE_NO, KELT_REPLACE_YES, KELT_REPLACE_NONE, 0, -1,
      KELT_REPLACE_NO, KELT_REPLACE_YES};
  script.replace_state = script.replace_state * 1103515245u + 12345u;
  const int32_t answer = kAnswers[(script.replace_state >> 16) % std::size(kAnswers)];
  script.said_yes |= answer == KELT_REPLACE_YES;
  return answer;
}

int32_t Password(char* buffer, int32_t size, const char* prompt, const char* name) {
  Check(buffer != nullptr && size == KELT_PASSWORD_BUFFER, "password buffer");
  Check(prompt != nullptr && name != nullptr, "password texts");
  if (script.more & 0x20) {
    std::memset(buffer, 'x', static_cast<size_t>(size));
    return 0;
  }
  if (script.password.empty()) return 1;
  const size_t length = std::min(script.password.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, script.password.data(), length);
  buffer[length] = '\0';
  return 0;
}

void Message(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
             uint32_t, const char* name, uint32_t, uint32_t, uint32_t) {
  Check(name != nullptr, "message names the member");
  script.described.emplace(vastrel::BareName(name));
}

int32_t Service(const char* name, uint32_t) {
  Check(name != nullptr, "service names the member");
  const int cancel_at = (script.more >> 3) & 3;
  return ++script.service_calls == cancel_at ? 1 : 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Snapshot Take(const std::string& folder) {
  Snapshot files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      files[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[name] = "folder";
    } else {
      files[name] = "file:" + ReadAll(entry.path().string());
    }
  }
  return files;
}

std::string TempRoot() {
  struct stat info;
  if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) return "/dev/shm";  // fsync is free
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

int Extract(const std::string& archive, const std::string& out) {
  static constexpr const char* kIncludes[] = {"*", "*.scn", "*cellgroups_*.dat", nullptr};
  const int choice = (script.flags >> 4) & 3;
  const char* includes[256] = {kIncludes[choice]};
  const char* excludes[256] = {"*.txt"};
  DCL options{};
  options.C_flag = script.flags & 1;
  options.noflag = (script.flags >> 2) & 1;
  options.fQuiet = (script.flags & 8) ? 2 : 0;
  options.lpszZipFN = archive.c_str();
  const std::string folder = (script.more & 4) ? out : out.substr(0, out.size() - 1);
  options.lpszExtractDir = folder.c_str();
  USERFUNCTIONS callbacks{};
  if (!(script.flags & 0x80)) {
    callbacks = {Print, nullptr, Replace, Password, Message, Service, 0, 0, 0, 0, 0};
  }
  return Wiz_SingleEntryUnzip(choice == 3 ? 0 : 1, includes, (script.flags & 0x40) ? 1 : 0,
                              excludes, &options, &callbacks);
}

size_t OpenDescriptors() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

bool KnownCode(int code) {
  switch (code) {
    case KELT_OK:
    case KELT_WARN:
    case KELT_DAMAGED:
    case KELT_BAD_FORMAT:
    case KELT_NO_MEMORY:
    case KELT_NO_ARCHIVE:
    case KELT_NO_MATCH:
    case KELT_OVERLAP:
    case KELT_DISK_FULL:
    case KELT_EARLY_END:
    case KELT_CANCELLED:
    case KELT_UNSUPPORTED:
    case KELT_BAD_PASSWORD:
      return true;
    default:
      return false;
  }
}

// What was there stays or becomes a plain file; anything new is a plain file named after a
// member that the library described, so no temporary file is left. Without callbacks nothing is
// described, and only the kinds are checked.
void CheckOut(const Snapshot& before, const Snapshot& after, bool described) {
  for (const auto& [name, kind] : after) {
    const auto was = before.find(name);
    if (was != before.end() && kind == was->second) continue;
    Check(kind.starts_with("file:"), "only plain files are written");
    Check(was != before.end() || !described || script.described.contains(name),
          "nothing but members appears");
  }
}

// Without a yes, a file that was there stays byte for byte.
void CheckKept(const Snapshot& before, const Snapshot& after) {
  for (const auto& [name, kind] : before) {
    const auto now = after.find(name);
    Check(now != after.end() && now->second == kind, "an existing file is kept");
  }
}

// A member of the first pass may bear the name of a dead process's temporary file; every call
// removes those first, as it should.
Snapshot WithoutStaleTempFiles(Snapshot files) {
  std::erase_if(files, [](const auto& entry) {
    const std::optional<vastrel::TempOwner> owner = vastrel::TempFileOwner(entry.first);
    return owner && !vastrel::StillRuns(*owner);
  });
  return files;
}

void Run(std::string_view archive_bytes) {
  std::string parent = TempRoot() + "/unzip-fuzz-XXXXXX";
  Check(mkdtemp(parent.data()) != nullptr, "temporary folder");
  parent += '/';
  const std::string archive = parent + "m.zip", out = parent + "out/";
  std::ofstream(archive, std::ios::binary) << archive_bytes;
  std::ofstream(parent + "victim", std::ios::binary) << "outside";
  fs::create_directory(out);
  if (script.more & 1) fs::create_symlink(parent + "victim", out + "raid.scn");
  if (script.more & 2) fs::create_directory(out + "x.scn");
  const Snapshot around = Take(parent);

  const int passes = (script.flags & 2) ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const Snapshot before = WithoutStaleTempFiles(Take(out));
    script.said_yes = false;
    script.service_calls = 0;
    script.described.clear();
    const size_t descriptors = OpenDescriptors();
    const int code = Extract(archive, out);
    Check(KnownCode(code), "a documented result code");
    Check(OpenDescriptors() == descriptors, "every descriptor is closed again");
    const Snapshot after = Take(out);
    CheckOut(before, after, !(script.flags & 0x80));
    if (!script.said_yes && !(script.flags & 4)) CheckKept(before, after);
    if (code == KELT_NO_ARCHIVE || code == KELT_NO_MATCH) Check(after == before, "nothing done");
    Check(Take(parent) == around, "nothing written beside the extraction folder");
  }
  fs::remove_all(parent);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Members may inflate far beyond their archive: past this a write fails as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {16 << 20, 16 << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  script = Script{};
  script.flags = data[0];
  script.more = data[1];
  script.replace_state = data[2];
  const size_t password_size = std::min<size_t>(data[3], size - 4);
  script.password = input.substr(4, password_size);
  Run(input.substr(4 + password_size));
  return 0;
}
