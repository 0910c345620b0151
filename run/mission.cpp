#include "run/mission.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dump/cellgroups.h"
#include "dump/parse.h"
#include "platform/files.h"
#include "platform/runner.h"
#include "platform/work_folder.h"
#include "run/boxes.h"

namespace vastrel {
namespace {

constexpr char kDump[] = "mission.txt";

// Asked during a long member or a long dump: a run that is stopped stops the extraction or the
// parse.
std::function<bool()> KeepGoing(const MissionPlace& place) {
  return [&place] { return place.front_end.KeepRunning(); };
}

// Gives the found cellgroups file its lower-case name; returns the name it bears afterwards. An
// entry that already holds the lower-case name (another case variant, or a folder) is never
// replaced: the found file then keeps its own name and still counts as found.
std::string GiveLowerCaseName(FolderNames& folder, const std::string& lower,
                              const std::string& found) {
  if (found == lower || folder.Resolve(lower) == lower) return found;
  // Its new name lasts through a power cut, as the file itself does; a folder that could not be
  // synced holds the new name all the same.
  const Status renamed = RenameFile(folder.at() + found, folder.at() + lower, Sync::kToDisk);
  return renamed.ok() || !ProbeFile(folder.at() + found).ok() ? lower : found;
}

MissionOutcome Outcome(MissionOutcome::Kind kind, std::string cellgroups = {}, int cells = 0) {
  return {kind, std::move(cellgroups), cells};
}

// The archive's file, moved into the output folder under a temporary name, takes its lower-case
// name (free: nothing there bore the name in any case) at the batch's barrier, and only then is
// the mission kept; if it cannot, the mission fails and nothing of the file stays.
MissionOutcome KeptAtTheBarrier(TempFile file, const MissionPlace& place, const std::string& name,
                                const MissionDone& done) {
  using Kind = MissionOutcome::Kind;
  place.batch->Add(std::move(file), place.output.at() + name, [done, name](const Status& saved) {
    done(saved.ok() ? Outcome(Kind::kKept, name) : Outcome(Kind::kFailed), saved);
  });
  MissionOutcome pending = Outcome(Kind::kKept, name);
  pending.pending = true;
  return pending;
}

// Before the keep question the archive's file stands under its name: the user may look at it.
bool NamedNow(TempFile file, const MissionPlace& place, const Module1& state,
              const std::string& name) {
  Status saved;
  place.batch->Add(std::move(file), place.output.at() + name,
                   [&saved](const Status& status) { saved = status; });
  place.batch->Barrier();
  if (!saved.ok()) Show(place.prompts, SaveErrorBox(state.ZipName, saved));
  return saved.ok();
}

// Step B; the name the mission's cellgroups file bears, when one was found. An answer No leaves
// the file in place: only the new file replaces it, so a mission that fails keeps it. With the
// run's batch, an archive's file new to the folder is left `unnamed` for its barrier (see
// KeptAtTheBarrier); its name is the lower-case one from the start.
std::optional<std::string> CellgroupsStep(Module1& state, CellgroupsOption option,
                                          const MissionPlace& place, const std::string& work_folder,
                                          std::optional<MissionOutcome::Kind>* end,
                                          std::optional<TempFile>* unnamed) {
  const UnzipOutcome fetched = place.unzipper.CellGroup_unzip(
      place.folder, place.output, work_folder, state.ZipName, state.DatName, UnzipQuestionBoxes(),
      KeepGoing(place), place.batch != nullptr ? unnamed : nullptr);
  if (fetched.unusable) Show(place.prompts, LibraryUnusableBox(*fetched.unusable));
  if (fetched.program_ends) *end = MissionOutcome::Kind::kShutdown;
  if (fetched.stopped) *end = MissionOutcome::Kind::kStopped;
  if (!fetched.file || *end) return std::nullopt;
  const std::string lower = CellgroupsName(state.DatName);
  const std::string found =
      *unnamed ? lower : GiveLowerCaseName(place.output, lower, *fetched.file);
  if (option != CellgroupsOption::kAsk) return found;
  if (*unnamed) {
    const bool named = NamedNow(std::move(**unnamed), place, state, lower);
    unnamed->reset();
    if (!named) {
      *end = MissionOutcome::Kind::kFailed;
      return std::nullopt;
    }
  }
  state.KeepAnswer = static_cast<int16_t>(Show(place.prompts, KeepCellgroupsBox(state.ZipName)));
  return found;
}

// A cellgroups file that another user linked to a file of ours would be kept, read, hashed or
// replaced on their behalf: the mission leaves it alone and fails. True when that was reported.
bool CellgroupsLinkOfAnotherUser(const Module1& state, const MissionPlace& place) {
  const std::optional<std::string> entry = place.output.Resolve(CellgroupsName(state.DatName));
  if (!entry || !ForeignLink(place.output.at(), *entry)) return false;
  Show(place.prompts, ForeignLinkBox(*entry));
  return true;
}

// Step C. Only kUse asks whether the file is there, and nothing has touched it since step B.
bool ShouldProcess(CellgroupsOption option, bool found, int16_t keep_answer) {
  return (option == CellgroupsOption::kUse && !found) ||
         (option == CellgroupsOption::kAsk && keep_answer == kAnswerNo) ||
         option == CellgroupsOption::kIgnore;
}

// No shell: the scene's name is one argument, whatever characters the mission's name holds. The
// describer works in the mission's own folder, so its dump never meets a file of the user's.
RunResult RunDescriber(const MissionPlace& place, const std::string& work_folder,
                       const std::string& scene) {
  RunRequest request;
  request.program = place.describer;
  request.args = {"--describe", "all", scene};
  request.working_dir = work_folder;
  request.stdout_path = work_folder + kDump;
  request.poll = KeepGoing(place);
  // Its messages go out in their mission's place among the reports, not whenever it runs; they
  // are kept in a file of no name, so the mission makes no file for them.
  std::string said;
  request.stderr_text = &said;
  const RunResult result = ShellAndWait(request);
  if (!said.empty() && result.kind != RunResult::Kind::kCancelled) {
    place.front_end.DescriberMessages(said);
  }
  return result;
}

// Step D. `dropped` is a found file that the user answered No for: it goes once the new file
// stands in its place.
MissionOutcome ProcessMission(const Module1& state, const MissionPlace& place,
                              const std::string& work_folder,
                              const std::optional<std::string>& dropped, const MissionDone& done) {
  using Kind = MissionOutcome::Kind;
  const UnzipOutcome scene =
      place.unzipper.SCN_unzip(place.folder, work_folder, state.ZipName, state.ScnName,
                               UnzipQuestionBoxes(), KeepGoing(place));
  if (scene.unusable) Show(place.prompts, LibraryUnusableBox(*scene.unusable));
  if (scene.program_ends) return Outcome(Kind::kShutdown);
  if (scene.stopped) return Outcome(Kind::kStopped);
  // The scene's failure is reported; the mission goes on, and the describer finds no scene.
  if (const std::optional<Box> failed = SceneFailureBox(scene, state.ZipName)) {
    Show(place.prompts, *failed);
  }
  // The archive's member may differ from ScnName in case: the describer gets the name on disk.
  const RunResult result = RunDescriber(place, work_folder, scene.file.value_or(state.ScnName));
  if (result.kind == RunResult::Kind::kCancelled) return Outcome(Kind::kStopped);
  // A describer that the stop reached first (Ctrl+C goes to every process of a console) failed
  // because the run stops: no failure of the mission.
  if (!result.succeeded() && !place.front_end.KeepRunning()) return Outcome(Kind::kStopped);
  if (!result.succeeded()) {
    // A describer that did not start, crashed or failed left no dump or half of one: skipping
    // the mission keeps its cellgroups file as it was.
    Show(place.prompts, ParsingErrorBox(state.ZipName));
    return Outcome(Kind::kFailed);
  }
  const std::string written = CellgroupsName(state.DatName);
  const std::string dropped_path =
      dropped && *dropped != written ? place.output.at() + *dropped : std::string();
  // Parse counts the cells before the file goes to the batch, whose barrier may come at once.
  const auto cells = std::make_shared<int>(0);
  std::optional<Deferred> deferred;
  if (place.batch != nullptr) {
    deferred.emplace(
        Deferred{*place.batch, [done, dropped_path, written, cells](const Status& saved) {
                   if (!saved.ok()) return done(Outcome(Kind::kFailed), saved);
                   if (!dropped_path.empty()) RemoveFile(dropped_path);
                   done(Outcome(Kind::kWritten, written, *cells), saved);
                 }});
  }
  const ParseResult parsed = Parse(work_folder, place.output, state.DatName, KeepGoing(place),
                                   cells.get(), deferred ? &*deferred : nullptr);
  if (parsed.outcome == ParseOutcome::kCancelled) return Outcome(Kind::kStopped);
  if (parsed.outcome != ParseOutcome::kWritten) {
    Show(place.prompts, ParseFailureBox(parsed, state.ZipName));
    return Outcome(Kind::kFailed);
  }
  if (place.batch != nullptr) {
    MissionOutcome pending = Outcome(Kind::kWritten, written, *cells);
    pending.pending = true;
    return pending;
  }
  if (!dropped_path.empty()) RemoveFile(dropped_path);
  return Outcome(Kind::kWritten, written, *cells);
}

}  // namespace

bool LoadUnzipper(const MissionPlace& shared, const std::string& app_folder) {
  std::optional<LibraryUnusable> unusable;
  if (shared.unzipper.Load(app_folder, &unusable)) return true;
  if (unusable) Show(shared.prompts, LibraryUnusableBox(*unusable));
  return false;
}

// The mission works in a folder of its own that goes with everything in it when the mission ends,
// however it ends.
MissionOutcome ExportMission(Module1& state, const MissionPlace& place, const MissionDone& done) {
  if (place.batch != nullptr && !done) {
    // A caller that waits for no barrier gets the mission's end as it is on the disk.
    MissionOutcome ended;
    const MissionOutcome outcome = ExportMission(
        state, place, [&ended](const MissionOutcome& outcome, const Status&) { ended = outcome; });
    if (!outcome.pending) return outcome;
    place.batch->Barrier();
    return ended;
  }
  using Kind = MissionOutcome::Kind;
  // What it finds of its cellgroups file is what an earlier mission of that file left.
  if (place.batch != nullptr &&
      place.batch->Pending(place.output.at() + CellgroupsName(state.DatName))) {
    place.batch->Barrier();
  }
  if (CellgroupsLinkOfAnotherUser(state, place)) return Outcome(Kind::kFailed);
  Status status;
  const std::optional<WorkFolders::Lease> work = place.work.Take(&status);
  if (!work && status.IsSystemError(ENAMETOOLONG)) {
    // No mission could work: one box, not one per mission.
    Show(place.prompts, FolderPathTooLongBox(place.output.path()));
    return Outcome(Kind::kShutdown);
  }
  if (!work) {
    Show(place.prompts, WorkFolderErrorBox(state.ZipName, status));
    return Outcome(Kind::kFailed);
  }
  const CellgroupsOption option = place.front_end.SelectedOption();
  std::optional<MissionOutcome::Kind> end;
  std::optional<TempFile> unnamed;
  const std::optional<std::string> found =
      option != CellgroupsOption::kIgnore
          ? CellgroupsStep(state, option, place, (*work)->at(), &end, &unnamed)
          : std::nullopt;
  if (end) return Outcome(*end);
  if (!ShouldProcess(option, found.has_value(), state.KeepAnswer)) {
    if (unnamed) return KeptAtTheBarrier(std::move(*unnamed), place, *found, done);
    return Outcome(Kind::kKept, *found);
  }
  return ProcessMission(state, place, (*work)->at(), found, done);
}

}  // namespace vastrel
