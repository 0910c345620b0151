#include "unzip/extract.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "unzip/callbacks.h"
#include "unzip/library_loader.h"

namespace vastrel {
namespace {

constexpr int kPatternSlots = 256;

// The folder as the platform names it: without its trailing separator, unless it is a root
// ("/", or a drive's "C:\\").
std::string ExtractFolder(const std::string& folder) {
  const bool root = folder.size() == 1 || (folder.size() == 3 && folder[1] == ':');
  if (!root && !folder.empty() && (folder.back() == '/' || folder.back() == kPathSeparator)) {
    return folder.substr(0, folder.size() - 1);
  }
  return folder;
}

// The attribute reset after an extraction: the file may carry the archive's read-only mark, and
// the program reads, deletes or overwrites it later. It is the file that is there that counts,
// whether or not this call wrote it. Gives that file's name; a folder of the name is no file.
std::optional<std::string> ResetAttributes(const std::string& folder,
                                           const std::optional<std::string>& entry) {
  if (!entry || !ProbeFile(folder + *entry).ok()) return std::nullopt;
  MakeOwnerWritable(folder + *entry);
  return entry;
}

// The name as the mission gives it, not CellgroupsName's lower case: of two entries that differ
// only in case the one spelt as given is the found file.
std::string CellgroupsMember(const std::string& dat_name) { return "cellgroups_" + dat_name; }

// Members whose bare name is `name`, in any folder, letter case aside. "*" + name would also take
// names that merely end with it ("OldRaid.scn" for "Raid.scn"), which would land in the folder
// beside the real one. Some archivers separate folders with a backslash, hence the third pattern.
std::vector<std::string> BareNamePatterns(const std::string& name) {
  return {name, "*/" + name, "*\\" + name};
}

// An archive that another user linked to a file of ours that they cannot read: its member names
// would end up in a cellgroups file they can.
bool LinkOfAnotherUser(FolderNames& folder, const std::string& zip_name) {
  const std::optional<std::string> entry = folder.Resolve(zip_name);
  return entry && ForeignLink(folder.at(), *entry);
}

UnzipOutcome ProgramEndsHere(std::optional<LibraryUnusable> unusable) {
  UnzipOutcome outcome{.program_ends = true, .code = 0, .file = std::nullopt};
  outcome.unusable = std::move(unusable);
  return outcome;
}
UnzipOutcome Stopped() {
  return {.program_ends = false, .code = KELT_CANCELLED, .file = std::nullopt, .stopped = true};
}
UnzipOutcome ForeignArchive() {
  return {.code = KELT_NO_ARCHIVE, .file = std::nullopt, .foreign_link = true};
}

}  // namespace

struct Unzipper::Library {
  UnzipLibrary library;
};

Unzipper::Unzipper(Prompts& prompts) : prompts_(prompts) {}
Unzipper::Unzipper(Prompts& prompts, const Unzipper& shared)
    : prompts_(prompts),
      library_(shared.library_),
      library_folder_(shared.library_folder_),
      skip_passwords_(shared.skip_passwords_),
      program_ends_(shared.program_ends_) {}
Unzipper::~Unzipper() = default;

bool Unzipper::SkipPasswords() const { return *skip_passwords_; }

bool Unzipper::Load(const std::string& app_folder, std::optional<LibraryUnusable>* why) {
  if (program_ends_) return false;
  if (library_) return true;
  std::optional<LibraryUnusable> unusable = LoadUnzipLibrary(app_folder);
  if (why != nullptr) *why = unusable;
  return !unusable;
}

UnzipOutcome Unzipper::SCN_unzip(FolderNames& app_folder, const std::string& work_folder,
                                 const std::string& zip_name, const std::string& scn_name,
                                 const UnzipQuestions& questions,
                                 const std::function<bool()>& keep_going) {
  if (LinkOfAnotherUser(app_folder, zip_name)) return ForeignArchive();
  std::optional<LibraryUnusable> unusable;
  const std::optional<int> code =
      ExtractFromArchive(app_folder.path(), app_folder.ResolvePath(zip_name), work_folder,
                         BareNamePatterns(scn_name), false, questions, keep_going, &unusable);
  if (!code) return ProgramEndsHere(std::move(unusable));
  if (*code == KELT_CANCELLED) return Stopped();
  return {.code = *code, .file = ResetAttributes(work_folder, ResolveName(work_folder, scn_name))};
}

UnzipOutcome Unzipper::CellGroup_unzip(FolderNames& archives, FolderNames& output,
                                       const std::string& work_folder, const std::string& zip_name,
                                       const std::string& dat_name, const UnzipQuestions& questions,
                                       const std::function<bool()>& keep_going,
                                       std::optional<TempFile>* unnamed) {
  const std::string name = CellgroupsMember(dat_name);
  if (LinkOfAnotherUser(archives, zip_name)) return ForeignArchive();
  if (!output.Resolve(name)) {
    if (std::optional<UnzipOutcome> outcome = CellgroupsThroughWorkFolder(
            archives, output, work_folder, zip_name, name, questions, keep_going, unnamed)) {
      return *outcome;
    }
  }
  // A file of the name is there (or came meanwhile): the library asks before it replaces it.
  std::optional<LibraryUnusable> unusable;
  const std::optional<int> code =
      ExtractFromArchive(archives.path(), archives.ResolvePath(zip_name), output.at(),
                         BareNamePatterns(name), true, questions, keep_going, &unusable);
  if (!code) return ProgramEndsHere(std::move(unusable));
  if (*code == KELT_CANCELLED) return Stopped();
  const std::optional<std::string> file = ResetAttributes(output.at(), output.Resolve(name));
  // The library syncs a file it replaced; one it named anew (the name came meanwhile) is synced
  // here, as the program keeps it.
  if (*code == KELT_OK && file) SyncFile(output.at() + *file);
  return {.code = *code, .file = file};
}

std::optional<UnzipOutcome> Unzipper::CellgroupsThroughWorkFolder(
    FolderNames& archives, FolderNames& output, const std::string& work_folder,
    const std::string& zip_name, const std::string& name, const UnzipQuestions& questions,
    const std::function<bool()>& keep_going, std::optional<TempFile>* unnamed) {
  std::optional<LibraryUnusable> unusable;
  const std::optional<int> code =
      ExtractFromArchive(archives.path(), archives.ResolvePath(zip_name), work_folder,
                         BareNamePatterns(name), false, questions, keep_going, &unusable);
  if (!code) return ProgramEndsHere(std::move(unusable));
  if (*code == KELT_CANCELLED) return Stopped();
  const std::optional<std::string> extracted =
      ResetAttributes(work_folder, ResolveName(work_folder, name));
  if (!extracted) return UnzipOutcome{.program_ends = false, .code = *code, .file = std::nullopt};
  // Written without syncs into the work folder; in the output folder it is to last.
  Status moved;
  if (unnamed != nullptr) {
    std::optional<TempFile> file = TempFile::MoveIn(work_folder + *extracted, output.at(), &moved);
    if (file) unnamed->emplace(std::move(*file));
  } else {
    moved = MoveToNewName(work_folder + *extracted, output.at() + *extracted, Sync::kToDisk);
  }
  if (moved.ok()) {
    return UnzipOutcome{.program_ends = false, .code = *code, .file = extracted};
  }
  return std::nullopt;
}

// A library that cannot be used would otherwise end the program without a word: why is kept for
// the caller.
std::optional<LibraryUnusable> Unzipper::LoadUnzipLibrary(const std::string& app_folder) {
  const std::string& folder = library_folder_.empty() ? app_folder : library_folder_;
  std::string error;
  std::optional<UnzipLibrary> loaded = UnzipLibrary::Load(folder, &error);
  if (!loaded) {
    program_ends_ = true;
    return LibraryUnusable{folder + kUnzipLibraryName, std::move(error)};
  }
  if (max_member_memory_ != 0) loaded->SetMaxMemberMemory(max_member_memory_);
  library_ = std::make_shared<const Library>(Library{std::move(*loaded)});
  return std::nullopt;
}

std::optional<int> Unzipper::ExtractFromArchive(
    const std::string& app_folder, const std::string& archive_path,
    const std::string& extract_folder, const std::vector<std::string>& patterns,
    bool ask_before_replacing, const UnzipQuestions& questions,
    const std::function<bool()>& keep_going, std::optional<LibraryUnusable>* unusable) {
  if (program_ends_) return std::nullopt;
  if (!library_ && (*unusable = LoadUnzipLibrary(app_folder))) return std::nullopt;
  const char* include_names[kPatternSlots] = {};
  for (size_t i = 0; i < patterns.size(); ++i) include_names[i] = patterns[i].c_str();
  const char* exclude_names[kPatternSlots] = {nullptr};
  const std::string folder = ExtractFolder(extract_folder);
  DCL options{};
  options.C_flag = 1;
  // Nothing of the user's is in a work folder: of two members of the name the last one stays, as
  // the overwrite question's default (Yes) gives.
  options.noflag = ask_before_replacing ? 0 : 1;
  options.lpszZipFN = archive_path.c_str();
  options.lpszExtractDir = folder.c_str();
  USERFUNCTIONS callbacks{};
  callbacks.print = UnzipPrint;
  callbacks.sound = nullptr;
  callbacks.replace = ask_before_replacing ? UnzipReplace : UnzipKeepExisting;
  callbacks.password = UnzipPassword;
  callbacks.SendApplicationMessage = UnzipMessage;
  callbacks.ServCallBk = UnzipService;
  // Only the output folder asks before it replaces: its own name is the one shown.
  ActiveCallbacks active(prompts_, questions, *skip_passwords_, keep_going,
                         ask_before_replacing ? folder : std::string(), NamedPath(folder));
  return library_->library.SingleEntryUnzip(static_cast<int32_t>(patterns.size()), include_names, 0,
                                            exclude_names, options, callbacks);
}

}  // namespace vastrel
