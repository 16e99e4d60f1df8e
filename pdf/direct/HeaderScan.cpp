#include "pdf/direct/HeaderScan.h"

#include <string>
#include <string_view>

#include "pdf/core/Structure.h"
#include "pdf/core/XRef.h"

namespace folio::pdf {

namespace {

// The bytes of a stream, read forward through a window.
class TForwardBytes {
public:
  TForwardBytes(folio::TStream& Stream, int64_t Size) : FStream(Stream), FSize(Size) {}

  // The byte at Pos, or -1 outside the stream.
  int At(int64_t Pos) {
    if (Pos < 0 || Pos >= FSize) return -1;
    if (Pos < FStart || Pos >= FStart + static_cast<int64_t>(FWindow.size())) {
      FStart = Pos;
      StreamReadAt(FStream, FSize, kWindow, FWindow, Pos);
      if (FWindow.empty()) return -1;
    }
    return static_cast<unsigned char>(FWindow[static_cast<size_t>(Pos - FStart)]);
  }

  bool TextAt(int64_t Pos, std::string_view Text) {
    for (size_t i = 0; i < Text.size(); ++i) {
      if (At(Pos + static_cast<int64_t>(i)) != static_cast<unsigned char>(Text[i])) return false;
    }
    return true;
  }

private:
  static constexpr int64_t kWindow = 64 * 1024;
  folio::TStream& FStream;
  int64_t FSize;
  int64_t FStart = 0;
  std::string FWindow;
};

bool IsRegular(int c) {
  return c >= 0 && !IsPDFWhitespace(static_cast<char>(c)) && !IsPDFDelimiter(static_cast<char>(c));
}

// Past the literal string that opens at Pos (nested brackets, escapes);
// a string still open after Limit ends there.
int64_t PastLiteralString(TForwardBytes& Bytes, int64_t Pos, int64_t Limit) {
  int depth = 0;
  for (int c; Pos <= Limit && (c = Bytes.At(Pos)) >= 0; ++Pos) {
    if (c == '\\') {
      ++Pos;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return Pos + 1;
    }
  }
  return Pos;
}

// Past the data of a stream whose keyword ends at Pos: by the declared
// Length (negative when unknown) where "endstream" follows it, else up to
// the first "endstream"; data still running after Limit end there.
int64_t PastStreamData(TForwardBytes& Bytes, int64_t Pos, int64_t Declared, int64_t Limit) {
  while (Bytes.At(Pos) >= 0 && IsStreamKeywordBlank(static_cast<char>(Bytes.At(Pos)))) ++Pos;
  if (Bytes.At(Pos) == '\r') ++Pos;
  if (Bytes.At(Pos) == '\n') ++Pos;
  if (Declared >= 0) {
    int64_t end = Pos + Declared;
    // The line end a writer puts before "endstream".
    for (int blanks = 0; blanks < 4 && Bytes.At(end) >= 0 && IsPDFWhitespace(static_cast<char>(Bytes.At(end)));
         ++blanks)
      ++end;
    if (Bytes.TextAt(end, "endstream")) return end + 9;
  }
  for (; Pos <= Limit && Bytes.At(Pos) >= 0; ++Pos) {
    if (Bytes.At(Pos) == 'e' && Bytes.TextAt(Pos, "endstream")) return Pos + 9;
  }
  return Pos;
}

}  // namespace

std::vector<bool> HeadersStandFree(folio::TStream& Stream, int64_t Size, int64_t From,
                                   const std::vector<int64_t>& Candidates) {
  std::vector<bool> free(Candidates.size(), false);
  if (Candidates.empty()) return free;
  TForwardBytes bytes(Stream, Size);
  const int64_t last = Candidates.back();
  size_t next = 0;
  // The direct Length of the dictionary being read: after the key, its
  // number, then (for a reference) the generation and "R".
  enum class TLength { kNone, kKey, kNumber, kGeneration } length = TLength::kNone;
  int64_t number = -1;
  int64_t declared = -1;
  for (int64_t pos = From; next < Candidates.size() && pos <= last;) {
    const int c = bytes.At(pos);
    if (c < 0) break;
    if (IsPDFWhitespace(static_cast<char>(c))) {
      ++pos;
      continue;
    }
    if (c == '%') {
      while (bytes.At(pos) >= 0 && bytes.At(pos) != '\r' && bytes.At(pos) != '\n') ++pos;
      continue;
    }
    // A token starts here: candidates passed over were inside something.
    while (next < Candidates.size() && Candidates[next] < pos) ++next;
    if (next < Candidates.size() && Candidates[next] == pos) free[next++] = true;
    std::string word;
    bool name = false;
    if (c == '(') {
      pos = PastLiteralString(bytes, pos, last);
    } else if (c == '<' && bytes.At(pos + 1) != '<') {
      while (bytes.At(pos) >= 0 && bytes.At(pos) != '>' && pos <= last) ++pos;
      ++pos;
    } else if ((c == '<' || c == '>') && bytes.At(pos + 1) == c) {
      pos += 2;
    } else if (c == '/') {
      name = true;
      for (++pos; IsRegular(bytes.At(pos)); ++pos) word.push_back(static_cast<char>(bytes.At(pos)));
    } else if (IsPDFDelimiter(static_cast<char>(c))) {
      ++pos;
    } else {
      for (; IsRegular(bytes.At(pos)); ++pos) {
        if (word.size() < 16) word.push_back(static_cast<char>(bytes.At(pos)));
      }
    }
    const bool integer = !word.empty() && !name && word.find_first_not_of("0123456789") == std::string::npos;
    if (name && word == "Length") {
      length = TLength::kKey;
      continue;
    }
    switch (length) {
      case TLength::kKey:
        length = integer ? TLength::kNumber : TLength::kNone;
        number = integer && word.size() < 16 ? std::stoll(word) : -1;
        break;
      case TLength::kNumber:
        if (integer) {
          length = TLength::kGeneration;
        } else {
          declared = number;
          length = TLength::kNone;
        }
        break;
      case TLength::kGeneration:
        if (word != "R") declared = number;
        length = TLength::kNone;
        break;
      case TLength::kNone:
        break;
    }
    if (word == "obj" || word == "endobj") {
      declared = -1;
    } else if (word == "stream") {
      pos = PastStreamData(bytes, pos, declared, last);
      declared = -1;
    }
  }
  return free;
}

}  // namespace folio::pdf
