/*
 * Checks the filtered view from the outside, mostly by letting libzip open it and list the members
 * it finds. One helper collects those names, the other reads the raw bytes of a view that keeps
 * every member, which must equal the archive on disk. The tests run both over plain, zip64 and
 * very large archives, then feed in layouts for which no view may be built. In both helpers the
 * file and the view are declared before the libzip source, because the source reads through them
 * and must be gone first.
 */
#include "unzip/library/filtered_archive.h"

#include <gtest/gtest.h>

#include "platform/runner.h"
#include "tests/support/archives.h"
#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

using test::MakeArchive;
using test::ReadFile;
using test::TestFolder;
using test::WriteFile;

// The member names libzip sees through the filtered view, or "<none>" when there is no view.
std::vector<std::string> NamesSeen(const std::string& archive, std::string_view pattern) {
  const std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(archive);
  EXPECT_TRUE(file);
  if (!file) return {};
  const NameFilter filter({pattern}, {}, true);
  std::optional<FilteredArchive> view = FilteredArchive::Read(*file, filter);
  std::vector<std::string> names;
  // A marker rather than an empty list, since an empty list is also the result of a valid view
  // that keeps no member.
  if (!view) return {"<none>"};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = view->Source(&error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
  if (zip == nullptr) {
    // libzip takes over the source only when the open succeeds, so after a failure it is still
    // ours to free; on success zip_discard releases it.
    zip_source_free(source);
  } else {
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
      names.emplace_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    }
    zip_discard(zip);
  }
  zip_error_fini(&error);
  return names;
}

// The bytes of the view when the filter takes every member: the file's own.
std::string AllBytesSeen(const std::string& archive) {
  const std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(archive);
  if (!file) return {};
  std::optional<FilteredArchive> view = FilteredArchive::Read(*file, NameFilter({}, {}, true));
  std::string bytes;
  if (view) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = view->Source(&error);
    char block[4096];
    zip_int64_t got = 0;
    if (zip_source_open(source) == 0) {
      // Ends on 0 at the end of the view and on -1 after an error; an error leaves the result
      // short, so the comparison with the file fails.
      while ((got = zip_source_read(source, block, sizeof block)) > 0) {
        bytes.append(block, static_cast<size_t>(got));
      }
      zip_source_close(source);
    }
    zip_source_free(source);
    zip_error_fini(&error);
  }
  return bytes;
}

TEST(FilteredArchiveTest, ShowsLibzipOnlyWhatCanMatch) {
  TestFolder folder;
  const std::string archive = folder.path() + "m.zip";
  MakeArchive(archive, {{"maps/a.scn", "a"}, {"b.txt", "b"}, {"Caf\x82.txt", "cp437"}});
  // The CP437 name is kept for libzip to convert, whatever the pattern.
  EXPECT_EQ(NamesSeen(archive, "*A.SCN"),
            (std::vector<std::string>{"maps/a.scn", "Caf\xc3\xa9.txt"}));
  EXPECT_EQ(NamesSeen(archive, "*.dat"), (std::vector<std::string>{"Caf\xc3\xa9.txt"}));
  // With every member kept, the rewritten counts, size and offset must come out as they were
  // stored.
  EXPECT_EQ(AllBytesSeen(archive), ReadFile(archive));
  // Nothing kept: still an archive that libzip opens, of no members.
  MakeArchive(archive, {{"maps/a.scn", "a"}, {"b.txt", "b"}});
  EXPECT_EQ(NamesSeen(archive, "*.dat"), std::vector<std::string>{});

#ifndef _WIN32  // Info-ZIP's zip is a tool of the Linux machine
  // Info-ZIP's zip with forced zip64 end records.
  folder.MakeFolder("tree/maps");
  WriteFile(folder.path() + "tree/maps/a.scn", "a");
  WriteFile(folder.path() + "tree/b.txt", "b");
  const std::string zip64 = folder.path() + "z64.zip";
  ASSERT_TRUE(ShellAndWait({"/usr/bin/zip",
                            {"-q", "-r", "-fz", zip64, "."},
                            folder.path() + "tree",
                            folder.path() + "zip.txt",
                            {}})
                  .succeeded());
  // The folder entry "maps/" does not end in "a.scn", so it is dropped although its file is kept.
  EXPECT_EQ(NamesSeen(zip64, "*a.scn"), (std::vector<std::string>{"maps/a.scn"}));
  EXPECT_EQ(NamesSeen(zip64, "*"), (std::vector<std::string>{"b.txt", "maps/", "maps/a.scn"}));
  EXPECT_EQ(NamesSeen(zip64, "*.dat"), std::vector<std::string>{});
  EXPECT_EQ(AllBytesSeen(zip64), ReadFile(zip64));
#endif
}

// Past 65535 members the end record's counts overflow and only the zip64 record holds them.
TEST(FilteredArchiveTest, FiltersArchivesBeyondSixteenBitCounts) {
  TestFolder folder;
  const std::string archive = folder.path() + "m.zip";
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  // Numbers run from 0 to 65536, two members more than a 16-bit count can hold.
  for (int i = 0; i < 65537; ++i) {
    zip_source_t* source = zip_source_buffer(zip, "x", 1, 0);
    const std::string name = "d/" + std::to_string(i) + ".txt";
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, 0);
    ASSERT_GE(index, 0);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
  // The zip64 record's counts drop to 1 while a 0xffff mark in the end record stays, so libzip
  // still takes the count from the zip64 record.
  EXPECT_EQ(NamesSeen(archive, "*/65536.txt"), (std::vector<std::string>{"d/65536.txt"}));
  EXPECT_EQ(NamesSeen(archive, "*.dat"), std::vector<std::string>{});
  EXPECT_EQ(AllBytesSeen(archive), ReadFile(archive));
}

TEST(FilteredArchiveTest, LeavesUnusualLayoutsToLibzip) {
  TestFolder folder;
  const std::string archive = folder.path() + "m.zip";
  MakeArchive(archive, {{"maps/a.scn", "a"}});
  const std::string bytes = ReadFile(archive);
  // Junk leaves the end record's comment ending 4 bytes before the file does. Cutting 10 bytes
  // leaves 12 of the 22-byte end record. The cut directory lacks 10 bytes of its declared size, so
  // counting back from the end record gives offset 20, below the declared offset, and neither
  // place is accepted.
  const std::pair<const char*, std::string> cases[] = {
      {"bytes after the end record", bytes + "junk"},
      {"no end record", bytes.substr(0, bytes.size() - 10)},
      {"directory cut", bytes.substr(0, 30) + bytes.substr(bytes.find("PK\x01\x02") + 10)},
      {"empty file", ""},
  };
  for (const auto& [label, content] : cases) {
    WriteFile(archive, content);
    EXPECT_EQ(NamesSeen(archive, "*"), (std::vector<std::string>{"<none>"})) << label;
  }
}

}  // namespace
}  // namespace vastrel
