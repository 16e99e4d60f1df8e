// Type 3 fonts whose glyph procedures are the filled outlines of the
// characters asked for.
#include <algorithm>
#include <cmath>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"
#include "pdf/content/Painter.h"
#include "pdf/content/TTFVector.h"
#include "platform/Codepage.h"
#include "platform/FontService.h"

namespace folio::pdf {

namespace {

// The point size whose em spans 1000 device units on the 96-dpi screen.
constexpr double kThousandUnitPointSize = 750;

// Starts inside out (Left above Right, Bottom above Top), so Empty holds until a point is taken.
// The start values also act as limits: an outline from x 50 to 600 gives exactly these bounds,
// while one wholly left of the origin keeps Right at 0.
struct TGlyphBox {
  int32_t Left = 1000, Bottom = 1000, Right = 0, Top = 0;
  bool Empty() const { return Left > Right || Bottom > Top; }
  void Take(double X, double Y) {
    const auto x = static_cast<int32_t>(std::lround(X));
    const auto y = static_cast<int32_t>(std::lround(Y));
    Left = std::min(Left, x);
    Bottom = std::min(Bottom, y);
    Right = std::max(Right, x);
    Top = std::max(Top, y);
  }
};

}  // namespace

// Gives the characters a glyph procedure, a one-byte code and a width, then builds the Differences
// array and the ToUnicode map from the codes in use. slotNames and widths, both indexed by code,
// link the two halves: the loop over SubsetChars fills them, and the steps after it read them. An
// empty name marks a free code. FEncodingCMap receives the way back from character to code during
// the same loop, so NewEncodingCMap has to run first.
bool TPDFFont::NewSubsettedFont(std::string_view FontName, int32_t CharSet, std::u16string_view SubsetChars,
                                bool Scaled) {
  FFontDict = S().NewDictionary();
  TPDFDictionary* encoding = S().NewDictionary();
  encoding->Add("Type", S().NewName("Encoding"));
  TPDFArray* differences = S().NewArray();
  encoding->Add("Differences", differences);
  TPDFDictionary* charProcs = S().NewDictionary();
  FirstChar = 0;
  LastChar = 255;
  std::vector<int32_t> widths(256, 0);
  std::vector<std::string> slotNames(256);
  FFontType = TPDFFontType::ftSubset;
  const TFontNameParts parts = ParseFontName(FontName, false);
  FFontName = parts.Family;
  NewEncodingCMap();

  TTTFToVectorConverter converter;
  TConverterFont font;
  font.Name = parts.Family;
  font.Bold = parts.Bold;
  font.Italic = parts.Italic;
  // With this size the em is 750 * 96 / 72 = 1000 units, so outlines and advances need no scaling
  // before they are written.
  font.Size = kThousandUnitPointSize;
  font.CharSet = CharSet;
  converter.SetFont(font);

  TGlyphBox fontBox;
  bool anyInk = false;
  for (const char16_t ch : SubsetChars) {
    converter.Clear();
    converter.GetCharacterGlyphs(ch);
    const TFontCurveCollection& outline = converter.CurveCollection();

    // The outline as a filled path, without colour or line settings (a
    // glyph procedure that declares its box may set neither).
    TPDFPainter painter(nullptr);
    painter.PDFPrecNum = 2;
    TGlyphBox box;
    for (size_t part = 0; part < outline.Parts.size(); ++part) {
      const TDPoint& start = outline.StartPoints[part];
      if (part == 0)
        painter.StartPath(start.X, start.Y);
      else
        painter.MovePath(start.X, start.Y);
      box.Take(start.X, start.Y);
      for (const auto& item : outline.Parts[part]) {
        if (const auto* line = dynamic_cast<const TFontLine*>(item.get())) {
          painter.AddLineToPath(line->EndPoint.X, line->EndPoint.Y);
          box.Take(line->EndPoint.X, line->EndPoint.Y);
        } else if (const auto* curve = dynamic_cast<const TFontSpline*>(item.get())) {
          painter.AddCurveToPath(curve->ControlA.X, curve->ControlA.Y, curve->ControlB.X, curve->ControlB.Y,
                                 curve->EndPoint.X, curve->EndPoint.Y);
          box.Take(curve->EndPoint.X, curve->EndPoint.Y);
        }
      }
      painter.ClosePath();
    }
    painter.HideLineProperties();
    painter.DrawPath(true, false);
    // A glyph without ink (a blank) declares an empty box.
    if (box.Empty()) box = {0, 0, 0, 0};
    // The same advance opens the procedure and goes into the widths, so the two agree. An advance
    // of 600 and a box from (50, 0) to (550, 700) give "600 0 50 0 550 700 d1".
    const int32_t advance = converter.CharWidth();
    const std::string procedure = std::to_string(advance) + " 0 " + std::to_string(box.Left) + " " +
                                  std::to_string(box.Bottom) + " " + std::to_string(box.Right) + " " +
                                  std::to_string(box.Top) + " d1\n" + painter.Source();
    // The prefix must stay eight characters long, because the ToUnicode lines below get the
    // character's hexadecimal value back by cutting off the first eight.
    const std::string glyphName = "Tarnwick" + HexWord(ch);
    charProcs->Add(glyphName, RegisterObject(S().NewStream(procedure, true)));

    // The glyph's code: its byte in the system code page, 255 for a
    // character beyond it, or the highest free code when that one is taken.
    int32_t slot = 255;
    if (ch <= 255) {
      const auto byte = folio::WideToAnsiByte(ch);
      slot = byte ? *byte : '?';
    }
    // Two characters beyond 255 show the fallback: the first takes code 255, the second finds it
    // occupied and gets 254, provided that no other character holds it.
    if (!slotNames[static_cast<size_t>(slot)].empty()) {
      slot = 0;
      for (int32_t free = 255; free >= 1; --free) {
        if (slotNames[static_cast<size_t>(free)].empty()) {
          slot = free;
          break;
        }
      }
    }
    // Slot 0 means that codes 1 to 255 are all taken; such a glyph gets neither a name nor a width
    // in the tables.
    if (slot != 0) {
      slotNames[static_cast<size_t>(slot)] = glyphName;
      widths[static_cast<size_t>(slot)] = advance;
    }
    FEncodingCMap->AddMapping(2, ch, {static_cast<uint8_t>(slot)});
    // Blanks are kept out of the font box, as their box at the origin would stretch it. The first
    // box with ink replaces the start values, and later ones widen it by two opposite corners.
    if (box.Right > box.Left || box.Top > box.Bottom) {
      if (!anyInk) {
        fontBox = box;
        anyInk = true;
      } else {
        fontBox.Take(box.Left, box.Bottom);
        fontBox.Take(box.Right, box.Top);
      }
    }
  }
  if (!anyInk) fontBox = {0, 0, 0, 0};

  // Trim the unused codes at both ends.
  while (FirstChar < LastChar && slotNames[static_cast<size_t>(FirstChar)].empty()) ++FirstChar;
  while (FirstChar < LastChar && slotNames[static_cast<size_t>(LastChar)].empty()) --LastChar;
  // With codes 65, 66 and 70 in use the range is 65 to 70 and six widths remain, those of 67 to 69
  // being 0. Without a used code both ends meet at 255 and a single zero width is left.
  Widths.assign(widths.begin() + FirstChar, widths.begin() + LastChar + 1);

  // Differences: a code before each run of used codes, then the names.
  std::vector<std::string> lines;
  bool inRun = false;
  for (int32_t code = FirstChar; code <= LastChar; ++code) {
    const std::string& name = slotNames[static_cast<size_t>(code)];
    if (name.empty()) {
      inRun = false;
      continue;
    }
    // Names that follow a number take consecutive codes, so only a gap calls for a new number:
    // codes 65, 66 and 70 give 65, two names, 70 and one name.
    if (!inRun) differences->Add(S().NewNumeric(code));
    inRun = true;
    differences->Add(S().NewName(name));
    std::string line = "<";
    line.append(HexByte(static_cast<uint32_t>(code))).append("> <").append(name.substr(8)).append(">\n");
    lines.push_back(std::move(line));
  }
  std::string blocks;
  // A block announces its own number of lines, at most 50: 120 lines become blocks of 50, 50 and
  // 20.
  for (size_t at = 0; at < lines.size(); at += 50) {
    const size_t count = std::min<size_t>(50, lines.size() - at);
    blocks.append(std::to_string(count)).append(" beginbfchar\n");
    for (size_t k = at; k < at + count; ++k) blocks.append(lines[k]);
    blocks.append("endbfchar\n");
  }
  std::string cmap = "%!PS-Adobe-3.0 Resource-CMap\r";
  for (const char* line :
       {"/CIDInit /ProcSet findresource begin", "12 dict begin", "", "begincmap", "/CIDSystemInfo 3 dict dup begin",
        "/Registry (Adobe) def", "/Ordering () def", "/Supplement 0 def", "end def", "", "/CMapName /Adobe--000 def",
        "/CMapType 2 def", "", "/WMode 0 def", "", "1 begincodespacerange", "<00> <FF>", "endcodespacerange"})
    cmap.append(line).append("\n");
  cmap.append(blocks).append("\n");
  for (const char* line : {"endcmap", "CMapName currentdict /CMap", "defineresource pop", "end"})
    cmap.append(line).append("\n");
  cmap.append("end");

  // Metrics of the face the outlines came from.
  if (const folio::TFontFace* face = converter.Face()) {
    // Without a face these fields keep the values they had, and a thickness of zero or less leaves
    // the underline values alone.
    FAscent = face->Metrics().Ascent;
    FDescent = -std::abs(face->Metrics().Descent);
    if (face->Metrics().UnderlineThickness > 0) {
      FUnderlinePosition = face->Metrics().UnderlinePosition;
      FUnderlineThickness = face->Metrics().UnderlineThickness;
    }
  }
  FBound = {fontBox.Left, fontBox.Top, fontBox.Right, fontBox.Bottom};

  FFontDict->Add("Type", S().NewCommonName("Font"));
  FFontDict->Add("Subtype", S().NewName("Type3"));
  FFontDict->Add("FontBBox", S().NewIntArray({fontBox.Left, fontBox.Bottom, fontBox.Right, fontBox.Top}));
  // Scaled maps 1000 glyph units to one unit of text space, so an advance of 600 moves by 0.6 of
  // the font size. Otherwise glyph units count in full, and whoever sets the font size has to
  // allow for that factor of 1000.
  FFontDict->Add("FontMatrix",
                 Scaled ? S().NewDoubleArray({0.001, 0, 0, 0.001, 0, 0}) : S().NewDoubleArray({1, 0, 0, 1, 0, 0}));
  FFontDict->Add("Encoding", encoding);
  FFontDict->Add("CharProcs", charProcs);
  FFontDict->Add("FirstChar", S().NewNumeric(FirstChar));
  FFontDict->Add("LastChar", S().NewNumeric(LastChar));
  FFontDict->Add("Widths", S().NewIntArray(std::span<const int32_t>(Widths.data(), Widths.size())));
  TPDFStream* toUnicode = S().NewStream(cmap, true);
  toUnicode->Dictionary()->Add("Type", S().NewName("CMap"));
  // Repeats the CMapName written in the CMap text above; the two must stay the same.
  toUnicode->Dictionary()->Add("CMapName", S().NewName("Adobe--000"));
  toUnicode->Dictionary()->Add("CIDSystemInfo", S().Decode("<< /Registry (Adobe) /Ordering () /Supplement 0 >>"));
  toUnicode->Dictionary()->Add("WMode", S().NewNumeric(0));
  FFontDict->Add("ToUnicode", RegisterObject(toUnicode));
  FIndRef = RegisterObject(FFontDict);
  return true;
}

}  // namespace folio::pdf
