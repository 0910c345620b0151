#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/files.h"
#include "platform/processes.h"
#include "tests/support/archives.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_os.h"
#include "unzip/library_loader.h"

namespace vastrel {
namespace {

using test::Encrypted;
using test::FolderContents;
using test::MakeArchive;
using test::Member;
using test::ReadFile;
using test::SampleText;
using test::TestFolder;
using test::WriteFile;
using Files = std::map<std::string, std::string>;

// What the library told the caller, and the answers the caller gives.
struct Recorder {
  std::vector<std::string> printed, serviced, replaced, asked;
  std::deque<int32_t> replace_answers;
  std::deque<std::string> passwords;  // "<fill>": all 257 bytes, no zero byte
  int cancel_at = -1;                 // service call that stops the extraction
};
Recorder* recorder = nullptr;

int32_t RecordPrint(const char* text, uint32_t length) {
  recorder->printed.emplace_back(text, length);
  return 0;
}
int32_t RecordReplace(const char* name) {
  recorder->replaced.emplace_back(name);
  if (recorder->replace_answers.empty()) return KELT_REPLACE_NO;
  const int32_t answer = recorder->replace_answers.front();
  recorder->replace_answers.pop_front();
  return answer;
}
int32_t RecordPassword(char* buffer, int32_t size, const char*, const char* name) {
  EXPECT_EQ(size, KELT_PASSWORD_BUFFER);
  recorder->asked.emplace_back(name);
  if (recorder->passwords.empty()) return 1;
  const std::string answer = recorder->passwords.front();
  recorder->passwords.pop_front();
  if (answer == "<fill>") {
    std::memset(buffer, 'x', static_cast<size_t>(size));
  } else {
    std::strcpy(buffer, answer.c_str());
  }
  return 0;
}
int32_t RecordService(const char* name, uint32_t) {
  recorder->serviced.emplace_back(name);
  return static_cast<int>(recorder->serviced.size()) == recorder->cancel_at ? 1 : 0;
}

const UnzipLibrary& Library() {
  static const UnzipLibrary library = [] {
    std::string error;
    std::optional<UnzipLibrary> loaded =
        UnzipLibrary::Load(SplitPath(KELT_UNZIP32_PATH).first, &error);
    if (!loaded) throw std::runtime_error(error);
    return std::move(*loaded);
  }();
  return library;
}

// An archive "m.zip" and the extraction folder "out/" side by side in a temporary folder (on
// Windows "out\\", as the platform names folders).
class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() : archive_(root_.path() + "m.zip"), out_(root_.path() + "out" + kPathSeparator) {
    std::filesystem::create_directory(out_);
    recorder = &calls_;
  }
  ~LibraryTest() override { recorder = nullptr; }

  int Extract(const std::string& pattern, bool fold_case = true, DCL options = {}) {
    const char* includes[256] = {pattern.c_str()};
    const char* excludes[256] = {};
    options.C_flag = fold_case ? 1 : 0;
    options.lpszZipFN = archive_.c_str();
    const std::string folder = out_.substr(0, out_.size() - 1);
    options.lpszExtractDir = folder.c_str();
    USERFUNCTIONS callbacks{};
    callbacks.print = RecordPrint;
    callbacks.replace = RecordReplace;
    callbacks.password = RecordPassword;
    callbacks.ServCallBk = RecordService;
    return Library().SingleEntryUnzip(1, includes, 0, excludes, options, callbacks);
  }

  TestFolder root_;
  std::string archive_, out_;
  Recorder calls_;
};

struct MatchCase {
  const char* label;
  std::vector<Member> members;
  const char* pattern;
  bool fold_case;
  int code;
  Files files;
};

const std::string kBig = SampleText((1 << 20) + 12345);  // beyond one read block

TEST_F(LibraryTest, WritesMatchingMembersFlatUnderTheirBareNames) {
  const std::vector<Member> missions = {{"maps/xraid.scn", "prefixed"},
                                        {"Raid.SCN", "upper", false},
                                        {"raid.scn.bak", "backup"},
                                        {"deep/er/big_raid.scn", kBig},
                                        {"docs/readme.txt", "text"}};
  const MatchCase cases[] = {
      {"prefix, folders, case",
       missions,
       "*raid.scn",
       true,
       KELT_OK,
       {{"xraid.scn", "prefixed"}, {"Raid.SCN", "upper"}, {"big_raid.scn", kBig}}},
      {"case told apart",
       missions,
       "*raid.scn",
       false,
       KELT_OK,
       {{"xraid.scn", "prefixed"}, {"big_raid.scn", kBig}}},
      {"no member matches", missions, "*.dat", true, KELT_NO_MATCH, {}},
      {"bracket is literal",
       {{"a[1].scn", "bracket"}, {"a1.scn", "one"}, {"a?.scn", "question"}, {"ab.scn", "b"}},
       "*a[1].scn",
       true,
       KELT_OK,
       {{"a[1].scn", "bracket"}}},
#ifndef _WIN32  // no Windows name holds a question mark
      {"question mark is literal",
       {{"a[1].scn", "bracket"}, {"a1.scn", "one"}, {"a?.scn", "question"}, {"ab.scn", "b"}},
       "*a?.scn",
       true,
       KELT_OK,
       {{"a?.scn", "question"}}},
#endif
      {"names that point elsewhere",
       {{"../up.scn", "up"},
        {"/abs.scn", "abs"},
        {"a\\..\\back.scn", "back"},
        {"..", "dots"},
        {"x/.", "dot"},
        {"empty.scn", ""},
        test::Folder("dir/")},
       "*",
       true,
       KELT_OK,
       {{"up.scn", "up"}, {"abs.scn", "abs"}, {"back.scn", "back"}, {"empty.scn", ""}}},
      {"stored in CP437, matched in UTF-8",
       {{"maps/Caf\x82.scn", "cp437"}},
       "*caf\xc3\xa9.scn",
       true,
       KELT_OK,
       {{"Caf\xc3\xa9.scn", "cp437"}}},
      {"only folders match", {test::Folder("maps/")}, "*", true, KELT_NO_MATCH, {}},
      {"symlink becomes a file",
       {test::Symlink("link.scn", "/etc/passwd")},
       "*.scn",
       true,
       KELT_OK,
       {{"link.scn", "/etc/passwd"}}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    MakeArchive(archive_, c.members);
    EXPECT_EQ(Extract(c.pattern, c.fold_case), c.code);
    EXPECT_EQ(FolderContents(out_), c.files);
    EXPECT_EQ(FolderContents(root_.path()),
              (Files{{"m.zip", ReadFile(archive_)}, {"out", "<folder>"}}));
  }
}

TEST_F(LibraryTest, BadArchivesLeaveTheFolderAsItWas) {
  const std::string old = "the file before";
  struct Case {
    const char* label;
    void (*spoil)(const std::string& archive);
    int code;
  };
  const Case cases[] = {
      {"missing", [](const std::string& a) { std::filesystem::remove(a); }, KELT_NO_ARCHIVE},
      {"not a zip", [](const std::string& a) { WriteFile(a, "plain text, no archive"); },
       KELT_NO_ARCHIVE},
      {"truncated",
       [](const std::string& a) {
         const std::string bytes = ReadFile(a);
         WriteFile(a, bytes.substr(0, bytes.size() / 2));
       },
       KELT_NO_ARCHIVE},
      {"corrupt crc", test::CorruptCrcs, KELT_DAMAGED},
      {"unsupported method",
       [](const std::string& a) {
         std::string bytes = ReadFile(a);
         bytes[8] = bytes[bytes.find("PK\x01\x02") + 10] = 97;  // WavPack: not for libzip
         WriteFile(a, bytes);
       },
       KELT_UNSUPPORTED},
      {"member data cut short",
       [](const std::string& a) {
         // The central directory stays, but the member's data now runs into it.
         std::string bytes = ReadFile(a);
         const size_t directory = bytes.find("PK\x01\x02");
         bytes.erase(40, directory - 40 - 100);
         const uint32_t offset = static_cast<uint32_t>(bytes.find("PK\x01\x02"));
         const size_t end = bytes.find("PK\x05\x06");
         std::memcpy(&bytes[end + 16], &offset, 4);
         WriteFile(a, bytes);
       },
       KELT_OVERLAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MakeArchive(archive_, {{"raid.scn", SampleText(5000), false}});
    WriteFile(out_ + "RAID.SCN", old);
    c.spoil(archive_);
    calls_.replace_answers = {KELT_REPLACE_YES};
    EXPECT_EQ(Extract("*raid.scn"), c.code);
    EXPECT_EQ(FolderContents(out_), (Files{{"RAID.SCN", old}}));
  }
}

// Many directory entries sharing one member's data write that data many times over.
TEST_F(LibraryTest, OverlappingMembersAreRefusedBeforeAnythingIsWritten) {
  std::vector<std::string> bomb;
  for (int i = 1; i <= 40; ++i) bomb.push_back("k/" + std::to_string(i) + "_m.scn");
  const auto share = [](std::vector<std::string> names) {
    return [names](const std::string& a) { test::ShareMemberData(a, names); };
  };
  struct Case {
    const char* label;
    std::string data;
    std::function<void(const std::string&)> spoil;
    int code;
  };
  const Case cases[] = {
      {"forty entries, one member's data", SampleText(100000), share(bomb), KELT_OVERLAP},
      {"the other entries do not match", SampleText(5000), share({"k/1_m.scn", "a.txt", "b/c.txt"}),
       KELT_OK},
      // 16 MiB that deflate to 16 KiB: a high ratio, but nothing overlaps.
      {"a member that inflates a thousandfold", std::string(16 << 20, '\0'),
       [](const std::string&) {}, KELT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    WriteFile(out_ + "1_m.scn", "old");
    MakeArchive(archive_, {{"k/1_m.scn", c.data}});
    c.spoil(archive_);
    calls_ = {};
    calls_.replace_answers = {KELT_REPLACE_YES};
    EXPECT_EQ(Extract("*m.scn"), c.code);
    if (c.code == KELT_OVERLAP) {
      EXPECT_EQ(FolderContents(out_), (Files{{"1_m.scn", "old"}}));
      EXPECT_TRUE(calls_.serviced.empty());
    } else {
      EXPECT_EQ(FolderContents(out_), (Files{{"1_m.scn", c.data}}));
    }
  }
}

TEST_F(LibraryTest, AsksAboutExistingFilesAndHonoursTheAnswer) {
  MakeArchive(archive_,
              {{"a/raid.scn", "first"}, {"b/RAID.scn", "second"}, {"c/raid.scn", "third"}});
  struct Case {
    std::deque<int32_t> answers;
    size_t questions;
    std::string content;
  };
  const Case cases[] = {
      {{KELT_REPLACE_YES, KELT_REPLACE_YES}, 2, "third"},
      {{KELT_REPLACE_YES, KELT_REPLACE_NO}, 2, "second"},
      {{KELT_REPLACE_NONE}, 1, "first"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    calls_ = {};
    calls_.replace_answers = c.answers;
    EXPECT_EQ(Extract("*raid.scn"), KELT_OK);
    EXPECT_EQ(calls_.replaced.size(), c.questions);
    EXPECT_EQ(calls_.replaced[0], out_ + "raid.scn");
    EXPECT_EQ(FolderContents(out_), (Files{{"raid.scn", c.content}}));
    EXPECT_EQ(calls_.printed.size(), 3u);
    EXPECT_EQ(calls_.serviced,
              (std::vector<std::string>{"a/raid.scn", "b/RAID.scn", "c/raid.scn"}));
  }
}

TEST_F(LibraryTest, AlwaysOverwriteAsksNothing) {
  MakeArchive(archive_, {{"raid.scn", "new"}});
  WriteFile(out_ + "Raid.Scn", "old");
  DCL options{};
  options.noflag = 1;
  EXPECT_EQ(Extract("*raid.scn", true, options), KELT_OK);
  EXPECT_TRUE(calls_.replaced.empty());
  EXPECT_EQ(FolderContents(out_), (Files{{"Raid.Scn", "new"}}));
}

TEST_F(LibraryTest, RefusesOptionsItDoesNotOffer) {
  MakeArchive(archive_, {{"raid.scn", "new"}});
  DCL options{};
  options.ndflag = 1;
  EXPECT_EQ(Extract("*", true, options), KELT_BAD_OPTIONS);
  EXPECT_TRUE(FolderContents(out_).empty());
}

TEST_F(LibraryTest, AFolderInTheWayIsAnErrorNotAnOverwrite) {
  MakeArchive(archive_, {{"raid.scn", "new"}, {"other.scn", "other"}});
  std::filesystem::create_directory(out_ + "raid.scn");
  EXPECT_EQ(Extract("*.scn"), KELT_DAMAGED);
  EXPECT_EQ(FolderContents(out_), (Files{{"raid.scn", "<folder>"}, {"other.scn", "other"}}));
}

TEST_F(LibraryTest, ServiceCallbackCanStopTheCall) {
  MakeArchive(archive_, {{"a.scn", "a"}, {"b.scn", "b"}, {"c.scn", "c"}});
  calls_.cancel_at = 2;
  EXPECT_EQ(Extract("*.scn"), KELT_CANCELLED);
  EXPECT_EQ(FolderContents(out_), (Files{{"a.scn", "a"}}));
  EXPECT_EQ(calls_.serviced.size(), 2u);
}

struct PasswordCase {
  const char* label;
  std::deque<std::string> passwords;
  int code;
  size_t asks;
  Files files;
};

class LibraryPasswordTest : public LibraryTest, public ::testing::WithParamInterface<zip_uint16_t> {
 protected:
  // A wrong password passes the traditional check byte once in 256 archives, and then fails as
  // damaged data; make the archive again until `wrong` is refused for certain.
  void MakeArchiveRejecting(const std::string& wrong, const std::vector<Member>& members) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      MakeArchive(archive_, members);
      int error = 0;
      zip_t* archive = zip_open(archive_.c_str(), ZIP_RDONLY, &error);
      ASSERT_NE(archive, nullptr);
      bool refused = true;
      for (zip_uint64_t i = 0; i < members.size(); ++i) {
        if (members[i].encryption == ZIP_EM_NONE) continue;
        zip_file_t* file = zip_fopen_index_encrypted(archive, i, 0, wrong.c_str());
        if (file != nullptr) zip_fclose(file);
        refused = refused && file == nullptr;
      }
      zip_discard(archive);
      if (refused) return;
    }
    FAIL() << "every archive took the wrong password";
  }
};

TEST_P(LibraryPasswordTest, AsksForPasswordsUntilOneWorks) {
  const zip_uint16_t method = GetParam();
  MakeArchiveRejecting("nope", {Encrypted("maps/raid.scn", "scene", method, "secret"),
                                Encrypted("maps/xraid.scn", "scene 2", method, "secret", false),
                                {"zraid.scn", "plain"},
                                Encrypted("other/yraid.scn", "scene 3", method, "other")});
  const PasswordCase cases[] = {
      // The good password is tried first for the next member, so it is asked once.
      {"right",
       {"secret", "other"},
       KELT_OK,
       2,
       {{"raid.scn", "scene"},
        {"xraid.scn", "scene 2"},
        {"zraid.scn", "plain"},
        {"yraid.scn", "scene 3"}}},
      {"wrong, too long, then right",
       {"nope", "<fill>", "secret"},
       KELT_WARN,
       4,
       {{"raid.scn", "scene"}, {"xraid.scn", "scene 2"}, {"zraid.scn", "plain"}}},
      {"none", {}, KELT_WARN, 3, {{"zraid.scn", "plain"}}},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    calls_ = {};
    calls_.passwords = c.passwords;
    EXPECT_EQ(Extract("*raid.scn"), c.code);
    EXPECT_EQ(calls_.asked.size(), c.asks);
    EXPECT_EQ(FolderContents(out_), c.files);
  }
  calls_ = {};
  EXPECT_EQ(Extract("*/*raid.scn"), KELT_BAD_PASSWORD);
  EXPECT_EQ(FolderContents(out_), (Files{{"zraid.scn", "plain"}}));
}

INSTANTIATE_TEST_SUITE_P(Methods, LibraryPasswordTest,
                         ::testing::Values(ZIP_EM_TRAD_PKWARE, ZIP_EM_AES_256));

// Archives made by 7z, a full disk and a process killed at a file-size limit: seams that only
// Linux has here.
#ifndef _WIN32
// 7-Zip and WinZip write AES members as AE-2: their CRC field is 0, the authentication code
// stands in for it.
class Library7zTest : public LibraryTest {
 protected:
  Library7zTest() : source_(root_.path() + "src/") { std::filesystem::create_directory(source_); }
  // The archive of `files` (name, bytes) as 7z makes it with `switches`.
  void Make(const std::vector<std::string>& switches, const Files& files) {
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
      WriteFile(source_ + name, bytes);
      paths.push_back(source_ + name);
    }
    std::filesystem::remove(archive_);
    test::Make7zArchive(archive_, switches, paths);
  }
  void Reset() {
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    calls_ = {};
  }
  std::string source_;
};

TEST_F(Library7zTest, AesMembersOfEveryKeySizeExtractWithTheRightPassword) {
  const Files files = {{"small.scn", "tiny scene"}, {"big.scn", SampleText(3 << 20)}};
  for (const char* method : {"-mem=AES128", "-mem=AES192", "-mem=AES256"}) {
    for (const char* compression : {"-mm=Copy", "-mm=Deflate"}) {
      SCOPED_TRACE(std::string(method) + " " + compression);
      Make({method, compression, "-psecret"}, files);
      ASSERT_NE(ReadFile(archive_).find("\x01\x99\x07\x00\x02\x00"
                                        "AE"),
                std::string::npos)
          << "not AE-2";
      Reset();
      calls_.passwords = {"nope", "secret"};
      EXPECT_EQ(Extract("*.scn"), KELT_OK);
      EXPECT_EQ(calls_.asked.size(), 2u);  // wrong, asked again; the good one then serves both
      EXPECT_EQ(FolderContents(out_), files);
    }
  }
}

TEST_F(Library7zTest, AChangedByteInAnAesMemberIsDamageAndKeepsTheOldFile) {
  Make({"-mem=AES256", "-mm=Copy", "-psecret"}, {{"m.scn", SampleText(1 << 20)}});
  std::string bytes = ReadFile(archive_);
  bytes[bytes.size() / 2] ^= 0x01;
  WriteFile(archive_, bytes);
  Reset();
  WriteFile(out_ + "m.scn", "old");
  calls_.replace_answers = {KELT_REPLACE_YES};
  calls_.passwords = {"secret"};
  EXPECT_EQ(Extract("*.scn"), KELT_DAMAGED);
  EXPECT_EQ(FolderContents(out_), (Files{{"m.scn", "old"}}));
  EXPECT_EQ(calls_.printed,
            (std::vector<std::string>{"  not extracted: m.scn (damaged or not writable)\n"}));
}

TEST_F(Library7zTest, LzmaAndBzip2MembersExtract) {
  for (const auto& [method, id] :
       {std::pair{"-mm=LZMA", 14}, std::pair{"-mm=LZMA:eos=off", 14}, std::pair{"-mm=BZip2", 12}}) {
    SCOPED_TRACE(method);
    const Files files = {{"m.scn", SampleText(3000)}};
    Make({method}, files);
    ASSERT_EQ(ReadFile(archive_)[8], id);  // the member's method in its local header
    Reset();
    EXPECT_EQ(Extract("*.scn"), KELT_OK);
    EXPECT_EQ(FolderContents(out_), files);
  }
}

// RLIMIT_FSIZE in a child stands in for a full disk; root ignores permissions, not limits.
TEST_F(LibraryTest, FullDiskKeepsTheOldFile) {
  MakeArchive(archive_, {{"raid.scn", SampleText(1 << 20)}, {"zraid.scn", "small"}});
  WriteFile(out_ + "raid.scn", "old");
  calls_.replace_answers = {KELT_REPLACE_YES};
  Library();
  EXPECT_EQ(
      test::InChildWithFileLimit(64 << 10, [&] { return std::to_string(Extract("*raid.scn")); }),
      std::to_string(KELT_DISK_FULL));
  EXPECT_EQ(FolderContents(out_), (Files{{"raid.scn", "old"}}));
}

// A kill while a member is written (SIGXFSZ at the size limit stands in for it) may leave our
// temporary file; the next call removes it, and only files of processes that no longer run.
TEST_F(LibraryTest, TemporaryFilesOfAKilledRunAreRemovedByTheNextCall) {
  MakeArchive(archive_, {{"raid.scn", SampleText(1 << 20)}});
  Library();
  struct Case {
    const char* label;
    bool existing;  // a file to replace: written through a named temporary file
    size_t left;    // files the killed call leaves besides the old one
  };
  for (const Case& c : {Case{"replacing a file", true, 1}, Case{"a new file", false, 0}}) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    if (c.existing) WriteFile(out_ + "raid.scn", "old");
    calls_.replace_answers = {KELT_REPLACE_YES};
    const test::KilledChild killed =
        test::InChildKilledAtFileLimit(64 << 10, [this] { Extract("*raid.scn"); });
    ASSERT_EQ(killed.signal, SIGXFSZ);
    const int64_t child = killed.pid;
    Files files = FolderContents(out_);
    EXPECT_EQ(files.erase("raid.scn"), c.existing ? 1u : 0u);
    ASSERT_EQ(files.size(), c.left);
    if (c.left > 0) {
      EXPECT_EQ(files.begin()->first.rfind(".vastrel-" + std::to_string(child) + "-", 0), 0u);
    }
    // Files that only look like ours, and those of a process that runs, stay.
    const std::string alive = ".vastrel-" + std::to_string(CurrentProcessId()) + "-1.tmp";
    const std::string dead = ".vastrel-" + std::to_string(child) + "-2.tmp";
    const Files others = {{alive, "alive"},
                          {dead + ".bak", "a"},
                          {"x" + dead, "b"},
                          {".vastrel-" + std::to_string(child) + ".tmp", "c"}};
    for (const auto& [name, bytes] : others) WriteFile(out_ + name, bytes);
    WriteFile(out_ + dead, "dead");
    std::filesystem::create_directory(out_ + ".vastrel-" + std::to_string(child) + "-3.tmp");
    calls_.replace_answers = {KELT_REPLACE_YES};
    EXPECT_EQ(Extract("*raid.scn"), KELT_OK);
    Files expected = others;
    expected["raid.scn"] = SampleText(1 << 20);
    expected[".vastrel-" + std::to_string(child) + "-3.tmp"] = "<folder>";
    EXPECT_EQ(FolderContents(out_), expected);
  }
}
#endif  // _WIN32

TEST_F(LibraryTest, ReadOnlyMembersStayReadOnly) {
  MakeArchive(archive_, {test::ReadOnly("raid.scn", "scene")});
  EXPECT_EQ(Extract("*raid.scn"), KELT_OK);
  EXPECT_TRUE(IsWriteProtected(out_ + "raid.scn"));
}

}  // namespace
}  // namespace vastrel
