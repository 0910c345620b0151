#include "base/shutdown.h"

#include <cstdlib>

namespace vastrel {
namespace {
std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

void SetShutdownHandler(std::function<void()> handler) { Handler() = std::move(handler); }

void shutdown() {
  if (Handler()) Handler()();
  std::exit(0);
}

}  // namespace vastrel
