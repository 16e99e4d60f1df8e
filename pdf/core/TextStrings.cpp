/*
 * Converts text between PDF text strings, UTF-8 and UTF-16, and also handles PDF dates, decimal
 * numbers and page ranges. The Convert functions pair a reader, which yields one decoded character
 * or a malformed marker at a time, with a writer; RunConversion moves characters between them and
 * applies the caller's error and mark modes. The text string helpers pick a decoding from the
 * leading bytes, or strip a length header, before using those conversions or the PDFDocEncoding
 * table. Big-endian units are held byte-swapped in char16_t, so code that turns them into bytes
 * must emit the low half first.
 */
#include "pdf/core/TextStrings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "pdf/core/PDFDocEncoding.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;

char16_t SwapBytes(char16_t unit) { return static_cast<char16_t>((unit >> 8) | (unit << 8)); }

// One character read from the input: a value, or a malformed sequence.
struct TDecoded {
  // When this is set, Value is 0 and means nothing; RunConversion can then only stop, skip or
  // write the replacement character.
  bool Malformed = false;
  char32_t Value = 0;
};

// Strict UTF-8 decoder over a view, so the input must outlive it. Next reads the lead byte
// unchecked: callers test AtEnd first.
class TUTF8Reader {
public:
  explicit TUTF8Reader(std::string_view input) : FInput(input) {}
  bool AtEnd() const { return FPos >= FInput.size(); }

  TDecoded Next() {
    const unsigned lead = Byte(0);
    if (lead < 0x80) return Take(1, lead);
    // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would exceed
    // U+10FFFF; stray continuation bytes (80 to BF) are refused here too.
    if (lead < 0xC2 || lead > 0xF4) return Malformed(1);
    const size_t left = FInput.size() - FPos - 1;  // bytes after the lead
    if (lead < 0xE0) {
      if (left < 1) return Malformed(1);
      // A sequence that breaks at its nth byte is consumed up to and including that byte, so it
      // counts as one error and reading resumes behind it.
      if (!IsContinuation(Byte(1))) return Malformed(2);
      return Take(2, (lead & 0x1F) << 6 | (Byte(1) & 0x3F));
    }
    if (lead < 0xF0) {
      if (left < 2) return Malformed(1);
      // The second byte's range is narrowed for two leads: after E0 it starts at A0, which shuts
      // out overlong forms, and after ED it ends at 9F, which shuts out the surrogates D800 to
      // DFFF.
      const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned high = lead == 0xED ? 0x9F : 0xBF;
      if (Byte(1) < low || Byte(1) > high) return Malformed(2);
      if (!IsContinuation(Byte(2))) return Malformed(3);
      // E2 82 AC gives 2 << 12 | 2 << 6 | 2C = 20AC.
      return Take(3, (lead & 0x0F) << 12 | (Byte(1) & 0x3F) << 6 | (Byte(2) & 0x3F));
    }
    if (left < 3) return Malformed(left < 2 ? 1 : 2);
    // F0 needs a second byte of at least 90, or the value would fit in three bytes; F4 allows at
    // most 8F, which ends the range at 10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    if (Byte(1) < low || Byte(1) > high) return Malformed(2);
    if (!IsContinuation(Byte(2))) return Malformed(3);
    if (!IsContinuation(Byte(3))) return Malformed(4);
    return Take(4, (lead & 0x07) << 18 | (Byte(1) & 0x3F) << 12 | (Byte(2) & 0x3F) << 6 | (Byte(3) & 0x3F));
  }

private:
  static bool IsContinuation(unsigned b) { return b >= 0x80 && b <= 0xBF; }
  unsigned Byte(size_t i) const { return static_cast<unsigned char>(FInput[FPos + i]); }
  TDecoded Take(size_t n, unsigned value) {
    FPos += n;
    return {false, static_cast<char32_t>(value)};
  }
  TDecoded Malformed(size_t n) {
    FPos += n;
    return {true, 0};
  }

  std::string_view FInput;
  size_t FPos = 0;
};

// Yields code points when surrogate pairs are enabled and single units otherwise; without pairs,
// surrogate units come out as plain values that IsValidCharacter turns down.
class TUTF16Reader {
public:
  TUTF16Reader(std::u16string_view input, bool bigEndian, bool surrogatePairs)
      : FInput(input), FBigEndian(bigEndian), FPairs(surrogatePairs) {}
  bool AtEnd() const { return FPos >= FInput.size(); }

  TDecoded Next() {
    const char16_t unit = Unit(0);
    ++FPos;
    // A lone surrogate keeps its value, which the validity test rejects.
    if (!FPairs || unit < 0xD800 || unit > 0xDBFF || AtEnd()) return {false, unit};
    const char16_t low = Unit(0);
    ++FPos;
    // The unit after a high surrogate is already consumed here, so a broken pair is one error
    // covering both units.
    if (low < 0xDC00 || low > 0xDFFF) return {true, 0};
    // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600.
    return {false, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00)};
  }

private:
  char16_t Unit(size_t i) const { return FBigEndian ? SwapBytes(FInput[FPos + i]) : FInput[FPos + i]; }

  std::u16string_view FInput;
  bool FBigEndian, FPairs;
  size_t FPos = 0;
};

class TUTF16Writer {
public:
  TUTF16Writer(std::u16string& output, bool bigEndian) : FOutput(output), FBigEndian(bigEndian) {}
  size_t Size() const { return FOutput.size(); }
  // Lets RunConversion undo output after an error; size must come from an earlier Size call, since
  // resize would otherwise pad with zeros.
  void Truncate(size_t size) { FOutput.resize(size); }
  void Put(char32_t value) {
    if (value <= 0xFFFF) {
      Unit(static_cast<char16_t>(value));
    } else {
      Unit(static_cast<char16_t>(((value - 0x10000) >> 10) + 0xD800));
      // The low ten bits need no subtraction of 10000 first, because 10000 is a multiple of 400:
      // 1F600 gives DE00 here and D83D above.
      Unit(static_cast<char16_t>((value & 0x3FF) + 0xDC00));
    }
  }

private:
  void Unit(char16_t unit) { FOutput.push_back(FBigEndian ? SwapBytes(unit) : unit); }

  std::u16string& FOutput;
  bool FBigEndian;
};

class TUTF8Writer {
public:
  explicit TUTF8Writer(std::string& output) : FOutput(output) {}
  size_t Size() const { return FOutput.size(); }
  void Truncate(size_t size) { FOutput.resize(size); }
  // Picks the shortest form from the size of the value and checks nothing else; 20AC becomes E2 82
  // AC. Rejecting unsuitable values is left to RunConversion.
  void Put(char32_t v) {
    if (v < 0x80) {
      Byte(v);
    } else if (v < 0x800) {
      Byte(0xC0 | v >> 6);
      Byte(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      Byte(0xE0 | v >> 12);
      Byte(0x80 | (v >> 6 & 0x3F));
      Byte(0x80 | (v & 0x3F));
    } else {
      Byte(0xF0 | v >> 18);
      Byte(0x80 | (v >> 12 & 0x3F));
      Byte(0x80 | (v >> 6 & 0x3F));
      Byte(0x80 | (v & 0x3F));
    }
  }

private:
  void Byte(char32_t b) { FOutput.push_back(static_cast<char>(b)); }
  std::string& FOutput;
};

// Besides surrogates and values above the target's limit, this refuses the Unicode noncharacters:
// FDD0 to FDEF and the last two values of each plane, such as FFFE and 1FFFF. U+FFFD in the input
// also counts as an error, so the stop modes halt on it, while replace mode writes it back
// unchanged.
bool IsValidCharacter(char32_t v, char32_t limit) {
  return v != kReplacement && v <= limit && !(v >= 0xD800 && v <= 0xDFFF) && (v & 0xFFFE) != 0xFFFE &&
         !(v >= 0xFDD0 && v <= 0xFDEF);
}

// Room for the whole output at once in the common case.
size_t InitialCapacity(size_t inputSize) { return inputSize + inputSize / 10 + 40; }

// Returns false only in the two stop modes; skipped or replaced characters still end in true, so a
// true result does not prove that the input was well formed.
template <typename Reader, typename Writer>
bool RunConversion(Reader& reader, Writer& writer, char32_t limit, int errorMode, int markMode) {
  // Size of the mark written up front, in output units (one in UTF-16, three in UTF-8); kErrorStop
  // cuts back to this point, so the mark survives.
  size_t markSize = 0;
  if (markMode == kMarkWrite) {
    writer.Put(kByteOrderMark);
    markSize = writer.Size();
  }
  while (!reader.AtEnd()) {
    const TDecoded ch = reader.Next();
    if (!ch.Malformed && IsValidCharacter(ch.Value, limit)) {
      // Leading is judged by empty output, not by input position: several marks in a row are all
      // dropped, as is one that follows only skipped errors.
      if (!(ch.Value == kByteOrderMark && markMode == kMarkDropLeading && writer.Size() == 0)) writer.Put(ch.Value);
      continue;
    }
    if (errorMode <= kErrorStop) {
      writer.Truncate(markSize);
      return false;
    }
    // The text converted before the error stays in the output.
    if (errorMode == kErrorStopKeep) return false;
    if (errorMode == kErrorSkip) continue;
    // The remaining modes pass an unsuitable but decoded value through as it is; a malformed
    // sequence has no value to pass, so it is replaced even then.
    if (errorMode == kErrorReplace || ch.Malformed) {
      writer.Put(kReplacement);
    } else {
      writer.Put(ch.Value);
    }
  }
  return true;
}

// These tests compare forms by number, so they depend on the order of the form constants: the
// UTF-16 and UCS-2 targets must stay contiguous, with kFormUCS2BE last.
bool IsUTF16Target(int form) { return form >= kFormUTF16 && form <= kFormUCS2BE; }
bool IsBigEndian(int form) { return form == kFormUTF16BE || form >= kFormUCS2BE; }
bool HasPairs(int form) { return form == kFormUTF16 || form == kFormUTF16BE; }
// A form without surrogate pairs cannot hold characters above FFFF, so RunConversion treats them
// as errors.
char32_t TargetLimit(int form) { return HasPairs(form) ? 0x10FFFF : 0xFFFF; }

// FE FF text: the mark that chose this decoding is dropped, later marks are
// characters of the text.
std::u16string DecodeUTF16BEText(std::string_view bytes) {
  std::u16string units;  // as they lie in memory, i.e. byte-swapped big-endian units
  units.reserve(bytes.size() / 2 + 1);
  for (size_t i = 2; i < bytes.size(); i += 2) {
    const unsigned high = static_cast<unsigned char>(bytes[i]);
    // An odd last byte is taken as a high byte with a zero low byte: a lone 41 at the end becomes
    // U+4100.
    const unsigned low = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    // Bytes 00 41 are stored as 4100; the reader swaps that back to 0041.
    units.push_back(static_cast<char16_t>(low << 8 | high));
  }
  std::u16string text;
  ConvertUTF16ToUTF16(units, text, kFormUTF16BE, kFormUTF16, kErrorReplace, kMarkKeep);
  return text;
}

bool StartsWith(std::string_view bytes, unsigned char first, unsigned char second) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == first &&
         static_cast<unsigned char>(bytes[1]) == second;
}

// Sign, hours and minutes, each number followed by an apostrophe: 330 gives +05'30' and -210 gives
// -03'30'. The sign is set apart so that division and remainder work on a positive number.
std::string ZoneText(int offsetMinutes) {
  if (offsetMinutes == 0) return "Z";
  const int magnitude = std::abs(offsetMinutes);
  std::string text(1, offsetMinutes > 0 ? '+' : '-');
  text.append(FormatFloatAnsi("00", magnitude / 60)).append("'");
  text.append(FormatFloatAnsi("00", magnitude % 60)).append("'");
  return text;
}

// Date-time values before 1899-12-30 keep the day negative and the time
// positive; shifting by minutes goes through a linear day count.
TDateTime AddMinutes(TDateTime value, int minutes) {
  // With -1.75 and 720 minutes, day is -1 and the time 0.75, so linear is -1 + 0.75 + 0.5 = 0.25,
  // which is returned as it is. With 60 minutes on -1.25, linear is about -0.708, newDay -1 and
  // time about 0.292, giving about -1.292.
  const double day = std::trunc(value);
  const double linear = day + std::fabs(value - day) + minutes / 1440.0;
  const double newDay = std::floor(linear);
  const double time = linear - newDay;
  return newDay >= 0 ? linear : newDay - time;
}

// A whole number as digits with an optional leading "-": its value, also
// beyond the 64-bit range; 0 for any other text.
double WholeNumberValue(std::string_view text) {
  const int64_t value = StrToInt64DefAnsi(text, 0);
  // Zero is ambiguous, as it is also the default for text that does not convert; the digit check
  // below tells a long number from other text.
  if (value != 0) return static_cast<double>(value);
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return 0;
  double magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  return digits.size() == text.size() ? magnitude : -magnitude;
}

// The text after a length header, viewed in place (StripLengthHeader).
std::u16string_view PayloadOf(std::u16string_view text) {
  if (text.size() >= 2 && (text[0] >> 8) == 0xE7 && (text[1] >> 8) == 0xF8) {
    // The count is split over the low bytes of the two header units, the first holding the lesser
    // part: E705 F801 announces 1 * 256 + 5 = 261 units. If fewer follow, substr returns what
    // there is.
    const size_t announced = static_cast<size_t>(text[1] & 0xFF) * 256 + (text[0] & 0xFF);
    return text.substr(2, announced);
  }
  return text;
}

}  // namespace

// Returns a copy, unlike PayloadOf, whose view is valid only as long as the caller's text.
std::u16string StripLengthHeader(std::u16string_view text) { return std::u16string(PayloadOf(text)); }

int UnicodeToPDFDocCode(char16_t ch) {
  const TPDFDocEncodingTable& table = PDFDocEncodingTable();
  // Tries the code equal to the character's low byte first, which spares the scan wherever the
  // table maps a code to itself.
  if (table[ch & 0xFF] == ch) return ch & 0xFF;
  for (int code = 0; code < 256; ++code) {
    if (table[static_cast<size_t>(code)] == ch) return code;
  }
  return -1;
}

std::string WideToPDFTextString(std::u16string_view text) {
  const std::u16string payload = StripLengthHeader(text);
  if (payload.empty()) return {};
  std::string bytes;
  bytes.reserve(payload.size());
  for (char16_t ch : payload) {
    const int code = UnicodeToPDFDocCode(ch);
    // One character without a code makes the whole text UTF-16; the shorter bytes string signals
    // this to the size comparison below.
    if (code < 0) break;
    bytes.push_back(static_cast<char>(code));
  }
  // Bytes that would read back as a UTF-16 mark must be written as UTF-16.
  if (bytes.size() == payload.size() && !StartsWith(bytes, 0xFE, 0xFF) && !StartsWith(bytes, 0xFF, 0xFE)) {
    return bytes;
  }
  std::u16string units;
  ConvertUTF16ToUTF16(payload, units, kFormUTF16, kFormUTF16BE, kErrorReplace, kMarkWrite);
  // The big-endian units are byte-swapped: their memory order is low, high.
  bytes.clear();
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    // The mark FEFF is held as FFFE, so it goes out as FE FF, the prefix PDFTextStringToWide looks
    // for.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::u16string PDFTextStringToWide(std::string_view bytes) {
  if (StartsWith(bytes, 0xFE, 0xFF)) return DecodeUTF16BEText(bytes);
  std::u16string text;
  if (StartsWith(bytes, 0xFF, 0xFE)) {
    text.reserve(bytes.size() / 2);
    // Little-endian units are copied without any validity check, and an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(
          static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
  }
  const TPDFDocEncodingTable& table = PDFDocEncodingTable();
  text.reserve(bytes.size());
  for (unsigned char b : bytes) text.push_back(table[b]);
  return text;
}

std::u16string UTF8ToWide(std::string_view bytes) {
  std::u16string text;
  ConvertUTF8ToUTF16(bytes, text, kFormUTF8, kFormUTF16, kErrorReplace, kMarkDropLeading);
  return text;
}

std::u16string UTF8OrUTF16BEToWide(std::string_view bytes) {
  // FE never occurs in UTF-8, so this test cannot mistake valid UTF-8 for UTF-16.
  return StartsWith(bytes, 0xFE, 0xFF) ? DecodeUTF16BEText(bytes) : UTF8ToWide(bytes);
}

std::string WideToUTF8(std::u16string_view text) {
  const std::u16string_view payload = PayloadOf(text);
  // ASCII, as most text is, is its own UTF-8.
  if (std::all_of(payload.begin(), payload.end(), [](char16_t unit) { return unit < 0x80; }))
    return std::string(payload.begin(), payload.end());
  std::string bytes;
  ConvertUTF16ToUTF8(payload, bytes, kFormUTF16, kErrorReplace, kMarkDropLeading);
  return bytes;
}

bool ConvertUTF8ToUTF16(std::string_view input, std::u16string& output, int sourceForm, int targetForm, int errorMode,
                        int markMode) {
  // Cleared before anything is read, so input must not be a view into output; an unsupported form
  // therefore returns false with empty output.
  output.clear();
  if (sourceForm != kFormUTF8 || !IsUTF16Target(targetForm)) return false;
  output.reserve(InitialCapacity(input.size()));
  TUTF8Reader reader(input);
  TUTF16Writer writer(output, IsBigEndian(targetForm));
  return RunConversion(reader, writer, TargetLimit(targetForm), errorMode, markMode);
}

bool ConvertUTF16ToUTF16(std::u16string_view input, std::u16string& output, int sourceForm, int targetForm,
                         int errorMode, int markMode) {
  output.clear();
  if (sourceForm < kFormUTF16 || !IsUTF16Target(targetForm)) return false;
  output.reserve(InitialCapacity(input.size()));
  TUTF16Reader reader(input, IsBigEndian(sourceForm), HasPairs(sourceForm));
  TUTF16Writer writer(output, IsBigEndian(targetForm));
  return RunConversion(reader, writer, TargetLimit(targetForm), errorMode, markMode);
}

bool ConvertUTF16ToUTF8(std::u16string_view input, std::string& output, int sourceForm, int errorMode, int markMode,
                        bool unsupportedTarget) {
  output.clear();
  if (sourceForm < kFormUTF16 || unsupportedTarget) return false;
  output.reserve(InitialCapacity(input.size()));
  TUTF16Reader reader(input, IsBigEndian(sourceForm), HasPairs(sourceForm));
  TUTF8Writer writer(output);
  return RunConversion(reader, writer, 0x10FFFF, errorMode, markMode);
}

std::string CurrentPDFDate() { return PDFDateOf(NowUTC(), true); }

std::string PDFDateOf(TDateTime time, bool timeIsUTC) {
  // The offset is looked up for the given moment, by UTC or by local time, since it can differ
  // between dates.
  const int offset = timeIsUTC ? UtcOffsetMinutesAtUTC(time) : UtcOffsetMinutesAtLocal(time);
  const TDateTime local = timeIsUTC && offset != 0 ? AddMinutes(time, offset) : time;
  TDateTimeParts parts;
  // Only the success of decoding matters here: a time that cannot be decoded gives an empty string
  // instead of a date.
  if (!TryDecodeDateTime(local, parts)) return {};
  std::string text("D:");
  text.append(FormatDateTimeAnsi("yyyymmddhhnnss", local)).append(ZoneText(offset));
  return text;
}

// Accepts a minus sign only in front and at most one point; a plus sign or exponent fails. Empty
// text, "-" and "." pass, and DecimalStrToFloat turns them into 0.
bool IsDecimalStr(std::string_view text) {
  const std::string trimmed = TrimAnsi(text);
  bool seenPoint = false;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c == '-') {
      if (i != 0) return false;
    } else if (c == '.') {
      if (seenPoint) return false;
      seenPoint = true;
    } else if (!IsDigit(c)) {
      return false;
    }
  }
  return true;
}

double DecimalStrToFloat(std::string_view text) {
  if (!IsDecimalStr(text)) return 0;
  const std::string trimmed = TrimAnsi(text);
  const size_t point = trimmed.find('.');
  if (point == std::string::npos) return WholeNumberValue(trimmed);
  // The sign is removed here and restored at the end from the first character, because "-0.5" has
  // an integer part of zero that cannot carry it reliably.
  const double integerPart = std::fabs(WholeNumberValue(std::string_view(trimmed).substr(0, point)));
  // Digits after the ninth are cut off.
  const std::string_view fraction = std::string_view(trimmed).substr(point + 1, 9);
  const int64_t fractionValue = StrToInt64DefAnsi(fraction, 0);
  // Scaling by the number of digits keeps leading zeros significant: "05" gives 5 / 100 = 0.05.
  // For "-12.75" the sum is 12 + 75 / 100, then negated.
  const double scale = std::pow(10.0, static_cast<double>(fraction.size()));
  const double value = integerPart + static_cast<double>(fractionValue) / scale;
  return trimmed[0] == '-' ? -value : value;
}

void DecimalStrToFloatTo(std::string_view text, double& value) { value = DecimalStrToFloat(text); }

TTarnwickPageList ParsePageRange(std::string_view text, int32_t minPage, int32_t maxPage, bool strictRange,
                                 bool strictChars, bool strictDuplicates, bool allowDuplicates, bool sortList) {
  // Keep digits, "," and "-"; a dropped character between two digits
  // separates them, so "1;3" stays two pages and never becomes 13.
  std::string kept;
  kept.reserve(text.size());
  bool dropped = false;
  for (char c : text) {
    if (IsDigit(c) || c == ',' || c == '-') {
      // Only a gap between two digits becomes a comma, so "1 - 3" still turns into the range
      // "1-3".
      if (dropped && IsDigit(c) && !kept.empty() && IsDigit(kept.back())) kept.push_back(',');
      dropped = false;
      kept.push_back(c);
    } else {
      if (strictChars) return {};
      dropped = true;
    }
  }
  TTarnwickPageList list;
  std::unordered_set<int32_t> listed;
  size_t start = 0;
  // start may equal the size after a trailing comma; that last item is empty and is passed over
  // like other items that do not parse.
  while (start <= kept.size() && !kept.empty()) {
    size_t end = kept.find(',', start);
    if (end == std::string::npos) end = kept.size();
    const std::string_view item = std::string_view(kept).substr(start, end - start);
    start = end + 1;
    const size_t dash = item.find('-');
    int32_t first = 0, last = 0;
    if (dash == std::string_view::npos) {
      // Items that are not numbers, or do not fit in 32 bits, are skipped even under the strict
      // flags. In a range both ends must parse, so "-5" and "1-2-3" are skipped too.
      if (!TryStrToIntAnsi(item, first)) continue;
      last = first;
    } else if (!TryStrToIntAnsi(item.substr(0, dash), first) || !TryStrToIntAnsi(item.substr(dash + 1), last)) {
      continue;
    }
    const int64_t low = std::min(first, last), high = std::max(first, last);
    if (strictRange && (low < minPage || high > maxPage)) return {};
    // Pages outside MinPage..MaxPage are passed over, so only the overlap is walked.
    const int64_t from = std::max<int64_t>(low, minPage), to = std::min<int64_t>(high, maxPage);
    if (from > to) continue;
    // A range written downwards keeps its direction: "5-3" lists 5, 4, 3, and with maxPage 4 it
    // starts at 4.
    const int64_t step = first <= last ? 1 : -1;
    // The counter is 64-bit so that stepping past a bound at the edge of the 32-bit range cannot
    // overflow.
    for (int64_t page = step > 0 ? from : to; step > 0 ? page <= to : page >= from; page += step) {
      const auto p = static_cast<int32_t>(page);
      // Duplicates are tracked across all items, not just within one. Without allowDuplicates the
      // first occurrence keeps its place: "5-3,4" gives 5, 4, 3.
      if (!listed.insert(p).second) {
        if (strictDuplicates) return {};
        if (!allowDuplicates) continue;
      }
      list.push_back(p);
    }
  }
  if (sortList) std::sort(list.begin(), list.end());
  return list;
}

}  // namespace folio::pdf
