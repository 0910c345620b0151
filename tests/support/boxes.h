#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tests/support/scripted_prompts.h"

namespace vastrel {

// Shows a recorded prompt in a test's failure message.
inline void PrintTo(const ScriptedPrompts::Shown& shown, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(shown.title) << ", "
       << ::testing::PrintToString(shown.text) << ", " << shown.style << "}";
}

namespace test {

// The boxes the tests expect, as the program shows them.
using Shown = ScriptedPrompts::Shown;

inline const Shown kDone{"Vastrel", "Done exporting all Cellgroups!", 0};

inline const Shown kNoArchives{
    ".ZIP Files Missing",
    "No .ZIP files can be found!\r\rPlease confirm all the .ZIP files you wish to use are "
    "located in the same folder as this application.\r\r",
    48};

inline Shown KeepQuestion(const std::string& zip_name) {
  return {"Cellgroups found!",
          "Cellgroups file already included in " + zip_name +
              "\r\n\r\nDo you want to keep and use this one made by the original map maker?",
          36};
}

inline Shown ParsingError(const std::string& zip_name) {
  return {"Parsing Error",
          "A mission had problems during PARSING and was skipped.\r\rThe mission giving you "
          "trouble is: " +
              zip_name + "\r\r",
          48};
}

inline const std::string kReadSentence =
    "Sorry, an error has occured while reading the mission.txt file.  Do not panic!";

inline std::string WriteSentence(const std::string& zip_name) {
  return "Sorry, an error has occurred while saving the cellgroups file of " + zip_name + ".";
}

// The "File Error" box: `error` is "N - description".
inline Shown FileError(const std::string& sentence, const std::string& error) {
  return {"File Error", sentence + "\r\rError code: " + error, 48};
}

// The same for a system error number, with the system's own description.
inline Shown FileError(const std::string& sentence, int error_number) {
  return FileError(sentence, std::to_string(error_number) + " - " + std::strerror(error_number));
}

}  // namespace test
}  // namespace vastrel
