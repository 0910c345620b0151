#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/files.h"
#include "unzip/library/kelt_unzip32.h"

namespace vastrel {

// One call of the library, its options already checked and turned into C++ values.
struct ExtractionRequest {
  std::string archive;
  std::string folder;  // ends with '/', or "" for the working directory
  std::vector<std::string_view> includes;
  std::vector<std::string_view> excludes;
  bool fold_case = false;
  bool always_overwrite = false;
  bool quiet = false;
  // Whether what is written must last through a power cut: not in a work folder of ours.
  Sync sync = Sync::kToDisk;
};

// True for the system's errors of a full disk or a file-size limit; a program error of the same
// number is something else.
bool IsDiskFull(const Status& status);

// Runs the request and returns a KELT_* code. Fills the totals of `callbacks`.
int RunExtraction(const ExtractionRequest& request, USERFUNCTIONS& callbacks);

}  // namespace vastrel
