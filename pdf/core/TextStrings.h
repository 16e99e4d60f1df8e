#pragma once
// How text crosses the border between the engine's UTF-16 interface and the
// byte strings of PDF files: PDF text strings (PDFDocEncoding, or UTF-16BE
// after a byte-order mark), UTF-8, the strict conversion core behind both,
// PDF dates, the locale-independent decimal reader and page-range texts.
// None of these raises for bad input.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace folio::pdf {

// 1-based page numbers in the order the pages are to appear.
using TTarnwickPageList = std::vector<int32_t>;

// A text may begin with a length header U+E7xx U+F8yy announcing yy*256+xx
// payload units; the payload (cut to the units present) replaces such a text.
std::u16string StripLengthHeader(std::u16string_view text);

// PDFDocEncoding when every character has a code, otherwise FE FF and UTF-16BE.
std::string WideToPDFTextString(std::u16string_view text);
// FE FF: UTF-16BE; FF FE: UTF-16LE; anything else: PDFDocEncoding.
std::u16string PDFTextStringToWide(std::string_view bytes);
// The PDFDocEncoding code of a character, -1 when it has none.
int UnicodeToPDFDocCode(char16_t ch);
// UTF-8 with malformed input replaced by U+FFFD and leading marks dropped.
std::u16string UTF8ToWide(std::string_view bytes);
// UTF-16BE when the bytes start with FE FF, UTF-8 otherwise.
std::u16string UTF8OrUTF16BEToWide(std::string_view bytes);
// UTF-8 without a mark (a length header and leading marks removed).
std::string WideToUTF8(std::u16string_view text);

// The conversion core. Forms of the UTF-16 side; units of the big-endian
// forms are held byte-swapped, so that in memory they are big-endian bytes.
constexpr int kFormUTF8 = 0;     // the only source form of ConvertUTF8ToUTF16
constexpr int kFormUTF16 = 1;    // machine order, surrogate pairs
constexpr int kFormUTF16BE = 2;  // big-endian, surrogate pairs
constexpr int kFormUCS2 = 3;     // machine order, every surrogate invalid
constexpr int kFormUCS2BE = 4;   // big-endian (any higher source form too)
// What an invalid character does.
constexpr int kErrorStop = 0;         // fail, output cut back to the mark
constexpr int kErrorStopKeep = 1;     // fail, output written so far kept
constexpr int kErrorSkip = 2;         // dropped
constexpr int kErrorReplace = 3;      // U+FFFD written
constexpr int kErrorPassThrough = 4;  // its value written anyway (U+FFFD when malformed)
// What a byte-order mark does.
constexpr int kMarkKeep = 0;         // U+FEFF is an ordinary character
constexpr int kMarkDropLeading = 1;  // U+FEFF dropped while nothing is written
constexpr int kMarkWrite = 2;        // the output starts with a mark

// Each answers false when it stopped on an invalid character (kErrorStop,
// kErrorStopKeep) or when a form argument is not one it converts (nothing
// is written then). The output is replaced, not appended to.
bool ConvertUTF8ToUTF16(std::string_view input, std::u16string& output, int sourceForm, int targetForm, int errorMode,
                        int markMode);
bool ConvertUTF16ToUTF16(std::u16string_view input, std::u16string& output, int sourceForm, int targetForm,
                         int errorMode, int markMode);
// unsupportedTarget true asks for a target this routine does not write.
bool ConvertUTF16ToUTF8(std::u16string_view input, std::string& output, int sourceForm, int errorMode, int markMode,
                        bool unsupportedTarget = false);

// "D:yyyymmddhhmmss" and the zone: "Z", or "+hh'mm'" / "-hh'mm'", with the
// offset in force at that instant. Empty for a time outside years 1..9999.
std::string CurrentPDFDate();
std::string PDFDateOf(TDateTime time, bool timeIsUTC);

// Plain decimal text: trimmed, only digits, one ".", "-" only first.
bool IsDecimalStr(std::string_view text);
// Its value, independent of the locale (9 fraction digits at most); 0 for
// other text.
double DecimalStrToFloat(std::string_view text);
void DecimalStrToFloatTo(std::string_view text, double& value);

// Numbers and ranges ("10-8" runs downwards) separated by ",". Other
// characters are dropped (StrictChars: the text is invalid), but never join
// two numbers. Invalid text gives an empty list.
TTarnwickPageList ParsePageRange(std::string_view text, int32_t minPage, int32_t maxPage, bool strictRange,
                                 bool strictChars, bool strictDuplicates, bool allowDuplicates, bool sortList);

}  // namespace folio::pdf
