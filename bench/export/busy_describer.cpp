// busy_describer: a describer of some weight for the jobs benchmark. It spends about 20 ms of CPU,
// as a real game's describer spends on a scene, then becomes the stand-in "morvath-stand-in"
// beside it, with the same arguments and output.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr long kCpuNanoseconds = 20'000'000;

long CpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

}  // namespace

int main(int, char** argv) {
  volatile unsigned long spin = 0;
  while (CpuNanoseconds() < kCpuNanoseconds) {
    for (int i = 0; i < 10000; ++i) spin = spin + static_cast<unsigned long>(i);
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 3;
  std::string program(self, static_cast<size_t>(length));
  program = program.substr(0, program.rfind('/') + 1) + "morvath-stand-in";
  execv(program.c_str(), argv);
  std::perror("busy_describer: morvath-stand-in");
  return 3;
}
