#include "platform/wine.h"

// On Windows a Windows program needs no interpreter: Wine never comes into play.
namespace vastrel {

bool IsWindowsProgram(const std::string&) { return false; }
bool WineMissingFor(const std::string&) { return false; }
std::optional<std::string> FindWine() { return std::nullopt; }
std::string WinePrefix() { return {}; }
RunRequest ThroughWine(const RunRequest& request, const std::string&) { return request; }
RunResult MakeWinePrefix(const std::string&, const std::function<bool()>&) {
  return {RunResult::Kind::kExited, 0};
}
void EndWine() {}

}  // namespace vastrel
