#include "unzip/extract.h"

#include <optional>
#include <vector>

#include "platform/files.h"
#include "unzip/callbacks.h"
#include "unzip/library_loader.h"

namespace vastrel {
namespace {

constexpr int kPatternSlots = 256;

// The folder as the platform names it: without its trailing separator, unless it is a root
// ("/", or a drive's "C:\\").
std::string ExtractFolder(const std::string& app_folder) {
  const bool root = app_folder.size() == 1 || (app_folder.size() == 3 && app_folder[1] == ':');
  if (!root && !app_folder.empty() &&
      (app_folder.back() == '/' || app_folder.back() == kPathSeparator)) {
    return app_folder.substr(0, app_folder.size() - 1);
  }
  return app_folder;
}

// The attribute reset after an extraction: the file may carry the archive's read-only mark, and
// the program reads, deletes or overwrites it later. It is the file that is there that counts,
// whether or not this call wrote it. Gives that file's name; a folder of the name is no file.
std::optional<std::string> ResetAttributes(const std::string& app_folder,
                                           const std::string& bare_name) {
  const std::optional<std::string> entry = ResolveName(app_folder, bare_name);
  if (!entry || !ProbeFile(app_folder + *entry).ok()) return std::nullopt;
  MakeOwnerWritable(app_folder + *entry);
  return entry;
}

// Members whose bare name is `name`, in any folder, letter case aside. "*" + name would also take
// names that merely end with it ("OldRaid.scn" for "Raid.scn"), which would land in the folder
// beside the real one. Some archivers separate folders with a backslash, hence the third pattern.
std::vector<std::string> BareNamePatterns(const std::string& name) {
  return {name, "*/" + name, "*\\" + name};
}

std::string FailureText(int code, const std::string& zip_name) {
  if (code == KELT_NO_ARCHIVE) return "Error: Zip file not found! Missing: " + zip_name;
  if (code == KELT_NO_MATCH) return "Error: No .SCN file found in " + zip_name;
  return "Error: Zip error code: " + std::to_string(code) + " in " + zip_name;
}

}  // namespace

struct Unzipper::Library {
  UnzipLibrary library;
};

Unzipper::Unzipper(Prompts& prompts) : prompts_(prompts) {}
Unzipper::~Unzipper() = default;

bool Unzipper::SkipPasswords() const { return skip_passwords_; }

void Unzipper::SCN_unzip(const std::string& app_folder, const std::string& zip_name,
                         const std::string& scn_name) {
  if (!ExtractFromArchive(app_folder, ResolvePath(app_folder, zip_name),
                          BareNamePatterns(scn_name))) {
    return;
  }
  ResetAttributes(app_folder, scn_name);
  if (unzip_result_ != 0) prompts_.ShowMessage(FailureText(unzip_result_, zip_name), kStyleOk);
}

std::optional<std::string> Unzipper::CellGroup_unzip(const std::string& app_folder,
                                                     const std::string& zip_name,
                                                     const std::string& dat_name) {
  if (!ExtractFromArchive(app_folder, ResolvePath(app_folder, zip_name),
                          BareNamePatterns("cellgroups_" + dat_name))) {
    return std::nullopt;
  }
  return ResetAttributes(app_folder, "cellgroups_" + dat_name);
}

// A library that cannot be used would otherwise end the program without a word.
bool Unzipper::LoadUnzipLibrary(const std::string& app_folder) {
  std::string error;
  std::optional<UnzipLibrary> loaded = UnzipLibrary::Load(app_folder, &error);
  if (!loaded) {
    prompts_.ShowMessage("The unzip library " + app_folder + kUnzipLibraryName +
                             " cannot be used:\r\r" + error + "\r\r",
                         kIconExclamation, std::string(kUnzipLibraryName) + " unusable");
    program_ends_ = true;
    return false;
  }
  library_ = std::make_unique<Library>(Library{std::move(*loaded)});
  return true;
}

bool Unzipper::ExtractFromArchive(const std::string& app_folder, const std::string& archive_path,
                                  const std::vector<std::string>& patterns) {
  if (program_ends_ || (!library_ && !LoadUnzipLibrary(app_folder))) return false;
  const char* include_names[kPatternSlots] = {};
  for (size_t i = 0; i < patterns.size(); ++i) include_names[i] = patterns[i].c_str();
  const char* exclude_names[kPatternSlots] = {nullptr};
  const std::string folder = ExtractFolder(app_folder);
  DCL options{};
  options.C_flag = 1;
  options.lpszZipFN = archive_path.c_str();
  options.lpszExtractDir = folder.c_str();
  USERFUNCTIONS callbacks{};
  callbacks.print = UnzipPrint;
  callbacks.sound = nullptr;
  callbacks.replace = UnzipReplace;
  callbacks.password = UnzipPassword;
  callbacks.SendApplicationMessage = UnzipMessage;
  callbacks.ServCallBk = UnzipService;
  ActiveCallbacks active(prompts_, skip_passwords_);
  unzip_result_ = library_->library.SingleEntryUnzip(
      static_cast<int32_t>(patterns.size()), include_names, 0, exclude_names, options, callbacks);
  return true;
}

}  // namespace vastrel
