#include "unzip/library/extraction.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vastrel {
namespace {

// A program error may carry the number of a system error; only the system's own is a full disk.
TEST(ExtractionTest, OnlyTheSystemsErrorsOfAFullDiskAreAFullDisk) {
  const std::pair<Status, bool> cases[] = {
      {Status::FromErrno(ENOSPC), true},
      {Status::FromErrno(EFBIG), true},
      {Status::FromErrno(EIO), false},
      {Status::Error(ENOSPC, "a program error of the same number"), false},
      {Status::Error(EFBIG, "a program error of the same number"), false},
  };
  for (const auto& [status, full] : cases) {
    EXPECT_EQ(IsDiskFull(status), full) << status.code() << " " << status.description();
  }
}

}  // namespace
}  // namespace vastrel
