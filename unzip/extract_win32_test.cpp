// The two extraction requests on Windows: the library loaded from the program's folder, names
// outside the ANSI code page, the read-only attribute reset, the boxes of a failure.
#include <gtest/gtest.h>
#include <windows.h>
#include <zip.h>

#include "base/shutdown.h"
#include "platform/files.h"
#include "platform/text_win32.h"
#include "platform/work_folder.h"
#include "run/boxes.h"
#include "tests/support/reported.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"
#include "unzip/extract.h"

namespace vastrel {
namespace {

using Shown = ScriptedPrompts::Shown;

// Thrown by the fixture's shutdown handler, so that a shutdown request unwinds into the test
// framework, which reports the uncaught exception as a failure.
struct ShutdownCalled {};

// Written as UTF-8 byte escapes, so the name does not depend on the encoding the compiler assumes
// for the source.
const std::string kGreek = "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE";

// Each pair is a member's name and whether it is marked read-only; the member's content is its own
// name. The ASSERT macros need a void function and return only from this helper, not from the test
// calling it.
void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, bool>>& names) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& [name, read_only] : names) {
    // The 0 leaves the buffer with the caller: libzip reads it only in zip_close, so the strings
    // in `names` must live until then.
    zip_source_t* source = zip_source_buffer(archive, name.data(), name.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    if (read_only) {
      // With the DOS system code the attribute value is read as Windows file attributes, so the
      // member carries a real read-only mark to be reset.
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS,
                                       FILE_ATTRIBUTE_READONLY);
    }
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// A program folder holding a copy of the library, as the program finds it.
class UnzipperWin32Test : public testing::Test {
 protected:
  UnzipperWin32Test() : unzipper_(prompts_) {
    CopyFileW(Widen(ProgramFolder() + "Kelt_Unzip32.dll").c_str(),
              Widen(folder_ / "Kelt_Unzip32.dll").c_str(), FALSE);
    SetShutdownHandler([] { throw ShutdownCalled{}; });
  }
  // The handler is process-wide, so it is taken back before the next test.
  ~UnzipperWin32Test() override { SetShutdownHandler(nullptr); }

  // The requests, their failures shown as the run shows them.
  UnzipOutcome Scene(FolderNames& names, const std::string& work, const std::string& zip,
                     const std::string& scn) {
    return test::Reported(
        prompts_, unzipper_.SCN_unzip(names, work, zip, scn, UnzipQuestionBoxes()), zip, true);
  }
  UnzipOutcome Cellgroups(FolderNames& names, const std::string& work, const std::string& zip,
                          const std::string& dat) {
    return test::Reported(prompts_,
                          unzipper_.CellGroup_unzip(names, work, zip, dat, UnzipQuestionBoxes()),
                          zip, false);
  }

  // Declaration order matters: names_ is built from folder_, and unzipper_ holds a reference to
  // prompts_, so each must come after what it uses.
  test::TestFolder folder_;
  FolderNames names_{folder_.path()};
  ScriptedPrompts prompts_;
  Unzipper unzipper_;
};

// The scene lands in the mission's hidden work folder, the cellgroups file in the program's.
TEST_F(UnzipperWin32Test, ExtractsTheSceneFlatAndResetsItsAttributes) {
  const std::string zip = kGreek + ".zip", scn = kGreek + ".scn";
  MakeArchive(folder_ / zip, {{"maps/" + scn, true}, {"cellgroups_" + kGreek + ".dat", false}});
  Status status;
  std::optional<WorkFolder> work = WorkFolder::Create(folder_.path(), &status);
  ASSERT_TRUE(work) << status.description();
  EXPECT_NE(GetFileAttributesW(Widen(work->path()).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  const UnzipOutcome scene = Scene(names_, work->path(), zip, scn);
  EXPECT_EQ(scene.code, 0);
  EXPECT_EQ(scene.file, scn);
  EXPECT_TRUE(prompts_.shown.empty());
  ASSERT_TRUE(FileExists(work->path() + scn));
  EXPECT_FALSE(IsWriteProtected(work->path() + scn));
  EXPECT_FALSE(FileExists(folder_ / scn));
  // The program's folder has no file of this name yet, so the member passes through the work
  // folder, which the removal check below therefore covers for both requests.
  const UnzipOutcome cellgroups = Cellgroups(names_, work->path(), zip, kGreek + ".dat");
  EXPECT_EQ(cellgroups.file, "cellgroups_" + kGreek + ".dat");
  EXPECT_TRUE(FileExists(folder_ / ("cellgroups_" + kGreek + ".dat")));
  // Nothing of the extraction holds the work folder.
  const std::string path = work->path();
  // Windows will not remove a folder while a file in it is held open, so a leftover handle would
  // show here as a folder that still exists.
  work.reset();
  EXPECT_FALSE(IsFolder(path));
}

TEST_F(UnzipperWin32Test, SceneFailuresAreReportedWithTheArchivesName) {
  MakeArchive(folder_ / "m.zip", {{"other.txt", false}});
  Scene(names_, folder_.path(), "gone.zip", "gone.scn");
  Scene(names_, folder_.path(), "m.zip", "m.scn");
  Cellgroups(names_, folder_.path(), "m.zip", "m.dat");  // silent
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{{"Vastrel", "Error: Zip file not found! Missing: gone.zip", 0},
                                {"Vastrel", "Error: No .SCN file found in m.zip", 0}}));
}

TEST_F(UnzipperWin32Test, AnUnusableLibraryIsReportedAndEndsTheProgram) {
  // A folder of its own, because the fixture's holds a working library; unzipper_ has loaded
  // nothing yet and takes the library from the folder its first request names.
  test::TestFolder other;
  other.Write("Kelt_Unzip32.dll", std::string(4096, 'x'));
  FolderNames names(other.path());
  EXPECT_TRUE(Scene(names, other.path(), "m.zip", "m.scn").program_ends);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].title, "Kelt_Unzip32.dll unusable");
  EXPECT_NE(prompts_.shown[0].text.find(other / "Kelt_Unzip32.dll"), std::string::npos);
}

}  // namespace
}  // namespace vastrel
