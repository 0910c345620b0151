#pragma once

#include <cstdint>
#include <string>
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
  // AppFolder, as for the windows. The console takes them from its own folder where AppFolder
  // lacks them.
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
// Missing" box when it holds no archive. Returns the list's entries, in order.
std::vector<std::string> LoadMissions(std::string app_folder, Module1& state, Prompts& prompts);

}  // namespace vastrel
