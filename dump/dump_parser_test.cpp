/*
 * Checks the dump parser at three levels: number reading on its own, whole dumps with hand-written
 * results, and random dumps compared with a slow model of the rules. Dumps are built from lines
 * joined by CR LF, cut into pieces, fed to a DumpParser in order and finished; Collect then turns
 * the status and table into an Outcome that compares by value. Feeding one dump in several piece
 * sizes must give equal Outcomes, since a cut may not change the table. The last test leaves the
 * parser aside and holds the vector line scans to the bytewise scan on random text and ranges.
 */
#include "dump/dump_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>

#include "dump/line_scan.h"
#include "platform/files.h"

namespace vastrel {
namespace {

// With `last_crlf` false the final two bytes are dropped, so the last line runs to the end of the
// dump. The check for an empty dump keeps `size() - 2` from wrapping round when the list is empty.
std::string Lines(std::initializer_list<std::string_view> lines, bool last_crlf = true) {
  std::string dump;
  for (std::string_view line : lines) dump.append(line).append("\r\n");
  if (!last_crlf && !dump.empty()) dump.resize(dump.size() - 2);
  return dump;
}

// A CellRecord with its own copies of the two names: the record's views point into a CellTable
// that is gone once ParseInPieces returns.
struct Row {
  uint64_t line;
  int64_t count;
  std::string target_name;
  std::string multi_levels;
  bool operator==(const Row&) const = default;
};

// Found by GoogleTest through argument-dependent lookup, so a failed comparison prints the fields
// instead of raw bytes. It has to stay in the namespace of Row.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.line << ", " << row.count << ", \"" << row.target_name << "\", \""
       << row.multi_levels << "\"}";
}

// Failure cases expect a code with no rows, so comparing an Outcome also checks that a failed
// Finish leaves no rows in the caller's table.
struct Outcome {
  int code = 0;
  std::vector<Row> rows;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "code " << outcome.code << ", rows " << testing::PrintToString(outcome.rows);
}

Outcome Collect(const Status& status, const CellTable& table) {
  Outcome outcome{status.code(), {}};
  for (const CellRecord& cell : table.rows) {
    // Copies the names while `table`, which holds their bytes, is still alive.
    outcome.rows.push_back({cell.line_number, cell.field_count, std::string(cell.target_name),
                            std::string(cell.multi_levels)});
  }
  return outcome;
}

// The dump fed in pieces of `piece` bytes (0: whole).
Outcome ParseInPieces(std::string_view dump, size_t piece) {
  DumpParser parser;
  // The step must be at least 1 or the loop would not advance. An empty dump gets no Feed at all,
  // so Finish is then tested on a fresh parser.
  if (piece == 0) piece = std::max<size_t>(dump.size(), 1);
  for (size_t at = 0; at < dump.size(); at += piece) parser.Feed(dump.substr(at, piece));
  CellTable table;
  const Status status = parser.Finish(&table);
  return Collect(status, table);
}

// "2.5" is a tie and goes to the even 2, "3.5" to 4, but "2.500001" gives 3, because a nonzero
// digit after the 5 breaks the tie. "\r7" gives 0: a CR is not among the ignored blanks, so it
// ends the number before it starts.
TEST(ReadRoundedNumber, ReadsAndRoundsHalvesToEven) {
  const struct {
    std::string_view text;
    int64_t value;
  } cases[] = {
      {"12", 12},         {" 12", 12},        {"1 2", 12},
      {"12 x", 12},       {"\t1\n2", 12},     {"", 0},
      {"abc", 0},         {"2.5", 2},         {"3.5", 4},
      {"0.5", 0},         {"1.5", 2},         {"2.51", 3},
      {"2.500001", 3},    {"2.4999", 2},      {".5", 0},
      {".51", 1},         {"7.", 7},          {"-2.5", -2},
      {"-3.5", -4},       {"-0.4", 0},        {"+7", 7},
      {"- 4", -4},        {"--4", 0},         {"+-4", 0},
      {"4-", 4},          {"1.2.3", 1},       {"1e3", 1},
      {"0x10", 0},        {"\r7", 0},         {"007", 7},
      {"32767.5", 32768}, {"32766.5", 32766}, {"-32768.5", -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadRoundedNumber(c.text), c.value) << c.text;
  // Numbers too long for 64 bits need only stay on their side of the 16-bit range; which value
  // they end at is left open here.
  EXPECT_GT(ReadRoundedNumber("99999999999999999999999999"), 32767);
  EXPECT_LT(ReadRoundedNumber("-99999999999999999999999999.5"), -32768);
}

// The label is matched with its case and its trailing blank, so "Fields: 7" and "fields:7" keep
// their letters and read as 0. In "fiefields: lds: 7" the removal leaves "fields: 7", which is not
// searched again and so starts with a letter and gives 0 too.
TEST(ReadFieldCount, TakesTheSecondCommaPieceWithoutItsLabel) {
  const struct {
    std::string_view line;
    int64_t count;
  } cases[] = {
      {"Entity 3, fields: 7, origin", 7},
      {"Entity 3, fields: 3.5", 4},
      {"Entity 3,fields: 2", 2},
      {"Entity 3, fields:  9 ,", 9},
      {"Entity 3, fields: fields: 4", 4},
      {"a, 5", 5},
      {"Entity 3 fields: 7", 0},  // no comma
      {"Entity 3, Fields: 7", 0},
      {"Entity 3, fields:7", 0},
      {"Entity 3,, fields: 7", 0},         // the second piece is empty
      {"Entity 3, fiefields: lds: 7", 0},  // removed once, not again
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadFieldCount(c.line), c.count) << c.line;
}

struct DumpCase {
  const char* name;
  std::string dump;
  Outcome expected;
};

std::vector<DumpCase> DumpCases() {
  // The closing quote is not part of the marker: `"cellx"` counts as a cell in the cases below,
  // while `"cel"` and `"Cell"` do not.
  const std::string cell = "  classname -> \"cell\"";
  return {
      {"empty dump", "", {}},
      {"one cell",
       Lines(
           {"Entity 1, fields: 2, x", cell, "  targetname -> \"Hall\"", "  multilevels -> \"1\""}),
       {0, {{2, 2, "Hall", "1"}}}},
      {"last line without CR LF is a field line",
       Lines({"e, fields: 2", cell, "  multilevels -> \"2\"", "  targetname -> \"Hall\""}, false),
       {0, {{2, 2, "Hall", "2"}}}},
      {"LF alone ends no line",
       "e, fields: 2\n" + cell + "\n  targetname -> \"Hall\"\n",
       {0, {{1, 0, "", ""}}}},
      {"a lone CR stays in its line",
       Lines({"e\r, fields: 1", cell, "  targetname -> \"X\rY\""}),
       {0, {{2, 1, "X\rY", ""}}}},
      {"CR CR LF ends at the second CR",
       Lines({"e, fields: 1\r", cell, "  targetname -> \"A\"\r"}),
       {0, {{2, 1, "A", ""}}}},
      {"empty lines count",
       Lines({"", "e, fields: 3", cell, "", "", "  targetname -> \"A\""}),
       {0, {{3, 3, "A", ""}}}},
      {"marker must match exactly",
       Lines({"x, fields: 1", "  Classname -> \"cell\"", "  classname -> cell",
              "  classname -> \"Cell\"", "  classname ->  \"cell\"", "  classname -> \"cel\"",
              "  classname -> \"cellx\"", "  targetname -> \"X\""}),
       {0, {{7, 0, "", ""}}}},
      {"a cell on line 1 reads the empty slot 0",
       Lines({cell, "  targetname -> \"A\""}),
       {0, {{1, 0, "", ""}}}},
      {"field count 3.5 takes 4 lines, 2.5 takes 2",
       Lines({"e, fields: 3.5", cell, "a", "b", "c", "  targetname -> \"Four\"", "f, fields: 2.5",
              cell, "a", "  targetname -> \"Two\"", "  multilevels -> \"Third\""}),
       {0, {{2, 4, "Four", ""}, {8, 2, "Two", ""}}}},
      {"search texts need their blank and ignore case",
       Lines({"e, fields: 4", cell, "targetname -> \"NoBlank\"", "\ttargetname -> \"Tab\"",
              "  TargetName -> \"Mixed\"", "  MULTILEVELS -> \"Upper\""}),
       {0, {{2, 4, "Mixed", "Upper"}}}},
      {"values come from the line's first two quotes",
       Lines({"e, fields: 1", cell, "  targetname -> \"A\" \"B\"", "e, fields: 1", cell,
              "  targetname -> none", "e, fields: 1", cell, "  targetname -> \"rest of it",
              "e, fields: 1", cell, "q\"uote\" targetname -> \"x\""}),
       {0, {{2, 1, "A", ""}, {5, 1, "", ""}, {8, 1, "rest of it", ""}, {11, 1, "uote", ""}}}},
      {"names keep blanks and TABs",
       Lines({"e, fields: 1", cell, "  targetname -> \" a\tb \""}),
       {0, {{2, 1, " a\tb ", ""}}}},
      {"the later match wins",
       Lines({"e, fields: 4", cell, "  targetname -> \"First\"", "  multilevels -> \"1\"",
              "  targetname -> \"Second\"", "  multilevels -> \"\""}),
       {0, {{2, 4, "Second", ""}}}},
      {"the scan runs into the next entity",
       Lines({"e, fields: 5", cell, "  targetname -> \"Mine\"", "f, fields: 2",
              "  classname -> \"light\"", "  targetname -> \"Lamp\"", "g, fields: 1", cell,
              "  targetname -> \"Own\""}),
       {0, {{2, 5, "Lamp", ""}, {8, 1, "Own", ""}}}},
      {"overlapping cells each take their own last match",
       Lines({"e, fields: 6", cell, "  targetname -> \"A\"", "e, fields: 1", cell,
              "  targetname -> \"B\"", "  targetname -> \"C\"", "x"}),
       {0, {{2, 6, "C", ""}, {5, 1, "B", ""}}}},
      {"a class-name line is not its own field line",
       Lines({"e, fields: 1", cell + " targetname -> \"Self\"", "  multilevels -> \"3\"",
              "e, fields: 0", cell + " targetname -> \"Self\""}),
       {0, {{2, 1, "", "3"}, {5, 0, "", ""}}}},
      {"one line can carry both values",
       Lines({"e, fields: 1", cell, "  targetname -> \"Both\" multilevels -> \"x\""}),
       {0, {{2, 1, "Both", "Both"}}}},
      {"zero and negative counts read nothing",
       Lines({"e, fields: 0", cell, "  targetname -> \"A\"", "e, fields: -3", cell,
              "e, fields: -32768.5", cell}),
       {0, {{2, 0, "", ""}, {5, -3, "", ""}, {7, -32768, "", ""}}}},
      {"field lines reaching exactly the last line",
       Lines({"e, fields: 2", cell, "x", "  targetname -> \"End\""}, false),
       {0, {{2, 2, "End", ""}}}},
      {"a field line past the end is error 9",
       Lines({"e, fields: 3", cell, "x", "  targetname -> \"End\""}),
       {9, {}}},
      {"a count beyond 16 bits is error 6", Lines({"e, fields: 32767.5", cell}), {6, {}}},
      {"a count below 16 bits is error 6", Lines({"e, fields: -32769", cell}), {6, {}}},
      {"the first failing row decides: 9 before 6",
       Lines({"e, fields: 9", cell, "e, fields: 40000", cell}),
       {9, {}}},
      {"the first failing row decides: 6 before 9",
       Lines({"e, fields: 40000", cell, "e, fields: 9", cell}),
       {6, {}}},
  };
}

TEST(DumpParser, TablesOfSmallDumps) {
  for (const DumpCase& c : DumpCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseInPieces(c.dump, 0), c.expected);
    // Pieces of any size give the same: lines, CR LF pairs and search texts cut anywhere.
    for (const size_t piece : {1, 2, 3, 5, 16, 17}) {
      // The cell marker, from `classname` to `cell`, is 18 bytes long, so with these sizes it
      // never fits in one piece and has to be recognised across a boundary.
      EXPECT_EQ(ParseInPieces(c.dump, piece), c.expected) << "pieces of " << piece;
    }
  }
}

std::string CellWithCount(std::string_view count, size_t lines_after) {
  std::string dump =
      Lines({std::string("e, fields: ") + std::string(count), "classname -> \"cell\""});
  for (size_t i = 0; i < lines_after; ++i) dump += "x\r\n";
  return dump;
}

// A missing field line is reported before the overflow: with 32766 lines after it, a count of
// 32767 gives 9, and with one more line it gives 6. The largest count that can succeed is
// therefore 32766.
TEST(DumpParser, CountOf32767AlwaysFails) {
  EXPECT_EQ(ParseInPieces(CellWithCount("32767", 32766), 4096).code, 9);
  EXPECT_EQ(ParseInPieces(CellWithCount("32767", 32767), 4096).code, 6);
  EXPECT_EQ(ParseInPieces(CellWithCount("32766", 32766), 4096).code, 0);
  EXPECT_EQ(ParseInPieces(CellWithCount("32766", 32765), 4096).code, 9);
}

// Lines far longer than a piece: values, search texts and CR LF pairs on piece boundaries, lone
// CRs and arrows in between, and lines that no cell reaches.
TEST(DumpParser, LinesLongerThanAPiece) {
  // The name holds lone CRs and arrows that look like the end of a search text, but no quote and
  // no LF, so it stays one value on one line.
  std::string name;
  for (int i = 0; name.size() < 300000; ++i) name += i % 7 == 0 ? "\r me -> x" : "ab\rc ";
  const std::string junk(200000, '\r');
  const std::string dump =
      Lines({"e, fields: 3", "  classname -> \"cell\"", junk + "x",
             "\"" + name + "\" " + junk + " targetname -> \"no\"", "  multilevels -> \"" + name,
             "e, fields: 1" + junk, junk + " targetname -> \"far\"", "q" + junk + ", fields: 1",
             junk + "classname -> \"cellar\"" + junk, "  targetname -> \"" + name},
            false);
  const Outcome expected{0, {{2, 3, name, name}, {9, 1, name, ""}}};
  for (const size_t piece : {0, 4096, 4097, 65536, 99991}) {
    EXPECT_EQ(ParseInPieces(dump, piece), expected) << "pieces of " << piece;
  }
}

TEST(DumpParser, AtMost32767Cells) {
  std::string cells;
  // No line here has a comma, so each count is 0 and no field line is needed. The number of cells
  // alone decides the outcome.
  for (int i = 0; i < 32767; ++i) cells += "classname -> \"cell\"\r\n";
  const Outcome full = ParseInPieces(cells, 65536);
  EXPECT_EQ(full.code, 0);
  EXPECT_EQ(full.rows.size(), 32767u);
  // The extra cell has no CR LF after it, so it must be counted even when the dump ends inside its
  // line.
  EXPECT_EQ(ParseInPieces(cells + "classname -> \"cell\"", 65536).code, 6);
  // The cell scan runs before any field line is looked at.
  EXPECT_EQ(ParseInPieces(CellWithCount("5", 0) + cells, 65536).code, 6);
}

// The parser says it has failed as soon as nothing later in the dump can change the outcome, so
// that the rest is not read; and not before.
TEST(DumpParser, FailsAsSoonAsTheRestOfTheDumpCannotMatter) {
  const std::string cell = Lines({"classname -> \"cell\""});
  std::string cells;
  for (int i = 0; i < 32767; ++i) cells += cell;
  const struct {
    const char* name;
    std::string undecided;  // after it, the dump may still succeed or fail with 9
    std::string deciding;   // after it, it fails with 6 whatever follows
  } cases[] = {
      {"a 32768th cell", cells, cell},
      {"a count out of range", "", CellWithCount("40000", 0)},
      {"a count out of range before the field lines of a cell before it",
       CellWithCount("3", 0) + CellWithCount("40000", 0), Lines({"x"})},
      {"a count of 32767 once its field lines are there", CellWithCount("32767", 32766),
       Lines({"x"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DumpParser parser;
    parser.Feed(c.undecided);
    EXPECT_FALSE(parser.failed());
    parser.Feed(c.deciding);
    EXPECT_TRUE(parser.failed());
    // Goes in after the failure is settled, so the code checked next must still be the earlier 6.
    parser.Feed("e, fields: 1\r\nclassname -> \"cell\"");  // would fail with 9
    CellTable table;
    EXPECT_EQ(parser.Finish(&table).code(), 6);
  }
}

// A row is final, and may be written, once every field line of it is past: never before.
TEST(DumpParser, RowsAreFinalOnceTheirFieldLinesArePast) {
  const std::string first =
      Lines({"e, fields: 1", "classname -> \"cell\"", " targetname -> \"A\""});
  const std::string second =
      Lines({"e, fields: 2", "classname -> \"cell\"", " targetname -> \"B\""});
  const std::string rest = Lines({" targetname -> \"C\"", "x"});
  DumpParser parser;
  parser.Feed(first + second);
  ASSERT_EQ(parser.final_rows(), 1u);
  // The string passed to Feed was a temporary and no longer exists, so the name of a final row
  // must already live in storage that the parser holds.
  EXPECT_EQ(parser.rows()[0].target_name, "A");
  const CellRecord* rows = parser.rows();
  parser.Feed(rest);
  ASSERT_EQ(parser.final_rows(), 2u);
  EXPECT_EQ(parser.rows()[1].target_name, "C");
  CellTable table;
  ASSERT_TRUE(parser.Finish(&table).ok());
  EXPECT_EQ(table.rows.data(), rows);  // the rows stayed where they were
}

// The rules as written, one line at a time, for comparison with the parser on random dumps.
Outcome Reference(std::string_view dump) {
  std::vector<std::string_view> lines{""};
  for (size_t crlf; (crlf = dump.find("\r\n")) != std::string_view::npos;) {
    lines.push_back(dump.substr(0, crlf));
    dump.remove_prefix(crlf + 2);
  }
  // Text after the last CR LF is a line of its own, but a dump that ends in CR LF gets no extra
  // empty line. That matters for whether a field line is past the end.
  if (!dump.empty()) lines.push_back(dump);
  Outcome outcome;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].find("classname -> \"cell") == std::string_view::npos) continue;
    // Tested before the row is added, so 32767 cells pass and the next one fails, ahead of any
    // range or field line check.
    if (outcome.rows.size() == 32767) return {6, {}};
    outcome.rows.push_back({i, ReadFieldCount(lines[i - 1]), "", ""});
  }
  const auto quoted = [](std::string_view line) {
    const size_t open = line.find('"');
    if (open == std::string_view::npos) return std::string();
    // Without a closing quote `find` gives npos and the length becomes huge; `substr` cuts it to
    // the rest of the line.
    return std::string(line.substr(open + 1, line.find('"', open + 1) - open - 1));
  };
  // Rows are checked in dump order and each one in full before the next, which is what makes the
  // first failing row decide between 6 and 9. A count of zero or less passes the range check and
  // runs the inner loop no times.
  for (Row& row : outcome.rows) {
    if (row.count < -32768 || row.count > 32767) return {6, {}};
    for (int64_t j = 1; j <= row.count; ++j) {
      if (row.line + j >= lines.size()) return {9, {}};
      const std::string_view line = lines[row.line + j];
      const std::string lower = AsciiLower(line);
      // Searches the lowered copy but takes the value from the original line, which keeps its
      // case. A later match overwrites an earlier one, even with an empty value when it has no
      // quote.
      if (lower.find(" targetname ->") != std::string::npos) row.target_name = quoted(line);
      if (lower.find(" multilevels ->") != std::string::npos) row.multi_levels = quoted(line);
    }
    // Comes after the loop so that a missing field line still gives 9 first.
    if (row.count == 32767) return {6, {}};
  }
  return outcome;
}

// Dumps stay within 40 lines and the counts are mostly small, so cells often overlap, run into one
// another or reach past the end.
std::string RandomDump(std::mt19937& random) {
  static const std::vector<std::string> fragments = {
      "e, fields: 0",
      "e, fields: 1",
      "e, fields: 2",
      "e, fields: 3",
      "e, fields: 6",
      "e, fields: 2.5",
      "e, fields: 3.5",
      "e, fields: -1",
      "e, fields: 30",
      "e, fields: 40000",
      "  classname -> \"cell\"",
      "  classname -> \"cellar\"",
      "  classname -> \"light\"",
      "  targetname -> \"T\"",
      "  TargetName -> \"U\"",
      "targetname -> \"no\"",
      "  targetname -> \"",
      "  multilevels -> \"2\"",
      "  MultiLevels -> \"1\"",
      "  multilevels ->",
      "x",
      "",
      "a\rb",
      "c\nd\r",
      "  origin -> \"1 2 3\"",
      "  name -> \"z\"",
      "  spawnflags -> \"ls\"",
      "  classname -> \"cell\" targetname -> \"S\"",
  };
  std::string dump;
  const int count = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < count; ++i) {
    dump += fragments[std::uniform_int_distribution<size_t>(0, fragments.size() - 1)(random)];
    // The index can also change what a line means: "e, fields: 3" at index 12 becomes a count of
    // 312, and after an open quote the index is the value.
    if (random() % 3 == 0) dump += std::to_string(i);  // tells the names apart
    // Leaves the last line without a CR LF about half the time.
    if (i + 1 < count || random() % 2 == 0) dump += "\r\n";
  }
  return dump;
}

TEST(DumpParser, AgreesWithTheRulesOnRandomDumps) {
  // A fixed seed, so that a failing round comes up again when the test is rerun.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string dump = RandomDump(random);
    const Outcome expected = Reference(dump);
    const size_t piece = std::uniform_int_distribution<size_t>(0, 40)(random);
    ASSERT_EQ(ParseInPieces(dump, piece), expected) << testing::PrintToString(dump);
  }
}

// Stops and line ends from each vector scan must equal the bytewise ones for random text, ranges,
// capacities and value settings.
TEST(FindCandidate, VectorScansMatchTheBytewiseScan) {
  std::vector<VectorScan> scans = VectorScans();
  // Puts the general entry points through the same comparison as the vector scans.
  scans.push_back({FindCandidates, FindLineEnd});
  std::mt19937 random(11);
  // Made of letters from the search texts in both cases, so near misses are common. CR and LF
  // appear three times each to make line ends frequent, though each can also turn up alone.
  const std::string_view alphabet = " ->emslanvtEMSLANVTxc\"\r\n\r\n\r\n";
  for (int round = 0; round < 1500; ++round) {
    const size_t size =
        std::uniform_int_distribution<size_t>(0, round % 10 == 0 ? 40000 : 200)(random);
    std::string text(size, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    if (round % 10 == 0) {
      // Line ends only, but for a few candidates and near misses.
      for (size_t i = 0; i + 1 < size; i += 2) text.replace(i, 2, "\r\n");
      for (int i = 0; i < 8 && size > 10; ++i) {
        // The replacements are 7 bytes long, like the range they replace, so the text keeps its
        // size; `size > 10` keeps the modulus above zero.
        text.replace(random() % (size - 7), 7,
                     i % 4 == 0   ? "els ->x"
                     : i % 4 == 1 ? "AMe ->x"
                     : i % 4 == 2 ? " me ->x"
                                  : "ame -> ");
      }
    }
    // Class names with the cell marker's end after the arrow, or part of it, or not.
    for (int i = 0; i < 3 && size > 20; ++i) {
      text.replace(random() % (size - 13), 13, i == 0 ? "sname -> \"cel" : "sname -> \"cx ");
    }
    // Ends the text right after the opening quote, where a scan has no bytes left to compare with
    // the cell name.
    if (size > 20) text.replace(size - 10, 10, "sname -> \"");
    for (int pass = 0; pass < 20; ++pass) {
      const size_t from = std::uniform_int_distribution<size_t>(0, size)(random);
      const size_t to = std::uniform_int_distribution<size_t>(from, size)(random);
      // Room for one to four stops, so that a scan often has to end because the output is full.
      const size_t capacity = 1 + random() % 4;
      // No values, values on a few lines, or on all.
      const size_t value_lines = random() % 3 == 0   ? 0
                                 : random() % 2 == 0 ? 1 + random() % 9
                                                     : kAllLines;
      std::vector<ScanStop> plain(capacity), fast(capacity);
      plain.resize(FindCandidatesBytewise(text, from, to, plain.data(), capacity, value_lines));
      // Reads the first stop without a check, so it relies on the scan giving at least one, even
      // for an empty range.
      EXPECT_EQ(plain[0], FindCandidate(text, from, to, value_lines));
      // Line ends are compared just for `from` above 0; the value taken for 0 is a filler that is
      // not used.
      const size_t plain_end = from == 0 ? to : FindLineEndBytewise(text, from, to);
      for (const VectorScan& scan : scans) {
        // The scan before this one may have shrunk the vector, and the next may write up to
        // `capacity` stops.
        fast.resize(capacity);
        fast.resize(scan.find_candidates(text, from, to, fast.data(), capacity, value_lines));
        ASSERT_EQ(fast, plain) << testing::PrintToString(text) << " from " << from << " to " << to;
        if (from > 0) {
          ASSERT_EQ(scan.find_line_end(text, from, to), plain_end) << testing::PrintToString(text);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vastrel
