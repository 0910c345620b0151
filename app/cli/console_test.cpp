/*
 * Exercises the console and its prompts against streams held in memory, and checks mission order,
 * questions, JSON records, exit codes and the progress line. A test queues its answers, drives
 * Begin, Started, Report, Finished and End as a run would, then compares the collected text. Most
 * tests leave the progress line off, so the text on standard error can be compared exactly. The
 * two that turn it on depend on the real steady clock and check limits and positions instead.
 */
#include "app/cli/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <thread>

#include "app/cli/cli_main.h"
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
  Status Output(std::string_view text) override {
    std::lock_guard lock(mutex_);
    // The error's description ends up in the console's own message, which the test of failed
    // writes compares word for word.
    if (output_fails) return Status::FromErrno(ENOSPC);
    output_ += text;
    return Status::Ok();
  }
  std::optional<std::string> ReadAnswer(const std::string& prompt, bool secret) override {
    std::lock_guard lock(mutex_);
    error_ += prompt;
    // Recorded before the queue is looked at, so a question that meets the end of the input still
    // counts as asked.
    asked_.push_back({prompt, secret});
    // An empty queue reads as the end of the input, just like a queued nullopt, so a question
    // without an answer returns at once instead of blocking the test.
    if (lines_.empty()) return std::nullopt;
    std::optional<std::string> line = lines_.front();
    lines_.pop_front();
    // Stands in for the terminal's echo, so expected texts contain the typed line after its
    // prompt. Secret answers are echoed here as well, which is why the password test searches only
    // standard output.
    if (line) error_ += *line + "\n";
    return line;
  }
  int Columns() override { return columns; }

  // Answers are handed out first in, first out, to whichever question comes first; nullopt queues
  // an end of the input.
  void Answer(std::optional<std::string> line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // The getters return copies made under the lock, because the console's ticker or a test's second
  // thread may still be writing.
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

  // These two are read without the fake's own mutex, so a test sets them before it creates the
  // console.
  int columns = 80;
  bool output_fails = false;

 private:
  std::mutex mutex_;
  std::string error_, output_;
  std::deque<std::optional<std::string>> lines_;
  std::vector<std::pair<std::string, bool>> asked_;
};

// The header stays empty, so Begin writes no header record, and quiet and keep_json stay off.
ConsoleSettings Settings(bool json, bool progress) {
  ConsoleSettings settings;
  settings.json = json;
  settings.progress = progress;
  return settings;
}

// The box text as the program passes it, with CR LF breaks; kKeepShown is the same box after the
// title is put in front and each CR LF has become one line feed.
const std::string kKeep =
    "Cellgroups file already included in Raid.zip\r\n\r\nDo you want to keep and use this one "
    "made by the original map maker?";
const std::string kKeepShown =
    "Cellgroups found!: Cellgroups file already included in Raid.zip\n\nDo you want to keep and "
    "use this one made by the original map maker?";

TEST(BoxLines, BreaksAtEachCrOrCrLfAndDropsTheBreaksAtTheEnd) {
  // Each lone CR is a break of its own, so two make an empty line, while CR LF counts once.
  EXPECT_EQ(BoxLines("A\r\rB\r\r"), "A\n\nB");
  EXPECT_EQ(BoxLines("A\r\n\r\nB"), "A\n\nB");
  EXPECT_EQ(BoxLines("A\nB\r"), "A\nB");
  EXPECT_EQ(BoxLines("\r\r"), "");
  // Control bytes come out as visible \x text so that they cannot steer the terminal; TAB and line
  // feed pass unchanged.
  EXPECT_EQ(Visible("a\x1b[2Jb\tc\nd\x7f"), "a\\x1b[2Jb\tc\nd\\x7f");
  // C1 controls: U+009B (CSI) in UTF-8, and a lone 0x9B byte, which an 8-bit terminal takes for
  // it; other letters beyond ASCII and bytes that are no control stay.
  EXPECT_EQ(Visible("a\xc2\x9b"
                    "2Jb\x9b"
                    "2J\xc3\x96\xa0\xc2\xa0"),
            "a\\xc2\\x9b2Jb\\x9b2J\xc3\x96\xa0\xc2\xa0");
  EXPECT_EQ(ReportText({"T", "Overwrite x?", "No"}), "T: Overwrite x? No");
}

// Mission 1 stays the first one not done until late, so what missions 2 and 3 report and how they
// end has to be held back.
TEST(Console, ShowsReportsAndJsonInMissionOrderWhateverOrderTheMissionsEndIn) {
  FakeStreams streams;
  Console console(streams, Settings(true, false));
  console.Begin({"A", "B", "C"});
  for (int32_t position : {1, 2, 3}) console.Started(position);
  console.Report(3, {"T", "c1", ""});
  console.Report(2, {"T", "b1", ""});
  console.Report(1, {"T", "a1", ""});
  console.Finished(3, {Result::kWritten, "cellgroups_c.dat", 2});
  console.Finished(2, {Result::kFailed, "", std::nullopt});
  // Only a1 is out: the cursor still stands at mission 1, and the ends of 3 and 2 could not move
  // it. No JSON line has been written either.
  EXPECT_EQ(streams.error(), "T: a1\n");
  EXPECT_EQ(streams.output(), "");
  console.Report(1, {"T", "a2", ""});
  // This one call moves the cursor past all three missions, since 2 and 3 are already done, and
  // releases b1, c1 and the three records in order.
  console.Finished(1, {Result::kKept, "cellgroups_a.dat", std::nullopt});
  console.Report(0, {"Vastrel", "Done exporting all Cellgroups!", ""});
  console.End(1);
  EXPECT_EQ(streams.error(),
            "T: a1\nT: a2\nT: b1\nT: c1\nVastrel: Done exporting all Cellgroups!\n");
  const std::string output = streams.output();
  // The mission records in mission order, each with its reports; the summary last.
  const size_t a = output.find(R"("mission":"A","result":"kept","cellgroups":"cellgroups_a.dat")");
  const size_t b = output.find(R"("mission":"B","result":"failed","cellgroups":null)");
  const size_t c =
      output.find(R"("mission":"C","result":"written","cellgroups":"cellgroups_c.dat")");
  const size_t summary = output.find(R"({"record":"summary","missions":3,"written":1,"kept":1,)"
                                     R"("current":0,"failed":1,"not_processed":0,"exit_code":1,)");
  // npos is the largest size_t, so once the summary is known to be found, the rising chain below
  // also proves that a, b and c were found.
  ASSERT_NE(summary, std::string::npos) << output;
  EXPECT_TRUE(a < b && b < c && c < summary) << output;
  EXPECT_NE(output.find(R"("reports":[{"title":"T","text":"a1"},{"title":"T","text":"a2"}]})"),
            std::string::npos);
  // The report at position 0 belongs to no mission and goes into the summary, whose reports close
  // the output.
  EXPECT_NE(output.find(R"("text":"Done exporting all Cellgroups!"}]})"
                        "\n"),
            std::string::npos);
}

TEST(Console, MissionsThatNeverEndedAreNotProcessedAndTheirReportsStillGoOut) {
  FakeStreams streams;
  Console console(streams, Settings(true, false));
  console.Begin({"A", "B"});
  console.Started(1);
  console.Started(2);
  console.Report(2, {"T", "b1", ""});
  // Moving the cursor to mission 2 already releases its held b1. End then marks mission 2 done and
  // writes its record without showing b1 again.
  console.Finished(1, {Result::kWritten, "cellgroups_a.dat", 0});
  console.End(130);
  EXPECT_EQ(streams.error(), "T: b1\n");
  EXPECT_NE(streams.output().find(R"("mission":"B","result":"not_processed")"), std::string::npos);
  EXPECT_NE(streams.output().find(R"("not_processed":1,"exit_code":130)"), std::string::npos);
}

TEST(Console, AsksOneQuestionAtATimeInMissionOrder) {
  FakeStreams streams;
  Console console(streams, Settings(false, false));
  Answers answers;
  answers.terminal = true;
  console.Begin({"A", "B"});
  console.Started(1);
  console.Started(2);
  // The queue does not know who asks: mission 1 gets "n" and mission 2 gets "y" only if the
  // questions come in mission order.
  streams.Answer("n");
  streams.Answer("y");
  ConsolePrompts second(console, answers);
  second.SetMission(2);
  int second_answer = 0;
  std::thread later([&] {
    second_answer = second.ShowMessage(kKeep, kStyleYesNo + kIconQuestion, "Cellgroups found!");
  });
  // Gives the other thread time to reach Ask, where it waits until the cursor arrives at mission
  // 2.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(streams.asked().empty()) << "mission 2 asked while mission 1 was at work";
  ConsolePrompts first(console, answers);
  first.SetMission(1);
  // Mission 1 is at the cursor, so this call asks at once on the test's own thread.
  EXPECT_EQ(first.ShowMessage(kKeep, kStyleYesNo + kIconQuestion, "Cellgroups found!"), kAnswerNo);
  EXPECT_EQ(streams.asked().size(), 1u);
  console.Finished(1, {Result::kWritten, "cellgroups_a.dat", 0});
  // The join must come before the read of second_answer, a plain int that the other thread writes.
  later.join();
  EXPECT_EQ(second_answer, kAnswerYes);
  console.Finished(2, {Result::kKept, "cellgroups_b.dat", std::nullopt});
  console.End(0);
  // Each question appears once: Answered adds it to the mission's lines but counts it as shown
  // already.
  EXPECT_EQ(streams.error(), kKeepShown + " [Y/n] n\n" + kKeepShown + " [Y/n] y\n");
  EXPECT_EQ(console.records()[0].reports,
            (std::vector<Report>{{"Cellgroups found!", BoxLines(kKeep), "No"}}));
}

TEST(Console, AStopWakesAQuestionThatWaitsForItsTurn) {
  FakeStreams streams;
  Console console(streams, Settings(false, false));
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
  // Mission 1 never finishes, so only the stop can release the question. The flag stays set, so
  // the outcome is the same whether the thread already waits or reaches Ask later. Ask then gives
  // nothing, which an overwrite box takes as Cancel.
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
    // Only the low three bits choose the path: 0 and 48 are plain reports, 36 is the keep
    // question.
    int style;
    // An empty title is replaced by the program's own, as the first case shows with "Vastrel".
    std::string title;
    // Decides whether the keep question is asked; the overwrite question looks only at replace.
    bool terminal;
    Replace replace;
    // The typed lines in order; nullopt is the end of the input.
    std::vector<std::optional<std::string>> lines;
    int answer;
    // Includes the prompt and the fake's echo. A line that is no answer therefore shows up before
    // the shorter second prompt.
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
    Console console(streams, Settings(false, false));
    console.Begin({"Raid"});
    Answers answers;
    answers.terminal = c.terminal;
    answers.replace = c.replace;
    ConsolePrompts prompts(console, answers);
    // Position 1 is at the cursor after Begin, so a report is shown at once and a question does
    // not wait.
    prompts.SetMission(1);
    EXPECT_EQ(prompts.ShowMessage(c.text, c.style, c.title), c.answer);
    EXPECT_EQ(streams.error(), c.shown);
    // records() covers only the missions before the cursor, so the mission has to finish before
    // its reports can be read.
    console.Finished(1, {Result::kFailed, "", std::nullopt});
    // One box gives one report, even when the question had to be put twice, as with "maybe" and
    // then "C".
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
    // What the run's password-skip flag says when the mission's turn comes.
    bool skip_set;
    std::string answer;
    // The prompts expected, each with its secret flag; empty when nothing may be asked.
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
    // Queued in every case, so a case that expects another answer also shows that the terminal was
    // left alone.
    streams.Answer("typed");
    Console console(streams, Settings(true, false));
    console.Begin({"Vault"});
    Answers answers;
    answers.terminal = c.terminal;
    // The empty file gives an optional that holds an empty string. That is still a password, so it
    // is returned and nothing is asked.
    answers.password = c.file;
    ConsolePrompts prompts(console, answers, [&c] { return c.skip_set; });
    prompts.SetMission(1);
    EXPECT_EQ(prompts.PromptText("Please Enter The Password!"), c.answer);
    EXPECT_EQ(streams.asked(), c.asked);
    console.Finished(1, {Result::kWritten, "cellgroups_vault.dat", 2});
    // Neither a report nor, above all, the password.
    EXPECT_TRUE(console.records().at(0).reports.empty());
    EXPECT_EQ(streams.output().find("typed"), std::string::npos);
  }
}

TEST(Console, TheProgressLineFitsTheTerminalAndMakesWayForEachReport) {
  FakeStreams streams;
  // The line may use one column less than the terminal has, here 29.
  streams.columns = 30;
  {
    Console console(streams, Settings(false, true));
    console.Begin({"Alpha", "Beta"});
    // Redraws come at most every 100 ms: this one is due.
    std::this_thread::sleep_for(150ms);
    // Draws at once, since the last drawing is over 100 ms old. "0/2, 0:00, at work: Alpha" takes
    // 25 columns and fits; Beta has not started and is not named.
    console.Started(1);
    console.Report(1, {"T", "a report", ""});
    console.Finished(1, {Result::kWritten, "x", 0});
    console.End(0);
  }
  const std::string error = streams.error();
  // Every line drawn is cut to 29 columns and starts at the line's start.
  size_t at = 0;
  while ((at = error.find('\r', at)) != std::string::npos) {
    // A drawn line ends at the next return or line feed, so end - at - 1 is its length. Stretches
    // of blanks that clear the line are measured too.
    const size_t end = error.find_first_of("\r\n", at + 1);
    EXPECT_LE((end == std::string::npos ? error.size() : end) - at - 1, 29u);
    ++at;
  }
  EXPECT_NE(error.find("\r0/2, 0:00, at work: Alpha"), std::string::npos);
  // The report stands at the start of a line of its own, on a cleared line.
  const size_t report = error.find("T: a report\n");
  ASSERT_NE(report, std::string::npos);
  EXPECT_EQ(error.substr(report - 1, 1), "\r");
  // Looks from the return before the blanks: nothing but blanks may lie between it and the return
  // just ahead of the report.
  EXPECT_EQ(error.find_first_not_of(' ', error.rfind('\r', report - 2) + 1), report - 1);
  // The line is gone at the end.
  EXPECT_EQ(error.find_first_not_of(" \r", error.rfind('\n') + 1), std::string::npos);
}

TEST(Console, RedrawsTheProgressLineAtMostTenTimesASecond) {
  FakeStreams streams;
  const auto begin = std::chrono::steady_clock::now();
  {
    Console console(streams, Settings(false, true));
    std::vector<std::string> names(2000, "M");
    // Begin draws the first line; the 4000 calls that follow mostly find it less than a tick old
    // and only mark it stale.
    console.Begin(names);
    for (int32_t position = 1; position <= 2000; ++position) {
      console.Started(position);
      console.Finished(position, {Result::kWritten, "x", 0});
    }
    console.End(0);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const std::string error = streams.error();
  size_t draws = 0;
  for (size_t at = 0; (at = error.find("\r", at)) != std::string::npos; at += 2) {
    // A drawing is a return followed by the count, as in "\r0/2000". A return followed by a blank,
    // or by nothing, belongs to a clearing.
    if (at + 1 < error.size() && error[at + 1] != ' ' && error[at + 1] != '\r') ++draws;
  }
  // One drawing from Begin, ten for each second, and one to spare: a run of 0.25 seconds may draw
  // at most four times.
  EXPECT_LE(static_cast<double>(draws), 1 + 10 * seconds + 1);
}

TEST(Console, AFailedWriteOfTheJsonIsReportedOnceAndIsExitCodeFour) {
  FakeStreams streams;
  streams.output_fails = true;
  ConsoleSettings settings = Settings(true, false);
  settings.keep_json = true;
  settings.header = "{\"record\":\"header\"}";
  Console console(streams, settings);
  // The header is the first write to fail. It produces the one message, and later records skip
  // standard output.
  console.Begin({"A", "B"});
  console.Finished(1, {Result::kWritten, "a", 1});
  console.Finished(2, {Result::kFailed});
  // A lost record outweighs the failed mission, so 1 becomes 4.
  EXPECT_EQ(console.End(1), kExitOutput);
  EXPECT_EQ(streams.error(),
            "vastrel-cli: cannot write the JSON to standard output: No space left on device\n");
  // The file's copy has every record, and the summary the code that the run ends with.
  EXPECT_EQ(console.json_text().rfind("{\"record\":\"header\"}\n", 0), 0u);
  EXPECT_NE(console.json_text().find(R"("exit_code":4,)"), std::string::npos);
  // A stop says more than a lost record.
  FakeStreams stopped;
  stopped.output_fails = true;
  Console stopped_console(stopped, settings);
  stopped_console.Begin({"A"});
  // Only the codes for done and failed give way to the output code, so 130 stays although the
  // header was lost.
  EXPECT_EQ(stopped_console.End(130), 130);
}

TEST(Console, QuietShowsNothingOnSuccessButTheReportsOfFailures) {
  FakeStreams streams;
  ConsoleSettings settings;
  settings.quiet = true;
  Console console(streams, settings);
  console.Begin({"A", "B"});
  // Held until mission 1 ends, then shown: quiet does not filter the reports of missions.
  console.Report(2, {"Parsing Error", "B failed", ""});
  console.Finished(1, {Result::kWritten, "a", 1});
  console.Finished(2, {Result::kFailed});
  // Quiet drops this one because its text is that of the final box, even though a mission failed.
  console.Report(0, {"Vastrel", "Done exporting all Cellgroups!", ""});
  console.End(1);
  EXPECT_EQ(streams.error(), "Parsing Error: B failed\n");
}

TEST(ProgressLine, LeadsWithDoneRateAndTimeLeftThenTheNamesThatFit) {
  using std::chrono::duration;
  // With nothing done there is no rate, so the elapsed time stands there instead, 3.2 seconds cut
  // to 0:03.
  EXPECT_EQ(ProgressLine(0, 10, duration<double>(3.2), {"A"}, 79), "0/10, 0:03, at work: A");
  // 5 done in 2 seconds is 2.5/s, and the 5 left take 2 seconds more.
  EXPECT_EQ(ProgressLine(5, 10, duration<double>(2.0), {"Alpha", "Beta"}, 79),
            "5/10, 2.5/s, 0:02 left, at work: Alpha, Beta");
  // From 10/s on the rate loses its decimal; 1500 left at 50/s is 30 seconds.
  EXPECT_EQ(ProgressLine(500, 2000, duration<double>(10.0), {}, 79), "500/2000, 50/s, 0:30 left");
  // At 80 columns the estimate never falls off; names that do not fit are counted.
  const std::vector<std::string> names(20, "A long mission name");
  // The 1013 left at 50/s round to 20 seconds. The figures and the first name take 56 columns. A
  // second name would bring that to 77, and " +18" to 81, past 79, so " +19" closes the line at
  // 60.
  const std::string line = ProgressLine(1000, 2013, duration<double>(20), names, 79);
  EXPECT_LE(line.size(), 79u);
  EXPECT_EQ(line.rfind("1000/2013, 50/s, 0:20 left, at work: A long mission name +19", 0), 0u);
  // The figures take 21 columns and the name would need 34 more. Since not even the first name
  // fits, only " +1" follows, for 24 of the 25.
  EXPECT_EQ(ProgressLine(1, 3, duration<double>(1), {"A very long name indeed"}, 25),
            "1/3, 1.0/s, 0:02 left +1");
}

TEST(Clock, ShowsMinutesAndSecondsOrHoursToo) {
  EXPECT_EQ(Clock(std::chrono::seconds(0)), "0:00");
  EXPECT_EQ(Clock(std::chrono::seconds(65)), "1:05");
  // 7384 is 2 hours, 3 minutes and 4 seconds; minutes are padded to two digits only when hours
  // lead.
  EXPECT_EQ(Clock(std::chrono::seconds(7384)), "2:03:04");
}

}  // namespace
}  // namespace vastrel::cli
