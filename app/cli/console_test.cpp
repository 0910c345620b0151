#include "app/cli/console.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "app/cli/console_prompts.h"

namespace vastrel::cli {
namespace {

using namespace std::chrono_literals;

// The console's streams as a test sees them: what was written, and answers from a queue.
class FakeStreams : public Streams {
 public:
  void Error(std::string_view text) override {
    std::lock_guard lock(mutex_);
    error_ += text;
  }
  void Output(std::string_view text) override {
    std::lock_guard lock(mutex_);
    output_ += text;
  }
  std::optional<std::string> ReadAnswer(const std::string& prompt, bool secret) override {
    std::lock_guard lock(mutex_);
    error_ += prompt;
    asked_.push_back({prompt, secret});
    if (lines_.empty()) return std::nullopt;
    std::optional<std::string> line = lines_.front();
    lines_.pop_front();
    if (line) error_ += *line + "\n";
    return line;
  }
  int Columns() override { return columns; }

  void Answer(std::optional<std::string> line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::string error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  std::vector<std::pair<std::string, bool>> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  int columns = 80;

 private:
  std::mutex mutex_;
  std::string error_, output_;
  std::deque<std::optional<std::string>> lines_;
  std::vector<std::pair<std::string, bool>> asked_;
};

const std::string kKeep =
    "Cellgroups file already included in Raid.zip\r\n\r\nDo you want to keep and use this one "
    "made by the original map maker?";
const std::string kKeepShown =
    "Cellgroups found!: Cellgroups file already included in Raid.zip\n\nDo you want to keep and "
    "use this one made by the original map maker?";

TEST(BoxLines, BreaksAtEachCrOrCrLfAndDropsTheBreaksAtTheEnd) {
  EXPECT_EQ(BoxLines("A\r\rB\r\r"), "A\n\nB");
  EXPECT_EQ(BoxLines("A\r\n\r\nB"), "A\n\nB");
  EXPECT_EQ(BoxLines("A\nB\r"), "A\nB");
  EXPECT_EQ(BoxLines("\r\r"), "");
  EXPECT_EQ(Visible("a\x1b[2Jb\tc\nd\x7f"), "a\\x1b[2Jb\tc\nd\\x7f");
  EXPECT_EQ(ReportText({"T", "Overwrite x?", "No"}), "T: Overwrite x? No");
}

TEST(Console, ShowsReportsAndJsonInMissionOrderWhateverOrderTheMissionsEndIn) {
  FakeStreams streams;
  Console console(streams, {true, false});
  console.Begin({"A", "B", "C"});
  for (int32_t position : {1, 2, 3}) console.Started(position);
  console.Report(3, {"T", "c1", ""});
  console.Report(2, {"T", "b1", ""});
  console.Report(1, {"T", "a1", ""});
  console.Finished(3, Result::kWritten, "cellgroups_c.dat", 2);
  console.Finished(2, Result::kFailed, "", std::nullopt);
  EXPECT_EQ(streams.error(), "T: a1\n");
  EXPECT_EQ(streams.output(), "");
  console.Report(1, {"T", "a2", ""});
  console.Finished(1, Result::kKept, "cellgroups_a.dat", std::nullopt);
  console.Report(0, {"Vastrel", "Done exporting all Cellgroups!", ""});
  console.End(1);
  EXPECT_EQ(streams.error(),
            "T: a1\nT: a2\nT: b1\nT: c1\nVastrel: Done exporting all Cellgroups!\n");
  EXPECT_EQ(streams.output(),
            R"({"position":1,"mission":"A","result":"kept","cellgroups":"cellgroups_a.dat",)"
            R"("cells":null,"reports":[{"title":"T","text":"a1"},{"title":"T","text":"a2"}]})"
            "\n"
            R"({"position":2,"mission":"B","result":"failed","cellgroups":null,"cells":null,)"
            R"("reports":[{"title":"T","text":"b1"}]})"
            "\n"
            R"({"position":3,"mission":"C","result":"written","cellgroups":"cellgroups_c.dat",)"
            R"("cells":2,"reports":[{"title":"T","text":"c1"}]})"
            "\n"
            R"({"summary":{"missions":3,"written":1,"kept":1,"failed":1,"not processed":0,)"
            R"("exit code":1,"reports":[{"title":"Vastrel",)"
            R"("text":"Done exporting all Cellgroups!"}]}})"
            "\n");
}

TEST(Console, MissionsThatNeverEndedAreNotProcessedAndTheirReportsStillGoOut) {
  FakeStreams streams;
  Console console(streams, {true, false});
  console.Begin({"A", "B"});
  console.Started(1);
  console.Started(2);
  console.Report(2, {"T", "b1", ""});
  console.Finished(1, Result::kWritten, "cellgroups_a.dat", 0);
  console.End(130);
  EXPECT_EQ(streams.error(), "T: b1\n");
  EXPECT_NE(streams.output().find(R"("mission":"B","result":"not processed")"), std::string::npos);
  EXPECT_NE(streams.output().find(R"("not processed":1,"exit code":130)"), std::string::npos);
}

TEST(Console, AsksOneQuestionAtATimeInMissionOrder) {
  FakeStreams streams;
  Console console(streams, {false, false});
  Answers answers;
  answers.terminal = true;
  console.Begin({"A", "B"});
  console.Started(1);
  console.Started(2);
  streams.Answer("n");
  streams.Answer("y");
  ConsolePrompts second(console, answers);
  second.SetMission(2);
  int second_answer = 0;
  std::thread later([&] {
    second_answer = second.ShowMessage(kKeep, kStyleYesNo + kIconQuestion, "Cellgroups found!");
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(streams.asked().empty()) << "mission 2 asked while mission 1 was at work";
  ConsolePrompts first(console, answers);
  first.SetMission(1);
  EXPECT_EQ(first.ShowMessage(kKeep, kStyleYesNo + kIconQuestion, "Cellgroups found!"), kAnswerNo);
  EXPECT_EQ(streams.asked().size(), 1u);
  console.Finished(1, Result::kWritten, "cellgroups_a.dat", 0);
  later.join();
  EXPECT_EQ(second_answer, kAnswerYes);
  console.Finished(2, Result::kKept, "cellgroups_b.dat", std::nullopt);
  console.End(0);
  EXPECT_EQ(streams.error(), kKeepShown + " [Y/n] n\n" + kKeepShown + " [Y/n] y\n");
  EXPECT_EQ(console.records()[0].reports,
            (std::vector<Report>{{"Cellgroups found!", BoxLines(kKeep), "No"}}));
}

TEST(Console, AStopWakesAQuestionThatWaitsForItsTurn) {
  FakeStreams streams;
  Console console(streams, {false, false});
  Answers answers;
  answers.terminal = true;
  answers.replace = Replace::kAsk;
  console.Begin({"A", "B"});
  ConsolePrompts second(console, answers);
  second.SetMission(2);
  std::thread later([&] {
    EXPECT_EQ(second.ShowMessage("Overwrite x?", kStyleYesNoCancel + kIconExclamation, "T"),
              kAnswerCancel);
  });
  console.Stop();
  later.join();
  EXPECT_TRUE(streams.asked().empty());
}

TEST(ConsolePrompts, AnswersEachBoxAsItsFlagsSay) {
  const std::string overwrite = "Overwrite cellgroups_raid.dat?";
  const int kOverwriteStyle = kStyleYesNoCancel + kIconExclamation;
  const std::string kOverwriteTitle = "VBUnZip32 - File Already Exists!";
  const struct Case {
    const char* what;
    std::string text;
    int style;
    std::string title;
    bool terminal;
    Replace replace;
    std::vector<std::optional<std::string>> lines;
    int answer;
    std::string shown;  // standard error
  } cases[] = {
      {"a report",
       "Error: No .SCN file found in Raid.zip",
       0,
       "",
       false,
       Replace::kNo,
       {},
       kAnswerOk,
       "Vastrel: Error: No .SCN file found in Raid.zip\n"},
      {"a report's breaks",
       "A\r\rB\r\r",
       48,
       "Parsing Error",
       true,
       Replace::kAsk,
       {},
       kAnswerOk,
       "Parsing Error: A\n\nB\n"},
      {"--replace yes",
       overwrite,
       kOverwriteStyle,
       kOverwriteTitle,
       true,
       Replace::kYes,
       {},
       kAnswerYes,
       kOverwriteTitle + ": " + overwrite + " Yes\n"},
      {"--replace no",
       overwrite,
       kOverwriteStyle,
       kOverwriteTitle,
       true,
       Replace::kNo,
       {},
       kAnswerNo,
       kOverwriteTitle + ": " + overwrite + " No\n"},
      {"asked, Enter",
       overwrite,
       kOverwriteStyle,
       kOverwriteTitle,
       true,
       Replace::kAsk,
       {""},
       kAnswerYes,
       kOverwriteTitle + ": " + overwrite + " [Y/n/c] \n"},
      {"asked, again after a wrong answer",
       overwrite,
       kOverwriteStyle,
       kOverwriteTitle,
       true,
       Replace::kAsk,
       {"maybe", "C"},
       kAnswerCancel,
       kOverwriteTitle + ": " + overwrite + " [Y/n/c] maybe\nPlease answer y, n or c: C\n"},
      {"asked, end of input",
       overwrite,
       kOverwriteStyle,
       kOverwriteTitle,
       true,
       Replace::kAsk,
       {std::nullopt},
       kAnswerCancel,
       kOverwriteTitle + ": " + overwrite + " [Y/n/c] "},
      {"keep question, No",
       kKeep,
       36,
       "Cellgroups found!",
       true,
       Replace::kNo,
       {"no"},
       kAnswerNo,
       kKeepShown + " [Y/n] no\n"},
      {"keep question, end of input",
       kKeep,
       36,
       "Cellgroups found!",
       true,
       Replace::kNo,
       {std::nullopt},
       kAnswerYes,
       kKeepShown + " [Y/n] "},
      {"keep question without a terminal",
       kKeep,
       36,
       "Cellgroups found!",
       false,
       Replace::kNo,
       {},
       kAnswerYes,
       kKeepShown + " Yes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStreams streams;
    for (const auto& line : c.lines) streams.Answer(line);
    Console console(streams, {false, false});
    console.Begin({"Raid"});
    Answers answers;
    answers.terminal = c.terminal;
    answers.replace = c.replace;
    ConsolePrompts prompts(console, answers);
    prompts.SetMission(1);
    EXPECT_EQ(prompts.ShowMessage(c.text, c.style, c.title), c.answer);
    EXPECT_EQ(streams.error(), c.shown);
    console.Finished(1, Result::kFailed, "", std::nullopt);
    ASSERT_EQ(console.records().at(0).reports.size(), 1u);
    EXPECT_EQ(console.records()[0].reports[0].text, BoxLines(c.text));
  }
}

TEST(ConsolePrompts, ThePasswordComesFromTheFileElseTheTerminalElseItIsEmpty) {
  const std::string kAsked = "Vastrel: Please Enter The Password! ";
  const struct Case {
    const char* what;
    std::optional<std::string> file;
    bool terminal;
    bool skip_set;
    std::string answer;
    std::vector<std::pair<std::string, bool>> asked;
  } cases[] = {
      {"from the file", "vastrel", true, false, "vastrel", {}},
      {"an empty file", "", true, false, "", {}},
      {"on the terminal, without echo", std::nullopt, true, false, "typed", {{kAsked, true}}},
      {"no terminal", std::nullopt, false, false, "", {}},
      {"an earlier mission gave none", std::nullopt, true, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeStreams streams;
    streams.Answer("typed");
    Console console(streams, {true, false});
    console.Begin({"Vault"});
    Answers answers;
    answers.terminal = c.terminal;
    answers.password = c.file;
    ConsolePrompts prompts(console, answers, [&c] { return c.skip_set; });
    prompts.SetMission(1);
    EXPECT_EQ(prompts.PromptText("Please Enter The Password!"), c.answer);
    EXPECT_EQ(streams.asked(), c.asked);
    console.Finished(1, Result::kWritten, "cellgroups_vault.dat", 2);
    // Neither a report nor, above all, the password.
    EXPECT_TRUE(console.records().at(0).reports.empty());
    EXPECT_EQ(streams.output().find("typed"), std::string::npos);
  }
}

TEST(Console, TheProgressLineFitsTheTerminalAndMakesWayForEachReport) {
  FakeStreams streams;
  streams.columns = 30;
  {
    Console console(streams, {false, true});
    console.Begin({"Alpha", "Beta"});
    console.Started(1);
    console.Report(1, {"T", "a report", ""});
    console.Finished(1, Result::kWritten, "x", 0);
    console.End(0);
  }
  const std::string error = streams.error();
  // Every line drawn is cut to 29 columns and starts at the line's start.
  size_t at = 0;
  while ((at = error.find('\r', at)) != std::string::npos) {
    const size_t end = error.find_first_of("\r\n", at + 1);
    EXPECT_LE((end == std::string::npos ? error.size() : end) - at - 1, 29u);
    ++at;
  }
  EXPECT_NE(error.find("\r0 of 2 done, at work: Alpha, "), std::string::npos);
  // The report stands at the start of a line of its own, on a cleared line.
  const size_t report = error.find("T: a report\n");
  ASSERT_NE(report, std::string::npos);
  EXPECT_EQ(error.substr(report - 1, 1), "\r");
  EXPECT_EQ(error.find_first_not_of(' ', error.rfind('\r', report - 2) + 1), report - 1);
  // The line is gone at the end.
  EXPECT_EQ(error.back(), '\r');
}

TEST(Clock, ShowsMinutesAndSecondsOrHoursToo) {
  EXPECT_EQ(Clock(std::chrono::seconds(0)), "0:00");
  EXPECT_EQ(Clock(std::chrono::seconds(65)), "1:05");
  EXPECT_EQ(Clock(std::chrono::seconds(7384)), "2:03:04");
}

// At the pace so far: what the missions done took, for each mission left.
TEST(TimeLeft, IsTheTimeSoFarForEachMissionLeftAtThePaceOfThoseDone) {
  const struct {
    long long elapsed;
    size_t done, all;
    std::optional<long long> left;
  } cases[] = {
      {10, 1, 4, 30}, {60, 3, 4, 20},           {100, 4, 9, 125},
      {0, 1, 2, 0},   {10, 0, 4, std::nullopt}, {10, 4, 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed << " s, " << c.done << " of " << c.all);
    const std::optional<std::chrono::seconds> left =
        TimeLeft(std::chrono::seconds(c.elapsed), c.done, c.all);
    ASSERT_EQ(left.has_value(), c.left.has_value());
    if (left) {
      EXPECT_EQ(left->count(), *c.left);
    }
  }
}

}  // namespace
}  // namespace vastrel::cli
