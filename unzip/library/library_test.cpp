#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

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
  std::vector<uint32_t> service_numbers;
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
int32_t RecordService(const char* name, uint32_t number) {
  recorder->serviced.emplace_back(name);
  recorder->service_numbers.push_back(number);
  return static_cast<int>(recorder->serviced.size()) == recorder->cancel_at ? 1 : 0;
}

// An archive of `files`, each compressed with `method` and, given a password, encrypted with
// AES-256.
void MakeMethodArchive(const std::string& path, const Files& files, zip_int32_t method,
                       const char* password = nullptr) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, data] : files) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
    ASSERT_GE(index, 0);
    const auto at = static_cast<zip_uint64_t>(index);
    ASSERT_EQ(zip_set_file_compression(archive, at, method, 0), 0);
    if (password) {
      ASSERT_EQ(zip_file_set_encryption(archive, at, ZIP_EM_AES_256, password), 0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Sets the uncompressed size that the local header and the directory entry of member `name`
// declare.
void SetDeclaredSize(const std::string& path, const std::string& name, uint32_t size) {
  std::string bytes = ReadFile(path);
  const std::tuple<std::string, size_t, size_t> headers[] = {{"PK\x03\x04", 30, 22},
                                                             {"PK\x01\x02", 46, 24}};
  for (const auto& [signature, name_at, size_at] : headers) {
    for (size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      if (bytes.compare(at + name_at, name.size(), name) != 0) continue;
      for (size_t i = 0; i < 4; ++i) bytes[at + size_at + i] = static_cast<char>(size >> (8 * i));
    }
  }
  WriteFile(path, bytes);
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

// Before each member with its size, then every 4 MiB written with the bytes so far; an answer
// other than 0 stops the call there, and nothing of the member appears.
TEST_F(LibraryTest, ServiceCallbackIsAskedDuringALongMemberAndCanStopIt) {
  const std::string big = SampleText(10 << 20);
  MakeArchive(archive_, {{"big.scn", big}, {"z.scn", "z"}});
  struct Case {
    const char* label;
    int cancel_at;
    bool existing;  // replaced through a named temporary file
    int code;
    Files files;
  };
  const Case cases[] = {
      {"answered 0", -1, false, KELT_OK, {{"big.scn", big}, {"z.scn", "z"}}},
      {"stopped in a new file", 2, false, KELT_CANCELLED, {}},
      {"stopped in a file that replaces one", 3, true, KELT_CANCELLED, {{"big.scn", "old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    if (c.existing) WriteFile(out_ + "big.scn", "old");
    calls_ = {};
    calls_.cancel_at = c.cancel_at;
    calls_.replace_answers = {KELT_REPLACE_YES};
    EXPECT_EQ(Extract("*.scn"), c.code);
    EXPECT_EQ(FolderContents(out_), c.files);
    const std::vector<uint32_t>& numbers = calls_.service_numbers;
    ASSERT_EQ(numbers.size(), c.cancel_at < 0 ? 4u : static_cast<size_t>(c.cancel_at));
    EXPECT_EQ(numbers[0], big.size());
    uint32_t last = 0;
    for (size_t i = 1; i < numbers.size() && calls_.serviced[i] == "big.scn"; ++i) {
      EXPECT_GE(numbers[i], last + (4u << 20)) << i;
      EXPECT_LE(numbers[i], big.size()) << i;
      last = numbers[i];
    }
  }
}

// The folder is read when a member is to be written: a call that matches nothing leaves it alone
// (a large folder would cost more than the archive), down to a stale temporary file.
TEST_F(LibraryTest, TheFolderIsReadOnlyWhenSomeMemberMatches) {
  const std::string stale = ".vastrel-999999996-1.tmp";  // no process has that id
  MakeArchive(archive_, {{"raid.scn", "scene"}});
  WriteFile(out_ + stale, "stale");
  EXPECT_EQ(Extract("*.dat"), KELT_NO_MATCH);
  EXPECT_EQ(FolderContents(out_), (Files{{stale, "stale"}}));
  EXPECT_EQ(Extract("*.scn"), KELT_OK);
  EXPECT_EQ(FolderContents(out_), (Files{{"raid.scn", "scene"}}));
}

// Data longer than its directory entry declares (a header that lies to fill the disk, and passes
// the CRC of the whole data) or shorter: damaged, nothing of it written, the other members go on.
TEST_F(LibraryTest, AMemberWhoseDataIsNotItsDeclaredSizeIsDamagedAndTheOthersGoOn) {
  const std::string data = SampleText(262150);
  struct Case {
    const char* label;
    bool deflate;
    zip_uint16_t encryption;
    uint32_t declared;
  };
  const Case cases[] = {
      {"deflated, declared 10 bytes", true, ZIP_EM_NONE, 10},
      {"stored, declared 10 bytes", false, ZIP_EM_NONE, 10},
      {"AES-256 (no CRC), declared 10 bytes", true, ZIP_EM_AES_256, 10},
      {"deflated, declared a byte more", true, ZIP_EM_NONE, 262151},
      {"AES-256 (no CRC), declared a byte more", true, ZIP_EM_AES_256, 262151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    WriteFile(out_ + "long.scn", "old");
    Member lying{"maps/long.scn", data, c.deflate, c.encryption, "secret"};
    MakeArchive(archive_, {{"a.scn", "first"}, lying, {"z.scn", "last"}});
    SetDeclaredSize(archive_, "maps/long.scn", c.declared);
    calls_ = {};
    calls_.replace_answers = {KELT_REPLACE_YES};
    calls_.passwords = {"secret"};
    EXPECT_EQ(Extract("*.scn"), KELT_DAMAGED);
    EXPECT_EQ(FolderContents(out_),
              (Files{{"a.scn", "first"}, {"long.scn", "old"}, {"z.scn", "last"}}));
    EXPECT_EQ(calls_.printed[1], "  not extracted: maps/long.scn (damaged or not writable)\n");
  }
}

TEST_F(LibraryTest, ZstdMembersExtract) {
  const Files files = {{"a.scn", SampleText(200000)}, {"empty.scn", ""}};
  for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
    SCOPED_TRACE(password ? "AES-256" : "plain");
    MakeMethodArchive(archive_, files, ZIP_CM_ZSTD, password);
    // Method 93, in the local header or behind AES's 99 in its extra field.
    const std::string bytes = ReadFile(archive_);
    ASSERT_TRUE(password ? bytes.find("AE\x03\x5d\x00") != std::string::npos : bytes[8] == 93);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    calls_ = {};
    calls_.passwords = {"secret"};
    EXPECT_EQ(Extract("*.scn"), KELT_OK);
    EXPECT_EQ(FolderContents(out_), files);
#ifndef _WIN32  // 7-Zip, a tool of the Linux machine, reads the same bytes
    const std::string theirs = root_.path() + "7z/";
    std::filesystem::remove_all(theirs);
    ASSERT_EQ(
        test::RunTool({"7z", "x", "-y", "-bso0", "-bsp0", "-psecret", "-o" + theirs, archive_}), 0);
    EXPECT_EQ(FolderContents(theirs), files);
#endif
  }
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

// Archives as 7-Zip writes them (made with 7z when the tests are built: see make_7z_archives).
// 7-Zip and WinZip write AES members as AE-2: their CRC field is 0, the authentication code
// stands in for it.
class Library7zTest : public LibraryTest {
 protected:
  static std::string Archive(const std::string& name) { return KELT_7Z_ARCHIVES + name + ".zip"; }
  // The bytes of the files 7z packed.
  static Files Sources(const std::vector<std::string>& names) {
    Files files;
    for (const std::string& name : names) {
      files[name] = ReadFile(std::string(KELT_7Z_ARCHIVES) + "files/" + name);
    }
    return files;
  }
  void Use(const std::string& name) { WriteFile(archive_, ReadFile(Archive(name))); }
  void Reset() {
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    calls_ = {};
  }
};

TEST_F(Library7zTest, AesMembersOfEveryKeySizeExtractWithTheRightPassword) {
  const Files files = Sources({"small.scn", "big.scn"});
  for (const char* name : {"aes128-copy", "aes128-deflate", "aes192-copy", "aes192-deflate",
                           "aes256-copy", "aes256-deflate"}) {
    SCOPED_TRACE(name);
    Use(name);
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

// Only the authentication code protects an AE-2 member: a changed byte anywhere in its data,
// stored or deflated, or in the code itself, is damage, and the old file stays.
TEST_F(Library7zTest, AChangedByteInAnAesMemberIsDamageAndKeepsTheOldFile) {
  for (const char* name : {"aes256-copy", "aes256-deflate"}) {
    const std::string bytes = ReadFile(Archive(name));
    const auto field = [&bytes](size_t at, int width) {
      size_t value = 0;
      for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
      }
      return value;
    };
    // big.scn comes first: its local header, then salt (16 bytes), check value (2), the
    // encrypted data and the 10-byte authentication code.
    ASSERT_EQ(bytes.compare(30, 7, "big.scn"), 0);
    const size_t data = 30 + field(26, 2) + field(28, 2);
    const size_t end = data + field(18, 4);
    const std::pair<const char*, size_t> places[] = {{"first data byte", data + 18},
                                                     {"middle", (data + end) / 2},
                                                     {"last data byte", end - 11},
                                                     {"authentication code", end - 1}};
    for (const auto& [place, at] : places) {
      SCOPED_TRACE(std::string(name) + ", " + place);
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      WriteFile(archive_, changed);
      Reset();
      WriteFile(out_ + "big.scn", "old");
      calls_.replace_answers = {KELT_REPLACE_YES};
      calls_.passwords = {"secret"};
      EXPECT_EQ(Extract("*big.scn"), KELT_DAMAGED);
      EXPECT_EQ(FolderContents(out_), (Files{{"big.scn", "old"}}));
      EXPECT_EQ(calls_.printed,
                (std::vector<std::string>{"  not extracted: big.scn (damaged or not writable)\n"}));
    }
  }
}

// tail.scn is a file whose LZMA stream without an end marker decodes to one byte more than it
// holds, when the decoder does not stop at the member's size; under AES no CRC would catch it.
TEST_F(Library7zTest, LzmaBzip2XzAndDeflate64MembersGiveTheirExactBytes) {
  const Files files = Sources({"tail.scn", "small.scn"});
  for (const auto& [name, method] :
       {std::pair{"lzma", 14}, std::pair{"lzma-no-eos", 14}, std::pair{"lzma-no-eos-aes", 99},
        std::pair{"bzip2", 12}, std::pair{"xz", 95}, std::pair{"deflate64", 9}}) {
    SCOPED_TRACE(name);
    Use(name);
    // tail.scn's method in its local header, which comes before the directory.
    const std::string bytes = ReadFile(archive_);
    ASSERT_EQ(bytes[bytes.find("tail.scn") - 30 + 8], method);
    Reset();
    calls_.passwords = {"secret"};
    EXPECT_EQ(Extract("*.scn"), KELT_OK);
    EXPECT_EQ(FolderContents(out_), files);
  }
  Use("deflate64-big");
  Reset();
  EXPECT_EQ(Extract("*.scn"), KELT_OK);
  EXPECT_EQ(FolderContents(out_), Sources({"big.scn"}));
}

// A full disk and a process killed at a file-size limit: seams that only Linux has here.
#ifndef _WIN32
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
      EXPECT_EQ(files.begin()->first.rfind(".vastrel-" + std::to_string(child) + "_", 0), 0u);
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

// Archives laid out as other tools leave them, made by make_test_archives: each holds
// maps/m.scn and b.txt unless its case says otherwise.
class LibraryLaidOutTest : public Library7zTest {
 protected:
  void UseLaidOut(const std::string& name) {
    WriteFile(archive_, ReadFile(KELT_TEST_ARCHIVES + name + ".zip"));
  }
  static std::string Scene() {
    std::string scene;
    for (int i = 0; i < 50; ++i) scene += "scene data ";
    return scene;
  }
};

// The limit is the process's: each test that changes it puts the default back.
class MemberMemoryLimit {
 public:
  explicit MemberMemoryLimit(uint64_t bytes) { Library().SetMaxMemberMemory(bytes); }
  ~MemberMemoryLimit() { Library().SetMaxMemberMemory(0); }
};

TEST_F(LibraryLaidOutTest, ReadsWhatOtherReadersReadAndGivesNineOnlyWithoutADirectory) {
  const Files both = {{"m.scn", Scene()}, {"b.txt", "hello"}};
  struct Case {
    const char* archive;
    const char* pattern;
    int code;
    Files files;
  };
  const Case cases[] = {
      {"junk-at-start", "*", KELT_OK, both},  // offsets not adjusted: Info-ZIP shifts them
      {"sfx-adjusted", "*", KELT_OK, both},
      {"count-wrong", "*", KELT_OK, both},
      {"count-disk-differs", "*", KELT_OK, both},
      {"multidisk-flag", "*", KELT_OK, both},
      {"padded-extra", "*", KELT_OK, both},
      // Flagged UTF-8 but not: matched on its bytes, and the archive is read all the same.
      {"bad-name", "*good.scn", KELT_OK, {{"good.scn", "good"}}},
#ifndef _WIN32  // no Windows name is those bytes
      {"bad-name", "*bad\xff\xfe.scn", KELT_OK, {{"bad\xff\xfe.scn", "x"}}},
#endif
      {"no-directory", "*", KELT_NO_ARCHIVE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.pattern);
    Reset();
    UseLaidOut(c.archive);
    EXPECT_EQ(Extract(c.pattern), c.code);
    EXPECT_EQ(FolderContents(out_), c.files);
  }
}

TEST_F(LibraryLaidOutTest, AMemberNeedingMoreMemoryThanTheLimitIsRefusedAndTheOthersGoOn) {
  // lzma-bomb: 512 MiB of zeros behind a 4 GiB dictionary; xz: a block declaring 4 GiB. Earlier
  // tests of the same process (all of them under Wine) may have set the peak already.
  const uint64_t peak_before = test::PeakResidentBytes();
  for (const char* name : {"lzma-bomb", "xz-big-dictionary"}) {
    SCOPED_TRACE(name);
    Reset();
    UseLaidOut(name);
    EXPECT_EQ(Extract("*"), KELT_MEMORY_LIMIT);
    EXPECT_EQ(FolderContents(out_), (Files{{"b.txt", "hello"}}));
    ASSERT_EQ(calls_.printed.size(), 2u);
    EXPECT_EQ(calls_.printed[0],
              "  not extracted: bomb.scn (needs more than 256 MiB of memory to decompress, the "
              "limit for a member)\n");
  }
  EXPECT_LE(test::PeakResidentBytes(), std::max(peak_before, uint64_t{300} << 20));
}

TEST_F(LibraryLaidOutTest, AnLzmaDictionaryIsNeverSizedAboveItsMember) {
  // The header declares 4 GiB for a member of 550 bytes, all that its stream can refer back to.
  const MemberMemoryLimit limit(uint64_t{1} << 20);
  UseLaidOut("lzma-big-dictionary");
  EXPECT_EQ(Extract("*"), KELT_OK);
  EXPECT_EQ(FolderContents(out_), (Files{{"big-dictionary.scn", Scene()}, {"b.txt", "hello"}}));
}

// Makes the zstd frame of every member of the archive declare a window of 2^log bytes.
void SetZstdWindow(const std::string& path, int log) {
  std::string bytes = ReadFile(path);
  for (size_t at = bytes.find("\x28\xb5\x2f\xfd"); at != std::string::npos;
       at = bytes.find("\x28\xb5\x2f\xfd", at + 4)) {
    ASSERT_EQ(bytes[at + 4] & 0x20, 0) << "a single-segment frame has no window";
    bytes[at + 5] = static_cast<char>((log - 10) << 3);
  }
  WriteFile(path, bytes);
}

TEST_F(LibraryTest, ZstdWindowsUpToTheLimitAreRead) {
  const std::string data = SampleText(5000);
  const struct {
    int log;
    int code;
  } cases[] = {{27, KELT_OK}, {28, KELT_OK}, {29, KELT_MEMORY_LIMIT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    MakeMethodArchive(archive_, {{"long.scn", data}}, ZIP_CM_ZSTD);
    SetZstdWindow(archive_, c.log);
    EXPECT_EQ(Extract("*"), c.code);
    const Files written = c.code == KELT_OK ? Files{{"long.scn", data}} : Files{};
    EXPECT_EQ(FolderContents(out_), written);
  }
}

}  // namespace
}  // namespace vastrel
