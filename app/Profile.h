#pragma once
// Profile files: every setting of a conversion in one XML file (UTF-8
// without a byte-order mark, root "profile", the sections "DocInfo",
// "PageSetting", "PageLayout", "Watermarks" and "Security", one element per
// setting). The program reads "default.xml" from its folder at start.
//
// The text is written in readable layout: the declaration, one element per
// line, a tab per level, CR LF line ends, empty elements self-closed.
// Saving into an existing profile updates it in place and keeps what the
// program does not know. Every write goes to a temporary file that replaces
// the profile only when complete.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppServices.h"
#include "app/ConversionSettings.h"
#include "platform/Exceptions.h"

namespace folio::app {

// A profile that cannot be read or written; the message says why.
class EProfileError : public folio::Exception {
  using Exception::Exception;
};
// A profile file the system does not let us read: the message names it and
// gives the system's reason ("Permission denied"), which Reason holds alone.
class EProfileUnreadable : public EProfileError {
public:
  EProfileUnreadable(const std::string& Path, const std::string& Reason)
      : EProfileError("The profile \"" + Path + "\" cannot be read: " + Reason), FReason(Reason) {}
  const std::string& Reason() const { return FReason; }

private:
  std::string FReason;
};

// Profiles larger than this are refused; a profile is a few kilobytes.
constexpr size_t kMaxProfileBytes = 1 << 20;

// A setting without which Create PDF makes no PDF that a profile, once
// read, leaves unset, and what the profile lacks for it ("it has no DocInfo
// section").
struct TProfileGap {
  TRunNeed Need;
  std::string Lack;
  bool operator==(const TProfileGap&) const = default;
};

// Reads the profile into Settings. False, with nothing changed, when the
// file does not exist. A file that is empty, holds no element, is not
// well-formed UTF-8 XML, is too large or too deeply nested raises
// EProfileError naming the file ("The profile "PATH" is empty";
// EProfileUnreadable when the system refuses to read it), and nothing is
// changed either. The watermark picture is read from its
// path, a leading "~" or a relative path read from Services.HomeFolder. A missing section leaves
// its settings as they were, a missing element the value its reader rule
// gives; a page width or height below the least page size of its unit (0
// and negative ones too) is no size, as a missing one is. Gaps, when
// given, receives the settings Create PDF needs that are unset after
// reading (UnsetRunNeeds), each with what the profile lacks.
bool LoadProfile(const std::u16string& FileName, ConversionSettings& Settings, const TAppServices& Services,
                 std::vector<TProfileGap>* Gaps = nullptr);
// The same for the text of a profile (its messages name no file).
bool LoadProfileText(std::string_view Text, ConversionSettings& Settings, const TAppServices& Services,
                     std::vector<TProfileGap>* Gaps = nullptr);

// What the window says of a profile with gaps: "The profile "NAME" sets no
// output mode and no save path: it has no DocInfo section. Create PDF can
// make no PDF until the profile sets them."; empty without gaps.
std::u16string DescribeProfileGaps(const std::u16string& FileName, const std::vector<TProfileGap>& Gaps);

// Writes Settings into the profile, creating it or updating it in place.
// Raises EProfileError when the file cannot be read back or written; the
// old file is then as it was.
void SaveProfile(const std::u16string& FileName, const ConversionSettings& Settings);
// The text SaveProfile writes: over Existing (a profile's text) when given.
std::string ProfileText(const ConversionSettings& Settings, const std::string* Existing = nullptr);

// The settings of a new profile (the image list and the layout keep theirs).
void ResetProfile(ConversionSettings& Settings, const TAppServices& Services);

// The start profile: "default.xml" in the program's folder.
std::u16string StartProfileName(const TAppServices& Services);

// Float values as profiles write them: six significant digits, "." as
// separator, no trailing zeros, "0" for zero, no leading zero before the
// point (.39), and exponent form below 0.01 (3.9E-3).
std::string FormatProfileFloat(double Value);
// A float as profiles hold it ("," accepted for "."); nothing for text that
// is no finite number.
std::optional<double> ParseProfileFloat(std::string_view Text);

// What the image watermark draws: the JPEG bytes (quality 90, with the
// picture's markers) and, for a picture with an alpha channel, that channel
// as a gray JPEG (quality 100).
struct TWatermarkImage {
  std::string Jpeg;
  std::string Mask;
};
// The watermark picture of an image file; nothing when the file is missing
// or cannot be read or encoded.
std::optional<TWatermarkImage> LoadWatermarkImage(const std::u16string& Path);

// Why the image watermark Settings ask for has no picture to draw: none is
// named, or the file named (a leading "~" or a relative path read from
// HomeFolder) cannot be read, with the system's reason, or is no picture
// Folioforge reads. Nothing when a picture is there or none is asked for.
std::optional<std::u16string> WatermarkImageProblem(const ConversionSettings& Settings,
                                                    const std::u16string& HomeFolder);

}  // namespace folio::app
