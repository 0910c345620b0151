#include "app/export_run.h"

#include <optional>
#include <string>

#include "dump/cellgroups.h"
#include "dump/parse.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/runner.h"
#include "platform/wine.h"

namespace vastrel {
namespace {

constexpr char kMorvath[] = "morvath.exe";
constexpr char kLibrary[] = "Kelt_Unzip32.dll";
constexpr char kDump[] = "mission.txt";

// False when the program ends here.
bool CheckPrerequisites(const std::string& app_folder, Prompts& prompts) {
  if (!FileExists(app_folder + kMorvath)) {
    prompts.ShowMessage(
        "The file morvath.exe can't be located.  This application must be run from the same "
        "folder as Morvath.\r\rPlease also confirm all the .scn files you wish to edit are "
        "located in this same folder.\r\r",
        kStyleOk + kIconExclamation, "Morvath Executable missing");
    return false;
  }
  if (!FileExists(app_folder + kLibrary)) {
    prompts.ShowMessage(
        "The file Kelt_Unzip32.dll can't be located.  This file is needed in the same folder as "
        "this application.\r\r",
        kStyleOk + kIconExclamation, "Kelt_Unzip32.dll missing");
    return false;
  }
  // The game's own describer is a Windows program: without Wine every mission would fail.
  if (WineMissingFor(ResolvePath(app_folder, kMorvath))) {
    prompts.ShowMessage(
        "The file morvath.exe is a Windows program, and Wine is needed to run it here, but "
        "neither wine nor wine64 can be found on the PATH.\r\rPlease install Wine (on Debian "
        "and Ubuntu: the package wine) and start this application again.\r\r",
        kStyleOk + kIconExclamation, "Wine missing");
    return false;
  }
  return true;
}

// Gives the found cellgroups file its lower-case name; returns the name it bears afterwards. An
// entry that already holds the lower-case name (another case variant, or a folder) is never
// replaced: the found file then keeps its own name and still counts as found.
std::string GiveLowerCaseName(const std::string& folder, const std::string& name,
                              const std::string& found) {
  const std::string lower = LowerCase(name);
  if (found == lower || ResolveName(folder, lower) == lower) return found;
  return RenameFile(folder + found, folder + lower).ok() ? lower : found;
}

// Step B; the name the mission's cellgroups file bears, when one was found. An answer No leaves
// the file in place: only the new file replaces it, so a mission that fails keeps it.
std::optional<std::string> CellgroupsStep(Module1& state, CellgroupsOption option, Prompts& prompts,
                                          Unzipper& unzipper) {
  // The request has just looked the file up for its attribute reset; looking again would read
  // the whole folder once more whenever the mission has no cellgroups file.
  const std::optional<std::string> entry =
      unzipper.CellGroup_unzip(state.AppFolder, state.ZipName, state.DatName);
  if (unzipper.ProgramEnds() || !entry) return std::nullopt;
  const std::string name = "cellgroups_" + state.DatName;
  const std::string found = GiveLowerCaseName(state.AppFolder, name, *entry);
  if (option != CellgroupsOption::kAsk) return found;
  state.KeepAnswer = static_cast<int16_t>(prompts.ShowMessage(
      "Cellgroups file already included in " + state.ZipName +
          "\r\n\r\nDo you want to keep and use this one made by the original map maker?",
      kStyleYesNo + kIconQuestion, "Cellgroups found!"));
  return found;
}

// Step C. Only kUse asks whether the file is there, and nothing has touched it since step B.
bool ShouldProcess(CellgroupsOption option, bool found, int16_t keep_answer) {
  return (option == CellgroupsOption::kUse && !found) ||
         (option == CellgroupsOption::kAsk && keep_answer == kAnswerNo) ||
         option == CellgroupsOption::kIgnore;
}

// No shell: the scene's name is one argument, whatever characters the mission's name holds.
RunResult RunDescriber(const Module1& state, const std::string& scene, RunWindow& window) {
  RunRequest request;
  request.program = ResolvePath(state.AppFolder, kMorvath);
  request.args = {"--describe", "all", scene};
  request.working_dir = state.AppFolder;
  request.stdout_path = state.AppFolder + kDump;
  request.poll = [&window] { return window.KeepRunning(); };
  return ShellAndWait(request);
}

// Step D. False when the library could not be used (nothing else happens then) or when the window
// was closed while the describer ran (the mission's files are cleaned up all the same). The dump is
// always created under its exact name, so that name is the one to delete. `dropped` is a found file
// that the user answered No for: it goes once the new file stands in its place.
bool ProcessMission(const Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper,
                    const std::optional<std::string>& dropped) {
  const std::string& folder = state.AppFolder;
  unzipper.SCN_unzip(folder, state.ZipName, state.ScnName);
  if (unzipper.ProgramEnds()) return false;
  // The archive's member may differ from ScnName in case: the describer gets the name on disk.
  const std::optional<std::string> scene = ResolveName(folder, state.ScnName);
  // A dump left by an earlier mission or run must never be read as this mission's.
  RemoveFile(folder + kDump);
  const RunResult result = RunDescriber(state, scene.value_or(state.ScnName), window);
  // The scene's own entry; unlinking spares a folder of that name.
  if (scene) RemoveFile(folder + *scene);
  const bool cancelled = result.kind == RunResult::Kind::kCancelled;
  if (result.succeeded()) {
    const ParseOutcome outcome = Parse(folder, state.ZipName, state.DatName, prompts);
    if (outcome == ParseOutcome::kWritten && dropped && *dropped != CellgroupsName(state.DatName)) {
      RemoveFile(folder + *dropped);
    }
  } else if (!cancelled) {
    // A describer that did not start, crashed or failed left no dump or half of one: skipping
    // the mission keeps its cellgroups file as it was.
    ShowParsingError(state.ZipName, prompts);
  }
  RemoveFile(folder + kDump);
  return !cancelled;
}

// Steps B to D of one mission; false when the run has to stop.
bool RunMission(Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper) {
  const CellgroupsOption option = window.SelectedOption();
  const std::optional<std::string> found = option != CellgroupsOption::kIgnore
                                               ? CellgroupsStep(state, option, prompts, unzipper)
                                               : std::nullopt;
  if (unzipper.ProgramEnds()) return false;
  if (!ShouldProcess(option, found.has_value(), state.KeepAnswer)) return true;
  return ProcessMission(state, window, prompts, unzipper, found);
}

// Every mission in turn; kStopped once the window was closed, kShutdown when the library could not
// be used.
RunEnd MissionLoop(Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper) {
  const int32_t count = state.MissionCount;
  for (int32_t position = 1; position <= count; ++position) {
    if (!window.KeepRunning()) return RunEnd::kStopped;
    state.KeepAnswer = kAnswerNo;
    state.SelectMission(position);
    window.ShowMissionInProgress(position);
    if (!RunMission(state, window, prompts, unzipper)) {
      return unzipper.ProgramEnds() ? RunEnd::kShutdown : RunEnd::kStopped;
    }
  }
  return RunEnd::kDone;
}

}  // namespace

RunEnd ExportRun(Module1& state, RunWindow& window, Prompts& prompts, Unzipper& unzipper) {
  if (!CheckPrerequisites(state.AppFolder, prompts)) return RunEnd::kShutdown;
  const RunEnd end = MissionLoop(state, window, prompts, unzipper);
  // Wine stays up from mission to mission; nothing it started outlives the run.
  EndWine();
  if (end != RunEnd::kDone) return end;
  window.ShowMissionInProgress(0);
  prompts.ShowMessage("Done exporting all Cellgroups!", kStyleOk);
  return RunEnd::kDone;
}

}  // namespace vastrel
