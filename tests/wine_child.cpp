// A Windows child for the Wine tests: reports its arguments, or ends in a chosen way. Given a
// describer's arguments it never ends and starts a second process that never ends either, so a
// test can close the window during a Wine run and look for what is left.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each argument after the mode, each followed by a NUL byte.
int EchoArgs(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
  return 0;
}

int Crash() {
  std::puts("half a dump");
  std::fflush(stdout);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

// Starts "sleep" in a second process, which says so in the file "wine_child.started" of the
// working directory, and waits for ever.
int Hang() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = std::string("\"") + self + "\" sleep";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A console of its own, but no window on the screen, which would take the keyboard's focus.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return 2;
  }
  Sleep(INFINITE);
  return 0;
}

int SleepForEver() {
  if (FILE* started = std::fopen("wine_child.started", "wb")) std::fclose(started);
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") return EchoArgs(argc, argv);
  if (mode == "exit") return argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "crash") return Crash();
  if (mode == "sleep") return SleepForEver();
  if (mode == "--describe") return Hang();
  std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
  return 99;
}
