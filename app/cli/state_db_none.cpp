// Builds without SQLite (the Windows build for now): --incremental says so.
#include "app/cli/state_db.h"

namespace vastrel::cli {

std::unique_ptr<StateDb> StateDb::Open(const std::string&, std::string* error) {
  *error = "this build of vastrel-cli has no SQLite";
  return nullptr;
}

}  // namespace vastrel::cli
