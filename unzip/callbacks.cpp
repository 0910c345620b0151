/*
 * Answers the unzip library's calls during an extraction by asking the user and turning the reply
 * into the library's result codes. An ActiveCallbacks object points the thread's variables at the
 * current prompts, questions, flag and names; UnzipReplace, UnzipPassword and UnzipService read
 * them, and the destructor puts the earlier values back. With nothing set, or when asking throws,
 * the file is kept, no password is given and the extraction goes on.
 */
#include "unzip/callbacks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/secure_wipe.h"
#include "unzip/library/kelt_unzip32.h"

namespace vastrel {
namespace {

// Per thread: the library calls back on the thread that called it, and missions may run side by
// side.
thread_local Prompts* active_prompts = nullptr;
thread_local const UnzipQuestions* active_questions = nullptr;
thread_local std::atomic<bool>* active_skip_passwords = nullptr;
thread_local const std::function<bool()>* active_keep_going = nullptr;
thread_local const std::pair<std::string, std::string>* active_names = nullptr;

// The name as the user knows it.
std::string Shown(std::string file) {
  // Swaps only the leading folder: with the pair "/a" and "/b", "/a/raid.scn" is shown as
  // "/b/raid.scn". An empty first part would match every name, so it is ruled out.
  if (active_names != nullptr && !active_names->first.empty() &&
      file.starts_with(active_names->first)) {
    file.replace(0, active_names->first.size(), active_names->second);
  }
  return file;
}

constexpr size_t kReplaceNameLimit = 256;
constexpr size_t kPasswordBufferLimit = 257;

// Leaves no copy of a typed password in freed memory.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { SecureWipe(text.data(), text.size()); }
};

}  // namespace

// The earlier pointers are saved in the initialiser list, before the body overwrites them, so
// objects can nest. Only the two names are kept in the object; the rest is held by address.
ActiveCallbacks::ActiveCallbacks(Prompts& prompts, const UnzipQuestions& questions,
                                 std::atomic<bool>& skip_passwords,
                                 const std::function<bool()>& keep_going, std::string reached,
                                 std::string shown)
    : previous_prompts_(active_prompts),
      previous_questions_(active_questions),
      previous_skip_(active_skip_passwords),
      previous_keep_going_(active_keep_going),
      previous_names_(active_names),
      names_(std::move(reached), std::move(shown)) {
  active_names = &names_;
  active_prompts = &prompts;
  active_questions = &questions;
  active_skip_passwords = &skip_passwords;
  active_keep_going = &keep_going;
}

// Nested objects must end in reverse order of creation, on the same thread; otherwise active_names
// could be set back to the names_ of an object already gone.
ActiveCallbacks::~ActiveCallbacks() {
  active_names = previous_names_;
  active_prompts = previous_prompts_;
  active_questions = previous_questions_;
  active_skip_passwords = previous_skip_;
  active_keep_going = previous_keep_going_;
}

int32_t UnzipPrint(const char*, uint32_t) { return 0; }

int32_t UnzipReplace(const char* name) {
  int32_t result = KELT_REPLACE_NO;
  try {
    if (active_prompts == nullptr || active_questions == nullptr || !active_questions->overwrite) {
      return result;
    }
    // The length is bounded before the folder is swapped, so at most 256 bytes of the library's
    // name are read.
    const std::string file = Shown(name ? std::string(name, strnlen(name, kReplaceNameLimit)) : "");
    const int answer = active_questions->overwrite(*active_prompts, file);
    // Any answer other than No or Cancel counts as Yes, kAnswerOk included.
    result = answer == kAnswerNo       ? KELT_REPLACE_NO
             : answer == kAnswerCancel ? KELT_REPLACE_NONE
                                       : KELT_REPLACE_YES;
  } catch (...) {
  }
  return result;
}

int32_t UnzipKeepExisting(const char*) { return KELT_REPLACE_NO; }

int32_t UnzipPassword(char* buffer, int32_t size, const char*, const char*) {
  if (active_prompts == nullptr || active_questions == nullptr ||
      active_skip_passwords == nullptr) {
    return 1;
  }
  if (*active_skip_passwords || buffer == nullptr || size <= 0) return 1;
  // The zero byte counts towards the limit: a size of 8 takes passwords of up to 7 bytes, and a
  // size of 300 is held to 257, so up to 256.
  const size_t limit = std::min(static_cast<size_t>(size), kPasswordBufferLimit);
  try {
    for (;;) {
      std::string answer = active_prompts->PromptText(active_questions->password);
      // Declared after answer, so it is destroyed first and wipes the text while the string still
      // exists, whether the pass ends by break, continue or return.
      WipeOnExit wipe{answer};
      if (answer.empty()) break;
      if (answer.size() >= limit) continue;  // no room for its zero byte: ask again, never cut
      std::memset(buffer, 0, limit);
      std::memcpy(buffer, answer.data(), answer.size());
      return 0;
    }
  } catch (...) {
    // A prompt that cannot be shown counts as no answer.
  }
  *active_skip_passwords = true;
  return 1;
}

void UnzipMessage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                  uint32_t, const char*, uint32_t, uint32_t, uint32_t) {}

int32_t UnzipService(const char*, uint32_t) {
  // Tests whether there is a function to call; the question itself is asked below.
  if (active_keep_going == nullptr || !*active_keep_going) return 0;
  try {
    return (*active_keep_going)() ? 0 : 1;
  } catch (...) {
    return 0;  // a question that cannot be asked stops nothing
  }
}

}  // namespace vastrel
