// The two extraction requests on Windows: the library loaded from the program's folder, names
// outside the ANSI code page, the read-only attribute reset, the boxes of a failure.
#include <gtest/gtest.h>
#include <windows.h>
#include <zip.h>

#include "platform/files.h"
#include "platform/shutdown.h"
#include "platform/text_win32.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/test_folder.h"
#include "unzip/extract.h"

namespace vastrel {
namespace {

using Shown = ScriptedPrompts::Shown;

struct ShutdownCalled {};

const std::string kGreek = "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE";

void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, bool>>& names) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const auto& [name, read_only] : names) {
    zip_source_t* source = zip_source_buffer(archive, name.data(), name.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    if (read_only) {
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
  ~UnzipperWin32Test() override { SetShutdownHandler(nullptr); }

  test::TestFolder folder_;
  ScriptedPrompts prompts_;
  Unzipper unzipper_;
};

TEST_F(UnzipperWin32Test, ExtractsTheSceneFlatAndResetsItsAttributes) {
  const std::string zip = kGreek + ".zip", scn = kGreek + ".scn";
  MakeArchive(folder_ / zip, {{"maps/" + scn, true}, {"cellgroups_" + kGreek + ".dat", false}});
  unzipper_.SCN_unzip(folder_.path(), zip, scn);
  EXPECT_EQ(unzipper_.UnzipResult(), 0);
  EXPECT_TRUE(prompts_.shown.empty());
  ASSERT_TRUE(FileExists(folder_ / scn));
  EXPECT_FALSE(IsWriteProtected(folder_ / scn));
  unzipper_.CellGroup_unzip(folder_.path(), zip, kGreek + ".dat");
  EXPECT_TRUE(FileExists(folder_ / ("cellgroups_" + kGreek + ".dat")));
}

TEST_F(UnzipperWin32Test, SceneFailuresAreReportedWithTheArchivesName) {
  MakeArchive(folder_ / "m.zip", {{"other.txt", false}});
  unzipper_.SCN_unzip(folder_.path(), "gone.zip", "gone.scn");
  unzipper_.SCN_unzip(folder_.path(), "m.zip", "m.scn");
  unzipper_.CellGroup_unzip(folder_.path(), "m.zip", "m.dat");  // silent
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{{"Vastrel", "Error: Zip file not found! Missing: gone.zip", 0},
                                {"Vastrel", "Error: No .SCN file found in m.zip", 0}}));
}

TEST_F(UnzipperWin32Test, AnUnusableLibraryIsReportedAndEndsTheProgram) {
  test::TestFolder other;
  other.Write("Kelt_Unzip32.dll", std::string(4096, 'x'));
  unzipper_.SCN_unzip(other.path(), "m.zip", "m.scn");
  EXPECT_TRUE(unzipper_.ProgramEnds());
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].title, "Kelt_Unzip32.dll unusable");
  EXPECT_NE(prompts_.shown[0].text.find(other / "Kelt_Unzip32.dll"), std::string::npos);
}

}  // namespace
}  // namespace vastrel
