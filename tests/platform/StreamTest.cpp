#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

// A stream that hands out its bytes in small pieces and may know a size
// other than the one it has.
class TTrickleStream : public TStream {
public:
  TTrickleStream(std::string Bytes, int64_t KnownSize) : FBytes(std::move(Bytes)), FKnownSize(KnownSize) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>({count, 1000, static_cast<int64_t>(FBytes.size()) - FPosition});
    if (n <= 0) return 0;
    std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) FPosition = offset;
    if (origin == TSeekOrigin::soCurrent) FPosition += offset;
    if (origin == TSeekOrigin::soEnd) FPosition = static_cast<int64_t>(FBytes.size()) + offset;
    return FPosition;
  }
  int64_t GetSize() override { return FKnownSize; }
  void SetSize(int64_t) override {}

private:
  std::string FBytes;
  int64_t FKnownSize;
  int64_t FPosition = 0;
};

TEST(Stream, ReadToEndReadsEveryByteWhateverTheSizeSays) {
  std::string bytes(150000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const int64_t size = static_cast<int64_t>(bytes.size());
  // Short reads before the end, a size too small, none known, one too large.
  for (const int64_t known : {size, size - 60000, int64_t{-1}, int64_t{0}, size + 5000}) {
    SCOPED_TRACE(known);
    TTrickleStream stream(bytes, known);
    EXPECT_EQ(stream.ReadToEnd(), bytes);
  }
}

}  // namespace
}  // namespace folio
