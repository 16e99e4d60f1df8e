#include "platform/Stream.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace folio {
namespace {

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream s;
  s.WriteString("hello");
  EXPECT_EQ(s.GetSize(), 5);
  EXPECT_EQ(s.Seek(1, TSeekOrigin::soBeginning), 1);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 3);
  EXPECT_EQ(s.Seek(-10, TSeekOrigin::soCurrent), -1);  // before the start is refused
  // Writing past the end fills the gap with zeros.
  s.Seek(7, TSeekOrigin::soBeginning);
  s.WriteString("!");
  EXPECT_EQ(s.DataString(), std::string("hello\0\0!", 8));
}

TEST(MemoryStream, ReadBufferRaisesAtTheEnd) {
  TMemoryStream s(std::string("abc"));
  char buf[4];
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
}

TEST(MemoryStream, CopyFromAndSetSize) {
  TMemoryStream source(std::string(200000, 'x'));
  source.Seek(5, TSeekOrigin::soBeginning);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 200000);  // 0 copies the whole source
  EXPECT_EQ(target.DataString(), source.DataString());
  target.SetSize(3);
  EXPECT_EQ(target.GetPosition(), 3);
  EXPECT_EQ(target.DataString(), "xxx");
  source.SetPosition(0);
  EXPECT_EQ(source.ReadToEnd().size(), 200000u);
}

}  // namespace
}  // namespace folio
