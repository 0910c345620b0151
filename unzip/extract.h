#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/prompts.h"
#include "platform/files.h"
#include "platform/folder_names.h"
#include "unzip/callbacks.h"

namespace vastrel {

// Kelt_Unzip32.dll cannot be used: the path it was loaded from, and why not.
struct LibraryUnusable {
  std::string path;
  std::string error;
};

// What an extraction request came to; its failures are the caller's to report.
struct UnzipOutcome {
  // The unzip library cannot be used: nothing was asked of it, and the program ends here.
  bool program_ends = false;
  int code = 0;  // the library's result code
  // The entry that bears the requested name afterwards in the folder extracted into, whether or
  // not this request wrote it; nothing when no file (a folder is none) bears it.
  std::optional<std::string> file;
  // `keep_going` said no during a member: the request stopped and wrote nothing more.
  bool stopped = false;
  // The archive is a link that another user made: it was not followed (code KELT_NO_ARCHIVE).
  bool foreign_link = false;
  // With program_ends, from the request that found the library unusable: the later ones give
  // program_ends alone, so that it is reported once.
  std::optional<LibraryUnusable> unusable = std::nullopt;
};

// The two extraction requests of a mission. Kelt_Unzip32.dll is loaded from the program's folder
// on first use; a library that cannot be loaded gives `unusable` once, and every request from then
// on gives program_ends without asking it anything. The library's questions are put to `prompts`
// in the words of each request's `questions`. Lives as long as the program: the password-skip
// flag, once set, stays set.
class Unzipper {
 public:
  explicit Unzipper(Prompts& prompts);
  // For a mission that runs beside others, on a thread of its own: its own prompts, and the
  // library and the password-skip flag of `shared`, which has loaded the library (Load).
  Unzipper(Prompts& prompts, const Unzipper& shared);
  ~Unzipper();
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;

  // Extracts the member of app_folder's zip_name named scn_name, in any folder and letter case,
  // flat into work_folder (the mission's own: no file of the user's is met there, so nothing is
  // asked but a password; of several such members the last is the scene); a nonzero code is a
  // failure. During a long member `keep_going` is asked now and then whether to go on (empty:
  // always).
  UnzipOutcome SCN_unzip(FolderNames& app_folder, const std::string& work_folder,
                         const std::string& zip_name, const std::string& scn_name,
                         const UnzipQuestions& questions,
                         const std::function<bool()>& keep_going = {});
  // Extracts the members named "cellgroups_" + dat_name in the same way into the program's
  // folder, where an existing file is replaced only if the user says so; its codes report nothing
  // (a missing archive or a link of another user is the scene's to report). `file` is the
  // mission's cellgroups file there, from the archive or already there. When no file of the name
  // is there, the member goes through work_folder (the last of several, as for the scene), so
  // that the library need not look through the program's folder, however many files it holds.
  UnzipOutcome CellGroup_unzip(FolderNames& app_folder, const std::string& work_folder,
                               const std::string& zip_name, const std::string& dat_name,
                               const UnzipQuestions& questions,
                               const std::function<bool()>& keep_going = {}) {
    return CellGroup_unzip(app_folder, app_folder, work_folder, zip_name, dat_name, questions,
                           keep_going);
  }
  // The same with the archive in `archives` and the cellgroups file in `output`. Given
  // `unnamed`, a member that comes through the work folder is left in `output` as a
  // temporary file for the caller to name `file` (a batch's barrier does it for many at once).
  UnzipOutcome CellGroup_unzip(FolderNames& archives, FolderNames& output,
                               const std::string& work_folder, const std::string& zip_name,
                               const std::string& dat_name, const UnzipQuestions& questions,
                               const std::function<bool()>& keep_going = {},
                               std::optional<TempFile>* unnamed = nullptr);

  bool SkipPasswords() const;

  // Where Kelt_Unzip32.dll is loaded from, instead of the folder that a request names.
  void SetLibraryFolder(std::string folder) { library_folder_ = std::move(folder); }
  // The most memory a member may take to decompress (0: the library's default), for the process;
  // set before the library is loaded.
  void SetMaxMemberMemory(uint64_t bytes) { max_member_memory_ = bytes; }
  // Loads the library now, unless it is loaded; false when it cannot be used, and `why` (when
  // given) is set if this call found it so.
  bool Load(const std::string& app_folder, std::optional<LibraryUnusable>* why = nullptr);

 private:
  struct Library;
  // Nothing when the library was loaded.
  std::optional<LibraryUnusable> LoadUnzipLibrary(const std::string& app_folder);
  // Into the program's folder: nothing when the member did not land there as a new file.
  std::optional<UnzipOutcome> CellgroupsThroughWorkFolder(
      FolderNames& archives, FolderNames& output, const std::string& work_folder,
      const std::string& zip_name, const std::string& name, const UnzipQuestions& questions,
      const std::function<bool()>& keep_going, std::optional<TempFile>* unnamed);
  // The library's code; nothing when the library cannot be used (nothing was asked of it), and
  // `unusable` set if this call found it so.
  std::optional<int> ExtractFromArchive(const std::string& app_folder,
                                        const std::string& archive_path,
                                        const std::string& extract_folder,
                                        const std::vector<std::string>& patterns,
                                        bool ask_before_replacing, const UnzipQuestions& questions,
                                        const std::function<bool()>& keep_going,
                                        std::optional<LibraryUnusable>* unusable);
  Prompts& prompts_;
  std::shared_ptr<const Library> library_;
  std::string library_folder_;
  // Shared by the Unzippers of one run; set by one mission's thread, read by the others'.
  std::shared_ptr<std::atomic<bool>> skip_passwords_ = std::make_shared<std::atomic<bool>>(false);
  bool program_ends_ = false;
  uint64_t max_member_memory_ = 0;
};

}  // namespace vastrel
