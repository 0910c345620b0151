/*
 * Fills the Module1 state from the archives in the program's folder and from where the helper
 * files are found. LoadMissions has to run before SelectMission, which indexes the names it
 * stored.
 */
#include "run/module1.h"

#include <utility>

#include "platform/files.h"
#include "run/boxes.h"

namespace vastrel {

namespace {

constexpr std::string_view kLibraryName = "Kelt_Unzip32.dll";

bool Holds(const std::string& folder, std::string_view name) {
  // An empty folder would otherwise turn the name into a path relative to the current directory.
  return !folder.empty() && FileExists(folder + std::string(name));
}

}  // namespace

std::string InstalledLibraryFolder() {
#ifdef VASTREL_LIBRARY_FROM_PROGRAM
  return ProgramFolder() + VASTREL_LIBRARY_FROM_PROGRAM;
#else
  return {};
#endif
}

bool IsInstalledProgram() {
  return !Holds(ProgramFolder(), kLibraryName) && Holds(InstalledLibraryFolder(), kLibraryName);
}

std::string HelperFolder(const std::string& app_folder, std::string_view name) {
  // Empty stands both for a helper in app_folder itself and for one found nowhere.
  if (Holds(app_folder, name)) return {};
  for (const std::string& folder : {ProgramFolder(), InstalledLibraryFolder()}) {
    if (Holds(folder, name)) return folder;
  }
  return {};
}

void Module1::SelectMission(int32_t position) {
  // Position 0 wraps to a huge index, so at() throws for it as for one past the end.
  MissionName = MissionNames.at(static_cast<size_t>(position - 1));
  ZipName = MissionName + ".zip";
  ScnName = MissionName + ".scn";
  DatName = MissionName + ".dat";
}

ScanResult ScanFolder(const std::string& folder) {
  ScanResult result;
  for (const std::string& name : ListFolder(folder)) {
    // "Alpha.ZIP" passes and gives mission "Alpha", whose ZipName later becomes "Alpha.zip",
    // whatever the case on disk.
    if (name.size() < 4 || AsciiLower(name.substr(name.size() - 4)) != ".zip") continue;
    result.file_names.push_back(name);
    result.mission_names.push_back(name.substr(0, name.size() - 4));
  }
  return result;
}

std::vector<std::string> LoadMissions(std::string app_folder, Module1& state, Prompts& prompts) {
  // File names are appended directly to this folder, so it must end with the separator.
  if (app_folder.empty() || app_folder.back() != kPathSeparator) app_folder += kPathSeparator;
  state.AppFolder = std::move(app_folder);
  ScanResult scan = ScanFolder(state.AppFolder);
  state.MissionNames = std::move(scan.mission_names);
  state.MissionCount = static_cast<int32_t>(state.MissionNames.size());
  if (scan.file_names.empty()) {
    Show(prompts, NoZipFilesBox());
  }
  state.MorvathFolder = HelperFolder(state.AppFolder, "morvath.exe");
  state.LibraryFolder = HelperFolder(state.AppFolder, kLibraryName);
  return std::move(scan.file_names);
}

}  // namespace vastrel
