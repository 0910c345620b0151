#pragma once

#include <optional>
#include <string>

#include "base/prompts.h"
#include "base/status.h"
#include "dump/parse.h"
#include "unzip/callbacks.h"
#include "unzip/extract.h"

namespace vastrel {

// Every box the program shows, in one place: its text, title and style are built here from what
// the box names (dump/ and unzip/ give outcomes, which the run turns into these boxes), so that no
// text is written twice and a translator finds them all together.
struct Box {
  std::string title;  // empty: kAppTitle
  std::string text;
  int style = kStyleOk;
};

// Shows the box; gives the answer code.
int Show(Prompts& prompts, const Box& box);

// Checks before the run (run/).
Box NoZipFilesBox();
Box MorvathMissingBox();
Box LibraryMissingBox();
// `file` is refused as code to run: `reason` says why; `title` names the box.
Box UntrustedCodeBox(const std::string& file, const std::string& reason, const std::string& title);
Box WineMissingBox();
Box FolderPathTooLongBox(const std::string& folder);
Box DoneBox();

// One mission.
Box KeepCellgroupsBox(const std::string& zip_name);
Box ParsingErrorBox(const std::string& zip_name);
// The box of a Parse that failed (not kWritten, not kCancelled).
Box ParseFailureBox(const ParseResult& result, const std::string& zip_name);
// A "File Error" box: `sentence`, an empty line, then "Error code: " + the number + " - " + what
// it means.
Box FileErrorBox(const std::string& sentence, const Status& status);
// A cellgroups file of the mission zip_name that could not be saved.
Box SaveErrorBox(const std::string& zip_name, const Status& status);
Box WorkFolderErrorBox(const std::string& zip_name, const Status& status);
Box ReadDumpErrorBox(const Status& status);

// A file of the folder (archive or cellgroups file) that is another user's link.
Box ForeignLinkBox(const std::string& name);

// The unzip library: a scene's request that failed (an archive that is another user's link, a
// nonzero code; nothing when it did not), a library that cannot be used, and the questions the
// library asks while it runs.
std::optional<Box> SceneFailureBox(const UnzipOutcome& scene, const std::string& zip_name);
Box LibraryUnusableBox(const LibraryUnusable& unusable);
Box OverwriteBox(const std::string& file);
inline constexpr const char* kPasswordPromptText = "Please Enter The Password!";
const UnzipQuestions& UnzipQuestionBoxes();

// The Windows window's answers to /? and -V, in place of the window.
Box HelpBox();
Box VersionBox(const std::string& version);

}  // namespace vastrel
