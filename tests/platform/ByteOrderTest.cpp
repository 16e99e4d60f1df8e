/*
 * Checks loads and stores of fixed byte order against bytes written out by hand, and a reader that
 * walks a buffer without passing its end. The loads read one run of bytes in both orders, and the
 * stores are checked by single bytes and by loading back. The reader fails in four ways, by a
 * read, a seek, a take and a skip, each on a reader of its own so that no check leans on an
 * earlier failure.
 */
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

namespace folio {
namespace {

TEST(ByteOrder, LoadsAndStoresBothOrdersAtAnyAddress) {
  const uint8_t bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const uint8_t* odd = bytes + 1;  // unaligned on purpose
  EXPECT_EQ(LoadBE16(odd), 0x0102u);
  EXPECT_EQ(LoadLE16(odd), 0x0201u);
  EXPECT_EQ(LoadBE24(odd), 0x010203u);
  EXPECT_EQ(LoadLE24(odd), 0x030201u);
  EXPECT_EQ(LoadBE32(odd), 0x01020304u);
  EXPECT_EQ(LoadLE32(odd), 0x04030201u);
  EXPECT_EQ(LoadBE64(odd), 0x0102030405060708ull);
  EXPECT_EQ(LoadLE64(odd), 0x0807060504030201ull);
  EXPECT_EQ(Load32(odd, true), LoadBE32(odd));
  EXPECT_EQ(Load32(odd, false), LoadLE32(odd));

  uint8_t out[9] = {};
  StoreBE32(out + 1, 0xDEADBEEF);
  EXPECT_EQ(LoadBE32(out + 1), 0xDEADBEEFu);
  EXPECT_EQ(out[1], 0xDE);
  StoreLE64(out + 1, 0x1122334455667788ull);
  EXPECT_EQ(out[1], 0x88);
  EXPECT_EQ(LoadLE64(out + 1), 0x1122334455667788ull);
  // The last argument picks the order: true puts the high byte 0xAB first, false the low byte
  // 0xCD.
  Store16(out, 0xABCD, true);
  EXPECT_EQ(out[0], 0xAB);
  Store16(out, 0xABCD, false);
  EXPECT_EQ(out[0], 0xCD);
}

TEST(ByteReader, FailsOnceAndStaysAtTheEnd) {
  const uint8_t bytes[] = {0x00, 0x10, 0x20, 0x00, 0x00, 0x00, 0x7F};
  ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.BE16(), 0x10u);
  EXPECT_EQ(r.LE32(), 0x20u);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.BE16(), 0u);  // one byte left: the field fails
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(r.U8(), 0u);

  ByteReader s(bytes, sizeof bytes);
  EXPECT_TRUE(s.Seek(6));
  EXPECT_EQ(s.U8(), 0x7Fu);
  EXPECT_FALSE(s.Seek(8));
  EXPECT_TRUE(s.failed());
  ByteReader t(bytes, sizeof bytes);
  EXPECT_EQ(t.Take(8), nullptr);
  EXPECT_TRUE(t.failed());
  ByteReader u(bytes, sizeof bytes);
  EXPECT_FALSE(u.Skip(SIZE_MAX));  // no wrap-around
  EXPECT_TRUE(u.failed());
}

}  // namespace
}  // namespace folio
