#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/prompts.h"

namespace vastrel {

// The two extraction requests of a mission. Kelt_Unzip32.dll is loaded from the program's folder
// on first use; a library that cannot be loaded is reported, and from then on ProgramEnds() tells
// the caller that the program ends here (no request asks anything of the library any more).
// Lives as long as the program: the password-skip flag, once set, stays set.
class Unzipper {
 public:
  explicit Unzipper(Prompts& prompts);
  ~Unzipper();
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;

  // Extracts the members named scn_name, in any folder and letter case, flat into app_folder;
  // reports a failure in a box.
  void SCN_unzip(const std::string& app_folder, const std::string& zip_name,
                 const std::string& scn_name);
  // Extracts the members named "cellgroups_" + dat_name in the same way; silent. Gives the name
  // of the mission's cellgroups file in app_folder, from the archive or already there, if any.
  std::optional<std::string> CellGroup_unzip(const std::string& app_folder,
                                             const std::string& zip_name,
                                             const std::string& dat_name);

  int UnzipResult() const { return unzip_result_; }
  bool SkipPasswords() const;
  bool ProgramEnds() const { return program_ends_; }

 private:
  struct Library;
  bool LoadUnzipLibrary(const std::string& app_folder);
  // False when the library cannot be used: nothing was asked of it.
  bool ExtractFromArchive(const std::string& app_folder, const std::string& archive_path,
                          const std::vector<std::string>& patterns);
  Prompts& prompts_;
  std::unique_ptr<Library> library_;
  int unzip_result_ = 0;
  bool skip_passwords_ = false;
  bool program_ends_ = false;
};

}  // namespace vastrel
