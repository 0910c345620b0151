#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_fold.h"
#include "base/status.h"

// File names are byte strings. The program's files are always "folder/ + bare name", and a bare
// name is matched without regard to letter case (base/case_fold.h), as on the platform the
// missions come from.
namespace vastrel {

// What joins a folder and a name in the paths the platform gives (the program's folder, listings).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True only for an existing entry that is not a folder. The empty path asks nothing. '*' and '?'
// are ordinary letters of a name (Windows allows neither in a name). The last component is found
// whatever its letter case.
// Relative paths resolve against the current directory. Never throws, leaves errno as it was.
bool FileExists(const std::string& path);

// Ok when `path` itself (no letter-case search) names an existing entry that is not a folder,
// following symlinks; otherwise why not: EISDIR for a folder, ENOENT for nothing there or a
// symlink to nothing, ELOOP, ENOTDIR, ...
Status ProbeFile(const std::string& path);

// The entries of a folder, files and folders alike, without dot-names, sorted without regard to
// ASCII case (ties in byte order). An unreadable folder gives an empty list.
std::vector<std::string> ListFolder(const std::string& folder);

// The name of the entry of `folder` that `name` denotes: the exact name if it exists, else the
// first entry (in byte order) that equals it without regard to letter case (EqualsIgnoreCase).
// Dot-names count.
std::optional<std::string> ResolveName(const std::string& folder, std::string_view name);

// folder + the resolved entry, or folder + name when nothing matches (the name a new file gets).
std::string ResolvePath(const std::string& folder, std::string_view name);

// Splits "dir/name" at its last '/'; dir keeps the slash ("" for a bare name).
std::pair<std::string, std::string> SplitPath(const std::string& path);

// The system's folder for temporary files, ending with the path separator; "" when there is none.
std::string SystemTempFolder();

// The folder of the running binary, ending with '/'.
std::string ProgramFolder();

Status ReadWholeFile(const std::string& path, std::string* bytes);

// Whether a new file is made to last through a power cut. What we write into our own work folders
// goes with them; a power cut loses nothing of the user's there, and the syncs would cost a
// mission more than all its other work.
enum class Sync { kToDisk, kNone };

// A temporary file in `folder` (hidden dot-name, mode 0644) that is removed by the destructor
// unless Commit renamed it into place. For writers that stream their output.
class TempFile {
 public:
  static std::optional<TempFile> Create(const std::string& folder, Status* status,
                                        Sync sync = Sync::kToDisk);
  // Takes `from`, a finished file that another writer left unsynced elsewhere in the same file
  // system (a member in a work folder), into `folder` as a temporary file of its own: it is then
  // synced and named as one written there, but its name is to be new: it never takes the place
  // of an entry that bears the target's name by then (EEXIST).
  static std::optional<TempFile> MoveIn(const std::string& from, const std::string& folder,
                                        Status* status);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Writes all of `bytes` (retrying short writes). Every few megabytes the disk writes are
  // started, so that the sync before a rename has little left to wait for.
  Status Write(std::string_view bytes);
  // The file is to be read-only once committed.
  void MarkReadOnly();
  // fsync, close, rename onto `target` and sync its folder (without the syncs for Sync::kNone).
  // When only the folder's sync fails, the new file stands and the failure is reported.
  Status Commit(const std::string& target);

  // Commit in steps, for a batch that makes many files last at one barrier: StartWriteBack when
  // the file is written, then at the barrier SyncData of every file, their Rename, and one
  // SyncFolder. Only a failed Rename leaves the temporary file to the destructor.
  // Asks the system to start writing the file's data out, without waiting for it.
  void StartWriteBack();
  // Waits until the file's data is on the disk.
  Status SyncData();
  // Closes the file and renames it onto `target`, the data's sync left to the caller; where the
  // system logs names by itself (Windows), the name is on the disk when it returns.
  Status Rename(const std::string& target);

 private:
  TempFile(int fd, std::string path, Sync sync) : fd_(fd), path_(std::move(path)), sync_(sync) {}
  // A name for a new temporary file of this process in `folder`, not yet tried.
  static std::string FreshPath(const std::string& folder);
  int fd_ = -1;
  std::string path_;
  Sync sync_ = Sync::kToDisk;
  bool read_only_ = false;
  bool new_name_only_ = false;
  uint64_t written_ = 0, write_started_ = 0;
};

// Makes the names given in `folder` (ending with the separator) since its last sync last through
// a power cut. A file system that keeps its names by other means gives Ok.
Status SyncFolder(const std::string& folder);

// True when both paths name one existing file: on a file system that ignores case (Windows', or
// a FAT or case-folding folder on Linux) two spellings of a name are one file.
bool SameFile(const std::string& a, const std::string& b);

// True for an entry that is itself a folder (a link to one is not).
bool IsFolder(const std::string& path);

// Removes a file; the result may be ignored (a file that cannot be removed stays).
bool RemoveFile(const std::string& path);

// Makes a new folder, private to the user and hidden: its name should be a dot-name, and on
// Windows it gets the hidden attribute too. EEXIST when anything bears the name.
Status MakeHiddenFolder(const std::string& path);
// Removes a folder with everything in it, whatever attributes its files carry. Links inside are
// removed, never followed, and a link in the folder's own place is not removed. False when
// anything stays.
bool RemoveTree(const std::string& path);
// With Sync::kToDisk the new name is on the disk (its folder synced) before it returns.
Status RenameFile(const std::string& from, const std::string& to, Sync sync = Sync::kNone);
// Gives a file another name in the same file system, never in place of an entry that bears that
// name already (EEXIST): nothing is replaced, even when the entry appeared a moment ago. With
// Sync::kToDisk the file's data and its new name are on the disk before it returns.
Status MoveToNewName(const std::string& from, const std::string& to, Sync sync);
// Makes an existing file last through a power cut: its data, then its name in its folder. For a
// file that another writer (the unzip library, which syncs only what it replaces) put where the
// program keeps it.
Status SyncFile(const std::string& path);

// False for a bare name that this system would not take as a plain file of a folder: on Windows
// one with ':' (a stream of another file, or a drive) or a reserved device name ("CON", "NUL",
// "COM1", ... with any extension); every name is one on Linux.
bool IsPlainFileName(std::string_view name);

// Code that Vastrel runs or loads (the describer, the unzip library), perhaps as root, must be
// code that no other user could have chosen. Ok, with the file's real path in `real` (links
// resolved), when the file belongs to us or to root and neither it nor any folder above it may be
// written by another user: owned by us or root, not writable by group or others, a folder so
// writable only with the sticky bit (the judgement of OpenSSH's StrictModes, which also allows
// /tmp's kind of folder). Otherwise EPERM with a description that names the file or folder and
// why. Windows: Ok and the path as it is (its ACLs are not judged).
Status CheckTrustedCode(const std::string& path, std::string* real);

// True when the entry `name` of `folder` is a link that another user made: owned neither by us
// nor by the folder's owner (the rule of fs.protected_symlinks, in every folder). Such a link may
// lead to a file that its maker cannot read but we can, and is not followed. Windows: false.
bool ForeignLink(const std::string& folder, const std::string& name);

// True when the file's own mode bits deny its owner writing: our stand-in for the read-only
// attribute, checked by the program itself because root ignores permissions.
bool IsWriteProtected(const std::string& path);
// Clears that protection and lets the owner read the file too: the attribute reset after an
// extraction, which leaves a file the program can read, replace and delete. Only a plain file
// bearing the name is changed: a link (ELOOP; on Windows any reparse point) and what it points
// to are left as they are.
Status MakeOwnerWritable(const std::string& path);

}  // namespace vastrel
