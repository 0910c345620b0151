#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/shutdown.h"
#include "platform/files.h"
#include "run/boxes.h"
#include "tests/support/archives.h"
#include "tests/support/reported.h"
#include "tests/support/scripted_prompts.h"
#include "tests/support/shutdown_throws.h"
#include "tests/support/test_folder.h"
#include "unzip/extract.h"

// The files and folders synced while `watching_syncs`, by the run's code and (the binary exports
// this fsync, see CMakeLists.txt) by the library's.
namespace {
bool watching_syncs = false;
std::vector<std::string> synced;
}  // namespace

extern "C" int fsync(int fd) {
  if (watching_syncs) {
    char path[4096];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    synced.emplace_back(path, length > 0 ? static_cast<size_t>(length) : 0);
  }
  return reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"))(fd);
}

namespace vastrel {
namespace {

using test::FolderContents;
using test::MakeArchive;
using test::Member;
using test::ShutdownCalled;
using test::TestFolder;
using test::WriteFile;
using Files = std::map<std::string, std::string>;
using Shown = ScriptedPrompts::Shown;

// A program folder holding the library, as the program finds it.
class UnzipperTest : public ::testing::Test {
 protected:
  UnzipperTest() : app_(folder_.path()), names_(app_), unzipper_(prompts_) {
    symlink(KELT_UNZIP32_PATH, (app_ + "Kelt_Unzip32.dll").c_str());
  }

  // The scene into `work`, by default the program's folder itself, where a file may be in the way.
  UnzipOutcome Scene(const std::string& zip, const std::string& scn, std::string work = "") {
    return test::Reported(
        prompts_,
        unzipper_.SCN_unzip(names_, work.empty() ? app_ : work, zip, scn, UnzipQuestionBoxes()),
        zip, true);
  }
  UnzipOutcome Cellgroups(const std::string& zip, const std::string& dat) {
    return test::Reported(
        prompts_, unzipper_.CellGroup_unzip(names_, work_.path(), zip, dat, UnzipQuestionBoxes()),
        zip, false);
  }

  // The folder's files but the library.
  Files Extracted() const {
    Files files = FolderContents(app_);
    files.erase("Kelt_Unzip32.dll");
    files.erase("m.zip");
    return files;
  }

  test::ShutdownThrows shutdown_throws_;
  TestFolder folder_;
  std::string app_;
  TestFolder work_;
  FolderNames names_;
  ScriptedPrompts prompts_;
  Unzipper unzipper_;
};

void ShareAmongThree(const std::string& archive) {
  test::ShareMemberData(archive, {"a/m.scn", "b/m.scn", "c/m.scn"});
}

TEST_F(UnzipperTest, SceneRequestReportsEachFailureWithTheArchiveName) {
  struct Case {
    const char* label;
    std::vector<Member> members;
    void (*spoil)(const std::string& archive);
    int code;
    std::vector<Shown> boxes;
  };
  const Case cases[] = {
      {"missing archive",
       {},
       nullptr,
       9,
       {{"Vastrel", "Error: Zip file not found! Missing: m.zip", 0}}},
      {"no scene",
       {{"maps/m.dat", "x"}},
       nullptr,
       11,
       {{"Vastrel", "Error: No .SCN file found in m.zip", 0}}},
      {"damaged scene",
       {{"maps/m.scn", "scene"}},
       test::CorruptCrcs,
       2,
       {{"Vastrel", "Error: Zip error code: 2 in m.zip", 0}}},
      {"overlapping scenes",
       {{"a/m.scn", "scene"}},
       ShareAmongThree,
       12,
       {{"Vastrel", "Error: Zip error code: 12 in m.zip", 0}}},
      {"success", {{"maps/M.SCN", "scene"}, {"xm.scn", "other"}}, nullptr, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    unlink((app_ + "m.zip").c_str());
    if (!c.members.empty()) MakeArchive(app_ + "m.zip", c.members);
    if (c.spoil) c.spoil(app_ + "m.zip");
    prompts_.shown.clear();
    EXPECT_EQ(Scene("m.zip", "m.scn").code, c.code);
    EXPECT_EQ(prompts_.shown, c.boxes);
  }
  EXPECT_EQ(Extracted(), (Files{{"M.SCN", "scene"}}));
}

// The scene goes into the mission's work folder: a scene of the user's beside the archive is
// neither asked about nor touched, and the outcome names the file as it lies in the work folder.
TEST_F(UnzipperTest, TheSceneGoesIntoTheWorkFolderAndNeverMeetsTheUsersOwn) {
  MakeArchive(app_ + "m.zip", {{"maps/M.SCN", "scene"}});
  WriteFile(app_ + "m.scn", "the user's");
  TestFolder work;
  const UnzipOutcome scene = Scene("m.zip", "m.scn", work.path());
  EXPECT_EQ(scene.code, 0);
  EXPECT_EQ(scene.file, "M.SCN");
  EXPECT_EQ(FolderContents(work.path()), (Files{{"M.SCN", "scene"}}));
  EXPECT_EQ(Extracted(), (Files{{"m.scn", "the user's"}}));
  EXPECT_TRUE(prompts_.shown.empty());
}

// A member whose name merely ends with the wanted one would land beside it and stay there.
TEST_F(UnzipperTest, OnlyMembersOfTheWantedBareNameAreWritten) {
  struct Case {
    const char* label;
    std::vector<Member> members;
    bool scene;  // else the cellgroups request
    int code;
    Files files;
  };
  const Case cases[] = {
      {"scene in a folder",
       {{"maps/OldRaid.scn", "old"}, {"BigRaid.scn", "big"}, {"maps/sub/raid.SCN", "scene"}},
       true,
       0,
       {{"raid.SCN", "scene"}}},
      {"backslash folders",
       {{"maps\\OldRaid.scn", "old"}, {"maps\\Raid.scn", "scene"}},
       true,
       0,
       {{"Raid.scn", "scene"}}},
      {"scene at the top",
       {{"xRaid.scn", "x"}, {"RAID.scn", "scene"}},
       true,
       0,
       {{"RAID.scn", "scene"}}},
      {"only lookalikes", {{"BigRaid.scn", "big"}, {"a/Raid.scn.bak", "bak"}}, true, 11, {}},
      {"cellgroups",
       {{"oldcellgroups_raid.dat", "old"}, {"x/CellGroups_Raid.dat", "cells"}},
       false,
       0,
       {{"CellGroups_Raid.dat", "cells"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& [name, bytes] : Extracted()) unlink((app_ + name).c_str());
    MakeArchive(app_ + "m.zip", c.members);
    const UnzipOutcome outcome =
        c.scene ? Scene("m.zip", "Raid.scn") : Cellgroups("m.zip", "Raid.dat");
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.file,
              c.files.empty() ? std::nullopt : std::optional<std::string>(c.files.begin()->first));
    EXPECT_EQ(Extracted(), c.files);
  }
}

// The reset works on the program's folder even when the working directory is elsewhere.
TEST_F(UnzipperTest, ExtractedFilesLoseTheirReadOnlyMark) {
  MakeArchive(app_ + "m.zip", {test::ReadOnly("maps/M.SCN", "scene"),
                               test::ReadOnly("x/CellGroups_m.dat", "cells")});
  ASSERT_NE(std::filesystem::current_path().string() + "/", app_);
  Scene("m.zip", "m.scn");
  Cellgroups("m.zip", "m.dat");
  EXPECT_EQ(Extracted(), (Files{{"M.SCN", "scene"}, {"CellGroups_m.dat", "cells"}}));
  EXPECT_FALSE(IsWriteProtected(app_ + "M.SCN"));
  EXPECT_FALSE(IsWriteProtected(app_ + "CellGroups_m.dat"));
  EXPECT_TRUE(prompts_.shown.empty());
}

// The mission MAP comes from MAP.ZIP, but its names are formed as MAP.zip.
TEST_F(UnzipperTest, ArchiveIsFoundWhateverTheCaseOfItsName) {
  MakeArchive(app_ + "MAP.ZIP", {{"MAP.scn", "scene"}, {"cellgroups_MAP.dat", "cells"}});
  EXPECT_EQ(Scene("MAP.zip", "MAP.scn").code, 0);
  const UnzipOutcome cellgroups = Cellgroups("MAP.zip", "MAP.dat");
  EXPECT_EQ(cellgroups.code, 0);
  EXPECT_EQ(cellgroups.file, "cellgroups_MAP.dat");
  Files files = Extracted();
  files.erase("MAP.ZIP");
  EXPECT_EQ(files, (Files{{"MAP.scn", "scene"}, {"cellgroups_MAP.dat", "cells"}}));
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(UnzipperTest, CellgroupsRequestIsSilent) {
  const UnzipOutcome missing = Cellgroups("m.zip", "m.dat");
  EXPECT_EQ(missing.code, 9);
  EXPECT_EQ(missing.file, std::nullopt);
  MakeArchive(app_ + "m.zip", {{"m.scn", "scene"}});
  EXPECT_EQ(Cellgroups("m.zip", "m.dat").code, 11);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_TRUE(Extracted().empty());
}

// The user's file in the program's folder is asked about, by its own name. Where nothing of the
// user's is in the way, the first of two members stays, and nobody is asked: the scene in the work
// folder, and a cellgroups file new to the program's folder, which passes through the work folder
// and leaves nothing there. What the work folder gets is not synced, not even a member that
// replaces one of the same call; a file of the user's is replaced only by data on the disk.
TEST_F(UnzipperTest, TheLibrarySyncsOnlyWhatReplacesAFileThatWasThere) {
  MakeArchive(app_ + "m.zip",
              {{"cellgroups_m.dat", "new"}, {"maps/m.scn", "scene"}, {"old/m.scn", "older"}});
  WriteFile(app_ + "cellgroups_m.dat", "old");
  prompts_.answers = {kAnswerYes};
  synced.clear();
  watching_syncs = true;
  EXPECT_EQ(Scene("m.zip", "m.scn", work_.path()).code, 0);
  const std::vector<std::string> scene_syncs = synced;
  synced.clear();
  EXPECT_EQ(Cellgroups("m.zip", "m.dat").code, 0);
  watching_syncs = false;
  EXPECT_TRUE(scene_syncs.empty());
  EXPECT_EQ(Extracted(), (Files{{"cellgroups_m.dat", "new"}}));
  // The library's temporary file, synced before it takes the old file's name, then the folder.
  ASSERT_GE(synced.size(), 2u);
  EXPECT_TRUE(synced[0].starts_with(app_ + ".vastrel-")) << synced[0];
  EXPECT_EQ(synced[1], app_.substr(0, app_.size() - 1));
}

TEST_F(UnzipperTest, ExistingFileIsAskedAboutByItsName) {
  MakeArchive(app_ + "m.zip", {{"a/cellgroups_m.dat", "first"},
                               {"b/cellgroups_m.dat", "second"},
                               {"a/m.scn", "first"},
                               {"b/m.scn", "second"}});
  struct Case {
    std::deque<int> answers;
    size_t questions;
    std::string content;
  };
  const Case cases[] = {
      {{kAnswerYes, kAnswerNo}, 2, "first"},
      {{kAnswerNo, kAnswerYes}, 2, "second"},
      {{kAnswerCancel}, 1, "old"},
  };
  const Shown question{"VBUnZip32 - File Already Exists!",
                       "Overwrite " + app_ + "Cellgroups_M.dat?", 51};
  for (const Case& c : cases) {
    WriteFile(app_ + "Cellgroups_M.dat", "old");
    prompts_.shown.clear();
    prompts_.answers = c.answers;
    const UnzipOutcome outcome = Cellgroups("m.zip", "m.dat");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.file, "Cellgroups_M.dat");
    EXPECT_EQ(prompts_.shown, std::vector<Shown>(c.questions, question));
    EXPECT_EQ(Extracted(), (Files{{"Cellgroups_M.dat", c.content}}));
  }
  prompts_.shown.clear();
  unlink((app_ + "Cellgroups_M.dat").c_str());
  const UnzipOutcome fresh = Cellgroups("m.zip", "m.dat");
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(fresh.file, "cellgroups_m.dat");
  // Of two members of the name the last stays, as the overwrite question's default gives.
  EXPECT_EQ(Extracted(), (Files{{"cellgroups_m.dat", "second"}}));
  EXPECT_EQ(Scene("m.zip", "m.scn", work_.path()).code, 0);
  EXPECT_TRUE(prompts_.shown.empty());
  EXPECT_EQ(FolderContents(work_.path()), (Files{{"m.scn", "second"}}));
}

class UnzipperPasswordTest : public UnzipperTest,
                             public ::testing::WithParamInterface<zip_uint16_t> {};

TEST_P(UnzipperPasswordTest, NoPasswordStopsAllLaterRequests) {
  MakeArchive(app_ + "m.zip", {test::Encrypted("m.scn", "scene", GetParam(), "secret"),
                               test::Encrypted("cellgroups_m.dat", "cells", GetParam(), "secret")});
  const Shown request{"Vastrel", "Please Enter The Password!", -1};
  prompts_.texts = {"secret"};
  EXPECT_EQ(Scene("m.zip", "m.scn").code, 0);
  EXPECT_EQ(prompts_.shown, (std::vector<Shown>{request}));
  EXPECT_EQ(Cellgroups("m.zip", "m.dat").code, 82);  // a new call asks again
  EXPECT_TRUE(unzipper_.SkipPasswords());
  prompts_.shown.clear();
  unlink((app_ + "m.scn").c_str());
  Scene("m.zip", "m.scn");
  EXPECT_EQ(prompts_.shown,
            (std::vector<Shown>{{"Vastrel", "Error: Zip error code: 82 in m.zip", 0}}));
  EXPECT_TRUE(Extracted().empty());
}

// Missions on threads of their own: each Unzipper with its own prompts, one library and one
// password-skip flag for all.
TEST_F(UnzipperTest, UnzippersOfOneRunShareTheLibraryAndThePasswordSkip) {
  ASSERT_TRUE(unzipper_.Load(app_));
  constexpr int kThreads = 8;
  std::vector<TestFolder> works(kThreads);
  std::vector<ScriptedPrompts> prompts(kThreads);
  std::vector<std::unique_ptr<Unzipper>> unzippers;
  for (int i = 0; i < kThreads; ++i) {
    const std::string name = "m" + std::to_string(i);
    MakeArchive(app_ + name + ".zip", {{.name = "maps/" + name + ".scn", .data = name}});
    unzippers.push_back(std::make_unique<Unzipper>(prompts[i], unzipper_));
  }
  std::vector<std::thread> threads;
  std::vector<UnzipOutcome> outcomes(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string name = "m" + std::to_string(i);
      outcomes[i] = test::Reported(prompts[i],
                                   unzippers[i]->SCN_unzip(names_, works[i].path(), name + ".zip",
                                                           name + ".scn", UnzipQuestionBoxes()),
                                   name + ".zip", true);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(outcomes[i].code, 0);
    EXPECT_EQ(FolderContents(works[i].path()),
              (Files{{"m" + std::to_string(i) + ".scn", "m" + std::to_string(i)}}));
    EXPECT_TRUE(prompts[i].shown.empty());
  }
  // One mission that gets no password spares every other one the question.
  MakeArchive(app_ + "e.zip", {test::Encrypted("e.scn", "scene", ZIP_EM_AES_256, "secret")});
  const auto scene = [&](int i) {
    return test::Reported(
        prompts[i],
        unzippers[i]->SCN_unzip(names_, works[i].path(), "e.zip", "e.scn", UnzipQuestionBoxes()),
        "e.zip", true);
  };
  EXPECT_EQ(scene(0).code, 82);
  EXPECT_TRUE(unzipper_.SkipPasswords());
  EXPECT_EQ(scene(1).code, 82);
  EXPECT_EQ(prompts[1].shown,
            (std::vector<Shown>{{"Vastrel", "Error: Zip error code: 82 in e.zip", 0}}));
}

INSTANTIATE_TEST_SUITE_P(Methods, UnzipperPasswordTest,
                         ::testing::Values(ZIP_EM_TRAD_PKWARE, ZIP_EM_AES_256));

TEST_F(UnzipperTest, AnUnusableLibraryIsReportedBeforeTheEnd) {
  // libzip is linked in statically; zlib comes as a shared object, one without the entry.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
  struct Case {
    const char* label;
    std::string content;  // "" for a real shared object without the entry
    const char* message;
  };
  const Case cases[] = {
      {"not a library", std::string(4096, 'x'), "invalid ELF header"},
      {"no entry", "", "Wiz_SingleEntryUnzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder other;
    if (c.content.empty()) {
      symlink(info.dli_fname, (other.path() + "Kelt_Unzip32.dll").c_str());
    } else {
      WriteFile(other.path() + "Kelt_Unzip32.dll", c.content);
    }
    ScriptedPrompts prompts;
    Unzipper unzipper(prompts);
    FolderNames names(other.path());
    const UnzipQuestions& questions = UnzipQuestionBoxes();
    EXPECT_TRUE(test::Reported(prompts,
                               unzipper.SCN_unzip(names, other.path(), "m.zip", "m.scn", questions),
                               "m.zip", true)
                    .program_ends);
    // Nothing is asked of it any more, and it is reported once.
    EXPECT_TRUE(
        test::Reported(prompts,
                       unzipper.CellGroup_unzip(names, other.path(), "m.zip", "m.dat", questions),
                       "m.zip", false)
            .program_ends);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, "Kelt_Unzip32.dll unusable");
    EXPECT_EQ(prompts.shown[0].style, 48);
    EXPECT_NE(prompts.shown[0].text.find(other.path() + "Kelt_Unzip32.dll"), std::string::npos);
    EXPECT_NE(prompts.shown[0].text.find(c.message), std::string::npos) << prompts.shown[0].text;
  }
}

}  // namespace
}  // namespace vastrel
