// A describer that never ends, for the tests that stop a run: given a describer's arguments it
// prints half a dump, makes the file that VASTREL_TEST_STARTED names (so that a test knows it
// runs) and waits for ever. The same on both systems.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int main() {
  std::fputs("entity 1, fields: 1, flags: 0\r\n  classname -> \"cell_x\"\r\n", stdout);
  std::fflush(stdout);
  if (const char* started = std::getenv("VASTREL_TEST_STARTED")) {
    if (FILE* file = std::fopen(started, "wb")) std::fclose(file);
  }
  for (;;) {
#ifdef _WIN32
    Sleep(INFINITE);
#else
    pause();
#endif
  }
}
