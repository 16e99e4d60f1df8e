// The PBM, PGM and PPM reader: header tokens, the text rasters (P1, P2, P3)
// and the binary ones (P4, P5, P6).
#include "imaging/codecs/pxmfilt.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "imaging/io/ansistrings.h"
#include "imaging/io/bitops.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr size_t kMaxCommentBytes = 4096;
constexpr size_t kMaxTokenBytes = 64;
// Comments kept in fPXM_Comments; a header of millions of comment lines keeps
// only the first ones.
constexpr size_t kMaxComments = 4096;

// The block a stream is read ahead in.
constexpr size_t kPxmReadAheadBytes = 65536;
// What a PNM read holds beside its picture: the read's base and the block
// read ahead.
int64_t PxmReadBaseBytes() { return AddBytes(int64_t{kPxmReadAheadBytes}, ReadBaseBytes()); }

// Bytes of a stream, read ahead in blocks (or one at a time, so that the
// stream stops right after what was taken).
class TPxmInput {
public:
  TPxmInput(folio::TStream& Stream, bool ReadAhead)
      : fStream(Stream), fBuffer(ReadAhead ? kPxmReadAheadBytes : 1), fStreamLeft(ReadAhead ? StreamLeft(Stream) : 0) {}

  // The next byte, or -1 at the end.
  int Get() {
    if (fAt == fFilled && !Refill()) return -1;
    return fBuffer[fAt++];
  }
  // Up to Count bytes; fewer only at the end.
  size_t Read(uint8_t* Target, size_t Count) {
    size_t done = 0;
    while (done < Count) {
      if (fAt == fFilled) {
        // Large reads go straight to the target.
        if (Count - done >= fBuffer.size()) {
          const int64_t got = fStream.Read(Target + done, static_cast<int64_t>(Count - done));
          if (got <= 0) break;
          done += static_cast<size_t>(got);
          fStreamLeft -= got;
          continue;
        }
        if (!Refill()) break;
      }
      const size_t take = std::min(Count - done, fFilled - fAt);
      std::memcpy(Target + done, fBuffer.data() + fAt, take);
      fAt += take;
      done += take;
    }
    return done;
  }
  // Bytes left (with read-ahead): what is buffered and what the stream still holds.
  int64_t Remaining() const { return static_cast<int64_t>(fFilled - fAt) + std::max<int64_t>(fStreamLeft, 0); }
  // Gives back what was read ahead, so that the stream stands after the
  // bytes taken.
  void Settle() {
    if (fFilled > fAt) fStream.Seek(-static_cast<int64_t>(fFilled - fAt), folio::TSeekOrigin::soCurrent);
    fAt = fFilled = 0;
  }

private:
  static int64_t StreamLeft(folio::TStream& Stream) { return Stream.GetSize() - Stream.GetPosition(); }
  bool Refill() {
    const int64_t got = fStream.Read(fBuffer.data(), static_cast<int64_t>(fBuffer.size()));
    fAt = 0;
    fFilled = got > 0 ? static_cast<size_t>(got) : 0;
    fStreamLeft -= static_cast<int64_t>(fFilled);
    return fFilled > 0;
  }

  folio::TStream& fStream;
  std::vector<uint8_t> fBuffer;
  size_t fAt = 0;
  size_t fFilled = 0;
  int64_t fStreamLeft;
};

bool IsAlphaNumeric(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void NextToken(TPxmInput& Input, std::string& Token) {
  Token.clear();
  int c = Input.Get();
  while (c >= 0 && !IsAlphaNumeric(c) && c != '#') c = Input.Get();
  if (c < 0) return;
  if (c == '#') {
    std::string text;
    while ((c = Input.Get()) >= 0 && c != '\n' && c != '\r') {
      if (text.size() < kMaxCommentBytes) text.push_back(static_cast<char>(c));
    }
    Token.push_back('#');  // Token is empty here
    Token += TrimAnsiString(text);
    return;
  }
  while (c >= 0 && IsAlphaNumeric(c)) {
    if (Token.size() < kMaxTokenBytes) Token.push_back(static_cast<char>(c));
    c = Input.Get();
  }
}

// The token's value; Otherwise when it is no decimal number that an int holds.
int TokenValue(const std::string& Token, int Otherwise) {
  int value = 0;
  const auto [end, error] = std::from_chars(Token.data(), Token.data() + Token.size(), value);
  if (error != std::errc() || end != Token.data() + Token.size() || Token.empty() || Token[0] == '-') return Otherwise;
  return value;
}

class TPxmReader {
public:
  TPxmReader(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool HeaderOnly)
      : fInput(Stream, true), fBitmap(Bitmap), fParams(Params), fProgress(Progress), fHeaderOnly(HeaderOnly) {}

  void Run();
  void Settle() { fInput.Settle(); }

private:
  void Fail() { SetAborting(fProgress); }
  void ReadHeader();
  // Every row is reported, changed or not.
  bool RowDone() {
    ++fProgress.val;
    if (fProgress.fOnProgress) fProgress.fOnProgress(fProgress.Sender, ProgressPercent(fProgress));
    return !IsAborting(fProgress);
  }
  // v scaled from 0..maxval to 0..Top (v above maxval counts as maxval).
  unsigned Scale(unsigned V, unsigned Top) const {
    return static_cast<unsigned>(static_cast<uint64_t>(std::min(V, fMaxVal)) * Top / fMaxVal);
  }
  bool ReadRaw(uint8_t* Target, size_t Count) { return fInput.Read(Target, Count) == Count; }

  void DecodeP1();
  void DecodeTextSamples(int Samples);
  void DecodeP4();
  void DecodeBinary(int Samples);

  TPxmInput fInput;
  TPxBitmap& fBitmap;
  TIOParamsVals& fParams;
  TProgressRec& fProgress;
  bool fHeaderOnly;
  std::string fMagic;
  int fWidth = 0;
  int fHeight = 0;
  int fMaxValToken = 0;
  unsigned fMaxVal = 1;
};

void TPxmReader::ReadHeader() {
  fParams.fPXM_Comments.clear();
  std::string token;
  int field = 0;  // magic, width, height, maximum value
  bool maxValKnown = false;
  while (fInput.Remaining() > 0) {
    NextToken(fInput, token);
    if (!token.empty() && token[0] == '#') {
      if (fParams.fPXM_Comments.size() < kMaxComments) fParams.fPXM_Comments.push_back(token.substr(1));
      continue;
    }
    if (field == 0) {
      fMagic = token;
      if (fMagic == "P1" || fMagic == "P4") {
        fMaxValToken = 1;
        maxValKnown = true;
      }
    } else if (field == 1) {
      fWidth = TokenValue(token, -1);
    } else if (field == 2) {
      fHeight = TokenValue(token, -1);
      if (maxValKnown) return;
    } else {
      fMaxValToken = TokenValue(token, -1);
      return;
    }
    ++field;
  }
}

void TPxmReader::DecodeP1() {
  for (int y = 0; y < fHeight; ++y) {
    uint8_t* row = fBitmap.GetScanline(y);
    std::memset(row, 0, static_cast<size_t>(fBitmap.GetRowLen()));
    for (int x = 0; x < fWidth;) {
      const int c = fInput.Get();
      if (c < 0) {
        Fail();
        return;
      }
      if (c != '0' && c != '1') continue;
      if (c == '0') SetRowBit(row, x, true);  // 0 is white
      ++x;
    }
    if (y + 1 < fHeight && !RowDone()) return;
  }
}

void TPxmReader::DecodeTextSamples(int Samples) {
  std::string token;
  unsigned values[3] = {};
  for (int y = 0; y < fHeight; ++y) {
    uint8_t* row = fBitmap.GetScanline(y);
    for (int x = 0; x < fWidth; ++x) {
      for (int s = 0; s < Samples; ++s) {
        NextToken(fInput, token);
        if (token.empty()) {
          Fail();  // the raster ended early
          return;
        }
        // A value too large for an int is above any maxval.
        const int value = TokenValue(token, token.find_first_not_of("0123456789") == std::string::npos ? 65535 : 0);
        values[s] = Scale(static_cast<unsigned>(value), 255);
      }
      uint8_t* pixel = row + 3 * static_cast<size_t>(x);
      if (Samples == 1) {
        pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(values[0]);
      } else {
        pixel[0] = static_cast<uint8_t>(values[2]);
        pixel[1] = static_cast<uint8_t>(values[1]);
        pixel[2] = static_cast<uint8_t>(values[0]);
      }
    }
    if (!RowDone()) return;
  }
}

void TPxmReader::DecodeP4() {
  const auto rowBytes = static_cast<size_t>((static_cast<int64_t>(fWidth) + 7) / 8);
  for (int y = 0; y < fHeight; ++y) {
    if (!ReadRaw(fBitmap.GetScanline(y), rowBytes)) {
      Fail();
      return;
    }
    if (!RowDone()) break;
  }
  // The file's 1 is black, the container's 1 white.
  InvertBitmapBits(fBitmap);
}

void TPxmReader::DecodeBinary(int Samples) {
  const bool wide = fMaxVal > 255;
  const size_t sampleBytes = wide ? 2 : 1;
  const size_t rowSamples = static_cast<size_t>(fWidth) * static_cast<size_t>(Samples);
  const size_t rowBytes = rowSamples * sampleBytes;
  const TPxPixelFormat format = fBitmap.GetPixelFormat();
  std::vector<uint8_t> buffer(rowBytes);
  // 8-bit samples of maxval 255 need no scaling: a table keeps the others fast.
  uint8_t table[256];
  for (unsigned v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(wide ? 0 : Scale(v, 255));
  for (int y = 0; y < fHeight; ++y) {
    uint8_t* row = fBitmap.GetScanline(y);
    if (!ReadRaw(buffer.data(), rowBytes)) {
      Fail();
      return;
    }
    const uint8_t* source = buffer.data();
    if (format == px16g || format == px48RGB) {
      for (size_t i = 0; i < rowSamples; ++i) {
        const auto word = static_cast<uint16_t>(Scale(LoadBE16(source + 2 * i), 65535));
        std::memcpy(row + 2 * i, &word, 2);
      }
    } else if (Samples == 1) {
      for (int x = 0; x < fWidth; ++x) {
        const uint8_t v =
            wide ? static_cast<uint8_t>(Scale(LoadBE16(source + 2 * static_cast<size_t>(x)), 255)) : table[source[x]];
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
      }
    } else {
      for (int x = 0; x < fWidth; ++x) {
        const size_t at = 3 * static_cast<size_t>(x);
        for (int s = 0; s < 3; ++s) {
          // 16-bit colours keep the high byte of the sample scaled to 0..65535.
          const uint8_t v =
              wide ? static_cast<uint8_t>(Scale(LoadBE16(source + 2 * (at + s)), 65535) >> 8) : table[source[at + s]];
          row[at + 2 - s] = v;
        }
      }
    }
    if (!RowDone()) return;
  }
}

void TPxmReader::Run() {
  ReadHeader();
  if (fWidth <= 0 || fHeight <= 0) {
    Fail();
    return;
  }
  fParams.FreeColorMap();
  fParams.fWidth = fParams.fOriginalWidth = fWidth;
  fParams.fHeight = fParams.fOriginalHeight = fHeight;
  fParams.SetDpiX(DefaultDpiX);
  fParams.SetDpiY(DefaultDpiY);
  BeginProgressSteps(fProgress, fHeight);

  const bool known = fMagic.size() == 2 && fMagic[0] == 'P' && fMagic[1] >= '1' && fMagic[1] <= '6';
  if (!known || fMaxValToken < 1 || fMaxValToken > 65535) {
    Fail();
    return;
  }
  fMaxVal = static_cast<unsigned>(fMaxValToken);
  const char kind = fMagic[1];
  const bool wide = fMaxVal > 255;
  const bool native = fParams.IsNativePixelFormat;
  TPxPixelFormat format = px24RGB;
  switch (kind) {
    case '1':
    case '4':
      fParams.fBitsPerSample = 1;
      fParams.fSamplesPerPixel = 1;
      format = px1g;
      break;
    case '2':
    case '3':
      fParams.fBitsPerSample = 8;
      fParams.fSamplesPerPixel = kind == '2' ? 1 : 3;
      break;
    default:  // 5, 6
      fParams.fBitsPerSample = wide ? 16 : 8;
      fParams.fSamplesPerPixel = kind == '5' ? 1 : 3;
      if (wide && native) format = kind == '5' ? px16g : px48RGB;
      break;
  }
  // Decoding holds the container, a row of the file's samples, the block
  // read ahead and the read's base.
  fParams.fLoadPixelFormat = format;
  fParams.fLoadBytes = AddBytes(AddBytes(ContainerBytes(fWidth, fHeight, format),
                                         MultiplyBytes(fWidth, int64_t{fParams.fSamplesPerPixel} * (wide ? 2 : 1))),
                                PxmReadBaseBytes());
  if (fHeaderOnly) return;
  // What the read holds beside the picture, held while it lasts.
  const std::optional<TAllowanceHold> base = HoldReadBase(PxmReadBaseBytes());
  if (!base) return Fail();
  // The least the raster takes: every text sample a digit (every P1 pixel a
  // byte), binary rows in full. A file that cannot hold it is cut short or
  // lies about its size; nothing is allocated for it.
  const int64_t pixels = static_cast<int64_t>(fWidth) * fHeight;
  const int64_t samples = pixels * fParams.fSamplesPerPixel;
  int64_t least = samples;
  if (kind == '4') least = (static_cast<int64_t>(fWidth) + 7) / 8 * fHeight;
  if (kind == '5' || kind == '6') least = samples * (wide ? 2 : 1);
  if (least > fInput.Remaining() || !ImageFitsInMemory(fWidth, fHeight, kPxBitsPerPixel[format]) ||
      !fBitmap.Allocate(fWidth, fHeight, format)) {
    Fail();
    return;
  }
  switch (kind) {
    case '1':
      DecodeP1();
      break;
    case '2':
      DecodeTextSamples(1);
      break;
    case '3':
      DecodeTextSamples(3);
      break;
    case '4':
      DecodeP4();
      break;
    default:
      DecodeBinary(kind == '5' ? 1 : 3);
      break;
  }
}

}  // namespace

void ReadPxmToken(folio::TStream& Stream, std::string& Token) {
  Token.clear();
  try {
    TPxmInput input(Stream, false);
    NextToken(input, Token);
  } catch (const std::exception&) {
    // A failing stream ends the token like the stream's end.
  }
}

void ReadPxmStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool HeaderOnly) {
  try {
    TPxmReader reader(Stream, Bitmap, Params, Progress, HeaderOnly);
    reader.Run();
    reader.Settle();
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

}  // namespace folio::imaging
