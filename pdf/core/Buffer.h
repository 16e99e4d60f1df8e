#pragma once
// The engine's byte reader over strings, memory, byte arrays, streams and
// files; its file stream with UTF-16 names and the file-name helpers; the
// unique suffixes of resource names; the record format of the object spool.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Object.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"
#include "platform/Stream.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

using TTWKByteArray = std::vector<uint8_t>;

enum class TTWKBufferSource { bsAnsiString, bsPointer, bsByteArray, bsStream };

// A sequential reader over one source. Reads never raise: at the end of the
// source they deliver fewer bytes, or 0 values.
class TTWKBuffer : public TObject {
public:
  TTWKBuffer() { Reset(); }
  ~TTWKBuffer() override = default;
  TTWKBuffer(const TTWKBuffer&) = delete;
  TTWKBuffer& operator=(const TTWKBuffer&) = delete;

  void SetAnsiStringSource(std::string_view Source);
  void SetByteArraySource(const TTWKByteArray& ByteArray);
  // The memory stays the caller's and must outlive the buffer's use of it.
  void SetPointerSource(const void* Data, uint32_t Length);
  // The stream stays the caller's.
  void SetStreamSource(folio::TStream& Stream);
  // Opens the file for reading; the buffer owns the stream. Raises
  // EFCreateError when the file cannot be opened.
  void SetFileSource(const std::u16string& FileName);

  TTWKByteArray ReadByteArray(int64_t ByteCount);
  std::string ReadAnsiString(int64_t StringLength);
  uint8_t ReadByte();
  uint16_t ReadWord();      // little-endian
  uint32_t ReadCardinal();  // little-endian
  int32_t ReadInteger() { return static_cast<int32_t>(ReadCardinal()); }

  // Offsets from the position, within the next 1024 bytes; -1 when the
  // window has no such byte. The position does not move.
  int64_t DistanceToByte(uint8_t Value);
  int64_t DistanceToOtherByte(uint8_t Value);
  int64_t DistanceToAnyByte(const TTWKByteArray& Values);
  int64_t DistanceToOtherBytes(const TTWKByteArray& Values);

  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t P);  // 0..BufferLength, else ignored
  int64_t BufferLength() const { return FBufferLength; }
  void SetBufferLength(int64_t L);
  TTWKBufferSource SourceType() const { return FSourceType; }

private:
  void Reset();
  // Copies up to count bytes at the position and advances past them.
  int64_t ReadInto(void* target, int64_t count);
  template <typename Test>
  int64_t DistanceTo(Test test);

  int64_t FPosition = 0;
  int64_t FBufferLength = 0;
  TTWKBufferSource FSourceType = TTWKBufferSource::bsByteArray;
  std::string FAnsiStringSource;
  TTWKByteArray FByteArraySource;
  folio::TStream* FStreamSource = nullptr;
  std::unique_ptr<folio::TStream> FOwnedStream;  // set when the buffer owns the stream
  const uint8_t* FPointerSource = nullptr;
  int64_t FPointerMax = 0;
};

// The engine's file stream (folio::TWideFileStream), named in UTF-16.
// Reads and writes answer the number of bytes moved, 0 on failure; SetSize
// gives the file NewSize bytes, moves there and raises EOSError on failure.
class TTarnwickWideFileStream : public folio::TWideFileStream {
public:
  // Every Mode whose high byte is FFh creates the file, emptying an existing
  // one; any other opens an existing file with the access and sharing of
  // Mode. Raises EFCreateError "Error" when the file cannot be opened or
  // created.
  TTarnwickWideFileStream(const std::u16string& FileName, uint16_t Mode, uint32_t Rights = 0);
};

std::unique_ptr<TTarnwickWideFileStream> NewWideFileStream(const std::u16string& FileName, uint16_t Mode);
// An existing file opened for reading (others may read too); nil when it
// cannot be opened.
std::unique_ptr<TTarnwickWideFileStream> OpenWideFileForReading(const std::u16string& FileName);
// Whether the file opens with Mode (closed again at once); a Mode whose high
// byte is FFh creates or empties it, as the stream does.
bool CanOpenWideFile(const std::u16string& FileName, uint16_t Mode);
using folio::WideDeleteFile;
using folio::WideDirectoryExists;
using folio::WideFileExists;
// Folder separators are "/" and "\".
std::u16string WideExtractFileName(const std::u16string& Path);
std::u16string WideExtractFileExt(const std::u16string& FileName);
std::u16string WideChangeFileExt(const std::u16string& FileName, const std::u16string& Ext);
std::u16string WideExpandFileName(const std::u16string& FileName);
// Ends with "/".
std::u16string GetWideTempPath();

// 8 lower-case hexadecimal digits for resource names.
std::string GenerateUniqueID();
// Prefix + GenerateUniqueID() that isTaken refuses not; raises folio::Exception
// when no free name turns up after many tries.
std::string GenerateUniqueName(std::string_view Prefix, const std::function<bool(const std::string&)>& isTaken);

// The spool in which a document keeps the text of recoded objects: records of
// ObjNum (32-bit LE), Length (32-bit LE) and Length bytes, appended at the end.
// The document owns the stream; without one the spool stores and finds nothing.
class TPDFObjectSpool {
public:
  void SetStream(folio::TStream* Stream) { FStream = Stream; }
  folio::TStream* Stream() const { return FStream; }

  // Appends a record; empty data is not stored.
  void StoreData(int32_t ObjNum, std::string_view Data);
  // The data of the first record of ObjNum found from the last read position
  // on, wrapping once to the start; empty when none (or the records are damaged).
  std::string GetData(int32_t ObjNum);

  int64_t LastDataPos() const { return FLastDataPos; }
  void SetLastDataPos(int64_t Value) { FLastDataPos = Value; }

private:
  bool ScanFrom(int64_t start, int64_t size, int32_t ObjNum, std::string& data);

  folio::TStream* FStream = nullptr;
  int64_t FLastDataPos = 0;
};

}  // namespace folio::pdf
