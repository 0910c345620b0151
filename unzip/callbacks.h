#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "base/prompts.h"

namespace vastrel {

// The questions that the callbacks put to the user while the library runs, in the words of the
// caller's boxes: whether to replace `file` (an answer code: kAnswerYes, kAnswerNo or
// kAnswerCancel), and the text of the password prompt.
struct UnzipQuestions {
  std::function<int(Prompts& prompts, const std::string& file)> overwrite;
  std::string password;
};

// The library's callbacks carry no pointer of ours, so the prompts and their questions, the
// password-skip flag and the "go on?" question of the call in progress are made known to them for
// the span of this object, on its thread. The flag may be shared by calls on other threads.
class ActiveCallbacks {
 public:
  // An empty `keep_going` never stops the call.
  // A name in the folder `reached` (a path through the folder's handle) is shown to the user as
  // one in `shown`, the folder's own name.
  ActiveCallbacks(Prompts& prompts, const UnzipQuestions& questions,
                  std::atomic<bool>& skip_passwords, const std::function<bool()>& keep_going = {},
                  std::string reached = {}, std::string shown = {});
  ~ActiveCallbacks();
  ActiveCallbacks(const ActiveCallbacks&) = delete;
  ActiveCallbacks& operator=(const ActiveCallbacks&) = delete;

 private:
  Prompts* previous_prompts_;
  const UnzipQuestions* previous_questions_;
  std::atomic<bool>* previous_skip_;
  const std::function<bool()>* previous_keep_going_;
  const std::pair<std::string, std::string>* previous_names_;
  std::pair<std::string, std::string> names_;
};

// The routines of the library's callback record. None of them lets an exception out.
int32_t UnzipPrint(const char* text, uint32_t length);
int32_t UnzipReplace(const char* name);
// In place of UnzipReplace where nothing of the user's can be in the way (a mission's work
// folder): a second member of the name never replaces the first, and nobody is asked.
int32_t UnzipKeepExisting(const char* name);
int32_t UnzipPassword(char* buffer, int32_t size, const char* prompt, const char* name);
void UnzipMessage(uint32_t size, uint32_t compressed_size, uint32_t ratio, uint32_t month,
                  uint32_t day, uint32_t year, uint32_t hour, uint32_t minute, uint32_t crc,
                  const char* name, uint32_t method, uint32_t encrypted, uint32_t index);
// Asked now and then during a long member: stops the call once the "go on?" question says no.
int32_t UnzipService(const char* name, uint32_t size);

}  // namespace vastrel
