// Kelt_Unzip32.dll as any Windows program would use it: loaded with LoadLibrary, its entry found
// with GetProcAddress, the option and callback records declared here from their published field
// order (our header is used only to check that both agree).
#include <gtest/gtest.h>
#include <windows.h>
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text_win32.h"
#include "tests/support/test_folder.h"
#include "unzip/library/kelt_unzip32.h"

namespace vastrel {
namespace {

// The field order and widths must match the DLL's own record, since both sides read the same
// memory. Fifteen 32-bit flags take 60 bytes, and the first pointer then falls at 64 because a
// 64-bit build aligns pointers to 8.
struct Options {
  int32_t ExtractOnlyNewer, SpaceToUnderscore, PromptToOverwrite, fQuiet, ncflag, ntflag, nvflag,
      nfflag, nzflag, ndflag, noflag, naflag, nZIflag, C_flag, fPrivilege;
  const char* lpszZipFN;
  const char* lpszExtractDir;
};

// Six 8-byte pointers end at 48 and four totals at 64, because unsigned long stays 32 bits on
// 64-bit Windows. The 2-byte comment length follows, and alignment to 8 rounds the size up from 66
// to 72.
struct Callbacks {
  int32_t (*print)(const char*, uint32_t);
  void (*sound)();
  int32_t (*replace)(const char*);
  int32_t (*password)(char*, int32_t, const char*, const char*);
  void (*SendApplicationMessage)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t,
                                 uint32_t);
  int32_t (*ServCallBk)(const char*, uint32_t);
  unsigned long TotalSizeComp, TotalSize, CompFactor, NumMembers;
  uint16_t cchComment;
};

using Entry = int32_t (*)(int32_t, const char* const*, int32_t, const char* const*, Options*,
                          Callbacks*);

static_assert(sizeof(Options) == sizeof(DCL) && offsetof(Options, lpszZipFN) == 60 + 4 &&
              offsetof(Options, lpszZipFN) == offsetof(DCL, lpszZipFN));
// Six callbacks, four 32-bit totals, a 16-bit comment length: the library writes nothing past it.
static_assert(sizeof(Callbacks) == 72 && offsetof(Callbacks, cchComment) == 64);
static_assert(sizeof(Callbacks) == sizeof(USERFUNCTIONS) &&
              offsetof(Callbacks, TotalSizeComp) == offsetof(USERFUNCTIONS, TotalSizeComp) &&
              offsetof(Callbacks, cchComment) == offsetof(USERFUNCTIONS, cchComment));

// Answers of the callbacks, and what they were asked.
std::vector<std::string> replaced, asked;
// With 100 an existing file keeps its contents; with 102 it is replaced.
int32_t replace_answer = 100;
std::string password;

int32_t Print(const char*, uint32_t) { return 0; }
// Keeps the name, so that a test can check both how often the library asked and about which path.
int32_t Replace(const char* name) {
  replaced.emplace_back(name);
  return replace_answer;
}
// Any non-zero return means that no password was given, which is how an empty `password` is
// answered. The size must also hold the terminating NUL: "s3cret" has 6 characters, so a buffer of
// 7 takes it and one of 6 is refused.
int32_t Password(char* buffer, int32_t size, const char*, const char* name) {
  asked.emplace_back(name);
  if (password.empty() || password.size() >= static_cast<size_t>(size)) return 1;
  std::memcpy(buffer, password.c_str(), password.size() + 1);
  return 0;
}
void Message(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
             uint32_t, const char*, uint32_t, uint32_t, uint32_t) {}
int32_t Service(const char*, uint32_t) { return 0; }

struct Member {
  std::string name, data;
  bool aes = false;
  bool read_only = false;
};

// The ASSERT macros return from this function only, so a test that calls it goes on after a
// failure here.
void MakeArchive(const std::string& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << error;
  for (const Member& member : members) {
    // The last argument 0 leaves the buffer with the caller: libzip reads it at zip_close, not
    // here. The members must therefore stay alive and unchanged until then, which is why the loop
    // takes references instead of copies.
    zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    const auto at = static_cast<zip_uint64_t>(index);
    if (member.aes) zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "s3cret");
    if (member.read_only) zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, 0x01);
  }
  // The archive is written to disk only at this call.
  ASSERT_EQ(zip_close(archive), 0);
}

class LibraryWin32Test : public testing::Test {
 protected:
  // The callbacks get no context argument, so they work through variables shared by the whole
  // process. These are reset here, or one test's answers and recorded names would leak into the
  // next.
  void SetUp() override {
    library_ = LoadLibraryW(Widen(ProgramFolder() + "Kelt_Unzip32.dll").c_str());
    ASSERT_NE(library_, nullptr);
    entry_ = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(library_, "Wiz_SingleEntryUnzip")));
    ASSERT_NE(entry_, nullptr);
    replaced.clear();
    asked.clear();
    replace_answer = 100;
    password.clear();
  }
  // GoogleTest runs this even after a failed assertion in SetUp, when the library may not have
  // been loaded.
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
  }

  // As the program calls it: one include pattern, no exclude, C_flag 1, the folder without its
  // trailing backslash.
  int32_t Unzip(const std::string& archive, const std::string& pattern) {
    // Only the first slot is announced by the count 1 passed below; the others are null.
    const char* includes[256] = {pattern.c_str()};
    const char* excludes[256] = {};
    // A named string, because `options` keeps a bare pointer into it until the entry returns.
    const std::string into = folder.path().substr(0, folder.path().size() - 1);
    Options options{};
    options.C_flag = 1;
    options.lpszZipFN = archive.c_str();
    options.lpszExtractDir = into.c_str();
    Callbacks callbacks{Print, nullptr, Replace, Password, Message, Service, 0, 0, 0, 0, 0};
    const int32_t code = entry_(1, includes, 0, excludes, &options, &callbacks);
    // `callbacks` ends with this call, so the count the library wrote into it is saved for the
    // test.
    members_ = callbacks.NumMembers;
    return code;
  }

  test::TestFolder folder;
  int members_ = 0;

 private:
  HMODULE library_ = nullptr;
  Entry entry_ = nullptr;
};

// "*raid.scn" ignores letter case and reaches across '/', so maps/sub/Raid.SCN and x-raid.scn both
// match. They land directly in the target folder, without their stored folders.
TEST_F(LibraryWin32Test, ExtractsMatchingMembersFlatWithTheirAttributesReset) {
  const std::string greek = "\xCE\x91\xCF\x80\xCE\xBF\xCF\x83\xCF\x84\xCE\xBF\xCE\xBB\xCE\xAE";
  MakeArchive(folder / "Raid.zip", {{"maps/sub/Raid.SCN", "scene"},
                                    {"other/notes.txt", "no"},
                                    {"x-raid.scn", "prefixed", false, true},
                                    {greek + ".scn", "greek"}});
  EXPECT_EQ(Unzip(folder / "Raid.zip", "*raid.scn"), 0);
  EXPECT_EQ(members_, 2);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder / "Raid.SCN", &bytes).ok());
  EXPECT_EQ(bytes, "scene");
  ASSERT_TRUE(ReadWholeFile(folder / "x-raid.scn", &bytes).ok());
  EXPECT_EQ(bytes, "prefixed");
  EXPECT_TRUE(IsWriteProtected(folder / "x-raid.scn"));  // as the archive marks it
  EXPECT_FALSE(FileExists(folder / "notes.txt"));

  // The member is stored with ".scn" and asked for with ".SCN": ASCII letters must fold even when
  // the rest of the name is not ASCII.
  EXPECT_EQ(Unzip(folder / "Raid.zip", "*" + greek + ".SCN"), 0);
  ASSERT_TRUE(ReadWholeFile(folder / (greek + ".scn"), &bytes).ok());
  EXPECT_EQ(bytes, "greek");
}

TEST_F(LibraryWin32Test, GivesTheDocumentedCodes) {
  MakeArchive(folder / "m.zip", {{"m.scn", "scene"}});
  folder.Write("not a zip.zip", "just text");
  // A missing archive and a file that is no zip share code 9; a readable archive in which nothing
  // matches gives 11.
  EXPECT_EQ(Unzip(folder / "missing.zip", "*m.scn"), 9);
  EXPECT_EQ(Unzip(folder / "not a zip.zip", "*m.scn"), 9);
  EXPECT_EQ(Unzip(folder / "m.zip", "*other.scn"), 11);
}

TEST_F(LibraryWin32Test, AsksBeforeReplacingAnExistingFileInAnyCase) {
  MakeArchive(folder / "m.zip", {{"M.SCN", "new"}});
  folder.Write("m.scn", "old");
  EXPECT_EQ(Unzip(folder / "m.zip", "*m.scn"), 0);
  ASSERT_EQ(replaced.size(), 1u);
  // The question names the entry already on disk, m.scn, with its folder, not the member's
  // spelling M.SCN. Declining still makes the call return 0.
  EXPECT_EQ(replaced[0], folder / "m.scn");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder / "m.scn", &bytes).ok());
  EXPECT_EQ(bytes, "old");

  replace_answer = 102;
  EXPECT_EQ(Unzip(folder / "m.zip", "*m.scn"), 0);
  ASSERT_TRUE(ReadWholeFile(folder / "m.scn", &bytes).ok());
  EXPECT_EQ(bytes, "new");
  EXPECT_EQ(ListFolder(folder.path()).size(), 2u);  // no second case variant, no stray file
}

TEST_F(LibraryWin32Test, DecryptsAesWithWindowsCryptoAndLeavesNothingWithoutThePassword) {
  MakeArchive(folder / "v.zip", {{"v.scn", "vault scene", true}});
  // Without a password the call gives 82, after a single question for the one encrypted member.
  EXPECT_EQ(Unzip(folder / "v.zip", "*v.scn"), 82);
  EXPECT_EQ(asked, std::vector<std::string>{"v.scn"});
  EXPECT_FALSE(FileExists(folder / "v.scn"));
  password = "wrong";
  // Only a non-zero code is required for a wrong password; what matters is that no partly
  // decrypted file stays behind.
  EXPECT_NE(Unzip(folder / "v.zip", "*v.scn"), 0);
  EXPECT_FALSE(FileExists(folder / "v.scn"));
  password = "s3cret";
  EXPECT_EQ(Unzip(folder / "v.zip", "*v.scn"), 0);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder / "v.scn", &bytes).ok());
  EXPECT_EQ(bytes, "vault scene");
  // The two entries are v.zip and v.scn, so the failed attempts left no temporary file either.
  EXPECT_EQ(ListFolder(folder.path()).size(), 2u);
}

TEST_F(LibraryWin32Test, NamesThatAreNoPlainFileHereAreDamagedMembersAndTheOthersGoOn) {
  // A stream of another file, a drive-relative path, devices in any case and with extensions.
  const std::vector<std::string> bad = {"a.scn:evil", "s.scn::$DATA", "C:esc.scn",
                                        "CON",        "maps/nul.scn", "com1.txt",
                                        "Lpt9.scn",   "aux .scn",     "CONOUT$"};
  // console.scn only begins like a device name and must still be extracted.
  std::vector<Member> members = {{"good.scn", "good"}, {"console.scn", "not a device"}};
  for (const std::string& name : bad) members.push_back({name, "bad"});
  MakeArchive(folder / "m.zip", members);
  EXPECT_EQ(Unzip(folder / "m.zip", "*"), 2);
  // All eleven members match "*" and are counted, although nine of them are refused.
  EXPECT_EQ(members_, static_cast<int>(members.size()));
  std::vector<std::string> names = ListFolder(folder.path());
  // Sorted so that the comparison does not depend on the order of the listing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"console.scn", "good.scn", "m.zip"}));
  EXPECT_FALSE(FileExists("C:\\esc.scn"));
}

}  // namespace
}  // namespace vastrel
