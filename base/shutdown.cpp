/*
 * Keeps one replaceable handler, runs it before the flush, and ends through std::_Exit, which
 * skips atexit functions and static destructors.
 */
#include "base/shutdown.h"

#include <cstdio>
#include <cstdlib>

namespace vastrel {
namespace {
std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

void SetShutdownHandler(std::function<void()> handler) { Handler() = std::move(handler); }

void shutdown(int exit_code) {
  if (Handler()) Handler()();
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace vastrel
