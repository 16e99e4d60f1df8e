// The sixteen predefined Japanese and Korean fonts: never embedded, with
// the widths of their character collections built in.
#include <algorithm>
#include <array>
#include <initializer_list>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"

namespace folio::pdf {

namespace {

// Builds the dictionaries of the predefined CJK fonts and the widths that measure their text.
// NewCJKFont turns a number from 1 to 16 into a face and a style, then links a Type0 font to its
// descendant and descriptor. Widths are held twice: the W strings, keyed by CID, go into the
// document, while CJKWidthBlocks packs widths keyed by UCS-2 code into FCIDWidths for
// TPDFFont::CharWidth. Change both sets together, or measured and drawn text drift apart.
struct TCJKFace {
  const char* FontName;
  const char* Encoding;
  const char* Ordering;
  int32_t Supplement;
  int32_t Ascent, CapHeight, Descent, Flags;
  std::array<int32_t, 4> FontBBox;
  // 24 hex digits without angle brackets, for the 12 bytes of the Panose entry; NewCJKFont adds
  // the brackets.
  const char* Panose;
};

// Position counts: NewCJKFont picks a row with (id - 1) / 4 and takes ids above 4 as Korean, so
// the Japanese face has to stay first.
constexpr std::array<TCJKFace, 4> kCJKFaces = {{
    {"HeiseiKakuGo-W5",
     "UniJIS-UCS2-H",
     "Japan1",
     4,
     752,
     737,
     -221,
     4,
     {-92, -250, 1010, 922},
     "0801020B0600000000000000"},
    {"HYGoThic-Medium",
     "UniKS-UCS2-H",
     "Korea1",
     1,
     880,
     880,
     -120,
     4,
     {-6, -145, 1003, 880},
     "0801020B0600000000000000"},
    {"HYSMyeongJo-Medium",
     "UniKS-UCS2-H",
     "Korea1",
     1,
     880,
     880,
     -120,
     6,
     {0, -148, 1001, 880},
     "010502020600000000000000"},
    {"HYSMyeongJoStd-Medium",
     "UniKS-UCS2-H",
     "Korea1",
     1,
     880,
     880,
     -120,
     6,
     {0, -148, 1001, 880},
     "010500000600000000000000"},
}};

// PDF source for the W array, which mixes two forms: a first CID with a bracketed list, and a
// first CID, last CID and shared width. So 126 [ 611 ] sets one CID and 127 137 333 sets eleven.
// CIDs not covered take DW, 1000.
constexpr std::string_view kJapaneseW =
    "[ 1 [ 278 278 355 556 556 889 667 191 333 333 389 584 278 278 278 278 556 556 556 556 556 556 556 556 556 556 "
    "278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 "
    "722 667 944 667 667 611 278 556 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 "
    "556 333 500 278 556 500 722 500 500 500 334 260 334 333 222 278 222 260 584 333 556 556 167 556 556 556 333 556 "
    "333 333 500 500 556 556 556 278 537 350 222 333 333 556 ] 126 [ 611 ] 127 137 333 140 [ 370 556 778 ] 144 [ "
    "365 889 278 222 611 944 611 584 737 584 737 400 584 333 333 556 333 834 834 834 ] 164 169 667 170 [ 722 ] 171 "
    "174 667 175 178 278 179 180 722 181 185 778 186 [ 584 ] 187 190 722 191 192 667 193 198 556 199 [ 500 ] 200 "
    "203 556 204 207 278 208 214 556 215 [ 584 ] 216 219 556 220 [ 500 556 500 ] 223 [ 667 667 611 556 500 ] 229 [ "
    "500 556 ] 231 632 500 8718 [ 500 ] ]";

constexpr std::string_view kKoreanW =
    "[ 1 [ 278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 "
    "278 278 584 584 584 556 ] 34 [ 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 "
    "722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 "
    "556 333 500 278 556 500 722 500 500 500 334 260 334 584 750 750 881 963 ] 8094 8190 500 ]";

// Widths of consecutive low bytes of one block, from First on.
struct TWidthRun {
  // First plus the number of widths must not pass 256, because CJKWidthBlocks writes them without
  // a bounds check; the run from 0xF8 has eight and ends exactly at 0xFF.
  uint8_t First;
  std::initializer_list<int16_t> Widths;
};
struct TWidthBlock {
  // Has to be unique among the blocks, since CharWidth stops at the first one whose high byte
  // matches.
  uint8_t High;
  std::initializer_list<TWidthRun> Runs;
};

// The Japanese width blocks, in their order (high bytes 00, 20, 03, 01, FB, FF).
const std::initializer_list<TWidthBlock>& JapaneseBlocks() {
  // Static because an initializer_list refers to its numbers without owning them, and the returned
  // reference must outlive the call.
  static const std::initializer_list<TWidthBlock> blocks = {
      {0x00,
       {{0x20,
         {278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584,  278, 278, 278, 278, 556, 556, 556, 556, 556,
          556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278,
          500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722,  667, 944, 667, 667, 611, 278, 278, 278, 469}},
        {0x61, {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
                556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334}},
        {0xA1, {333, 556, 556, 556, 556}},
        {0xA9, {737, 370, 556, 584, 584, 737}},
        {0xB2, {333, 333}},
        {0xB5, {556}},
        {0xB7, {278}},
        {0xB9, {333, 365, 556, 834, 834, 834, 611, 667, 667, 667, 667, 667, 667}},
        {0xC7, {722, 667, 667, 667, 667, 278, 278, 278, 278, 722, 722, 778, 778, 778, 778, 778}},
        {0xD8, {778, 722, 722, 722, 722, 667, 667, 611, 556, 556, 556, 556, 556, 556, 889, 500,
                556, 556, 556, 556, 278, 278, 278, 278, 556, 556, 556, 556, 556, 556, 556}},
        {0xF8, {611, 556, 556, 556, 556, 500, 556, 500}}}},
      {0x20,
       {{0x02, {500}},
        {0x11, {333}},
        {0x13, {556}},
        {0x1A, {222}},
        {0x1E, {333}},
        {0x22, {350}},
        {0x39, {333, 333}},
        {0x3E, {500}},
        {0x44, {167}}}},
      {0x03,
       {{0x00, {333, 333, 333, 333, 333, 556, 333, 333, 333}},
        {0x0A, {333, 333, 333}},
        {0x27, {333, 333}},
        {0x32, {556}}}},
      {0x01,
       {{0x31, {278}},
        {0x41, {556, 222}},
        {0x53, {944}},
        {0x60, {667, 500}},
        {0x78, {667}},
        {0x7D, {611, 500}},
        {0xC0, {260}}}},
      {0xFB, {{0x01, {500, 500}}}},
      {0xFF,
       {{0x61,
         {500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500,
          500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500,
          500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500}},
        {0xE8, {500}}}},
  };
  return blocks;
}

}  // namespace

// The width blocks as bytes: per block its high byte and 256 big-endian
// 16-bit widths. Korean differs from Japanese in six Latin characters.
std::string CJKWidthBlocks(bool Korean) {
  // Each block takes 1 + 2 * 256 = 513 bytes, the stride CharWidth walks by, so the six blocks
  // make 3078 bytes.
  std::string data;
  for (const TWidthBlock& block : JapaneseBlocks()) {
    // Codes outside the runs stay 0, which CharWidth reads as 1000, so a true zero width cannot be
    // expressed.
    std::array<int32_t, 256> widths{};
    for (const TWidthRun& run : block.Runs) {
      int32_t low = run.First;
      for (int16_t width : run.Widths) widths[static_cast<size_t>(low++)] = width;
    }
    // Must follow the runs, since 0x2D replaces the Japanese 278 set there. The other five codes
    // have no run and would otherwise count as 1000.
    if (Korean && block.High == 0x00) {
      widths[0x2D] = 333;
      widths[0x5F] = 556;
      widths[0x60] = 333;
      widths[0x7E] = 584;
      widths[0x7F] = 750;
      widths[0x80] = 750;
    }
    data.push_back(static_cast<char>(block.High));
    // High byte first, as CharWidth joins them: 667 is 0x029B and becomes 02 9B.
    for (int32_t width : widths) {
      data.push_back(static_cast<char>(width >> 8));
      data.push_back(static_cast<char>(width));
    }
  }
  return data;
}

// An out-of-range number is clamped, not refused, so the result is always true. Number 7 gives row
// (7 - 1) / 4 = 1, HYGoThic-Medium, and style 7 % 4 = 3, bold italic.
bool TPDFFont::NewCJKFont(int32_t CJKFontID) {
  const int32_t id = std::clamp(CJKFontID, 1, 16);
  const TCJKFace& face = kCJKFaces[static_cast<size_t>((id - 1) / 4)];
  const bool korean = id > 4;
  // Indexed by id % 4, so italic comes first: the fourth number of a face, such as 4 or 8, leaves
  // 0.
  static constexpr std::array<const char*, 4> kStyles = {",Italic", "", ",Bold", ",BoldItalic"};
  const std::string style = kStyles[static_cast<size_t>(id % 4)];
  FFontName = face.FontName;

  FFontDict = S().NewDictionary();
  FIndRef = RegisterObject(FFontDict);
  FFontDict->Add("Type", S().NewCommonName("Font"));
  TPDFDictionary* descendant = S().NewDictionary();
  FFontDict->Add("DescendantFonts", S().NewArray({RegisterObject(descendant)}));
  // The Type0 name carries the encoding and the descendant's does not:
  // HYGoThic-Medium-UniKS-UCS2-H,Bold against HYGoThic-Medium,Bold.
  FFontDict->Add("BaseFont", S().NewName(std::string(face.FontName) + "-" + face.Encoding + style));
  FFontDict->Add("Subtype", S().NewName("Type0"));
  FFontDict->Add("Encoding", S().NewName(face.Encoding));

  descendant->Add("Type", S().NewCommonName("Font"));
  descendant->Add("DW", S().NewNumeric(1000));
  TPDFDictionary* systemInfo = S().NewDictionary();
  systemInfo->Add("Supplement", S().NewNumeric(face.Supplement));
  systemInfo->Add("Ordering", S().NewString(face.Ordering));
  systemInfo->Add("Registry", S().NewString("Adobe"));
  descendant->Add("CIDSystemInfo", systemInfo);
  TPDFDictionary* descriptor = S().NewDictionary();
  // Hangs from the descendant, as Type0 fonts require, so DescriptorDict, which looks in
  // FFontDict, does not reach it.
  descendant->Add("FontDescriptor", RegisterObject(descriptor));
  descendant->Add("BaseFont", S().NewName(std::string(face.FontName) + style));
  descendant->Add("Subtype", S().NewName("CIDFontType0"));
  descendant->Add("W", S().Decode(korean ? kKoreanW : kJapaneseW));

  descriptor->Add("Type", S().NewName("FontDescriptor"));
  descriptor->Add("FontName", S().NewName(std::string(face.FontName) + style));
  descriptor->Add("ItalicAngle", S().NewNumeric(0));
  descriptor->Add("StemV", S().NewNumeric(style.find("Bold") != std::string::npos ? 140 : 80));
  descriptor->Add("XHeight", S().NewNumeric(553));
  TPDFDictionary* styleDict = S().NewDictionary();
  styleDict->Add("Panose",
                 S().NewString(HexStringToBytes(std::string("<") + face.Panose + ">"), TPDFStringMode::smHex));
  descriptor->Add("Style", styleDict);
  descriptor->Add("Ascent", S().NewNumeric(face.Ascent));
  descriptor->Add("CapHeight", S().NewNumeric(face.CapHeight));
  descriptor->Add("Descent", S().NewNumeric(face.Descent));
  descriptor->Add("Flags", S().NewNumeric(face.Flags));
  descriptor->Add("FontBBox",
                  S().NewIntArray({face.FontBBox[0], face.FontBBox[1], face.FontBBox[2], face.FontBBox[3]}));

  FCIDWidths = CJKWidthBlocks(korean);
  FAscent = 880;
  FDescent = -120;
  // Ordered left, top, right, bottom, unlike FontBBox; all sixteen fonts share this box.
  FBound = {-92, 922, 1010, -250};
  FFontType = TPDFFontType::ftCJK;
  // A fresh map drops earlier ranges before identity is set. The UCS2-H encodings take UCS-2 codes
  // as they are, so characters need no translation.
  NewEncodingCMap();
  FEncodingCMap->SetIdentityMapping();
  return true;
}

}  // namespace folio::pdf
