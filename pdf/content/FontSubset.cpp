// Subsetted TrueType fonts: a Type 0 font with the Identity-H encoding over
// a CIDFontType2 descendant whose program holds only the glyphs of the
// characters asked for. A character's CID is its UTF-16 value; a
// character beyond the BMP takes a free private-use CID, and its ToUnicode
// entry names the surrogate pair.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"
#include "pdf/content/TrueTypeParser.h"
#include "platform/Codepage.h"
#include "platform/FontService.h"
#include "platform/Random.h"

namespace folio::pdf {

namespace {

// A CMap allows at most 100 entries in one bfrange block. BfrangeBlocks also writes this number as
// literal text, so the two must change together.
constexpr int32_t kBfrangeBlock = 100;

// A surrogate pair is held in Target as one number and written as two words: CID E000 for the pair
// D83D DE00 gives <E000> <E000> <D83DDE00>.
std::string LineText(const TRangeLine& Line) {
  std::string text = "<";
  text.append(HexWord(Line.First)).append("> <").append(HexWord(Line.Last)).append("> <");
  if (Line.Pair) text.append(HexWord(Line.Target >> 16));
  text.append(HexWord(Line.Target & 0xFFFF)).append(">");
  return text;
}

}  // namespace

// Joins lines that continue each other, then writes them in blocks. Lines must come sorted by
// First and cover one code each, because a join takes the next line's First as the new end. The
// vector is a copy, so the joining does not touch the caller's lines. No lines give an empty text.
std::string BfrangeBlocks(std::vector<TRangeLine> Lines) {
  for (size_t i = 0; i + 1 < Lines.size();) {
    TRangeLine& current = Lines[i];
    const TRangeLine& next = Lines[i + 1];
    // Both codes and targets must go on by one: 0041 to 0041 followed by 0042 to 0042 becomes
    // <0041> <0042> <0041>. A range may vary only in its low byte, so 00FF and 0100 are kept
    // apart, and pairs are never joined.
    if (!current.Pair && !next.Pair && current.Last + 1 == next.First &&
        current.Last + current.Target - current.First + 1 == next.Target && (current.Last >> 8) == (next.First >> 8)) {
      current.Last = next.First;
      // The index stays where it is after a join, so the longer line is tested against its new
      // neighbour.
      Lines.erase(Lines.begin() + static_cast<ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  std::string text;
  size_t at = 0;
  while (Lines.size() - at >= static_cast<size_t>(kBfrangeBlock)) {
    text.append("100 beginbfrange\n");
    for (size_t k = at; k < at + kBfrangeBlock; ++k) text.append(LineText(Lines[k])).append("\n");
    text.append("endbfrange\n");
    at += kBfrangeBlock;
  }
  // 250 lines give blocks of 100, 100 and 50. An exact multiple of 100 ends without an empty
  // block.
  if (at < Lines.size()) {
    text.append(std::to_string(Lines.size() - at)).append(" beginbfrange\n");
    for (size_t k = at; k < Lines.size(); ++k) text.append(LineText(Lines[k])).append("\n");
    text.append("endbfrange\n");
  }
  return text;
}

namespace {

// The W array text of sorted codes and their widths: runs of consecutive
// codes, a run that starts with equal widths written as a range.
std::string WidthsText(const std::vector<uint32_t>& C, const std::vector<int32_t>& W) {
  // Each run is built in two forms at once, as a range and as an array, and the form that still
  // holds when the run ends is written. C must be ascending. Codes 65, 66, 67 with widths 500,
  // 500, 600 give "65 66 500" and then "67 [600]"; codes 65, 66, 68 with 500, 600, 700 give "65
  // [500 600] 68 [700]".
  std::string out, range, array;
  uint32_t start = 0;
  int64_t previous = -1;
  bool inArray = false;
  bool inRange = false;
  const size_t n = C.size();
  const auto startRun = [&](size_t j) {
    start = C[j];
    range.clear();
    // The bracket stays open while the run grows and is closed only when the array form is
    // written.
    array = std::to_string(C[j]) + " [" + std::to_string(W[j]);
    inArray = true;
    // The range form stays possible only if the next width is the same.
    inRange = j + 1 < n && W[j] == W[j + 1];
  };
  for (size_t j = 0; j < n; ++j) {
    if (!inArray && !inRange) {
      start = C[j];
      range.clear();
      array = std::to_string(C[j]) + " [" + std::to_string(W[j]);
      inArray = true;
      inRange = true;
    } else {
      // Ends an array just before two equal widths, so that they can start a range of their own
      // instead of lengthening the array.
      if (j + 1 < n && !inRange && W[j] == W[j + 1] && previous != W[j]) inArray = false;
      // A gap or a repeated code ends the run, since an array gives its widths to consecutive
      // codes.
      if (C[j] == C[j - 1] + 1 && inArray)
        array.append(" ").append(std::to_string(W[j]));
      else
        inArray = false;
      // The range is rewritten at each step with the current code as its end, so it always covers
      // the equal widths seen so far.
      if (previous == W[j] && inArray && inRange)
        range = std::to_string(start) + " " + std::to_string(C[j]) + " " + std::to_string(W[j]) + " ";
      else
        inRange = false;
      // A range that has ended is written and the array text built beside it is dropped. The
      // current code is not part of it and opens the next run.
      if (!range.empty() && !inRange) {
        out.append(range).append(" ");
        startRun(j);
      } else if (!inArray && !inRange) {
        out.append(array).append("] ");
        startRun(j);
      }
    }
    previous = W[j];
  }
  // The loop writes a run only when a later code ends it, so the last one is written here.
  if (!range.empty())
    out.append(range);
  else
    out.append(array).append("]");
  return out;
}

// Six capital letters and a plus sign before the font name are the PDF mark of a subset, and they
// keep different subsets of one face apart.
std::string RandomPrefix() {
  std::string prefix;
  for (int i = 0; i < 6; ++i) prefix.push_back(static_cast<char>('A' + folio::SecureRandomBelow(26)));
  return prefix;
}

// The CMap text of an Identity-H ToUnicode stream around its bfrange blocks.
std::string IdentityToUnicode(const std::string& Blocks) {
  std::string text = "%!PS-Adobe-3.0 Resource-CMap\r";
  for (const char* line : {"/CIDInit /ProcSet findresource begin", "12 dict begin", "", "begincmap",
                           "/CIDSystemInfo 3 dict dup begin", "/Registry (Adobe) def", "/Ordering (Identity) def",
                           "/Supplement 0 def", "end def", "", "/CMapName /Identity-H def", "/CMapType 2 def", "",
                           "/WMode 0 def", "", "1 begincodespacerange", "<0000> <FFFF>", "endcodespacerange"})
    text.append(line).append("\n");
  text.append(Blocks).append("\n");
  for (const char* line : {"endcmap", "CMapName currentdict /CMap", "defineresource pop", "end"})
    text.append(line).append("\n");
  text.append("end");
  return text;
}

}  // namespace

// Returns false when no face, no font data or no subset program can be had, and these exits come
// before any field is changed. Then one pass over the sorted characters fills the ToUnicode lines,
// the widths and the code map, and the PDF objects are registered from the leaves up to the Type0
// dictionary.
bool TPDFFont::NewSubsettedTrueTypeFont(std::u16string_view FontName, std::u16string_view SubsetChars,
                                        int32_t Options) {
  // A code page in braces names no face: it is cut off before matching.
  std::u16string name(FontName.substr(0, std::min(FontName.size(), FontName.find(u'{'))));
  while (!name.empty() && name.back() <= u' ') name.pop_back();
  while (!name.empty() && name.front() <= u' ') name.erase(name.begin());
  const std::string ansiName = folio::WideToAnsiLossy(name);
  const std::string baseFont = RandomPrefix() + "+" + ansiName;
  const TFontNameParts parts = ParseFontName(ansiName, false);

  // The characters: BMP characters are their own CIDs; a pair takes a
  // private-use CID no character of the set uses. Lone surrogates stand
  // for nothing.
  struct TCharacter {
    uint32_t Key;        // the code-map key (a pair as one number)
    char32_t CodePoint;  // what the program is asked for
    uint32_t CID = 0;
  };
  std::vector<TCharacter> characters;
  std::set<uint32_t> usedBMP;
  for (size_t i = 0; i < SubsetChars.size(); ++i) {
    const char16_t c = SubsetChars[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < SubsetChars.size() && SubsetChars[i + 1] >= 0xDC00 &&
        SubsetChars[i + 1] <= 0xDFFF) {
      // The low half is consumed here, so the loop does not meet it as a lone surrogate. D83D DE00
      // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const char16_t low = SubsetChars[++i];
      const char32_t point = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
      characters.push_back({static_cast<uint32_t>(c) << 16 | low, point});
    } else if (c < 0xD800 || c > 0xDFFF) {
      characters.push_back({c, c, c});
      // All BMP characters are gathered before any pair gets a CID, because a private-use
      // character may follow the pair in the text.
      usedBMP.insert(c);
    }
  }
  std::map<uint32_t, uint32_t> pairCIDs;
  uint32_t nextPrivate = 0xE000;
  for (TCharacter& ch : characters) {
    if (ch.CodePoint <= 0xFFFF) continue;
    // A repeated pair shares the CID of its first occurrence.
    if (auto found = pairCIDs.find(ch.Key); found != pairCIDs.end()) {
      ch.CID = found->second;
      continue;
    }
    while (nextPrivate <= 0xF8FF && usedBMP.count(nextPrivate)) ++nextPrivate;
    if (nextPrivate > 0xF8FF) {
      ch.Key = 0;  // no CID left for it: the character cannot be shown
      continue;
    }
    ch.CID = nextPrivate;
    pairCIDs[ch.Key] = nextPrivate++;
  }
  // A character U+0000 has key 0 too, so the code point test keeps it from being removed with the
  // marked pairs.
  std::erase_if(characters, [](const TCharacter& ch) { return ch.Key == 0 && ch.CodePoint > 0xFFFF; });
  // BfrangeBlocks and WidthsText both rely on ascending CIDs to find consecutive runs.
  std::stable_sort(characters.begin(), characters.end(),
                   [](const TCharacter& a, const TCharacter& b) { return a.CID < b.CID; });

  // The face: the family asked for, or an installed one that holds the
  // characters it lacks.
  folio::TFontRequest request(parts.Family, parts.Bold, parts.Italic, folio::charset::kDefault);
  // The program is embedded as FontFile2 and addressed through a CIDToGIDMap, both of which belong
  // to TrueType outlines.
  request.Outlines = folio::TFontOutlineKind::fokTrueType;
  for (const TCharacter& ch : characters) request.Coverage.push_back(ch.CodePoint);
  const auto face = folio::TFontFace::OpenInstalled(request);
  if (!face) return false;
  const std::shared_ptr<const std::string> data = EmbeddableFontData(*face);
  if (data->empty()) return false;

  // The program.
  std::vector<char32_t> keep;
  for (const TCharacter& ch : characters) keep.push_back(ch.CodePoint);
  const auto program = folio::SubsetFontProgram(
      *data, 0, keep, Options == 1 ? folio::TSubsetCmap::scUnicodePlatform : folio::TSubsetCmap::scWindowsUnicode);
  if (!program) return false;

  // ToUnicode, widths and the code map.
  std::vector<TRangeLine> lines;
  std::vector<uint32_t> cids;
  std::vector<int32_t> widths;
  NewEncodingCMap();
  FEncodingCMap->AddCodespaceRange(0x0000, 0xFFFF, 2);
  for (const TCharacter& ch : characters) {
    // For a pair, the key is the pair itself, so ToUnicode leads from the private-use CID back to
    // the real character.
    lines.push_back({ch.CID, ch.CID, ch.Key, ch.CodePoint > 0xFFFF});
    const int32_t width = static_cast<uint16_t>(face->AdvanceWidth(ch.CodePoint));
    cids.push_back(ch.CID);
    widths.push_back(width);
    // Text is looked up by key and comes out as the CID, high byte first: CID E000 becomes the
    // bytes E0 00.
    FEncodingCMap->AddMapping(2, ch.Key, {static_cast<uint8_t>(ch.CID >> 8), static_cast<uint8_t>(ch.CID)});
    // Measuring goes by the key as well, while the W array below goes by CID.
    FWidthLookup.AddWidth(ch.Key, width);
  }
  const std::string toUnicodeText = IdentityToUnicode(BfrangeBlocks(lines));

  // CIDs to the subset's glyphs, from its Windows Unicode cmap (and, for
  // characters beyond the BMP, its full Unicode cmap).
  std::string cidToGid;
  // The map holds two bytes per CID, high byte first, and grows with zeros, so a CID never set
  // leads to glyph 0. CID 65 with glyph 3 makes it 132 bytes long, with 0 at offset 130 and 3 at
  // 131.
  const auto setGlyph = [&cidToGid](uint32_t CID, uint32_t Glyph) {
    if (cidToGid.size() < 2 * (size_t{CID} + 1)) cidToGid.resize(2 * (size_t{CID} + 1), '\0');
    cidToGid[2 * size_t{CID}] = static_cast<char>(Glyph >> 8);
    cidToGid[2 * size_t{CID} + 1] = static_cast<char>(Glyph);
  };
  TPDFTrueTypeParser parser;
  parser.LoadFromString(*program);
  const int32_t unicodeMap = parser.Findcmap(3, 1);
  if (unicodeMap >= 0) {
    const TPDFTTEncodingRecord record = parser.Getcmap(unicodeMap);
    // The cmap's codes are BMP characters, which are their own CIDs, so they index the map
    // directly.
    for (size_t k = 0; k < record.Codes.size(); ++k) setGlyph(record.Codes[k], record.GlyfID[k]);
  }
  if (!pairCIDs.empty()) {
    if (const auto subsetFace = folio::TFontFace::OpenMemory(*program, 0)) {
      // Glyph indexes are taken from the subset program, not from the installed face, because the
      // subset is what gets embedded. Each is stored under the private-use CID.
      for (const TCharacter& ch : characters)
        if (ch.CodePoint > 0xFFFF) setGlyph(ch.CID, subsetFace->GlyphIndex(ch.CodePoint));
    }
  }

  const folio::TFontMetrics& metrics = face->Metrics();
  TPDFStream* toUnicode = S().NewStream(toUnicodeText, false);
  toUnicode->Dictionary()->Add("Type", S().NewName("CMap"));
  toUnicode->Dictionary()->Add("CMapName", S().NewName("Adobe-Identity-0"));
  toUnicode->Dictionary()->Add("CIDSystemInfo",
                               S().Decode("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
  toUnicode->Dictionary()->Add("WMode", S().NewNumeric(0));
  TPDFIndRef* toUnicodeRef = RegisterObject(toUnicode);
  TPDFIndRef* cidToGidRef = RegisterObject(S().NewStream(cidToGid, true));
  TPDFStream* fontFile = S().NewStream(*program, true);
  // Length1 is the size of the TrueType program before any stream filter.
  fontFile->Dictionary()->Add("Length1", S().NewNumeric(static_cast<double>(program->size())));
  TPDFIndRef* fontFileRef = RegisterObject(fontFile);

  FAscent = metrics.Ascent;
  FDescent = -std::abs(metrics.Descent);
  FBound = {metrics.BoxLeft, metrics.BoxTop, metrics.BoxRight, metrics.BoxBottom};
  // A face without a usable thickness leaves the underline values the font already had.
  if (metrics.UnderlineThickness > 0) {
    FUnderlinePosition = metrics.UnderlinePosition;
    FUnderlineThickness = metrics.UnderlineThickness;
  }
  TPDFDictionary* descriptor = S().NewDictionary();
  descriptor->Add("Type", S().NewName("FontDescriptor"));
  descriptor->Add("FontName", S().NewName(baseFont));
  descriptor->Add("FontBBox", S().NewIntArray({metrics.BoxLeft, metrics.BoxBottom, metrics.BoxRight, metrics.BoxTop}));
  // 4 marks a symbolic font, 32 a nonsymbolic one, and 1 is added for fixed pitch: a fixed-pitch
  // text face gets 33.
  descriptor->Add("Flags", S().NewNumeric((metrics.Symbolic ? 4 : 32) + (metrics.FixedPitch ? 1 : 0)));
  descriptor->Add("MissingWidth", S().NewNumeric(750));
  descriptor->Add("StemV", S().NewNumeric(0));
  descriptor->Add("ItalicAngle", S().NewNumeric(metrics.ItalicAngle));
  descriptor->Add("CapHeight", S().NewNumeric(FAscent));
  descriptor->Add("Ascent", S().NewNumeric(FAscent));
  descriptor->Add("Descent", S().NewNumeric(FDescent));
  descriptor->Add("MaxWidth", S().NewNumeric(metrics.MaxCharWidth));
  descriptor->Add("AvgWidth", S().NewNumeric(metrics.AvgCharWidth));
  descriptor->Add("FontFile2", fontFileRef);
  TPDFIndRef* descriptorRef = RegisterObject(descriptor);

  TPDFDictionary* cidFont = S().NewDictionary();
  cidFont->Add("Type", S().NewCommonName("Font"));
  cidFont->Add("Subtype", S().NewName("CIDFontType2"));
  // The prefixed name has to be the same in the descriptor, the descendant and the Type0
  // dictionary, so it is drawn once at the start and reused.
  cidFont->Add("BaseFont", S().NewName(baseFont));
  cidFont->Add("CIDSystemInfo", S().Decode("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
  cidFont->Add("DW", S().NewNumeric(1000));
  cidFont->Add("CIDToGIDMap", cidToGidRef);
  // WidthsText gives only the entries; the outer brackets of the W array are added here.
  cidFont->Add("W", S().Decode("[ " + WidthsText(cids, widths) + "]"));
  cidFont->Add("FontDescriptor", descriptorRef);
  TPDFIndRef* cidFontRef = RegisterObject(cidFont);

  FFontDict = S().NewDictionary();
  FFontDict->Add("Type", S().NewCommonName("Font"));
  FFontDict->Add("Subtype", S().NewName("Type0"));
  FFontDict->Add("Encoding", S().NewName("Identity-H"));
  FFontDict->Add("BaseFont", S().NewName(baseFont));
  FFontDict->Add("ToUnicode", toUnicodeRef);
  FFontDict->Add("DescendantFonts", S().NewArray({cidFontRef}));
  FIndRef = RegisterObject(FFontDict);
  FFontName = baseFont;
  return true;
}

}  // namespace folio::pdf
