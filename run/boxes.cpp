/*
 * Builds message boxes as plain Box values from file names, statuses and outcomes, and shows
 * nothing while doing so. Show is the one step that reaches the user: it hands a finished Box to a
 * Prompts and gives back the answer code. The failure builders form a small tree, in which an
 * outcome is first sorted into a kind of box and the file errors then share one layout in
 * FileErrorBox. The builders keep no state between calls; only the table of the unzip library's
 * questions lives on, built once.
 */
#include "run/boxes.h"

#include "unzip/library/kelt_unzip32.h"
#include "unzip/library_loader.h"

namespace vastrel {

namespace {
// A style is a button set plus an icon, added together. The button set can be read back with
// `style & 7`, as run/boxes_in_order.cpp does to tell a question from a notice.
constexpr int kWarning = kStyleOk + kIconExclamation;
}  // namespace

// ShowMessage takes text, style, title, while a Box lists title, text, style. Title and text are
// both strings, so swapping them here would still compile.
int Show(Prompts& prompts, const Box& box) {
  return prompts.ShowMessage(box.text, box.style, box.title);
}

Box NoZipFilesBox() {
  return {".ZIP Files Missing",
          "No .ZIP files can be found!\r\rPlease confirm all the .ZIP files you wish to use are "
          "located in the same folder as this application.\r\r",
          kWarning};
}

Box MorvathMissingBox() {
  return {"Morvath Executable missing",
          "The file morvath.exe can't be located.  This application must be run from the same "
          "folder as Morvath.\r\rPlease also confirm all the .scn files you wish to edit are "
          "located in this same folder.\r\r",
          kWarning};
}

Box LibraryMissingBox() {
  return {"Kelt_Unzip32.dll missing",
          "The file Kelt_Unzip32.dll can't be located.  This file is needed in the same folder as "
          "this application.\r\r",
          kWarning};
}

// `reason` is set in the middle of a sentence and a full stop follows it, so it is passed without
// one of its own.
Box UntrustedCodeBox(const std::string& file, const std::string& reason, const std::string& title) {
  return {title,
          "The file " + file + " is not used: " + reason +
              ".\r\rCode that this application runs must belong to you or to root, and neither it "
              "nor a folder above it may be writable by other users (unless that folder has the "
              "sticky bit).\r\r",
          kWarning};
}

Box WineMissingBox() {
  return {"Wine missing",
          "The file morvath.exe is a Windows program, and Wine is needed to run it here, but "
          "neither wine nor wine64 can be found on the PATH.\r\rPlease install Wine (on Debian "
          "and Ubuntu: the package wine) and start this application again.\r\r",
          kWarning};
}

Box FolderPathTooLongBox(const std::string& folder) {
  return {"Folder Path Too Long",
          "The path of this application's folder is too long for morvath.exe to work in, and no "
          "work folder could be made in the system's temporary folder either:\r\r" +
              folder +
              "\r\rPlease move the game and this application to a folder with a shorter "
              "path.\r\r",
          kWarning};
}

Box DoneBox() { return {"", "Done exporting all Cellgroups!", kStyleOk}; }

// Yes must go on meaning "keep the found file": a question that can't be shown is answered Yes for
// this style by UnshownAnswer in run/boxes_in_order.cpp, and so would replace the file if the
// wording were turned round.
Box KeepCellgroupsBox(const std::string& zip_name) {
  return {"Cellgroups found!",
          "Cellgroups file already included in " + zip_name +
              "\r\n\r\nDo you want to keep and use this one made by the original map maker?",
          kStyleYesNo + kIconQuestion};
}

// Read and write errors carry a status worth showing; whatever else arrives falls through to the
// parsing box. A kWritten or kCancelled result would therefore be reported as a parsing error,
// which is why callers sort those out first.
Box ParseFailureBox(const ParseResult& result, const std::string& zip_name) {
  if (result.outcome == ParseOutcome::kReadError) return ReadDumpErrorBox(result.status);
  if (result.outcome == ParseOutcome::kWriteError) return SaveErrorBox(zip_name, result.status);
  return ParsingErrorBox(zip_name);
}

Box ParsingErrorBox(const std::string& zip_name) {
  return {"Parsing Error",
          "A mission had problems during PARSING and was skipped.\r\rThe mission giving you "
          "trouble is: " +
              zip_name + "\r\r",
          kWarning};
}

// `sentence` brings its own closing punctuation, because only the blank line is put between it and
// the error code.
Box FileErrorBox(const std::string& sentence, const Status& status) {
  return {
      "File Error",
      sentence + "\r\rError code: " + std::to_string(status.code()) + " - " + status.description(),
      kWarning};
}

Box SaveErrorBox(const std::string& zip_name, const Status& status) {
  return FileErrorBox(
      "Sorry, an error has occurred while saving the cellgroups file of " + zip_name + ".", status);
}

Box WorkFolderErrorBox(const std::string& zip_name, const Status& status) {
  return FileErrorBox("Sorry, no work folder could be made for " + zip_name +
                          " in this application's folder, and the mission was skipped.",
                      status);
}

Box ReadDumpErrorBox(const Status& status) {
  return FileErrorBox(
      "Sorry, an error has occured while reading the mission.txt file.  Do not panic!", status);
}

Box ForeignLinkBox(const std::string& name) {
  return {"", "Error: " + name + " is a link that another user made, and it was not followed.",
          kStyleOk};
}

namespace {
// Two codes have a sentence of their own and the rest are shown as a number: if 50 is neither of
// them, a.zip gives "Error: Zip error code: 50 in a.zip". Zero would be reported as an error as
// well, so SceneFailureBox tests for it before calling.
Box UnzipFailureBox(int code, const std::string& zip_name) {
  if (code == KELT_NO_ARCHIVE)
    return {"", "Error: Zip file not found! Missing: " + zip_name, kStyleOk};
  if (code == KELT_NO_MATCH) return {"", "Error: No .SCN file found in " + zip_name, kStyleOk};
  return {"", "Error: Zip error code: " + std::to_string(code) + " in " + zip_name, kStyleOk};
}
}  // namespace

// The link is tested before the code, so an archive refused as another user's link gets that
// explanation whatever code came with it.
std::optional<Box> SceneFailureBox(const UnzipOutcome& scene, const std::string& zip_name) {
  if (scene.foreign_link) return ForeignLinkBox(zip_name);
  if (scene.code != 0) return UnzipFailureBox(scene.code, zip_name);
  return std::nullopt;
}

Box LibraryUnusableBox(const LibraryUnusable& unusable) {
  return {std::string(kUnzipLibraryName) + " unusable",
          "The unzip library " + unusable.path + " cannot be used:\r\r" + unusable.error + "\r\r",
          kIconExclamation};
}

Box OverwriteBox(const std::string& file) {
  return {"VBUnZip32 - File Already Exists!", "Overwrite " + file + "?",
          kIconExclamation + kStyleYesNoCancel};
}

// The table is made on the first call, which C++ keeps to one thread, and lasts until the program
// ends, so the reference may be kept. Its function captures nothing and is given the Prompts at
// each call, so one table can serve several missions at once, each with its own prompts.
const UnzipQuestions& UnzipQuestionBoxes() {
  static const UnzipQuestions questions{
      [](Prompts& prompts, const std::string& file) { return Show(prompts, OverwriteBox(file)); },
      kPasswordPromptText};
  return questions;
}

Box HelpBox() {
  return {"",
          "Usage: vastrel.exe\r\n\r\nMakes the cellgroups file of every mission archive "
          "(<mission>.zip) in the folder that holds vastrel.exe when START is pressed. "
          "morvath.exe and Kelt_Unzip32.dll lie in that folder too.\r\n\r\nvastrel.exe /?\tthis "
          "help\r\nvastrel.exe -V\tthe version\r\nvastrel-cli.exe /?\tthe same without a window",
          kStyleOk + kIconInformation};
}

Box VersionBox(const std::string& version) {
  return {"", "Vastrel " + version, kStyleOk + kIconInformation};
}

}  // namespace vastrel
