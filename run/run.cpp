#include "run/run.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dump/parse.h"
#include "platform/durable_batch.h"
#include "platform/files.h"
#include "platform/runner.h"
#include "platform/wine.h"
#include "platform/work_folder.h"
#include "run/boxes.h"
#include "run/mission.h"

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
  Show(prompts, UntrustedCodeBox(file, status.description(), title));
  return false;
}

// False when the program ends here. Otherwise `describer` is the describer's real path and
// `library` the real folder of the unzip library.
bool CheckPrerequisites(const Module1& state, Prompts& prompts, std::string* describer,
                        std::string* library) {
  const std::string& morvath_folder = Or(state.MorvathFolder, state.AppFolder);
  if (!FileExists(morvath_folder + kMorvath)) {
    Show(prompts, MorvathMissingBox());
    return false;
  }
  const std::string& library_folder = Or(state.LibraryFolder, state.AppFolder);
  if (!FileExists(library_folder + kLibrary)) {
    Show(prompts, LibraryMissingBox());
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
    Show(prompts, WineMissingBox());
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The windows' boxes, each shown only once the missions before it are on the disk: no box stands
// while an earlier mission's file waits for its barrier, and a file that failed there shows its
// box in its mission's place, before the boxes of the missions after it.
class BoxesAfterBarrier : public Prompts {
 public:
  BoxesAfterBarrier(Prompts& boxes, DurableBatch& batch) : boxes_(boxes), batch_(batch) {}
  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    Settle();
    return boxes_.ShowMessage(text, style, title);
  }
  std::string PromptText(const std::string& text) override {
    Settle();
    return boxes_.PromptText(text);
  }
  // For the batch's thread: the box waits for the window's.
  void Unsaved(const std::string& zip_name, const Status& status) {
    const std::lock_guard<std::mutex> lock(mutex_);
    unsaved_.emplace_back(zip_name, status);
  }
  void Settle() {
    batch_.Barrier();
    std::vector<std::pair<std::string, Status>> unsaved;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      unsaved.swap(unsaved_);
    }
    for (const auto& [zip_name, status] : unsaved) Show(boxes_, SaveErrorBox(zip_name, status));
  }

 private:
  Prompts& boxes_;
  DurableBatch& batch_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, Status>> unsaved_;
};

// However the walk ends, no file of it waits any more once what its missions tell is gone.
struct LastBarrier {
  DurableBatch& batch;
  ~LastBarrier() { batch.Barrier(); }
};

}  // namespace

RunEnd MissionsInTurn::Walk(Module1& state, const MissionPlace& shared) {
  DurableBatch own;
  DurableBatch& batch = shared.batch != nullptr ? *shared.batch : own;
  BoxesAfterBarrier boxes(shared.prompts, batch);
  const LastBarrier last_barrier{batch};
  const MissionPlace place{shared.folder,    shared.output, shared.work,     shared.describer,
                           shared.front_end, boxes,         shared.unzipper, &batch};
  const int32_t count = state.MissionCount;
  for (int32_t position = 1; position <= count; ++position) {
    if (!place.front_end.KeepRunning()) return RunEnd::kStopped;
    state.KeepAnswer = kAnswerNo;
    state.SelectMission(position);
    place.front_end.ShowMissionInProgress(position);
    // A file that fails at its barrier shows its box before the next box.
    const MissionDone done = [&boxes, zip_name = state.ZipName](const MissionOutcome&,
                                                                const Status& saved) {
      if (!saved.ok()) boxes.Unsaved(zip_name, saved);
    };
    const MissionOutcome::Kind end = ExportMission(state, place, done).kind;
    if (end == MissionOutcome::Kind::kStopped) return RunEnd::kStopped;
    if (end == MissionOutcome::Kind::kShutdown) return RunEnd::kShutdown;
  }
  boxes.Settle();
  return RunEnd::kDone;
}

RunEnd ExportRun(Module1& state, RunFrontEnd& front_end, Prompts& prompts, Unzipper& unzipper,
                 MissionWalk& walk) {
  std::string describer, library;
  if (!CheckPrerequisites(state, prompts, &describer, &library)) return RunEnd::kShutdown;
  // A describer in a folder too long to start it from: one box, not a failure per mission.
  if (!StartableByPath(describer)) {
    Show(prompts, FolderPathTooLongBox(state.AppFolder));
    return RunEnd::kShutdown;
  }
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
  WorkFolders work(own_work ? own_work->at() : output.at());
  unzipper.SetLibraryFolder(library);
  // Every file the walk wrote is on the disk before the run says anything more, however it ended.
  DurableBatch batch;
  const RunEnd end =
      walk.Walk(state, {folder, output, work, describer, front_end, prompts, unzipper, &batch});
  batch.Barrier();
  // Wine stays up from mission to mission; nothing it started outlives the run.
  EndWine();
  if (end != RunEnd::kDone) return end;
  front_end.ShowMissionInProgress(0);
  Show(prompts, DoneBox());
  return RunEnd::kDone;
}

RunEnd ExportRun(Module1& state, RunFrontEnd& front_end, Prompts& prompts, Unzipper& unzipper) {
  MissionsInTurn walk;
  return ExportRun(state, front_end, prompts, unzipper, walk);
}

}  // namespace vastrel
