#include "base/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace vastrel {
namespace {

// The program's overflow and the system's ENXIO share the number 6; only the kind tells them
// apart, while both keep the number and text that the boxes show.
TEST(StatusTest, ProgramAndSystemErrorsOfOneNumberStayApart) {
  const Status overflow = Status::Error(6, "Overflow");
  const Status enxio = Status::FromErrno(ENXIO);
  ASSERT_EQ(enxio.code(), overflow.code());
  EXPECT_EQ(overflow.kind(), Status::Kind::kProgram);
  EXPECT_EQ(enxio.kind(), Status::Kind::kSystem);
  EXPECT_FALSE(overflow.IsSystemError(ENXIO));
  EXPECT_TRUE(enxio.IsSystemError(ENXIO));
  EXPECT_FALSE(overflow.ok());
  EXPECT_FALSE(enxio.ok());
  EXPECT_EQ(overflow.description(), "Overflow");
  EXPECT_EQ(enxio.description(), std::strerror(ENXIO));

  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status::Ok().kind(), Status::Kind::kOk);
  EXPECT_FALSE(Status::Ok().IsSystemError(0));
  EXPECT_TRUE(Status::FromErrno(0).ok());  // "no error" is not an error of the system
}

}  // namespace
}  // namespace vastrel
