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

// False when the program ends here.
bool CheckPrerequisites(const Module1& state, Prompts& prompts) {
  const std::string& morvath_folder = Or(state.MorvathFolder, state.AppFolder);
  if (!FileExists(morvath_folder + kMorvath)) {
    prompts.ShowMessage(
        "The file morvath.exe can't be located.  This application must be run from the same "
        "folder as Morvath.\r\rPlease also confirm all the .scn files you wish to edit are "
        "located in this same folder.\r\r",
        kStyleOk + kIconExclamation, "Morvath Executable missing");
    return false;
  }
  if (!FileExists(Or(state.LibraryFolder, state.AppFolder) + kLibrary)) {
    prompts.ShowMessage(
        "The file Kelt_Unzip32.dll can't be located.  This file is needed in the same folder as "
        "this application.\r\r",
        kStyleOk + kIconExclamation, "Kelt_Unzip32.dll missing");
    return false;
  }
  // The game's own describer is a Windows program: without Wine every mission would fail.
  if (WineMissingFor(ResolvePath(morvath_folder, kMorvath))) {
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
  if (!CheckPrerequisites(state, prompts)) return RunEnd::kShutdown;
  // The one reading of the folder that serves every mission; first it finds what killed runs left.
  FolderNames folder(state.AppFolder);
  // With an output folder of its own the archives' folder is only read: nothing is made there.
  std::optional<FolderNames> own_output;
  FolderNames& output = state.OutputFolder.empty() || state.OutputFolder == state.AppFolder
                            ? folder
                            : own_output.emplace(state.OutputFolder);
  RemoveStaleTemporaries(output);
  std::optional<FolderNames> own_work;
  if (!state.WorkParent.empty() && state.WorkParent != output.path()) {
    RemoveStaleTemporaries(own_work.emplace(state.WorkParent));
  }
  // The missions' work folders lie in one of the run's, so that making and removing them costs
  // the same however crowded the program's folder is.
  Status status;
  const std::string& work_base = own_work ? own_work->path() : output.path();
  const std::optional<WorkFolder> run_work = WorkFolder::Create(work_base, &status);
  const std::string& work_parent = run_work ? run_work->path() : work_base;
  const std::string describer = state.MorvathFolder.empty()
                                    ? folder.ResolvePath(kMorvath)
                                    : ResolvePath(state.MorvathFolder, kMorvath);
  if (!state.LibraryFolder.empty()) unzipper.SetLibraryFolder(state.LibraryFolder);
  const RunEnd end =
      walk.Walk(state, {folder, output, work_parent, describer, front_end, prompts, unzipper});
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
