// PDF text strings, UTF-8 and the conversion core on arbitrary bytes, and
// the round trip of text through a PDF text string.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/TextStrings.h"

using namespace folio::pdf;

namespace {

std::u16string UnitsOf(std::string_view bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return units;
}

// The text as the encoder sees it: invalid characters replaced.
std::u16string Sanitized(const std::u16string& text) {
  std::u16string out;
  ConvertUTF16ToUTF16(text, out, kFormUTF16, kFormUTF16, kErrorReplace, kMarkKeep);
  return out;
}

bool HasLoneSurrogate(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)PDFTextStringToWide(bytes);
  (void)UTF8OrUTF16BEToWide(bytes);
  const std::u16string fromUTF8 = UTF8ToWide(bytes);
  if (HasLoneSurrogate(fromUTF8)) __builtin_trap();

  if (size >= 1) {
    const uint8_t modes = data[0];
    const int source = modes & 7, target = (modes >> 3) & 7, error = (modes >> 6) + (modes & 1 ? 2 : 0);
    const int mark = (modes >> 2) % 3;
    const std::string_view rest = bytes.substr(1);
    const std::u16string units = UnitsOf(rest);
    std::u16string wide;
    std::string narrow;
    const int utf8Source = source <= 1 ? kFormUTF8 : source;
    const bool ok1 = ConvertUTF8ToUTF16(rest, wide, utf8Source, target, error, mark);
    const bool ok2 = ConvertUTF16ToUTF16(units, wide, source, target, error, mark);
    const bool ok3 = ConvertUTF16ToUTF8(units, narrow, source, error, mark, (modes & 0x40) && (modes & 0x80));
    // Replacing and skipping never fail when the forms are ones that convert.
    if ((error == kErrorSkip || error == kErrorReplace) && target >= 1 && target <= 4) {
      if (utf8Source == kFormUTF8 && !ok1) __builtin_trap();
      if (source >= 1 && !ok2) __builtin_trap();
    }
    (void)ok3;

    // UTF-8 round trip: what comes back is the text with invalid characters replaced.
    std::u16string expected;
    ConvertUTF16ToUTF16(units, expected, kFormUTF16, kFormUTF16, kErrorReplace, kMarkDropLeading);
    if (StripLengthHeader(units) == units && UTF8ToWide(WideToUTF8(units)) != expected) __builtin_trap();

    // PDF text string round trip, for text without a length header.
    if (StripLengthHeader(units) == units && PDFTextStringToWide(WideToPDFTextString(units)) != Sanitized(units)) {
      __builtin_trap();
    }
  }
  return 0;
}
