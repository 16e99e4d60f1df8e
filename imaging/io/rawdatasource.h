#pragma once
// The camera-raw library's view of a TStream, read through an 8,192-byte
// buffer. It never raises into the library and never hands it more than
// the stream holds.
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "imaging/io/pxstreams.h"
#include "platform/Stream.h"

namespace folio::imaging {

// The library's view of a TStream; never raises into the library.
class TRawDataSource final : public LibRaw_abstract_datastream {
public:
  explicit TRawDataSource(folio::TStream& Stream) : fStream(Stream, 8192, true) {
    try {
      fSize = std::max<int64_t>(fStream.GetSize(), 0);
    } catch (const std::exception&) {
      fSize = 0;
    }
  }

  int valid() override { return 1; }

  int read(void* Buffer, size_t Size, size_t Count) override {
    if (Size == 0 || Count == 0) return 0;
    // Never more than the stream holds, however much the library asks for.
    const size_t most = static_cast<size_t>(fSize);
    const bool clipped = Count > most / Size;
    const int64_t wanted = static_cast<int64_t>(clipped ? most : Size * Count);
    int64_t got = 0;
    try {
      got = std::max<int64_t>(fStream.Read(Buffer, wanted), 0);
    } catch (const std::exception&) {
      got = 0;
    }
    if (clipped || got < wanted) fShortRead = true;
    return static_cast<int>((got + static_cast<int64_t>(Size) - 1) / static_cast<int64_t>(Size));
  }

  int seek(INT64 Offset, int Whence) override {
    int64_t target = 0;
    switch (Whence) {
      case SEEK_SET:
        target = Offset;
        break;
      case SEEK_CUR:
        target = tell() + Offset;
        break;
      case SEEK_END:
        target = fSize + Offset;
        break;
      default:
        return -1;
    }
    target = std::clamp<int64_t>(target, 0, fSize);
    try {
      fStream.Seek(target, folio::TSeekOrigin::soBeginning);
    } catch (const std::exception&) {
      return -1;
    }
    return 0;
  }

  INT64 tell() override {
    try {
      return fStream.GetPosition();
    } catch (const std::exception&) {
      return fSize;
    }
  }

  INT64 size() override { return fSize; }

  int get_char() override {
    uint8_t byte = 0;
    return read(&byte, 1, 1) == 1 ? byte : -1;
  }

  char* gets(char* Text, int Size) override {
    if (Size <= 0) return nullptr;
    int n = 0;
    while (n < Size - 1) {
      const int c = get_char();
      if (c < 0) break;
      Text[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    Text[n] = '\0';
    return n == 0 ? nullptr : Text;
  }

  int scanf_one(const char* Format, void* Value) override {
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
    if (c < 0) return 0;
    char token[64];
    int n = 0;
    while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && n < static_cast<int>(sizeof token) - 1) {
      token[n++] = static_cast<char>(c);
      c = get_char();
    }
    token[n] = '\0';
    // The library only asks for plain numbers ("%d", "%f").
    return std::sscanf(token, Format, Value);  // NOLINT(cert-err34-c)
  }

  int eof() override { return tell() >= fSize ? 1 : 0; }
  // Whether the library asked for more than the stream held at some point.
  bool ShortRead() const { return fShortRead; }
  void ClearShortRead() { fShortRead = false; }
  void* make_jas_stream() override { return nullptr; }

private:
  TPxBufferedReadStream fStream;
  int64_t fSize = 0;
  bool fShortRead = false;
};

}  // namespace folio::imaging
