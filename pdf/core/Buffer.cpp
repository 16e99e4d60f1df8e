/*
 * Reads bytes in sequence from one source at a time, and holds the file, name and spool helpers.
 * Each source setter resets the buffer, then sets the source type that ReadInto switches on and
 * the length it clips to; the typed reads and distance searches all go through ReadInto, which
 * advances the position. The spool appends records with an 8-byte header to a stream it does not
 * own and finds them by stepping from header to header, starting where the last hit ended.
 */
#include "pdf/core/Buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "pdf/core/Digest.h"
#include "pdf/core/StringUtils.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Random.h"

namespace folio::pdf {

// ---------------------------------------------------------------------------
// TTWKBuffer

void TTWKBuffer::Reset() {
  FOwnedStream.reset();
  FSourceType = TTWKBufferSource::bsByteArray;
  FByteArraySource.clear();
  FBufferLength = 0;
  FPosition = 0;
  FPointerMax = 0;
  FAnsiStringSource.clear();
  FStreamSource = nullptr;
  FPointerSource = nullptr;
}

void TTWKBuffer::SetAnsiStringSource(std::string_view Source) {
  Reset();
  FSourceType = TTWKBufferSource::bsAnsiString;
  FAnsiStringSource = Source;
  FBufferLength = static_cast<int64_t>(FAnsiStringSource.size());
}

void TTWKBuffer::SetByteArraySource(const TTWKByteArray& ByteArray) {
  Reset();
  FByteArraySource = ByteArray;
  FBufferLength = static_cast<int64_t>(FByteArraySource.size());
}

void TTWKBuffer::SetPointerSource(const void* Data, uint32_t Length) {
  Reset();
  FSourceType = TTWKBufferSource::bsPointer;
  FPointerSource = static_cast<const uint8_t*>(Data);
  // A null pointer gets length 0, so ReadInto never copies from it. FPointerMax keeps the size of
  // the memory for SetBufferLength.
  FPointerMax = Data ? Length : 0;
  FBufferLength = FPointerMax;
}

void TTWKBuffer::SetStreamSource(folio::TStream& Stream) {
  Reset();
  FSourceType = TTWKBufferSource::bsStream;
  FStreamSource = &Stream;
  // A negative size counts as an empty source.
  FBufferLength = std::max<int64_t>(Stream.GetSize(), 0);
}

void TTWKBuffer::SetFileSource(const std::u16string& FileName) {
  Reset();
  // Opened before the source fields are set: when the constructor raises, the buffer stays the
  // empty byte array that Reset left.
  auto stream = std::make_unique<TTarnwickWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  FSourceType = TTWKBufferSource::bsStream;
  FStreamSource = stream.get();
  FOwnedStream = std::move(stream);
  FBufferLength = std::max<int64_t>(FStreamSource->GetSize(), 0);
}

void TTWKBuffer::SetPosition(int64_t P) {
  // P may equal the length; the next read then gives nothing.
  if (P >= 0 && P <= FBufferLength) FPosition = P;
}

// Strings and byte arrays grow with zero bytes; a stream is itself resized. The position stays
// put: at position 10 with the length cut to 4, ReadInto computes 4 - 10 = -6 and gives nothing.
void TTWKBuffer::SetBufferLength(int64_t L) {
  if (L < 0) return;
  switch (FSourceType) {
    case TTWKBufferSource::bsAnsiString:
      FAnsiStringSource.resize(static_cast<size_t>(L));
      break;
    case TTWKBufferSource::bsByteArray:
      FByteArraySource.resize(static_cast<size_t>(L));
      break;
    case TTWKBufferSource::bsStream:
      FStreamSource->SetSize(L);
      // The size is read back, so the length follows what the stream really has.
      L = std::max<int64_t>(FStreamSource->GetSize(), 0);
      break;
    case TTWKBufferSource::bsPointer:
      // A shortened view can grow again, but not past the memory the caller handed over.
      L = std::min(L, FPointerMax);
      break;
  }
  FBufferLength = L;
}

int64_t TTWKBuffer::ReadInto(void* target, int64_t count) {
  const int64_t n = std::min(count, FBufferLength - FPosition);
  if (n <= 0) return 0;
  int64_t got = n;
  switch (FSourceType) {
    case TTWKBufferSource::bsAnsiString:
      std::memcpy(target, FAnsiStringSource.data() + FPosition, static_cast<size_t>(n));
      break;
    case TTWKBufferSource::bsByteArray:
      std::memcpy(target, FByteArraySource.data() + FPosition, static_cast<size_t>(n));
      break;
    case TTWKBufferSource::bsPointer:
      std::memcpy(target, FPointerSource + FPosition, static_cast<size_t>(n));
      break;
    case TTWKBufferSource::bsStream:
      // A stream that shrank behind the buffer's back delivers what it has.
      got = FStreamSource->Seek(FPosition, folio::TSeekOrigin::soBeginning) == FPosition
                ? std::max<int64_t>(FStreamSource->Read(target, n), 0)
                : 0;
      break;
  }
  // Advances by what arrived, not by what was asked, so after a short stream read the position
  // stands just behind the delivered bytes.
  FPosition += got;
  return got;
}

TTWKByteArray TTWKBuffer::ReadByteArray(int64_t ByteCount) {
  // Clipped before allocating, so a huge ByteCount costs no more memory than the bytes left; the
  // resize below trims a short stream read.
  const int64_t n = std::min(ByteCount, FBufferLength - FPosition);
  if (n <= 0) return {};
  TTWKByteArray result(static_cast<size_t>(n));
  result.resize(static_cast<size_t>(ReadInto(result.data(), n)));
  return result;
}

std::string TTWKBuffer::ReadAnsiString(int64_t StringLength) {
  const int64_t n = std::min(StringLength, FBufferLength - FPosition);
  if (n <= 0) return {};
  std::string result(static_cast<size_t>(n), '\0');
  result.resize(static_cast<size_t>(ReadInto(result.data(), n)));
  return result;
}

uint8_t TTWKBuffer::ReadByte() {
  uint8_t b = 0;
  return ReadInto(&b, 1) == 1 ? b : 0;
}

uint16_t TTWKBuffer::ReadWord() {
  uint8_t b[2];
  // A short read still moves the position: with one byte left the result is 0 and the buffer is at
  // its end.
  if (ReadInto(b, 2) != 2) return 0;
  return folio::LoadLE16(b);
}

uint32_t TTWKBuffer::ReadCardinal() {
  uint8_t b[4];
  if (ReadInto(b, 4) != 4) return 0;
  return folio::LoadLE32(b);
}

// Looks ahead by reading a window and putting the position back, which works alike for each source
// type, though a stream's own position does move. The result is 0 when the byte at the position
// already matches, and -1 at the end of the source.
template <typename Test>
int64_t TTWKBuffer::DistanceTo(Test test) {
  constexpr int64_t kWindow = 1024;
  uint8_t window[kWindow];
  const int64_t start = FPosition;
  const int64_t got = ReadInto(window, kWindow);
  FPosition = start;
  for (int64_t i = 0; i < got; ++i) {
    if (test(window[i])) return i;
  }
  return -1;
}

int64_t TTWKBuffer::DistanceToByte(uint8_t Value) {
  return DistanceTo([Value](uint8_t b) { return b == Value; });
}

int64_t TTWKBuffer::DistanceToOtherByte(uint8_t Value) {
  return DistanceTo([Value](uint8_t b) { return b != Value; });
}

// An empty Values matches no byte and gives -1; in DistanceToOtherBytes it matches the first byte
// and gives 0.
int64_t TTWKBuffer::DistanceToAnyByte(const TTWKByteArray& Values) {
  return DistanceTo([&Values](uint8_t b) { return std::find(Values.begin(), Values.end(), b) != Values.end(); });
}

int64_t TTWKBuffer::DistanceToOtherBytes(const TTWKByteArray& Values) {
  return DistanceTo([&Values](uint8_t b) { return std::find(Values.begin(), Values.end(), b) == Values.end(); });
}

// ---------------------------------------------------------------------------
// TTarnwickWideFileStream

namespace {

// The engine takes every mode word of the form FFxxh as the create mode; the
// platform's stream knows FF00h alone.
uint16_t PlatformMode(uint16_t Mode) { return (Mode & folio::fmCreate) == folio::fmCreate ? folio::fmCreate : Mode; }

}  // namespace

// The engine reports every file that cannot be opened or made the same way.
TTarnwickWideFileStream::TTarnwickWideFileStream(const std::u16string& FileName, uint16_t Mode, uint32_t) try
    : TWideFileStream(FileName, PlatformMode(Mode)) {
} catch (const folio::Exception&) {
  // Callers such as CanOpenWideFile catch this one type, so platform exceptions must be turned
  // into it here.
  throw folio::EFCreateError("Error");
}

// ---------------------------------------------------------------------------
// File-name helpers

std::unique_ptr<TTarnwickWideFileStream> NewWideFileStream(const std::u16string& FileName, uint16_t Mode) {
  return std::make_unique<TTarnwickWideFileStream>(FileName, Mode);
}

std::unique_ptr<TTarnwickWideFileStream> OpenWideFileForReading(const std::u16string& FileName) {
  // A file that vanishes after this check still gives nil, through the catch below.
  if (!WideFileExists(FileName)) return nullptr;
  try {
    return NewWideFileStream(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool CanOpenWideFile(const std::u16string& FileName, uint16_t Mode) {
  try {
    TTarnwickWideFileStream stream(FileName, Mode);
    return true;
  } catch (const folio::EFCreateError&) {
    return false;
  }
}

std::u16string WideExtractFileName(const std::u16string& Path) {
  const size_t separator = Path.find_last_of(u"/\\");
  return separator == std::u16string::npos ? Path : Path.substr(separator + 1);
}

// Searches the bare name, so a point in a folder does not count: "a.b/c" has no extension. The
// result includes the point: "x.tar.gz" gives ".gz".
std::u16string WideExtractFileExt(const std::u16string& FileName) {
  const std::u16string name = WideExtractFileName(FileName);
  const size_t point = name.rfind(u'.');
  return point == std::u16string::npos ? std::u16string() : name.substr(point);
}

std::u16string WideChangeFileExt(const std::u16string& FileName, const std::u16string& Ext) {
  // The extension is the tail of the path, so cutting its length off the end is enough:
  // "a.b/c.txt" with ".pdf" gives "a.b/c.pdf".
  return FileName.substr(0, FileName.size() - WideExtractFileExt(FileName).size()) + Ext;
}

std::u16string WideExpandFileName(const std::u16string& FileName) {
  return folio::NativePathToWide(folio::NativeExpandFileName(folio::WidePathToNative(FileName)));
}

std::u16string GetWideTempPath() { return folio::NativePathToWide(folio::NativeTempFolder()); }

// ---------------------------------------------------------------------------
// Unique names

std::string GenerateUniqueID() {
  std::string seed = folio::SecureRandomString(16);
  seed += FloatToStrAnsi(folio::NowLocal());
  // Eight hexadecimal digits carry 32 bits, so ids can repeat; GenerateUniqueName tests for that.
  return MD5DigestToHex(MD5OfString(seed)).substr(0, 8);
}

std::string GenerateUniqueName(std::string_view Prefix, const std::function<bool(const std::string&)>& isTaken) {
  // With 32 random bits a second try is already rare; many refusals mean the
  // caller's test refuses everything.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = std::string(Prefix) + GenerateUniqueID();
    // An empty isTaken accepts the first name.
    if (!isTaken || !isTaken(name)) return name;
  }
  throw folio::Exception("No unique name for " + std::string(Prefix));
}

// ---------------------------------------------------------------------------
// TPDFObjectSpool

namespace {

void PutInt32LE(char* out, int64_t value) { folio::StoreLE32(out, static_cast<uint32_t>(value)); }

int32_t GetInt32LE(const unsigned char* in) { return static_cast<int32_t>(folio::LoadLE32(in)); }

}  // namespace

void TPDFObjectSpool::StoreData(int32_t ObjNum, std::string_view Data) {
  if (!FStream || Data.empty()) return;
  // The length is read back as a signed 32-bit number, where a larger one would turn negative and
  // look like damage.
  if (Data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw folio::EWriteError("Object too large for the spool file");
  // Object 5 with the data "abc" is stored as 05 00 00 00, 03 00 00 00, then the three bytes: 11
  // in all.
  char header[8];
  PutInt32LE(header, ObjNum);
  PutInt32LE(header + 4, static_cast<int64_t>(Data.size()));
  // GetData leaves the stream wherever its search stopped, so each append must seek to the end
  // first.
  if (FStream->Seek(0, folio::TSeekOrigin::soEnd) < 0) throw folio::EWriteError("Stream write error");
  FStream->WriteBuffer(header, sizeof header);
  FStream->WriteString(Data);
}

// Walks the records from start to the end of the file. A record whose length
// is negative or runs past the end ends the walk: the file is damaged there.
bool TPDFObjectSpool::ScanFrom(int64_t start, int64_t size, int32_t ObjNum, std::string& data) {
  int64_t position = start;
  // Needs room for a whole header; start must be a record boundary, or data would be read as a
  // header.
  while (position >= 0 && size - position >= 8) {
    unsigned char header[8];
    if (FStream->Seek(position, folio::TSeekOrigin::soBeginning) != position ||
        FStream->Read(header, sizeof header) != static_cast<int64_t>(sizeof header))
      return false;
    const int32_t number = GetInt32LE(header);
    const int32_t length = GetInt32LE(header + 4);
    position += 8;
    // Compared with what is left before allocating, so a damaged length cannot ask for more memory
    // than the file has bytes.
    if (length < 0 || length > size - position) return false;
    if (number == ObjNum) {
      std::string result(static_cast<size_t>(length), '\0');
      if (FStream->Read(result.data(), length) != length) return false;
      // The next search starts at the record after this one. For an 11-byte record at 0, position
      // is 8 here and the value becomes 11.
      FLastDataPos = position + length;
      data = std::move(result);
      return true;
    }
    position += length;
  }
  return false;
}

// Objects asked for in stored order are each found at the first header tried. Repeated numbers
// come in turn: with records 5, 7, 5, asking for 5 three times gives the first, the third, then
// the first again.
std::string TPDFObjectSpool::GetData(int32_t ObjNum) {
  std::string data;
  if (!FStream) return data;
  const int64_t size = FStream->GetSize();
  if (size <= 0) return data;
  // A remembered position past the end, as after the stream was shortened or replaced, is not
  // used.
  if (FLastDataPos > 0 && FLastDataPos <= size && ScanFrom(FLastDataPos, size, ObjNum, data)) return data;
  // Walks from the start, also when the first walk stopped at a damaged record.
  ScanFrom(0, size, ObjNum, data);
  return data;
}

}  // namespace folio::pdf
