/*
 * Compares EXIF values in a parameter record with what exiftool reports for a file. A test writes
 * the listed assignments into a fixture, loads it into a record, and passes exiftool's parsed
 * output with that record to the comparison. The comparison walks a table whose rows each pair an
 * exiftool key with a function that renders the matching record value as text. The small
 * formatting helpers bring those texts close to exiftool's numeric output, so both sides can be
 * compared as numbers or, failing that, as exact strings.
 */
#pragma once
// EXIF fields of the parameter record against exiftool: the tags exiftool
// writes into fixtures and the table that compares what it reads back
// (exiftool -j -n) with the record, field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

// exiftool assignments that fill every group the reader takes: IFD0, the
// EXIF directory and GPS.
inline const std::string kExifToolAssignments =
    "-Make=Folio -Model='Cam 1' -Software='folio test' -Artist=Me -Copyright='(c) Me' -ImageDescription='A gray' "
    "-XPTitle=Titel -XPComment=Kommentar -XResolution=150 -YResolution=150 -ResolutionUnit=inches "
    "-DateTimeOriginal='2021:03:04 05:06:07' -CreateDate='2021:03:04 05:06:08' -ExposureTime=1/250 -FNumber=2.8 "
    "-ISO=400 -ExposureProgram#=2 -MeteringMode#=5 -LightSource#=10 -ExifIFD:Flash#=16 -FocalLength=50 "
    "-ExposureCompensation=-0.7 -UserComment='hello there' -SubSecTimeOriginal=042 -ExifImageWidth=20 "
    "-ExifImageHeight=10 -WhiteBalance#=1 -FocalLengthIn35mmFormat=75 -SceneCaptureType#=3 -Contrast#=1 "
    "-Saturation#=2 -Sharpness#=0 -ImageUniqueID=0123456789abcdef -GPSVersionID='2.2.0.0' -GPSLatitude=48.8566 "
    "-GPSLatitudeRef=N -GPSLongitude=2.3522 -GPSLongitudeRef=W -GPSAltitude=35.5 -GPSAltitudeRef#=1 "
    "-GPSTimeStamp=05:06:07 -GPSSatellites=7 -GPSDOP=1.5 -GPSSpeed=12.5 -GPSSpeedRef#=K -GPSImgDirection=270.25 "
    "-GPSImgDirectionRef=T -GPSMapDatum=WGS-84 -GPSDateStamp=2021:03:04";

// exiftool's values of a file, by "Group:Tag", as printed with -j -n.
inline std::map<std::string, std::string> ExifToolValues(const std::string& path, const std::string& options = "") {
  // The -G1 option puts the specific group before each tag, which gives keys such as "IFD0:Make".
  // The path is quoted for the shell, but the options go in as written, so a caller must quote
  // them itself.
  const folio::test::TRunResult result =
      folio::test::RunCommand("exiftool -j -n -a -G1 " + options + " " + folio::test::ShellQuote(path));
  // This check doesn't stop the function: after a failed run the output is still parsed, and the
  // map holds whatever pairs were found.
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  std::map<std::string, std::string> values;
  // Group 1 is the key, group 2 the whole value and group 3 the inside of a quoted value. An
  // unquoted value runs to the next comma or line end. A key without a colon, such as SourceFile,
  // doesn't match. Backslash escapes are stepped over but not decoded, so they stay in the stored
  // text.
  const std::regex pair("\"([A-Za-z0-9-]+:[A-Za-z0-9]+)\": (\"((?:[^\"\\\\]|\\\\.)*)\"|[^,\\n]+)");
  for (auto it = std::sregex_iterator(result.Output.begin(), result.Output.end(), pair); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // Testing whether group 3 matched, not whether it has text, keeps a quoted empty value empty
    // instead of storing its two quote marks. If a key occurs twice, the later value replaces the
    // earlier.
    values[m[1].str()] = m[3].matched ? m[3].str() : m[2].str();
  }
  return values;
}

// Encodes each 16-bit unit by itself into one to three bytes, so it is meant for text without
// surrogate pairs. For example, U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
inline std::string Utf8Of(const std::u16string& Text) {
  std::string out;
  for (const char16_t c : Text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Ten significant digits without trailing zeros: 150.0 gives "150" and 1.0/250 gives "0.004".
inline std::string Number(double Value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", Value);
  return text;
}

// Rounds to the nearest whole number before padding, so 6.9999999 gives "07", where a plain cast
// would give "06".
inline std::string TwoDigits(double Value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", static_cast<int>(std::lround(Value)));
  return text;
}

// Tag must equal a key of the exiftool map exactly, group included, or the comparison reports the
// field as missing.
struct TExifField {
  const char* Tag;  // exiftool's "Group:Tag"
  std::function<std::string(TIOParamsVals&)> Value;
};

// Every field of the record that a tag of kExifToolAssignments sets.
inline std::vector<TExifField> ExifFieldTable() {
  using P = TIOParamsVals;
  return {
      {"IFD0:ImageDescription", [](P& p) { return p.fEXIF_ImageDescription; }},
      {"IFD0:Make", [](P& p) { return p.fEXIF_Make; }},
      {"IFD0:Model", [](P& p) { return p.fEXIF_Model; }},
      {"IFD0:Software", [](P& p) { return p.fEXIF_Software; }},
      {"IFD0:Artist", [](P& p) { return p.fEXIF_Artist; }},
      {"IFD0:Copyright", [](P& p) { return p.fEXIF_Copyright; }},
      {"IFD0:XPTitle", [](P& p) { return Utf8Of(p.fEXIF_XPTitle); }},
      {"IFD0:XPComment", [](P& p) { return Utf8Of(p.fEXIF_XPComment); }},
      {"IFD0:XResolution", [](P& p) { return Number(p.GetEXIF_XResolution()); }},
      {"IFD0:YResolution", [](P& p) { return Number(p.GetEXIF_YResolution()); }},
      {"IFD0:ResolutionUnit", [](P& p) { return Number(p.fEXIF_ResolutionUnit); }},
      {"ExifIFD:DateTimeOriginal", [](P& p) { return p.fEXIF_DateTimeOriginal; }},
      {"ExifIFD:CreateDate", [](P& p) { return p.fEXIF_DateTimeDigitized; }},
      {"ExifIFD:ExposureTime", [](P& p) { return Number(p.GetEXIF_ExposureTime()); }},
      {"ExifIFD:FNumber", [](P& p) { return Number(p.GetEXIF_FNumber()); }},
      {"ExifIFD:ISO", [](P& p) { return Number(p.fEXIF_ISOSpeedRatings[0]); }},
      {"ExifIFD:ExposureProgram", [](P& p) { return Number(p.GetEXIF_ExposureProgram()); }},
      {"ExifIFD:MeteringMode", [](P& p) { return Number(p.GetEXIF_MeteringMode()); }},
      {"ExifIFD:LightSource", [](P& p) { return Number(p.GetEXIF_LightSource()); }},
      {"ExifIFD:Flash", [](P& p) { return Number(p.GetEXIF_Flash()); }},
      {"ExifIFD:FocalLength", [](P& p) { return Number(p.GetEXIF_FocalLength()); }},
      {"ExifIFD:ExposureCompensation", [](P& p) { return Number(p.GetEXIF_ExposureBiasValue()); }},
      {"ExifIFD:UserComment", [](P& p) { return Utf8Of(p.fEXIF_UserComment); }},
      {"ExifIFD:SubSecTimeOriginal", [](P& p) { return p.fEXIF_SubsecTimeOriginal; }},
      {"ExifIFD:ExifVersion", [](P& p) { return p.fEXIF_ExifVersion; }},
      {"ExifIFD:FlashpixVersion", [](P& p) { return p.fEXIF_FlashPixVersion; }},
      {"ExifIFD:ColorSpace", [](P& p) { return Number(p.GetEXIF_ColorSpace()); }},
      {"ExifIFD:ExifImageWidth", [](P& p) { return Number(p.GetEXIF_ExifImageWidth()); }},
      {"ExifIFD:ExifImageHeight", [](P& p) { return Number(p.GetEXIF_ExifImageHeight()); }},
      {"ExifIFD:WhiteBalance", [](P& p) { return Number(p.fEXIF_WhiteBalance); }},
      {"ExifIFD:FocalLengthIn35mmFormat", [](P& p) { return Number(p.fEXIF_FocalLengthIn35mmFilm); }},
      {"ExifIFD:SceneCaptureType", [](P& p) { return Number(p.fEXIF_SceneCaptureType); }},
      {"ExifIFD:Contrast", [](P& p) { return Number(p.fEXIF_Contrast); }},
      {"ExifIFD:Saturation", [](P& p) { return Number(p.fEXIF_Saturation); }},
      {"ExifIFD:Sharpness", [](P& p) { return Number(p.fEXIF_Sharpness); }},
      {"ExifIFD:ImageUniqueID", [](P& p) { return p.fEXIF_ImageUniqueID; }},
      {"GPS:GPSVersionID", [](P& p) { return std::regex_replace(p.fEXIF_GPSVersionID, std::regex("\\."), " "); }},
      {"GPS:GPSLatitudeRef", [](P& p) { return p.fEXIF_GPSLatitudeRef.substr(0, 1); }},
      {"GPS:GPSLatitude",
       [](P& p) {
         // Joins the three parts into decimal degrees: 48 degrees, 51 minutes and 23.76 seconds
         // give 48 + 0.85 + 0.0066 = 48.8566.
         return Number(p.fEXIF_GPSLatitudeDegrees + p.fEXIF_GPSLatitudeMinutes / 60 +
                       p.fEXIF_GPSLatitudeSeconds / 3600);
       }},
      {"GPS:GPSLongitudeRef", [](P& p) { return p.fEXIF_GPSLongitudeRef.substr(0, 1); }},
      {"GPS:GPSLongitude",
       [](P& p) {
         // The value carries no sign: west is told by the separate reference row, so the fixture's
         // longitude stays 2.3522.
         return Number(p.fEXIF_GPSLongitudeDegrees + p.fEXIF_GPSLongitudeMinutes / 60 +
                       p.fEXIF_GPSLongitudeSeconds / 3600);
       }},
      {"GPS:GPSAltitudeRef", [](P& p) { return p.fEXIF_GPSAltitudeRef; }},
      {"GPS:GPSAltitude", [](P& p) { return Number(p.fEXIF_GPSAltitude); }},
      {"GPS:GPSTimeStamp",
       [](P& p) {
         // The colons make this a text comparison, so the zero padding matters: "05:06:07" must
         // match character by character.
         return TwoDigits(p.fEXIF_GPSTimeStampHour) + ":" + TwoDigits(p.fEXIF_GPSTimeStampMinute) + ":" +
                TwoDigits(p.fEXIF_GPSTimeStampSecond);
       }},
      {"GPS:GPSSatellites", [](P& p) { return p.fEXIF_GPSSatellites; }},
      {"GPS:GPSDOP", [](P& p) { return Number(p.fEXIF_GPSDOP); }},
      {"GPS:GPSSpeed", [](P& p) { return Number(p.fEXIF_GPSSpeed); }},
      {"GPS:GPSSpeedRef", [](P& p) { return p.fEXIF_GPSSpeedRef.substr(0, 1); }},
      {"GPS:GPSImgDirection", [](P& p) { return Number(p.fEXIF_GPSImgDirection); }},
      {"GPS:GPSImgDirectionRef", [](P& p) { return p.fEXIF_GPSImgDirectionRef.substr(0, 1); }},
      {"GPS:GPSMapDatum", [](P& p) { return p.fEXIF_GPSMapDatum; }},
      {"GPS:GPSDateStamp", [](P& p) { return p.fEXIF_GPSDateStamp; }},
  };
}

// Compares every field of the table that exiftool reports; numbers to 9
// significant digits. Answers the number of fields compared.
inline int ExpectExifFieldsEqual(const std::map<std::string, std::string>& ExifTool, TIOParamsVals& Params) {
  int compared = 0;
  for (const TExifField& field : ExifFieldTable()) {
    const auto found = ExifTool.find(field.Tag);
    if (found == ExifTool.end()) {
      // A missing tag fails the test but doesn't end the loop, so one run names every missing tag.
      ADD_FAILURE() << "exiftool did not report " << field.Tag;
      continue;
    }
    // Counted before the values are compared, so a mismatch still counts; the result tells how
    // many fields were present, not how many agreed.
    ++compared;
    const std::string ours = field.Value(Params);
    char* end = nullptr;
    const double theirs = std::strtod(found->second.c_str(), &end);
    // Numbers are compared only if exiftool's text parses to its end and ours has nothing but
    // number characters. "042" and 42 therefore agree, while "2021:03:04" stops at the colon and
    // is compared as text. The empty test is needed because strtod also ends on the terminator for
    // an empty string.
    if (end != nullptr && *end == '\0' && !found->second.empty() &&
        ours.find_first_not_of("-0123456789.e+") == std::string::npos) {
      // The relative part leaves room for the rounding in Number, at most 5e-10 of the value; the
      // absolute part keeps a small margin when the expected value is 0.
      EXPECT_NEAR(std::stod(ours), theirs, std::abs(theirs) * 1e-9 + 1e-9) << field.Tag;
    } else {
      EXPECT_EQ(ours, found->second) << field.Tag;
    }
  }
  return compared;
}

}  // namespace folio::imaging::test
