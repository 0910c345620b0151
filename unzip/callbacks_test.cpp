/*
 * Calls the callbacks directly, as the library would, without unpacking an archive.
 * ScriptedPrompts feeds in the answers and records what was shown, while ThrowingPrompts stands
 * for a prompt that cannot appear. An ActiveCallbacks object connects them to the callbacks for
 * the rest of its scope, and each case has its own skip flag, so one refusal cannot affect the
 * next.
 */
#include "unzip/callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "run/boxes.h"
#include "tests/support/scripted_prompts.h"
#include "unzip/library/kelt_unzip32.h"

namespace vastrel {
namespace {

using Shown = ScriptedPrompts::Shown;

class ThrowingPrompts : public Prompts {
 public:
  int ShowMessage(const std::string&, int, const std::string&) override {
    throw std::runtime_error("no display");
  }
  std::string PromptText(const std::string&) override { throw std::runtime_error("no display"); }
};

TEST(UnzipReplaceTest, MapsTheAnswerAndCutsTheNameAt256Bytes) {
  // 263 bytes long, with differing letters around the cut: the first 256 are the 250 a's and
  // "bcdefg", so a cut one byte off would show.
  const std::string long_name = std::string(250, 'a') + "bcdefghij.scn";
  struct Case {
    int answer;
    int32_t result;
  };
  const Case cases[] = {{kAnswerYes, KELT_REPLACE_YES},
                        {kAnswerNo, KELT_REPLACE_NO},
                        {kAnswerCancel, KELT_REPLACE_NONE},
                        {kAnswerOk, KELT_REPLACE_YES}};
  for (const Case& c : cases) {
    ScriptedPrompts prompts;
    prompts.answers = {c.answer};
    std::atomic<bool> skip{false};
    ActiveCallbacks active(prompts, UnzipQuestionBoxes(), skip);
    EXPECT_EQ(UnzipReplace(long_name.c_str()), c.result);
    EXPECT_EQ(prompts.shown,
              (std::vector<Shown>{{"VBUnZip32 - File Already Exists!",
                                   "Overwrite " + long_name.substr(0, 256) + "?", 51}}));
  }
}

TEST(UnzipReplaceTest, KeepsTheFileWhenNoQuestionCanBeAsked) {
  // Must come before the ActiveCallbacks below: here the pointers are still null, while the second
  // check gets as far as a question that throws.
  EXPECT_EQ(UnzipReplace("raid.scn"), KELT_REPLACE_NO);  // outside any extraction call
  ThrowingPrompts prompts;
  std::atomic<bool> skip{false};
  ActiveCallbacks active(prompts, UnzipQuestionBoxes(), skip);
  EXPECT_EQ(UnzipReplace("raid.scn"), KELT_REPLACE_NO);
}

TEST(UnzipPasswordTest, FillsTheBufferOrRefusesWhatDoesNotFit) {
  struct Case {
    std::deque<std::string> typed;
    int32_t size;
    int32_t result;
    std::string buffer;  // the first `size` bytes afterwards
    size_t prompts;
  };
  // With size 8, "1234567" and its zero byte just fit, but "12345678" does not and brings a second
  // prompt. With size 300 the limit is 257, so 257 letters are refused as well.
  const Case cases[] = {
      {{"1234567"}, 8, 0, std::string("1234567\0", 8), 1},
      {{"abc"}, 8, 0, std::string("abc\0\0\0\0\0", 8), 1},
      {{"12345678", "abc"}, 8, 0, std::string("abc\0\0\0\0\0", 8), 2},
      {{"12345678"}, 8, 1, "########", 2},               // refused, then nothing: no password
      {{std::string(257, 'p'), "ok"}, 300, 0, "ok", 2},  // never past the 257th byte
  };
  for (const Case& c : cases) {
    ScriptedPrompts prompts;
    prompts.texts = c.typed;
    std::atomic<bool> skip{false};
    ActiveCallbacks active(prompts, UnzipQuestionBoxes(), skip);
    // Four bytes more than the callback is told of, all '#', so that a write past the end shows
    // up.
    std::string buffer(static_cast<size_t>(c.size) + 4, '#');
    EXPECT_EQ(UnzipPassword(buffer.data(), c.size, "prompt", "raid.scn"), c.result);
    EXPECT_EQ(buffer.substr(0, c.buffer.size()), c.buffer);
    // From the limit on, every byte must still be '#': the last 4 for size 8, and bytes 257 to 303
    // for size 300.
    EXPECT_EQ(buffer.substr(static_cast<size_t>(std::min(c.size, 257))).find_first_not_of('#'),
              std::string::npos);
    EXPECT_EQ(prompts.shown.size(), c.prompts);
    EXPECT_EQ(prompts.shown[0], (Shown{"Vastrel", "Please Enter The Password!", -1}));
    EXPECT_EQ(skip, c.result == 1);
  }
}

TEST(UnzipPasswordTest, NoAnswerStopsEveryLaterRequest) {
  ScriptedPrompts prompts;
  // The second text would be a valid password, so a result of 1 for b.scn shows that the flag, not
  // the answer, refused it.
  prompts.texts = {"", "never asked"};
  std::atomic<bool> skip{false};
  ActiveCallbacks active(prompts, UnzipQuestionBoxes(), skip);
  char buffer[257];
  EXPECT_EQ(UnzipPassword(buffer, 257, "", "a.scn"), 1);
  EXPECT_TRUE(skip);
  EXPECT_EQ(UnzipPassword(buffer, 257, "", "b.scn"), 1);
  EXPECT_EQ(prompts.shown.size(), 1u);
}

TEST(UnzipPasswordTest, APromptThatCannotBeShownCountsAsNoAnswer) {
  ThrowingPrompts prompts;
  std::atomic<bool> skip{false};
  ActiveCallbacks active(prompts, UnzipQuestionBoxes(), skip);
  char buffer[257];
  EXPECT_EQ(UnzipPassword(buffer, 257, "", "a.scn"), 1);
  EXPECT_TRUE(skip);
}

}  // namespace
}  // namespace vastrel
