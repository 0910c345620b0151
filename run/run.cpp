#include "run/run.h"

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/wine.h"
#include "platform/work_folder.h"

namespace vastrel {
namespace {

constexpr char kMorvath[] = "morvath.exe";
constexpr char kLibrary[] = "Kelt_Unzip32.dll";

const std::string& Or(const std::string& folder, const std::string& otherwise) {
  return folder.empty() ? otherwise : folder;
}

// The describer and the library are code that we run, perhaps as root: one that another user
// could have chosen or changed is refused, as a missing one is.
bool Trusted(const std::string& path, const std::string& file, const std::string& title,
             Prompts& prompts, std::string* real) {
  const Status status = CheckTrustedCode(path, real);
  if (status.ok()) return true;
  prompts.ShowMessage("The file " + file + " is not used: " + status.description() +
                          ".\r\rCode that this application runs must belong to you or to root, and "
                          "neither it nor a folder above it may be writable by other users "
                          "(unless that folder has the sticky bit).\r\r",
                      kStyleOk + kIconExclamation, title);
  return false;
}

// False when the program ends here. Otherwise `describer` is the describer's real path and
// `library` the real folder of the unzip library.
bool CheckPrerequisites(const Module1& state, Prompts& prompts, std::string* describer,
                        std::string* library) {
  const std::string& morvath_folder = Or(state.MorvathFolder, state.AppFolder);
  if (!FileExists(morvath_folder + kMorvath)) {
    prompts.ShowMessage(
        "The file morvath.exe can't be located.  This application must be run from the same "
        "folder as Morvath.\r\rPlease also confirm all the .scn files you wish to edit are "
        "located in this same folder.\r\r",
        kStyleOk + kIconExclamation, "Morvath Executable missing");
    return false;
  }
  const std::string& library_folder = Or(state.LibraryFolder, state.AppFolder);
  if (!FileExists(library_folder + kLibrary)) {
    prompts.ShowMessage(
        "The file Kelt_Unzip32.dll can't be located.  This file is needed in the same folder as "
        "this application.\r\r",
        kStyleOk + kIconExclamation, "Kelt_Unzip32.dll missing");
    return false;
  }
  std::string library_file;
  if (!Trusted(ResolvePath(morvath_folder, kMorvath), kMorvath, "Morvath Executable refused",
               prompts, describer) ||
      !Trusted(ResolvePath(library_folder, kLibrary), kLibrary, "Kelt_Unzip32.dll refused", prompts,
               &library_file)) {
    return false;
  }
  *library = SplitPath(library_file).first;
  // The game's own describer is a Windows program: without Wine every mission would fail.
  if (WineMissingFor(*describer)) {
    prompts.ShowMessage(
        "The file morvath.exe is a Windows program, and Wine is needed to run it here, but "
        "neither wine nor wine64 can be found on the PATH.\r\rPlease install Wine (on Debian "
        "and Ubuntu: the package wine) and start this application again.\r\r",
        kStyleOk + kIconExclamation, "Wine missing");
    return false;
  }
  return true;
}

}  // namespace

RunEnd MissionsInTurn::Walk(Module1& state, const MissionPlace& place) {
  const int32_t count = state.MissionCount;
  for (int32_t position = 1; position <= count; ++position) {
    if (!place.front_end.KeepRunning()) return RunEnd::kStopped;
    state.KeepAnswer = kAnswerNo;
    state.SelectMission(position);
    place.front_end.ShowMissionInProgress(position);
    const MissionOutcome::Kind end = ExportMission(state, place).kind;
    if (end == MissionOutcome::Kind::kStopped) return RunEnd::kStopped;
    if (end == MissionOutcome::Kind::kShutdown) return RunEnd::kShutdown;
  }
  return RunEnd::kDone;
}

RunEnd ExportRun(Module1& state, RunFrontEnd& front_end, Prompts& prompts, Unzipper& unzipper,
                 MissionWalk& walk) {
  std::string describer, library;
  if (!CheckPrerequisites(state, prompts, &describer, &library)) return RunEnd::kShutdown;
  // The one reading of the folder that serves every mission; first it finds what killed runs left.
  FolderNames folder(state.AppFolder);
  RemoveStaleTemporaries(folder);
  // The missions' work folders lie in one of the run's, so that making and removing them costs
  // the same however crowded the program's folder is.
  WorkFolders work(folder.at());
  unzipper.SetLibraryFolder(library);
  const RunEnd end = walk.Walk(state, {folder, work, describer, front_end, prompts, unzipper});
  // Wine stays up from mission to mission; nothing it started outlives the run.
  EndWine();
  if (end != RunEnd::kDone) return end;
  front_end.ShowMissionInProgress(0);
  prompts.ShowMessage("Done exporting all Cellgroups!", kStyleOk);
  return RunEnd::kDone;
}

RunEnd ExportRun(Module1& state, RunFrontEnd& front_end, Prompts& prompts, Unzipper& unzipper) {
  MissionsInTurn walk;
  return ExportRun(state, front_end, prompts, unzipper, walk);
}

}  // namespace vastrel
