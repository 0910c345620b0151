#pragma once

// A folder for a whole run of the real programs: the unzip library and the stand-in describer
// that the test binary names (VASTREL_UNZIP_LIBRARY, VASTREL_MORVATH), and the members of its
// missions' archives.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/test_folder.h"

namespace vastrel::test {

inline void LayProgram(const TestFolder& folder) {
  WriteFile(folder / "Kelt_Unzip32.dll", ReadFile(VASTREL_UNZIP_LIBRARY));
  WriteFile(folder / "morvath.exe", ReadFile(VASTREL_MORVATH));
  std::filesystem::permissions(FsPath(folder / "morvath.exe"), std::filesystem::perms(0755));
}

// A scene of one cell, "Hall".
inline Member SceneOf(const std::string& name) {
  return {.name = name + ".scn", .data = "entity cell_a\n  targetname = \"Hall\"\nend\n"};
}

// The cellgroups file that the archive carries: one cell, "Carried".
inline Member CarriedOf(const std::string& name) {
  return {.name = "cellgroups_" + name + ".dat", .data = "{\r\nCarried\t\t\tCarried\r\n}\r\n"};
}

// The program (LayProgram) and missions that ask, fail and share a cellgroups file, between
// missions that are written. Gives the missions of a run in order, two of them with no archive
// of their own ("Missing", and "RAID", Raid's second mission); the folder's scan gives the
// others.
inline std::vector<std::string> LayMixedMissions(const TestFolder& folder) {
  LayProgram(folder);
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("A" + std::to_string(i));
    MakeArchive(folder / (names.back() + ".zip"), {SceneOf(names.back())});
  }
  MakeArchive(folder / "Bad.zip",
              {{.name = "Bad.scn", .data = "entity cell_x\n  targetname = \"x\n"}});
  MakeArchive(folder / "Carries.zip", {SceneOf("Carries"), CarriedOf("Carries")});
  // Replaces a file of the folder: the overwrite question.
  MakeArchive(folder / "Delta.zip", {SceneOf("Delta"), CarriedOf("Delta")});
  WriteFile(folder / "cellgroups_Delta.dat", "old");
  MakeArchive(folder / "NoScene.zip", {CarriedOf("NoScene")});
  // Two missions of one cellgroups file, the second from the same archive.
  MakeArchive(folder / "Raid.zip", {SceneOf("Raid"), CarriedOf("Raid")});
  names.insert(names.end(), {"Bad", "Carries", "Delta", "Missing", "NoScene", "Raid", "RAID"});
  for (int i = 6; i < 10; ++i) {
    names.push_back("Z" + std::to_string(i));
    MakeArchive(folder / (names.back() + ".zip"), {SceneOf(names.back())});
  }
  return names;
}

}  // namespace vastrel::test
