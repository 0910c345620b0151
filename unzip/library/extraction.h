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
  // The most memory a member may take to decompress.
  uint64_t max_member_memory = KELT_DEFAULT_MAX_MEMBER_MEMORY;
};

// True for the system's errors of a full disk or a file-size limit; a program error of the same
// number is something else.
bool IsDiskFull(const Status& status);

// Runs the request and returns a KELT_* code. Fills the totals of `callbacks`.
int RunExtraction(const ExtractionRequest& request, USERFUNCTIONS& callbacks);

}  // namespace vastrel
