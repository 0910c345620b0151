#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/export_run.h"
#include "app/module1.h"
#include "platform/prompts.h"

// What Form1 does beyond drawing itself, the same in every window.
namespace vastrel {

// Form_Load's work: `state` for the program's folder `app_folder` (its separator added where
// missing) from the folder's scan, and the ".ZIP Files Missing" box when it holds no archive; the
// helpers' folders (HelperFolder). Returns the list's entries, in order.
std::vector<std::string> LoadMissions(std::string app_folder, Module1& state, Prompts& prompts);

// The folder that a run on `app_folder` takes the helper `name` (morvath.exe, Kelt_Unzip32.dll)
// from, ending with the separator: empty for app_folder's own; else the program's folder, else
// the folder where an installed program's library lies (InstalledLibraryFolder); empty when
// neither has it, so that the run's check names the missing file in app_folder.
std::string HelperFolder(const std::string& app_folder, std::string_view name);

// Where an installed tree puts the library, relative to its programs: "" where the build knows of
// no such place (Windows, whose program folder is a mission folder).
std::string InstalledLibraryFolder();

// True when the running program is installed: its folder holds no library of its own, and the
// library lies where an installed tree puts it. Such a program works on the folder it is given or
// the current one, not on its own.
bool IsInstalledProgram();

// After START's run the program ends, unless the run went through to its final box with the
// window left open.
constexpr bool RunEndsProgram(RunEnd end, bool window_closed) {
  return end != RunEnd::kDone || window_closed;
}

}  // namespace vastrel
