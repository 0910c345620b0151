#include "platform/sha256.h"

#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

namespace vastrel {
namespace {

TEST(Sha256, GivesTheKnownDigestsOfBytesAndOfFiles) {
  EXPECT_EQ(Sha256().HexDigest(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 pieces;
  for (const char* piece : {"a", "", "bc"}) pieces.Update(piece);
  EXPECT_EQ(pieces.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  test::TestFolder dir;
  // More than one read's worth, so that the pieces are joined right.
  dir.Write("a", std::string(1000000, 'a'));
  EXPECT_EQ(Sha256OfFile(dir / "a"),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(Sha256OfFile(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace vastrel
