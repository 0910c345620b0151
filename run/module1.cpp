#include "run/module1.h"

#include <utility>

#include "platform/files.h"

namespace vastrel {

void Module1::SelectMission(int32_t position) {
  MissionName = MissionNames.at(static_cast<size_t>(position - 1));
  ZipName = MissionName + ".zip";
  ScnName = MissionName + ".scn";
  DatName = MissionName + ".dat";
}

ScanResult ScanFolder(const std::string& folder) {
  ScanResult result;
  for (const std::string& name : ListFolder(folder)) {
    if (name.size() < 4 || AsciiLower(name.substr(name.size() - 4)) != ".zip") continue;
    result.file_names.push_back(name);
    result.mission_names.push_back(name.substr(0, name.size() - 4));
  }
  return result;
}

std::vector<std::string> LoadMissions(std::string app_folder, Module1& state, Prompts& prompts) {
  if (app_folder.empty() || app_folder.back() != kPathSeparator) app_folder += kPathSeparator;
  state.AppFolder = std::move(app_folder);
  ScanResult scan = ScanFolder(state.AppFolder);
  state.MissionNames = std::move(scan.mission_names);
  state.MissionCount = static_cast<int32_t>(state.MissionNames.size());
  if (scan.file_names.empty()) {
    prompts.ShowMessage(
        "No .ZIP files can be found!\r\rPlease confirm all the .ZIP files you wish to use are "
        "located in the same folder as this application.\r\r",
        kStyleOk + kIconExclamation, ".ZIP Files Missing");
  }
  return std::move(scan.file_names);
}

}  // namespace vastrel
