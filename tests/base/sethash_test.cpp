#include "base/sethash.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SetHash, KnownValues) {
  // CRC-32 of "hello" is 0x3610a686, positive as a signed 32-bit integer.
  EXPECT_EQ(hashText("hello"), 0x3610a686);
  // CRC-32 of "a" is 0xe8b7be43 = -390611389 as int32: negated.
  EXPECT_EQ(hashText("a"), 390611389);
  // CRC-32 of "123456789" is 0xcbf43926 = -873187034 as int32.
  EXPECT_EQ(hashText("123456789"), 873187034);
  EXPECT_EQ(hashText(""), 0);
  // These bytes have the CRC-32 0x80000000, whose negation does not fit.
  EXPECT_EQ(hashText(std::string("x\xcd\x93\x30\xba")), 0);
}

}  // namespace
}  // namespace base
