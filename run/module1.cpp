#include "run/module1.h"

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

}  // namespace vastrel
