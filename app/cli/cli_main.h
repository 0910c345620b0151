#pragma once

#include <string>
#include <vector>

namespace vastrel::cli {

// The exit codes.
inline constexpr int kExitDone = 0;          // every mission written or kept
inline constexpr int kExitFailed = 1;        // a mission failed; its report says why
inline constexpr int kExitUsage = 2;         // the arguments, FOLDER or the password file
inline constexpr int kExitPrerequisite = 3;  // the describer, the library or Wine is missing
inline constexpr int kExitOutput = 4;        // the JSON could not be written, or not all of it
inline constexpr int kExitStopped = 130;     // Ctrl+C or SIGTERM

// vastrel-cli from its arguments (those after the program's name) to its exit code.
int CliMain(const std::vector<std::string>& args);

}  // namespace vastrel::cli
