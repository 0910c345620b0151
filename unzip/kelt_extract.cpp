// kelt-extract [--overwrite] [--password-file F] ARCHIVE PATTERN [FOLDER]
// Extracts the members matching PATTERN flat into FOLDER through Kelt_Unzip32.dll, loaded from
// this program's folder as the program loads it. Existing files are kept unless --overwrite is
// given; the password is the first line of F (never an argument: other users see those).
// Prints a line per member and, last, the result code, which is also the exit code.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/secure_wipe.h"
#include "unzip/library_loader.h"

namespace {

constexpr int kUsageError = 10;
constexpr int kNoLibrary = 127;

struct Settings {
  bool overwrite = false;
  std::string password;
  std::string last_asked;  // the member the password was last given for
};
Settings settings;

int32_t Print(const char* text, uint32_t length) {
  std::fwrite(text, 1, length, stdout);
  return 0;
}

int32_t Replace(const char*) { return settings.overwrite ? KELT_REPLACE_YES : KELT_REPLACE_NO; }

// The one password is given once per member: asked again for the same member, it was wrong.
int32_t Password(char* buffer, int32_t size, const char*, const char* name) {
  if (settings.password.empty() || size <= 0) return 1;
  const std::string member = name ? name : "";
  if (member == settings.last_asked) return 1;
  settings.last_asked = member;
  if (settings.password.size() >= static_cast<size_t>(size)) return 1;
  std::memset(buffer, 0, static_cast<size_t>(size));
  std::memcpy(buffer, settings.password.data(), settings.password.size());
  return 0;
}

bool ReadPassword(const std::string& path) {
  std::string bytes;
  if (!vastrel::ReadWholeFile(path, &bytes).ok()) return false;
  std::string_view line(bytes);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  settings.password = std::string(line);
  vastrel::SecureWipe(bytes.data(), bytes.size());
  return true;
}

int Usage() {
  std::fputs("usage: kelt-extract [--overwrite] [--password-file F] ARCHIVE PATTERN [FOLDER]\n",
             stderr);
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    const std::string_view option = argv[arg];
    if (option == "--overwrite") {
      settings.overwrite = true;
    } else if (option == "--password-file" && arg + 1 < argc) {
      if (!ReadPassword(argv[++arg])) {
        std::fprintf(stderr, "kelt-extract: cannot read %s\n", argv[arg]);
        return kUsageError;
      }
    } else {
      return Usage();
    }
  }
  if (argc - arg < 2 || argc - arg > 3) return Usage();
  std::string error;
  const std::optional<vastrel::UnzipLibrary> library =
      vastrel::UnzipLibrary::Load(vastrel::ProgramFolder(), &error);
  if (!library) {
    std::fprintf(stderr, "kelt-extract: %s\n", error.c_str());
    return kNoLibrary;
  }
  const char* includes[] = {argv[arg + 1]};
  DCL options{};
  options.C_flag = 1;
  options.lpszZipFN = argv[arg];
  options.lpszExtractDir = argc - arg == 3 ? argv[arg + 2] : "";
  USERFUNCTIONS callbacks{};
  callbacks.print = Print;
  callbacks.replace = Replace;
  callbacks.password = Password;
  const int code = library->SingleEntryUnzip(1, includes, 0, nullptr, options, callbacks);
  vastrel::SecureWipe(settings.password.data(), settings.password.size());
  std::printf("%d\n", code);
  return code;
}
