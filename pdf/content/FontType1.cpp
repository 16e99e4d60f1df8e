// Type 1 font files (binary PFB or text PFA) embedded under FontFile with
// the lengths of their clear, encrypted and trailing parts.
#include <algorithm>
#include <cmath>

#include "pdf/content/Font.h"
#include "pdf/core/Buffer.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/FontService.h"

namespace folio::pdf {

namespace {

// The three parts of a Type 1 program as PDF embeds it.
struct TType1Parts {
  // The three strings joined in this order make up the embedded program, and their sizes become
  // Length1, Length2 and Length3, so a byte of the program must belong to exactly one part.
  std::string Clear;
  std::string Encrypted;  // binary
  std::string Trailer;
};

bool IsHexDigit(unsigned char c) { return std::isxdigit(c) != 0; }

// A PFB file: segments of a marker byte 128, a type (1 text, 2 binary, 3
// end) and a little-endian length.
bool SplitPFB(const std::string& File, TType1Parts& Parts) {
  size_t at = 0;
  bool binarySeen = false;
  while (at + 2 <= File.size() && static_cast<unsigned char>(File[at]) == 0x80) {
    const int type = static_cast<unsigned char>(File[at + 1]);
    if (type == 3) return binarySeen;
    if (at + 6 > File.size()) return false;
    const uint32_t length = folio::LoadLE32(File.data() + at + 2);
    at += 6;
    // The check above keeps at within the file, so the subtraction cannot wrap, whatever length
    // the segment claims.
    if (length > File.size() - at) return false;
    const std::string segment = File.substr(at, length);
    at += length;
    if (type == 2) {
      Parts.Encrypted += segment;
      binarySeen = true;
    } else if (type == 1) {
      (binarySeen ? Parts.Trailer : Parts.Clear) += segment;
    } else {
      return false;
    }
  }
  return binarySeen;
}

// A PFA file: the clear text up to the line of "eexec", the encrypted part
// (binary, or hexadecimal text turned into binary), and the trailer of
// zeros before "cleartomark".
bool SplitPFA(const std::string& File, TType1Parts& Parts) {
  const size_t eexec = File.find("eexec");
  if (eexec == std::string::npos) return false;
  size_t start = eexec + 5;
  // The line break after eexec, be it CR, LF or both, stays with the clear text, so that the
  // encrypted part starts on its own first byte.
  if (start < File.size() && File[start] == '\r') ++start;
  if (start < File.size() && File[start] == '\n') ++start;
  size_t end = File.rfind("cleartomark");
  if (end == std::string::npos || end < start) end = File.size();
  // Back over the zeros and blanks before cleartomark.
  size_t trailer = end;
  while (trailer > start && (File[trailer - 1] == '0' || std::isspace(static_cast<unsigned char>(File[trailer - 1]))))
    --trailer;
  if (trailer <= start) return false;
  Parts.Clear = File.substr(0, start);
  Parts.Trailer = File.substr(trailer);
  const std::string encrypted = File.substr(start, trailer - start);
  // Four leading hexadecimal digits tell the text form from the binary one, because the Type 1
  // format does not let binary data begin with four such characters.
  const bool hex = encrypted.size() >= 4 && std::all_of(encrypted.begin(), encrypted.begin() + 4, [](char c) {
                     return IsHexDigit(static_cast<unsigned char>(c));
                   });
  if (!hex) {
    Parts.Encrypted = encrypted;
    return true;
  }
  // Digits pair up across line breaks, since other characters are skipped: '4' sets high to 4, 'F'
  // gives 15, and the byte 0x4F is stored. A digit left without a partner at the end is dropped.
  int high = -1;
  for (char c : encrypted) {
    if (!IsHexDigit(static_cast<unsigned char>(c))) continue;
    const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = value;
    } else {
      Parts.Encrypted.push_back(static_cast<char>(high << 4 | value));
      high = -1;
    }
  }
  return !Parts.Encrypted.empty();
}

}  // namespace

// Uses the file twice: as bytes, to split it into its three parts, and as a face, for the widths
// and metrics. All checks come before the first field is set, so a false result leaves the font as
// it was. The objects are registered from the inside out (font file, descriptor, font dictionary),
// because each needs the reference of the one before it.
bool TPDFFont::NewType1Font(const std::u16string& FileName) {
  auto stream = OpenWideFileForReading(FileName);
  if (!stream) return false;
  const std::string file = stream->ReadToEnd();
  TType1Parts parts;
  const bool split =
      !file.empty() && static_cast<unsigned char>(file[0]) == 0x80 ? SplitPFB(file, parts) : SplitPFA(file, parts);
  if (!split) return false;
  const auto face = folio::TFontFace::OpenFile(folio::WidePathToNative(FileName), 0);
  if (!face || face->IsSfnt()) return false;
  const folio::TFontMetrics& metrics = face->Metrics();

  // Latin text fonts take WinAnsi codes; others keep their own encoding.
  const bool symbolic = !face->HasChar(U'A') || !face->HasChar(U'a');
  FirstChar = symbolic ? 0 : 32;
  LastChar = 255;
  Widths.assign(static_cast<size_t>(LastChar - FirstChar + 1), 0);
  for (int32_t code = FirstChar; code <= LastChar; ++code) {
    const uint32_t glyph = symbolic ? face->BuiltInGlyph(static_cast<uint8_t>(code))
                                    : face->GlyphIndex(folio::AnsiByteToWide(static_cast<unsigned char>(code)));
    // Widths begins at FirstChar, so in a Latin font code 65 lies at index 33. A code without a
    // glyph has width 0.
    Widths[static_cast<size_t>(code - FirstChar)] = glyph ? face->GlyphAdvance(glyph) : 0;
  }

  std::string program = parts.Clear + parts.Encrypted + parts.Trailer;
  TPDFStream* fontFile = S().NewStream(program, FCompress);
  fontFile->Dictionary()->Add("Length1", S().NewNumeric(static_cast<double>(parts.Clear.size())));
  fontFile->Dictionary()->Add("Length2", S().NewNumeric(static_cast<double>(parts.Encrypted.size())));
  fontFile->Dictionary()->Add("Length3", S().NewNumeric(static_cast<double>(parts.Trailer.size())));
  TPDFIndRef* fontFileRef = RegisterObject(fontFile);

  FFontName = face->PostScriptName().empty() ? face->FamilyName() : face->PostScriptName();
  FFontFamily = face->FamilyName();
  FAscent = metrics.Ascent;
  // The descent is stored below the baseline whichever sign the face reports: 200 and -200 both
  // become -200.
  FDescent = -std::abs(metrics.Descent);
  FBound = {metrics.BoxLeft, metrics.BoxTop, metrics.BoxRight, metrics.BoxBottom};
  if (metrics.UnderlineThickness > 0) {
    FUnderlinePosition = metrics.UnderlinePosition;
    FUnderlineThickness = metrics.UnderlineThickness;
  }
  // Symbolic (4) and nonsymbolic (32) exclude each other; a fixed-pitch italic Latin font gets 32
  // + 1 + 64 = 97.
  int32_t flags = (symbolic ? 4 : 32) + (metrics.FixedPitch ? 1 : 0);
  if (metrics.ItalicAngle != 0) flags += 64;
  TPDFDictionary* descriptor = S().NewDictionary();
  descriptor->Add("Type", S().NewName("FontDescriptor"));
  descriptor->Add("FontName", S().NewName(FFontName));
  descriptor->Add("Flags", S().NewNumeric(flags));
  // A PDF rectangle starts with its lower left corner, whereas FBound above lists the top before
  // the bottom.
  descriptor->Add("FontBBox", S().NewIntArray({metrics.BoxLeft, metrics.BoxBottom, metrics.BoxRight, metrics.BoxTop}));
  descriptor->Add("ItalicAngle", S().NewNumeric(metrics.ItalicAngle));
  descriptor->Add("Ascent", S().NewNumeric(FAscent));
  descriptor->Add("Descent", S().NewNumeric(FDescent));
  descriptor->Add("CapHeight", S().NewNumeric(metrics.CapHeight));
  descriptor->Add("StemV", S().NewNumeric(80));
  descriptor->Add("FontFile", fontFileRef);
  TPDFIndRef* descriptorRef = RegisterObject(descriptor);

  FFontDict = S().NewDictionary();
  FFontDict->Add("Type", S().NewCommonName("Font"));
  FFontDict->Add("Subtype", S().NewCommonName("Type1"));
  FFontDict->Add("BaseFont", S().NewName(FFontName));
  // A symbolic font gets no Encoding entry, which leaves a reader with the encoding inside the
  // font program, the one BuiltInGlyph used for the widths.
  if (symbolic) {
    BuildIdentityMap();
  } else {
    FFontDict->Add("Encoding", S().NewCommonName("WinAnsiEncoding"));
    BuildEncodingMap("WinAnsiEncoding", nullptr);
  }
  FFontDict->Add("FirstChar", S().NewNumeric(FirstChar));
  FFontDict->Add("LastChar", S().NewNumeric(LastChar));
  FFontDict->Add("Widths", S().NewIntArray(std::span<const int32_t>(Widths.data(), Widths.size())));
  FFontDict->Add("FontDescriptor", descriptorRef);
  FIndRef = RegisterObject(FFontDict);
  FFontType = TPDFFontType::ftType1;
  return true;
}

}  // namespace folio::pdf
