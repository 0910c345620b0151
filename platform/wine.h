#pragma once

#include <optional>
#include <string>

#include "platform/runner.h"

// The game's own describer is a Windows program. Where Windows is not the system, the runner
// starts such a program through Wine, in a Wine prefix of our own, and the export run ends every
// Wine process of that prefix when it is done. On Windows none of this is ever needed.
namespace vastrel {

// True when the file starts with "MZ", the header of a Windows (PE) program. Always false on
// Windows, where nothing needs to know.
bool IsWindowsProgram(const std::string& path);

// True when `program` could only run through Wine and no Wine is installed. Always false on
// Windows.
bool WineMissingFor(const std::string& program);

// The Wine launcher: "wine", else "wine64", in the first folder of PATH that holds it as an
// executable file. Empty entries of PATH (the current directory) are never searched.
std::optional<std::string> FindWine();

// WINEPREFIX when it is set (Wine's own setting), else $XDG_CACHE_HOME/vastrel/wine, else
// $HOME/.cache/vastrel/wine. It is kept between missions and runs: a new prefix takes seconds.
std::string WinePrefix();

// The request that runs `request.program` (an absolute path, or one relative to the working
// directory) through `wine` with the same arguments, working directory and output; the child gets
// our prefix, WINEDEBUG=-all (no Wine messages in the dump), and no crash dialog, which would
// wait for a click for ever. Notes that Wine is in use.
RunRequest ThroughWine(const RunRequest& request, const std::string& wine);

// Makes our prefix unless it is there: Wine sets it up in a folder beside it, which is renamed
// into place once whole. A set-up cut short (`poll` said stop: kCancelled) or failed leaves no
// prefix behind, where a half-made one would be taken for whole and fail every later run.
// succeeded() when the prefix is there.
RunResult MakeWinePrefix(const std::string& wine, const std::function<bool()>& poll);

// Ends every process of our prefix (wineserver -k), and waits for that, when Wine was started
// since the last call; does nothing otherwise.
void EndWine();

}  // namespace vastrel
