#pragma once
// Byte streams: the abstract stream every reader and writer of the project
// takes, and the memory stream. File streams live with their owners
// (the PDF engine's wide-name file stream, the image layer's buffered streams).
#include <cstdint>
#include <string>
#include <string_view>

namespace folio {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; answers the number read (0 at the end or on failure).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; answers the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; answers the new position, -1 on failure.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // The size: by default found by seeking to the end and back.
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize) = 0;

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  void WriteString(std::string_view bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
  // Copies count bytes from source at its position; count 0 copies the whole
  // source from its start. Answers the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
  // The bytes from the current position to the end.
  std::string ReadToEnd();
};

// A stream over a growable block of memory that it owns.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : FData(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override;

  void Clear() {
    FData.clear();
    FPosition = 0;
  }
  // Room for Size bytes in all, a large room's pages mapped at once rather
  // than one fault per page as the writes first reach each.
  void Reserve(int64_t Size);
  const char* Memory() const { return FData.data(); }
  char* Memory() { return FData.data(); }
  // The whole content as a byte string.
  const std::string& DataString() const { return FData; }
  std::string TakeDataString() {
    FPosition = 0;
    return std::move(FData);
  }
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& target) const;

private:
  std::string FData;
  int64_t FPosition = 0;
};

}  // namespace folio
