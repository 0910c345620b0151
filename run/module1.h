#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/prompts.h"

namespace vastrel {

// The run state shared by the window and the export run.
struct Module1 {
  std::string AppFolder;                  // the program's folder, ending with '/'
  std::vector<std::string> MissionNames;  // archive names without ".zip", in listing order
  int32_t MissionCount = 0;
  std::string MissionName, ZipName, ScnName, DatName;
  int16_t KeepAnswer = 7;
  // The folders that hold morvath.exe and Kelt_Unzip32.dll, ending with the separator; empty:
  // AppFolder. Taken from the program's own folder, or an installed program's library folder,
  // where AppFolder lacks them (HelperFolder).
  std::string MorvathFolder, LibraryFolder;
  // Where the cellgroups files go and the decisions look for them, ending with the separator;
  // empty: AppFolder. Then AppFolder is only read. WorkParent: where the work folders go; empty:
  // the output folder.
  std::string OutputFolder, WorkParent;

  // Sets MissionName and the three file names from the mission at 1-based `position`.
  void SelectMission(int32_t position);
};

// The archives of `folder` (entries whose names end in ".zip", any case, folders too), in the
// folder listing's order: their full names for the list, and the mission names.
struct ScanResult {
  std::vector<std::string> file_names;
  std::vector<std::string> mission_names;
};
ScanResult ScanFolder(const std::string& folder);

// Form_Load's work, and the console's before its run: `state` for the program's folder
// `app_folder` (its separator added where missing) from the folder's scan, and the ".ZIP Files
// Missing" box when it holds no archive; the helpers' folders (HelperFolder). Returns the list's
// entries, in order.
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

}  // namespace vastrel
