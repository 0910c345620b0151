/*
 * Pins the exact JSON that JsonString, MissionJson, SummaryJson and HeaderJson give for values
 * filled in by hand. Whole records are compared as text, so a changed key order, a space or
 * another number format fails a test. Byte strings that are no UTF-8 are covered too, since
 * mission names can carry them.
 */
#include "app/cli/json.h"

#include <gtest/gtest.h>

namespace vastrel::cli {
namespace {

TEST(JsonString, KeepsUtf8AndEscapesEveryOtherByteOnItsOwn) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"Raid", R"("Raid")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\r\n\t\x01\x1f\x7f", R"("\r\n\t\u0001\u001f\u007f")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\xc3\x96L \xe6\x97\xa5 \xf0\x9f\x97\xba", "\"\xc3\x96L \xe6\x97\xa5 \xf0\x9f\x97\xba\""},
      // Latin-1 and other bytes that are no UTF-8.
      {"\xd6L", R"("\udcd6L")"},
      {"\xff\xfe", R"("\udcff\udcfe")"},
      {"\x80", R"("\udc80")"},
      // A sequence cut short, at the end and before an ASCII letter.
      {"a\xc3", R"("a\udcc3")"},
      {"\xe6\x97x", R"("\udce6\udc97x")"},
      // Overlong forms, an encoded surrogate and a value past U+10FFFF are no UTF-8 either.
      {"\xc0\xaf", R"("\udcc0\udcaf")"},
      {"\xe0\x80\xaf", R"("\udce0\udc80\udcaf")"},
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
      // The byte after a broken lead byte starts afresh.
      {"\xc3\xc3\x96", "\"\\udcc3\xc3\x96\""},
  };
  for (const auto& c : cases) {
    // The cases have no names, so a failure prints the input bytes.
    EXPECT_EQ(JsonString(c.bytes), c.json) << testing::PrintToString(c.bytes);
  }
}

TEST(MissionJson, GivesEveryFieldAndNullWhereThereIsNone) {
  // Seconds are rounded to three decimals: 0.0126 is written as 0.013.
  MissionRecord written{
      2, "Raid", {Result::kWritten, "cellgroups_raid.dat", 3, "ab12", 0.0126}, {}};
  EXPECT_EQ(MissionJson(written),
            R"({"record":"mission","position":2,"mission":"Raid","result":"written",)"
            R"("cellgroups":"cellgroups_raid.dat","sha256":"ab12","cells":3,"seconds":0.013,)"
            R"("reports":[]})");
  // Position 0, the empty file name and hash, and the absent cell count all have to come out as
  // null. The first report has no answer, so its "answer" key is left out instead of being null.
  MissionRecord failed{0,
                       "Bad\xff",
                       {Result::kFailed, "", std::nullopt, "", 2},
                       {{"Parsing Error", "A\n\"B\"", ""}, {"T", "Overwrite x?", "No"}}};
  EXPECT_EQ(MissionJson(failed),
            R"({"record":"mission","position":null,"mission":"Bad\udcff","result":"failed",)"
            R"("cellgroups":null,"sha256":null,"cells":null,"seconds":2.000,)"
            R"("reports":[{"title":"Parsing Error","text":"A\n\"B\""},)"
            R"({"title":"T","text":"Overwrite x?","answer":"No"}]})");
}

TEST(SummaryJson, CountsEachResult) {
  // C is written with 0 cells and still counts as written. No record failed, yet "failed":0 must
  // be there.
  const std::vector<MissionRecord> records = {
      {1, "A", {Result::kWritten, "a", 1}, {}}, {2, "B", {Result::kKept, "b"}, {}},
      {3, "C", {Result::kWritten, "c", 0}, {}}, {4, "D", {Result::kNotProcessed}, {}},
      {5, "E", {Result::kCurrent, "e"}, {}},
  };
  EXPECT_EQ(SummaryJson(records, {{"Vastrel", "Done exporting all Cellgroups!", ""}}, 130, 1.5),
            R"({"record":"summary","missions":5,"written":2,"kept":1,"current":1,"failed":0,)"
            R"("not_processed":1,"exit_code":130,"seconds":1.500,"reports":[{"title":"Vastrel",)"
            R"("text":"Done exporting all Cellgroups!"}]})");
}

TEST(HeaderJson, NamesTheVersionTheFoldersTheShardAndTheOptions) {
  RunHeader header{"1.2.3",  "/in/", "/out/", "/out/",      std::pair(3, 8),
                   "ignore", 4,      "no",    std::nullopt, true};
  EXPECT_EQ(HeaderJson(header),
            R"({"record":"header","json_version":1,"vastrel_version":"1.2.3","folder":"/in/",)"
            R"("output":"/out/","work_dir":"/out/","shard":{"index":3,"count":8},)"
            R"("options":{"option":"ignore","jobs":4,"replace":"no","files_from":null,)"
            R"("incremental":true}})");
  // Only the two members that change are looked for; the rest of the record is compared above.
  header.shard.reset();
  header.files_from = "-";
  EXPECT_NE(HeaderJson(header).find(R"("shard":null,)"), std::string::npos);
  EXPECT_NE(HeaderJson(header).find(R"("files_from":"-",)"), std::string::npos);
}

}  // namespace
}  // namespace vastrel::cli
