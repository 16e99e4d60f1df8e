/*
 * Pins the exact results of the byte-string helpers: one-based search and copy, integer and float
 * conversion both ways, pattern formatting, narrowing to bytes and PDF number output. Many tests
 * run a table of inputs and expected values through one function, so a new edge case is usually a
 * new row. The PDF number writers are held twice: tables fix the text of both FloatToStrPrecRef
 * and FloatToStrPrec, then a seeded random run compares the second with the first. The last
 * fixture repeats some conversions under a locale with a decimal comma and restores the former
 * locale afterwards.
 */
#include "pdf/core/StringUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "pdf/core/TextStrings.h"
#include "platform/Exceptions.h"

namespace folio::pdf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Positions count from 1, so 0 is free to mean "not found"; an empty search text counts as not
// found too.
TEST(StringUtilsTest, PositionsCopiesAndTrimsAreOneBasedAndByteExact) {
  EXPECT_EQ(PosAnsi("", "abc"), 0);
  EXPECT_EQ(PosAnsi("b", ""), 0);
  EXPECT_EQ(PosAnsi("bc", "abcbc"), 2);
  EXPECT_EQ(PosAnsi("B", "abc"), 0);
  // The explicit lengths keep the zero bytes. Built from a bare literal, the search text would end
  // at its first byte and be empty.
  EXPECT_EQ(PosAnsi(std::string("\0b", 2), std::string("a\0b", 3)), 2);

  EXPECT_EQ(CopyAnsi("abc", 3, 5), "c");
  EXPECT_EQ(CopyAnsi("abc", 4, 1), "");
  EXPECT_EQ(CopyAnsi("abc", 1, 2), "ab");
  // A start of 0 acts as 1 and does not shorten the count: the result is "ab", not "a".
  EXPECT_EQ(CopyAnsi("abc", 0, 2), "ab");
  EXPECT_EQ(CopyAnsi("abc", 2, 0), "");
  EXPECT_EQ(CopyAnsi("abc", 2, -1), "");
  // Start plus count would overflow an int here, so the count has to be limited to what is left of
  // the text.
  EXPECT_EQ(CopyAnsi("abc", 2, std::numeric_limits<int>::max()), "bc");

  // Zero bytes at the ends are trimmed like blanks, while the tab between the two letters stays
  // because only the ends are touched.
  EXPECT_EQ(TrimAnsi(std::string("\t\r\n\0 a\tb\0 \n", 11)), std::string("a\tb", 3));
  EXPECT_EQ(TrimAnsi(" \x01\x20"), "");
  EXPECT_EQ(TrimAnsi("\xA0x\xA0"), "\xA0x\xA0");  // only bytes up to 32 are blanks
}

// Bytes from 80h up pass through even where Windows-1252 has a letter with another case, such as
// E9h, so the result does not depend on a code page.
TEST(StringUtilsTest, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCaseAnsi("abc XYZ 09 \xE9\xFF\x80\x8A"), "ABC XYZ 09 \xE9\xFF\x80\x8A");
  EXPECT_EQ(LowerCaseAnsi("ABC xyz @[ \xC9\xDE\x9A"), "abc xyz @[ \xC9\xDE\x9A");
}

// The fields are C strings, so a row cannot carry a text with a zero byte inside.
struct TReplaceCase {
  const char* Text;
  const char* Old;
  const char* New;
  const char* Expected;
};

// The search goes on behind the replaced part: in "aaa" the first two letters become "b", the
// single "a" left over no longer matches "aa", and the result is "ba". An empty Old matches
// nothing and returns the text unchanged.
TEST(StringUtilsTest, StringReplaceAnsiReplacesLeftToRightWithoutRescanning) {
  const TReplaceCase cases[] = {
      {"a\\b", "\\", "\\\\", "a\\\\b"},  // the inserted text is never searched again
      {"    ", " ", "", ""},             // adjacent occurrences all go
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abcabc", "bc", "X", "aXaX"},
      {"abc", "abc", "", ""},
      {"ABC", "b", "x", "ABC"},  // case-sensitive
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringReplaceAnsi(c.Text, c.Old, c.New), c.Expected) << c.Text << " / " << c.Old;
  }
}

TEST(StringUtilsTest, IntegerTexts) {
  EXPECT_EQ(IntToStrAnsi(0), "0");
  EXPECT_EQ(IntToStrAnsi(-42), "-42");
  EXPECT_EQ(IntToStrAnsi(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // The second argument is a minimum width: 255 is padded to "00FF", but a value with more digits
  // is never cut, and widths of zero or less simply add no padding.
  EXPECT_EQ(IntToHexAnsi(255, 4), "00FF");
  EXPECT_EQ(IntToHexAnsi(0, 0), "0");
  EXPECT_EQ(IntToHexAnsi(0x1234ABCD, 2), "1234ABCD");
  // Negative values are written as 64-bit two's complement, so -1 takes 16 digits although 4 were
  // asked for.
  EXPECT_EQ(IntToHexAnsi(-1, 4), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHexAnsi(10, -3), "A");
}

// Leading spaces are accepted, but a trailing space or a leading tab is an error. Both functions
// must agree on what is valid: where StrToIntAnsi throws, StrToIntDefAnsi returns its default.
TEST(StringUtilsTest, StrToIntAnsiAcceptsOnlyDecimalIntegersInRange) {
  const std::pair<const char*, int32_t> valid[] = {
      {"42", 42},
      {"-7", -7},
      {"+5", 5},
      {"  12", 12},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-0", 0},
  };
  for (const auto& [text, value] : valid) {
    EXPECT_EQ(StrToIntAnsi(text), value) << text;
    // The default 99 is not among the expected values, so a wrongly rejected text cannot pass by
    // falling back to it.
    EXPECT_EQ(StrToIntDefAnsi(text, 99), value) << text;
  }
  const char* invalid[] = {"",    " ",    "abc", "12 ", "1 2", "2147483648", "-2147483649", "99999999999999999999",
                           "1.5", "0x10", "$10", "-",   "+",   "--1",        "\t1"};
  for (const char* text : invalid) {
    EXPECT_THROW(StrToIntAnsi(text), EConvertError) << text;
    EXPECT_EQ(StrToIntDefAnsi(text, 99), 99) << text;
  }
  // EXPECT_THROW checks only the type, so the exception is caught by hand to compare its message;
  // ADD_FAILURE covers the case that nothing is thrown.
  try {
    StrToIntAnsi("abc");
    ADD_FAILURE() << "no error raised";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
  // Each default differs from the value expected of a valid text, so the limits prove a real
  // conversion and the texts one step beyond them prove the fallback.
  EXPECT_EQ(StrToInt64DefAnsi("9223372036854775807", 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64DefAnsi("-9223372036854775808", 0), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64DefAnsi("9223372036854775808", -1), -1);
  EXPECT_EQ(StrToInt64DefAnsi("-9223372036854775809", -1), -1);
  EXPECT_EQ(StrToInt64DefAnsi("5000000000", 0), 5000000000LL);
}

struct TFloatTextCase {
  double Value;
  const char* Expected;
};

// Fixed notation holds for 15 digits before the point and down to 0.0001; 1e15 and 0.00001 switch
// to an exponent. Trailing zeros are dropped, negative zero loses its sign, and NaN and the
// infinities are written as "0".
TEST(StringUtilsTest, FloatToStrAnsiWritesFifteenSignificantDigits) {
  const TFloatTextCase cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {100, "100"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345, "123456789012345"},
      {999999999999999, "999999999999999"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},  // rounding to 15 digits carries into a new digit
      {1.5e20, "1.5E20"},
      {-2.5e-7, "-2.5E-7"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.000123, "0.000123"},
      {0.0000123, "1.23E-5"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {kNaN, "0"},
      {kInf, "0"},
      {-kInf, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrAnsi(c.Value), c.Expected) << c.Value;
}

struct TPatternCase {
  const char* Pattern;
  double Value;
  const char* Expected;
};

// A "0" forces a digit and a "#" shows one only if it is significant, so 0.5 under "#.##" is ".5".
// Semicolons split the pattern into positive, negative and zero sections, and the negative section
// writes its own sign: -5 under "0;(0)" gives "(5)". Digits before the point are never cut, an
// empty pattern gives the plain number, and NaN is formatted as zero.
TEST(StringUtilsTest, FormatFloatAnsiFollowsDigitPlaceholders) {
  const TPatternCase cases[] = {
      {"00", 5, "05"},
      {"00", 30, "30"},
      {"00", 123, "123"},
      {"000", -7, "-007"},
      {"0", 2.5, "3"},  // halves away from zero
      {"0", -2.5, "-3"},
      {"0", 0.49, "0"},
      {"0", -0.4, "0"},  // never "-0"
      {"0.00", 1.5, "1.50"},
      {"0.00", 0.125, "0.13"},
      {"0.00", 1.005, "1.00"},  // 1.005 lies below the half in binary
      {"0.##", 1, "1"},
      {"0.##", 1.234, "1.23"},
      {"0.##", 1.2, "1.2"},
      {"#.##", 0.5, ".5"},
      {"#", 0, ""},
      {"#", 42, "42"},
      {".00", 12.5, "12.50"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 12, "12"},
      {"0;(0)", -5, "(5)"},
      {"0;(0);'zero'", 0, "zero"},
      {"0 'pt'", 12, "12 pt"},
      {"x0x", 3, "x3x"},
      {"", 1.5, "1.5"},
      {"0.0", kNaN, "0.0"},
      {"0", 1e20, "100000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloatAnsi(c.Pattern, c.Value), c.Expected) << c.Pattern << " " << c.Value;
  }
}

// Spaces are allowed on both sides here, unlike in StrToIntAnsi. A number too small for a double
// becomes zero, but one too large, such as 1e400, is an error and does not become infinity.
TEST(StringUtilsTest, StrToFloatAnsiReadsNumbersAndRejectsTheRest) {
  const std::pair<const char*, double> valid[] = {
      {"1.5", 1.5}, {" -2.25 ", -2.25}, {"+3", 3},     {"1e3", 1000}, {"1E-2", 0.01},
      {".5", 0.5},  {"5.", 5},          {"1e-400", 0}, {"0.1", 0.1},
  };
  for (const auto& [text, value] : valid) EXPECT_EQ(StrToFloatAnsi(text), value) << text;
  // Negative zero compares equal to zero, so only the sign bit shows that the sign survived the
  // underflow.
  EXPECT_TRUE(std::signbit(StrToFloatAnsi("-1e-400")));
  const char* invalid[] = {"",    " ",     "abc",    "1,5", "1.2.3", "inf", "nan", "INF", "1e",
                           "1e+", "1e400", "-1e400", "--1", "0x10",  ".",   "-",   "1 2", "e5"};
  for (const char* text : invalid) EXPECT_THROW(StrToFloatAnsi(text), EConvertError) << text;
  try {
    StrToFloatAnsi("1,5");
    ADD_FAILURE() << "no error raised";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1,5' is not a valid floating point value");
  }
}

TEST(StringUtilsTest, FormatDateTimeAnsiUsesTheToolkitPatterns) {
  TDateTime value = 0;
  // The later expectations depend on the encoded value, so a failure here has to end the test.
  ASSERT_TRUE(TryEncodeDateTime({2024, 3, 3, 9, 5, 7, 0}, value));
  EXPECT_EQ(FormatDateTimeAnsi("yyyymmdd", value), "20240303");
  EXPECT_EQ(FormatDateTimeAnsi("hhmmss", value), "090507");  // "mm" after "hh" is minutes
  EXPECT_EQ(FormatDateTimeAnsi("yyyymmdd", kNaN), "");
}

// Only the exact text "T" reads as true; lower case, longer and empty texts are false and raise no
// error.
TEST(StringUtilsTest, BooleanTexts) {
  EXPECT_EQ(BoolToTF(true), "T");
  EXPECT_EQ(BoolToTF(false), "F");
  EXPECT_TRUE(TFToBool("T"));
  EXPECT_FALSE(TFToBool("t"));
  EXPECT_FALSE(TFToBool("F"));
  EXPECT_FALSE(TFToBool(""));
  EXPECT_FALSE(TFToBool("TT"));
}

TEST(StringUtilsTest, NarrowingAndWidening) {
  // The raw conversion gives each byte the code point of the same number, so 80h becomes U+0080
  // and not the euro sign.
  EXPECT_EQ(AnsiToUnicodeRaw("A\x80\xFF"), u"A\u0080\u00FF");
  // The raw way back keeps the low byte alone: 20ACh becomes ACh, and 0141h becomes 41h, the
  // letter A. The expected literal is split because the A after "\xAC" would be read as another
  // hex digit.
  EXPECT_EQ(UnicodeToAnsiRaw(u"\u20ACA\u0141"),
            "\xAC"
            "A\x41");
  // Windows-1252: the euro is 80h; characters without a byte become "?",
  // a surrogate pair one "?".
  EXPECT_EQ(WideToAnsi(u"\u20AC\u4E2DA\u00E9\U0001F600"), "\x80?A\xE9?");
  EXPECT_EQ(AsciiToWideString("~\x7F\x80\xFF"), u"~\uFFFD\uFFFD\uFFFD");
  // Characters above FFh are left out without a replacement, unlike in WideToAnsi, so the result
  // can be shorter than the input.
  EXPECT_EQ(WideToLatin1Bytes(u"a\u00FF\u0100\u20ACb"),
            "a\xFF"
            "b");
}

// The width is a minimum and counts the sign and the point: -1.5 at width 6 is "-001.5", and
// 123456 at width 5 stays whole. The integer form writes a negative number as zeros. The decimals
// of the float form are a maximum, so 1.5 with two decimals gets no trailing zero.
TEST(StringUtilsTest, ZeroPaddedTexts) {
  EXPECT_EQ(IntToZeroPaddedStr(1234, 10), "0000001234");
  EXPECT_EQ(IntToZeroPaddedStr(123456, 5), "123456");
  EXPECT_EQ(IntToZeroPaddedStr(-3, 5), "00000");
  EXPECT_EQ(IntToZeroPaddedStr(0, 5), "00000");
  EXPECT_EQ(IntToZeroPaddedStr(7, 0), "7");
  EXPECT_EQ(FloatToZeroPaddedStr(-1.5, 6, 2), "-001.5");
  EXPECT_EQ(FloatToZeroPaddedStr(1.5, 6, 2), "0001.5");
  EXPECT_EQ(FloatToZeroPaddedStr(12345.678, 3, 1), "12345.7");
  EXPECT_EQ(FloatToZeroPaddedStr(-0.001, 4, 2), "0000");  // rounds to 0: no sign
}

struct TPrecCase {
  double Value;
  int Decimals;
  const char* Expected;
};

// Decimals is an upper limit: 1.23456 at 4 is scaled to 12345.6, rounded to 12346 and written
// "1.2346", while trailing zeros are dropped. Negative counts act as 0, a value that rounds to
// zero has no sign, and NaN and the infinities become "0".
TEST(StringUtilsTest, FloatToStrPrecRefWritesPdfNumbers) {
  const TPrecCase cases[] = {
      {612, 4, "612"},
      {100, 4, "100"},
      {1000, 4, "1000"},
      {0.5, 4, "0.5"},
      {1.23456, 4, "1.2346"},
      {1.0 / 3, 4, "0.3333"},
      {0.00004, 4, "0"},
      {-0.00004, 4, "0"},
      {-0.05, 4, "-0.05"},
      {-1.5, 4, "-1.5"},
      {0, 4, "0"},
      {-0.0, 4, "0"},
      // Halves to even on values exact in binary.
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {-0.125, 2, "-0.12"},
      {0.625, 2, "0.62"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {-0.4, 0, "0"},
      {1234.5, -3, "1234"},
      // The product is formed in extended precision: in double arithmetic
      // these four land exactly on a half and would round the other way.
      {0.005, 2, "0.01"},
      {0.015, 2, "0.01"},
      {0.025, 2, "0.03"},
      {0.075, 2, "0.07"},
      {1e20, 2, "100000000000000000000.0"},
      {-1e20, 4, "-100000000000000000000.0"},
      {123456.123456789, 8, "123456.12345679"},
      {kNaN, 4, "0"},
      {kInf, 4, "0"},
      {-kInf, 0, "0"},
  };
  // Both writers run through the same rows, so the reference itself is pinned to fixed texts
  // before the random test relies on it.
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrPrecRef(c.Value, c.Decimals), c.Expected) << c.Value << " / " << c.Decimals;
    EXPECT_EQ(FloatToStrPrec(c.Value, c.Decimals), c.Expected) << c.Value << " / " << c.Decimals;
  }
  // More than 20 decimals count as 20.
  EXPECT_EQ(FloatToStrPrecRef(0.1, 25), FloatToStrPrecRef(0.1, 20));
  EXPECT_EQ(FloatToStrPrecRef(0.1, std::numeric_limits<int>::max()), FloatToStrPrecRef(0.1, 20));
}

TEST(StringUtilsTest, FloatToStrPrecRefWritesHugeValuesAsRealsReadersHold) {
  // Integers up to the 64-bit limit stay integers; beyond it readers cannot
  // hold them, so they become reals, clamped to the single-precision range.
  const std::string largestReal = "340282346638528859811704183484516925440.0";
  // The texts show the exact value of the double: 1e38 cannot be held exactly, so its row ends in
  // other digits than zeros. The ".0" starts at 2^63, where the text changes from integer to real.
  const struct {
    double Value;
    int Decimals;
    std::string Expected;
  } cases[] = {
      {9.0e18, 0, "9000000000000000000"},
      {9223372036854774784.0, 4, "9223372036854774784"},  // the largest double below 2^63
      {9223372036854775808.0, 0, "9223372036854775808.0"},
      {-9.3e18, 2, "-9300000000000000000.0"},
      {1.8446744073709552e19, 8, "18446744073709551616.0"},
      {1e38, 0, "99999999999999997748809823456034029568.0"},
      {1e39, 0, largestReal},
      {1e300, 8, largestReal},
      {std::numeric_limits<double>::max(), 4, largestReal},
      {-std::numeric_limits<double>::max(), 0, "-" + largestReal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrPrecRef(c.Value, c.Decimals), c.Expected) << c.Value;
    EXPECT_EQ(FloatToStrPrec(c.Value, c.Decimals), c.Expected) << c.Value;
  }
}

// The fast writer takes an integer path for most values; its text must be
// the reference's for every value and number of decimals. The values are
// drawn where the two paths could part: any bit pattern, decimals on either
// side of a rounding half, halves exact in binary, tiny and subnormal values,
// and magnitudes about the 2^63 limit of the integer path.
TEST(StringUtilsTest, FloatToStrPrecWritesWhatTheReferenceWrites) {
  // The fixed seed makes a failing value come up again on the next run with the same standard
  // library.
  std::mt19937_64 random(20261214);
  // Draws from 0 to n - 1; n must be at least 1, since 0 - 1 wraps round to the largest 64-bit
  // value.
  const auto below = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  const auto sign = [&](double v) { return below(2) ? -v : v; };
  const auto powerOfTen = [](int n) { return std::pow(10.0, n); };
  const std::function<double()> kinds[] = {
      [&] { return std::bit_cast<double>(random()); },
      [&] {
        // A decimal with up to 6 places and its neighbours a few steps away.
        const double v = sign(static_cast<double>(below(uint64_t{1} << 40)) / powerOfTen(static_cast<int>(below(7))));
        double w = v;
        // Each step goes up or down at random, so the walk ends at most three doubles away from
        // the decimal and may return to it.
        for (int steps = static_cast<int>(below(4)); steps > 0; --steps) w = std::nextafter(w, below(2) ? kInf : -kInf);
        return w;
      },
      [&] {
        // An odd multiple of 2^-k: halves and quarters exact in binary.
        return sign(std::ldexp(static_cast<double>(2 * below(uint64_t{1} << 30) + 1), -static_cast<int>(below(12))));
      },
      [&] { return sign(std::ldexp(static_cast<double>(below(uint64_t{1} << 53)), -static_cast<int>(below(1100)))); },
      [&] {
        // About 2^63 / 10^d for d in 0..5.
        const double limit = std::ldexp(1.0, 63) / powerOfTen(static_cast<int>(below(6)));
        double v = limit;
        // The steps cross the limit in both directions, which puts values just below and just
        // above the point where the scaled number no longer fits in 64 bits.
        for (int steps = static_cast<int>(below(5)); steps > 0; --steps) v = std::nextafter(v, below(2) ? kInf : 0.0);
        return sign(v);
      },
      [&] { return sign(std::uniform_real_distribution<double>(0, 2000)(random)); },
  };
  // Includes -1 and 21, just outside the range 0 to 20 that the writers clamp to.
  const int decimals[] = {-1, 0, 1, 2, 3, 4, 5, 8, 21};
  for (int i = 0; i < 30000; ++i) {
    // The index picks the kinds in turn, so each of the six supplies 5000 of the 30000 values.
    const double value = kinds[static_cast<size_t>(i) % std::size(kinds)]();
    for (const int d : decimals) {
      const std::string expected = FloatToStrPrecRef(value, d);
      // ASSERT stops at the first difference, and hexfloat prints the value without rounding so
      // that it can be reproduced exactly.
      ASSERT_EQ(FloatToStrPrec(value, d), expected) << std::hexfloat << value << " at " << d;
      // With the blank a content writer puts between operands.
      ASSERT_EQ(TNumberText(value, d, ' ').View(), expected + " ") << std::hexfloat << value << " at " << d;
    }
  }
  for (const double special : {0.0, -0.0, kNaN, -kNaN, kInf, -kInf, std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()})
    for (const int d : decimals) ASSERT_EQ(FloatToStrPrec(special, d), FloatToStrPrecRef(special, d)) << special;
}

// The tolerance fits 1e-12 times the magnitude, but no less than 1e-12: at 1e20 that is 1e8, so a
// gap of 6e7 passes and 2e8 does not. Equal infinities need a direct comparison, because their
// difference is NaN.
TEST(StringUtilsTest, SameFloatAndSingleNaN) {
  EXPECT_TRUE(SameFloat(1, 1 + 1e-13));
  EXPECT_FALSE(SameFloat(1, 1 + 1e-11));
  EXPECT_TRUE(SameFloat(0, 1e-12));
  EXPECT_FALSE(SameFloat(0, 2e-12));
  EXPECT_TRUE(SameFloat(1e20, 1e20 + 6e7));
  EXPECT_FALSE(SameFloat(1e20, 1e20 + 2e8));
  EXPECT_FALSE(SameFloat(kNaN, kNaN));
  EXPECT_TRUE(SameFloat(kInf, kInf));

  // A single is NaN if its exponent bits are all set and its fraction is not zero, whatever the
  // sign; 7F800001h is the smallest such pattern.
  EXPECT_TRUE(IsSingleNaN(0x7FC00000));
  EXPECT_TRUE(IsSingleNaN(0x7F800001));
  EXPECT_TRUE(IsSingleNaN(0xFF800001));
  EXPECT_FALSE(IsSingleNaN(0x7F800000));  // infinity
  EXPECT_FALSE(IsSingleNaN(0xFF800000));
  EXPECT_FALSE(IsSingleNaN(0x3F800000));  // 1.0
  EXPECT_FALSE(IsSingleNaN(0x7F7FFFFF));  // largest finite
}

// Number texts must not follow the process locale.
class CommaLocaleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The name is copied into a string because the buffer setlocale returns may be overwritten by
    // the next call. It is saved before the first assertion, since TearDown runs even when SetUp
    // fails.
    FSaved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the locale de_DE.UTF-8 is missing; run scripts/setup.sh";
    // Without a real decimal comma the tests below would pass without proving anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  void TearDown() override { std::setlocale(LC_ALL, FSaved.c_str()); }

private:
  std::string FSaved;
};

TEST_F(CommaLocaleTest, NumberTextsAlwaysUseAPoint) {
  EXPECT_EQ(FloatToStrAnsi(1.5), "1.5");
  EXPECT_EQ(FloatToStrAnsi(1.5e-7), "1.5E-7");
  EXPECT_EQ(FloatToStrPrecRef(1234.25, 2), "1234.25");
  EXPECT_EQ(FloatToStrPrec(-0.5, 4), "-0.5");
  EXPECT_EQ(FloatToZeroPaddedStr(-1.5, 6, 2), "-001.5");
  EXPECT_EQ(FormatFloatAnsi("0.00", 1.5), "1.50");
  // The comma in the result is the grouping mark the pattern asks for, not the decimal sign of the
  // locale.
  EXPECT_EQ(FormatFloatAnsi("#,##0.0", 1234.5), "1,234.5");
  EXPECT_EQ(StrToFloatAnsi("1.5"), 1.5);
  EXPECT_THROW(StrToFloatAnsi("1,5"), EConvertError);
  EXPECT_EQ(DecimalStrToFloat("2.5"), 2.5);
  EXPECT_TRUE(IsDecimalStr("2.5"));
  EXPECT_FALSE(IsDecimalStr("2,5"));
}

}  // namespace
}  // namespace folio::pdf
