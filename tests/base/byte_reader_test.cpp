/*
 * Checks that ByteReader decodes consecutive fields and that reading or seeking past the buffer
 * leaves it failed.
 */
#include <gtest/gtest.h>

#include "base/byte_reader.h"
#include "support/byte_builder.h"

namespace talven {
namespace {

TEST(ByteReader, ReadsLittleEndianAndFailsSafelyPastTheEnd) {
  test::ByteBuilder b;
  b.U8(0xFE).U16(0x1234).I32(-2).I64(-3).F64(2.5).CText("hi");
  ByteReader r(b.bytes().data(), b.size());
  // 0xFE as a signed byte is 254 - 256 = -2.
  EXPECT_EQ(r.I8(), -2);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.I32(), -2);
  EXPECT_EQ(r.I64(), -3);
  EXPECT_EQ(r.F64(), 2.5);
  EXPECT_EQ(r.CString(), "hi");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
  // Nothing remains, so this read gives 0 and only now does the reader fail.
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.Take(1).empty());
}

TEST(ByteReader, UnterminatedTextAndHugeCountsFail) {
  const uint8_t bytes[] = {'a', 'b'};
  ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.CString(), "");
  EXPECT_FALSE(r.ok());
  ByteReader big(bytes, sizeof bytes);
  EXPECT_TRUE(big.Take(SIZE_MAX).empty());
  EXPECT_FALSE(big.ok());
  ByteReader seek(bytes, sizeof bytes);
  // The buffer holds two bytes, so position 3 lies beyond its end.
  seek.Seek(3);
  EXPECT_FALSE(seek.ok());
}

}  // namespace
}  // namespace talven
