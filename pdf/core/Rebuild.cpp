// The damaged-file rebuild: a scan of the raw bytes for object headers and
// for the last trailer dictionary.
#include "pdf/core/Rebuild.h"

#include <algorithm>

#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"
#include "pdf/core/XRef.h"

namespace folio::pdf {

namespace {

// A header's "obj" must start within this many bytes after the byte before
// its object number.
constexpr int64_t kHeaderWindow = 47;

// The decimal number of a run of digits; -1 when it does not fit.
int32_t DigitsValue(const std::string& Digits) {
  int32_t value = 0;
  return TryStrToIntAnsi(Digits, value) ? value : -1;
}

}  // namespace

int32_t TTWKRawAnalyser::GetObjNum(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FObjNumList[static_cast<size_t>(Index)] : 0;
}

int32_t TTWKRawAnalyser::GetGenNum(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FGenNumList[static_cast<size_t>(Index)] : 0;
}

int64_t TTWKRawAnalyser::GetLocation(int32_t Index) const {
  return Index >= 0 && Index < FObjectCount ? FLocationList[static_cast<size_t>(Index)] : 0;
}

void TTWKRawAnalyser::AppendDebug(const std::string& Line) {
  if (FDebug.size() + Line.size() <= kMaxDebugBytes) FDebug += Line;
}

template <typename TByteAt>
bool TTWKRawAnalyser::CheckCandidate(int64_t Pos, int64_t End, TByteAt ByteAt) {
  if (Pos + 2 >= End || ByteAt(Pos + 1) != 'b' || ByteAt(Pos + 2) != 'j') return false;
  // Backwards through the header, never before the 47 bytes ahead of "obj".
  const int64_t windowStart = Pos - kHeaderWindow;
  int64_t k = Pos - 1;
  const auto white = [&](int64_t At) { return At >= windowStart && IsPDFWhitespace(ByteAt(At)); };
  const auto digit = [&](int64_t At) { return At >= windowStart && IsDecimalDigit(ByteAt(At)); };
  if (!white(k)) return false;
  while (white(k)) --k;
  if (!digit(k)) return false;
  const int64_t generationEnd = k + 1;
  while (digit(k)) --k;
  if (!white(k)) return false;
  const int64_t generationStart = k + 1;
  while (white(k)) --k;
  if (!digit(k)) return false;
  const int64_t numberEnd = k + 1;
  while (digit(k)) --k;
  if (!white(k)) return false;
  const int64_t numberStart = k + 1;

  std::string number, generation;
  for (int64_t i = numberStart; i < numberEnd; ++i) number += ByteAt(i);
  for (int64_t i = generationStart; i < generationEnd; ++i) generation += ByteAt(i);
  const int32_t objNum = DigitsValue(number);
  const int32_t genNum = DigitsValue(generation);
  FObjNumList.push_back(objNum);
  FGenNumList.push_back(genNum);
  FLocationList.push_back(numberStart);
  ++FObjectCount;
  // The numbers as read: "007" logs as 7, digits too many for a number as -1.
  std::string line = "Object (";
  line += std::to_string(objNum);
  line += ' ';
  line += std::to_string(genNum);
  line += " obj) found at ";
  line += std::to_string(numberStart);
  line += "\r\n";
  AppendDebug(line);
  return true;
}

void TTWKRawAnalyser::LoadFromStream(folio::TStream& Input) {
  FDebug.clear();
  FObjectCount = 0;
  FObjNumList.clear();
  FGenNumList.clear();
  FLocationList.clear();
  FTrailer.clear();
  FTrailerPos = -1;

  // The file is read once, block by block; each block keeps the 47 bytes
  // before its first unexamined byte, so that every candidate sees its
  // whole window. Bytes before the file's start read as zero (white space).
  constexpr int64_t kBlock = 1 << 20;
  std::string buffer;
  int64_t bufferStart = 0;  // file position of buffer[0]
  int64_t nextScan = 0;     // first position not yet examined
  int64_t candidates = 0;
  // A stream that knows its size is read in blocks no larger than it.
  const int64_t size = Input.GetSize();
  Input.Seek(0, folio::TSeekOrigin::soBeginning);
  std::string block;
  for (bool atEnd = false; !atEnd;) {
    const int64_t keepFrom = std::max(nextScan - kHeaderWindow, bufferStart);
    buffer.erase(0, static_cast<size_t>(keepFrom - bufferStart));
    bufferStart = keepFrom;
    const int64_t readSoFar = bufferStart + static_cast<int64_t>(buffer.size());
    const int64_t want = size >= 0 ? std::clamp<int64_t>(size - readSoFar, 1, kBlock) : kBlock;
    block.resize(static_cast<size_t>(want));
    const int64_t got = std::max<int64_t>(Input.Read(block.data(), want), 0);
    buffer.append(block, 0, static_cast<size_t>(got));
    atEnd = got < want;
    const int64_t bufferEnd = bufferStart + static_cast<int64_t>(buffer.size());
    // A candidate needs the two bytes after it; at the end of the file
    // there are none to wait for.
    const int64_t limit = atEnd ? bufferEnd : bufferEnd - 2;
    const auto byteAt = [&](int64_t At) -> char {
      return At < bufferStart ? '\0' : buffer[static_cast<size_t>(At - bufferStart)];
    };
    for (int64_t pos = nextScan; pos < limit; ++pos) {
      if (buffer[static_cast<size_t>(pos - bufferStart)] != 'o') continue;
      ++candidates;
      CheckCandidate(pos, bufferEnd, byteAt);
    }
    nextScan = std::max(nextScan, limit);
  }
  std::string log = std::to_string(candidates);
  log += " \"o\" characters in the file\r\n";
  FDebug.insert(0, log);
  FDebug += std::to_string(FObjectCount);
  FDebug += " \"obj\" tokens in the file\r\n";

  FindTrailer(Input, bufferStart + static_cast<int64_t>(buffer.size()));
}

void TTWKRawAnalyser::FindTrailer(folio::TStream& Input, int64_t Size) {
  const int64_t keyword = StreamFindBackward(Input, Size, Size, "trailer", 6);
  if (keyword < 0) return;
  const int64_t open = StreamFindForward(Input, Size, keyword + 1, "<<");
  if (open < 0) return;
  // The whole dictionary, nested ones and long strings included; one left
  // open (cut short, or never closed) ends where the parser ends it, at
  // "startxref" or at the end of the file.
  FTrailer = DictionaryTextAt(Input, Size, open).Text;
  FTrailerPos = keyword;
}

}  // namespace folio::pdf
