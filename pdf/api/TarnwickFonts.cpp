// The facade's fonts: adding fonts to the selected document (standard,
// installed TrueType fonts referenced, embedded or subsetted, font files,
// Type 1 files, predefined CJK fonts), selecting one, the questions about
// the selected font and its changes, the kerning and compression settings,
// the no-embed list and the lists of installed fonts.
#include <algorithm>
#include <map>
#include <mutex>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Font.h"
#include "pdf/content/FontTables.h"
#include "pdf/content/Painter.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "platform/ByteStrings.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/FontService.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

namespace {

// The Windows character-set value of each character-set index 1 to 19.
constexpr int32_t kCharsetOfIndex[20] = {-1,  0,   1,   2,   128, 129, 134, 136, 255, 130,
                                         177, 178, 161, 162, 163, 222, 238, 204, 77,  186};

// The result is an index into kCharsetOfIndex, not a Windows character-set value. Code page 1250
// gives index 16, and kCharsetOfIndex[16] is 238. An unknown code page gives 0, the index whose
// entry is -1, so callers must treat 0 as "no such set" and not look it up.
int32_t CharsetIndexOfCodePage(int32_t CodePage) {
  switch (CodePage) {
    case 0:
    case 1252:
      return 1;
    // These three OEM code pages share index 8, whose table entry is 255, so a list asked for by
    // 437 is the same as one asked for by 850 or 852.
    case 437:
    case 850:
    case 852:
      return 8;
    case 874:
      return 15;
    case 932:
      return 4;
    case 936:
      return 6;
    case 949:
      return 5;
    case 950:
      return 7;
    case 1250:
      return 16;
    case 1251:
      return 17;
    case 1253:
      return 12;
    case 1254:
      return 13;
    case 1255:
      return 10;
    case 1256:
      return 11;
    case 1257:
      return 19;
    case 1258:
      return 14;
    case 1361:
      return 9;
    default:
      return 0;
  }
}

// Each UTF-16 unit once, in the order of first occurrence; at most Limit.
std::u16string DistinctCharacters(std::u16string_view Text, size_t Limit) {
  std::u16string kept;
  // One flag for each possible char16_t value, so that seen[c] needs no bounds check. The halves
  // of a surrogate pair are treated as separate units, which makes the result a set of units and
  // not readable text.
  std::vector<bool> seen(0x10000, false);
  for (const char16_t c : Text) {
    // The limit counts kept units, not units read: "banana" with a limit of 2 gives "ba", and
    // without a limit "ban". Characters past the limit are dropped without a sign to the caller.
    if (kept.size() >= Limit) break;
    if (seen[c]) continue;
    seen[c] = true;
    kept.push_back(c);
  }
  return kept;
}

// The installed families of a character set, looked up once per set for the
// life of the program.
const std::vector<std::string>& InstalledFamiliesOnce(int32_t CharSet) {
  static std::mutex lock;
  static std::map<int32_t, std::vector<std::string>> lists;
  // The lock is held during the font lookup as well, so two threads asking for the same set do not
  // both enumerate. The returned reference stays valid after the lock is released, because a
  // std::map does not move its nodes and nothing here erases or changes an entry.
  const std::lock_guard guard(lock);
  auto found = lists.find(CharSet);
  // An empty result is stored too, so a set without fonts is not looked up again. A font installed
  // while the program runs does not show up in a set that has already been asked for.
  if (found == lists.end()) found = lists.emplace(CharSet, folio::InstalledFontFamilies(CharSet)).first;
  return found->second;
}

// A font name whose family part is blank ("", " [Bold]", "{1252}") names no
// installed font: the font layer would make a font without a name.
bool NamesAFamily(std::u16string_view FontName, bool CutAtBrace) {
  // Without a brace, find returns npos and the whole name is kept.
  if (CutAtBrace) FontName = FontName.substr(0, FontName.find(u'{'));
  const std::string family = ParseFontName(folio::WideToAnsiLossy(std::u16string(FontName)), true).Family;
  // The cast keeps bytes from 0x80 upwards positive where char is signed; otherwise a family
  // written only in such bytes would count as blank. An empty family gives false, since any_of
  // finds nothing in it.
  return std::any_of(family.begin(), family.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

// Both sides are folded by the same code page rules, so "ARIAL" and "Arial" are one entry in the
// no-embed list.
bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
  return folio::LowerCaseCodePage(A) == folio::LowerCaseCodePage(B);
}

}  // namespace

// ---------------------------------------------------------- adding fonts

TTarnwickID TTarnwick::AdoptFont(TPDFFont* Font) {
  // Each Add method passes the engine's result through here. A null font becomes the id 0 and
  // leaves the current selection as it was; a font that gets an id is also selected, with the
  // effects described at SelectFont.
  if (!Font) return 0;
  const TTarnwickID id = IDForObject(Font, FSelDoc);
  if (id == 0) return 0;
  SelectFont(id);
  return id;
}

TTarnwickID TTarnwick::AddStandardFont(int32_t StandardFontID) {
  // Only the 14 standard fonts have an id.
  if (StandardFontID < 0 || StandardFontID > 13) return 0;
  return Trap([&] { return AdoptFont(FSelDoc->NewStdFont(static_cast<TPDFStdFont>(StandardFontID))); }, 0);
}

// Embed 1 and 2 both embed the font, and 2 also sets the flag that follows. Another value only
// references the font and is not an error.
TTarnwickID TTarnwick::AddTrueTypeFont(const std::u16string& FontName, int32_t Embed) {
  return Trap(
      [&]() -> TTarnwickID {
        if (!NamesAFamily(FontName, false)) return 0;
        const bool embed = Embed == 1 || Embed == 2;
        return Trap(
            [&] {
              // The last argument is false after UseKerning(2), so that setting must be made
              // before the font is added to have an effect on it.
              return AdoptFont(
                  FSelDoc->NewTrueTypeFont(folio::WideToAnsiLossy(FontName), embed, Embed == 2, FKernSupport != 2));
            },
            0);
      },
      0);
}

TTarnwickID TTarnwick::AddTrueTypeSubsettedFont(const std::u16string& FontName, const std::u16string& SubsetChars,
                                                int32_t Options) {
  return Trap(
      [&]() -> TTarnwickID {
        // The name may carry a code page in braces, so only the part before the brace is tested
        // for a family. The engine still receives the full name, braces included.
        if (!NamesAFamily(FontName, true)) return 0;
        return Trap(
            [&] {
              return AdoptFont(FSelDoc->NewSubsettedTrueTypeFont(
                  FontName, DistinctCharacters(SubsetChars, std::u16string::npos), Options));
            },
            0);
      },
      0);
}

TTarnwickID TTarnwick::AddSubsettedFont(const std::u16string& FontName, int32_t CharsetIndex,
                                        const std::u16string& SubsetChars) {
  return Trap(
      [&]() -> TTarnwickID {
        // Index 0 is refused here because its table entry, -1, is only a placeholder.
        if (CharsetIndex < 1 || CharsetIndex > 19 || !NamesAFamily(FontName, false)) return 0;
        return Trap(
            [&] {
              // At most 255 distinct characters are passed on, in the order of their first
              // occurrence. With 300 distinct characters in SubsetChars the last 45 are left out,
              // and the call does not report it.
              return AdoptFont(FSelDoc->NewSubsettedFont(folio::WideToAnsiLossy(FontName),
                                                         kCharsetOfIndex[CharsetIndex],
                                                         DistinctCharacters(SubsetChars, 255)));
            },
            0);
      },
      0);
}

TTarnwickID TTarnwick::AddTrueTypeFontFromFile(const std::u16string& FileName) {
  return Trap(
      [&]() -> TTarnwickID {
        if (!WideFileExists(FileName)) return 0;
        return Trap(
            [&]() -> TTarnwickID {
              // The share mode keeps other programs from writing to the file while the font is
              // being read from it.
              TTarnwickWideFileStream file(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
              // The outlines decide the loader: CFF outlines go to NewOpenTypeFont, the rest to
              // the TrueType loader. The test reads from the stream, so both branches go back to
              // position 0 before loading.
              if (TPDFFont::StreamHasCFFOutlines(file)) {
                file.SetPosition(0);
                return AdoptFont(FSelDoc->NewOpenTypeFont(file));
              }
              file.SetPosition(0);
              // Embedded whole; a font whose licence forbids embedding is refused.
              TPDFFont* font = FSelDoc->NewTrueTypeFontFromStream(file);
              // This loader takes no kerning argument, unlike the one AddTrueTypeFont calls, so
              // the pairs are removed afterwards when kerning is set to 2. The font can be null
              // here when it was refused, and AdoptFont then turns that into 0.
              if (font && FKernSupport == 2) font->KernPairs.clear();
              return AdoptFont(font);
            },
            0);
      },
      0);
}

TTarnwickID TTarnwick::AddOpenTypeFontFromFile(const std::u16string& FileName, int32_t Options) {
  // Only option 0 is accepted. The file's content, not this method, decides whether it is loaded
  // as OpenType or TrueType.
  if (Options != 0) return 0;
  return AddTrueTypeFontFromFile(FileName);
}

TTarnwickID TTarnwick::AddType1Font(const std::u16string& FileName) {
  return Trap([&] { return AdoptFont(FSelDoc->NewType1Font(FileName)); }, 0);
}

TTarnwickID TTarnwick::AddCJKFont(int32_t CJKFontID) {
  if (CJKFontID < 1 || CJKFontID > 8) return 0;
  return Trap([&] { return AdoptFont(FSelDoc->NewCJKFont(CJKFontID)); }, 0);
}

// ------------------------------------------------ selecting and querying

int32_t TTarnwick::SelectFont(TTarnwickID FontID) {
  return Trap(
      [&]() -> int32_t {
        // An id that names no font leaves the previous selection in place.
        TPDFFont* font = FontForID(FontID);
        if (!font) return 0;
        // Three places must agree on the selected font: FSelFont, which the query and change
        // methods below use, the page tree and the painter. The painter gets size 12 each time, so
        // a text size chosen earlier is lost when a font is selected or added and has to be set
        // again afterwards.
        FSelFont = font;
        Tree().UseFont(*font);
        Painter().SelectFont(font, 12);
        return 1;
      },
      0);
}

TTarnwickID TTarnwick::SelectedFont() {
  return Trap([&]() -> TTarnwickID { return FSelFont ? IDForObject(FSelFont, FSelDoc) : 0; }, 0);
}

int32_t TTarnwick::FontCount() {
  return Trap([&]() -> int32_t { return FSelDoc->FontCount(); }, 0);
}

TTarnwickID TTarnwick::GetFontID(int32_t Index) {
  return Trap(
      [&]() -> TTarnwickID {
        // Indexes start at 1 for the caller and at 0 in the engine: index 1 reads GetFont(0), and
        // the highest valid index equals FontCount().
        if (Index < 1 || Index > FSelDoc->FontCount()) return 0;
        return IDForObject(FSelDoc->GetFont(Index - 1), FSelDoc);
      },
      0);
}

std::u16string TTarnwick::FontName() {
  return Trap([&]() -> std::u16string { return FSelFont ? folio::AnsiToWide(FSelFont->FontName()) : u""; },
              std::u16string());
}

std::u16string TTarnwick::FontReference() {
  return Trap([&]() -> std::u16string { return FSelFont ? folio::AnsiToWide(FSelFont->Name()) : u""; },
              std::u16string());
}

std::u16string TTarnwick::FontFamily() {
  return Trap([&]() -> std::u16string { return FSelFont ? folio::AnsiToWide(FSelFont->FontFamily()) : u""; },
              std::u16string());
}

int32_t TTarnwick::FontType() {
  // The engine's type is raised by one so that 0 is free to mean that no font is selected.
  return Trap([&]() -> int32_t { return FSelFont ? static_cast<int32_t>(FSelFont->FontType()) + 1 : 0; }, 0);
}

int32_t TTarnwick::FontSize() {
  return Trap([&]() -> int32_t { return FSelFont ? FSelFont->FontSize() : 0; }, 0);
}

int32_t TTarnwick::GetFontObjectNumber() {
  // 0 stands for no selected font or one without an indirect reference. It cannot be mistaken for
  // a real font, since object 0 in a PDF heads the free list.
  return Trap([&]() -> int32_t { return FSelFont && FSelFont->IndRef() ? FSelFont->IndRef()->ObjNum : 0; }, 0);
}

int32_t TTarnwick::HasFontResources() {
  return Trap([&]() -> int32_t { return FSelDoc->HasFontResources() ? 1 : 0; }, 0);
}

int32_t TTarnwick::FindFonts() {
  return Trap([&] { return FSelDoc->FindFonts(); }, 0);
}

// ------------------------------------------------ changing the selected font

int32_t TTarnwick::SetFontEncoding(int32_t Encoding) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelFont) return 0;
        // 0 and 5 share one branch. 3 and numbers outside the cases are refused and leave the
        // encoding unchanged.
        switch (Encoding) {
          case 0:
          case 5:
            FSelFont->SetEncoding("");
            return 1;
          case 1:
            FSelFont->SetEncoding("MacRomanEncoding");
            return 1;
          case 2:
            FSelFont->SetEncoding("WinAnsiEncoding");
            return 1;
          case 4:
            FSelFont->SetEncoding("MacExpertEncoding");
            return 1;
          default:
            return 0;
        }
      },
      0);
}

// The encoding the font dictionary names; 5 when it names none.
int32_t TTarnwick::GetFontEncoding() {
  return Trap(
      [&]() -> int32_t {
        if (!FSelFont) return 0;
        // Only a name object counts. An Encoding entry that is a dictionary, as PDF allows for
        // fonts with differences, fails the cast and is reported as 5.
        const auto* name =
            FSelFont->FontDict()
                ? dynamic_cast<const TPDFName*>(FSelFont->FontDict()->FindValueByKeyName("Encoding", true))
                : nullptr;
        if (name && name->Name() == "MacRomanEncoding") return 1;
        if (name && name->Name() == "WinAnsiEncoding") return 2;
        if (name && name->Name() == "MacExpertEncoding") return 4;
        // 5 also covers an encoding name other than the three tested above; 0 is kept for "no font
        // selected".
        return 5;
      },
      0);
}

int32_t TTarnwick::SetFontFlags(int32_t Fixed, int32_t Serif, int32_t Symbolic, int32_t Script, int32_t Italic,
                                int32_t AllCap, int32_t SmallCap, int32_t ForceBold) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelFont) return 0;
        FSelFont->SetFlags(Fixed != 0, Serif != 0, Symbolic != 0, Script != 0, Italic != 0, AllCap != 0, SmallCap != 0,
                           ForceBold != 0);
        return 1;
      },
      0);
}

int32_t TTarnwick::CharWidth(int32_t CharCode) {
  return Trap(
      [&]() -> int32_t {
        // A negative code must be stopped before the cast, which would turn -1 into 4294967295.
        if (!FSelFont || CharCode < 0) return 0;
        return FSelFont->CharWidth(static_cast<uint32_t>(CharCode));
      },
      0);
}

int32_t TTarnwick::SetCharWidth(int32_t CharCode, int32_t NewWidth) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelFont) return 0;
        FSelFont->SetCharWidth(CharCode, NewWidth);
        return 1;
      },
      0);
}

int32_t TTarnwick::GetKerning(const std::u16string& CharPair) {
  return Trap(
      [&]() -> int32_t {
        // The pair must be exactly two UTF-16 units. A pair in which one character lies beyond
        // U+FFFF has at least three units and is refused.
        if (!FSelFont || CharPair.size() != 2) return 0;
        return FSelFont->GetKernAmount(CharPair[0], CharPair[1]);
      },
      0);
}

int32_t TTarnwick::SetKerning(const std::u16string& CharPair, int32_t Adjustment) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelFont || CharPair.size() != 2) return 0;
        FSelFont->SetKernAmount(CharPair[0], CharPair[1], Adjustment);
        return 1;
      },
      0);
}

int32_t TTarnwick::FontHasKerning() {
  return Trap([&]() -> int32_t { return FSelFont && FSelFont->HasKernData() ? 1 : 0; }, 0);
}

int32_t TTarnwick::SaveFontToFile(const std::u16string& FileName) {
  if (!FSelFont) return 0;
  return Trap([&] { return FSelFont->SaveToFile(FileName) ? 1 : 0; }, 0);
}

// ---------------------------------------------------------------- settings

int32_t TTarnwick::UseKerning(int32_t Kern) {
  return Trap(
      [&]() -> int32_t {
        if (Kern < 0 || Kern > 2) return 0;
        // FKernSupport is read when a TrueType font is added, while the painter's switch acts on
        // text drawn from now on. With 0 the pairs are loaded but not applied, with 1 they are
        // loaded and applied, and with 2 they are not kept at all. Going from 2 back to 1 does not
        // restore the pairs of fonts added in between.
        FKernSupport = Kern;
        Painter().SetUseKerning(Kern == 1);
        return 1;
      },
      0);
}

int32_t TTarnwick::CompressFonts(int32_t Compress) {
  if (Compress != 0 && Compress != 1) return 0;
  FSelDoc->FCompressFonts = Compress;
  return 1;
}

int32_t TTarnwick::ReplaceFonts() {
  Trap(
      [&] {
        FSelDoc->ReplaceFonts();
        return 1;
      },
      0);
  // The outcome of the replacement is not passed on: the result is 1 in each case.
  return 1;
}

// ---------------------------------------------------------- no-embed list

int32_t TTarnwick::NoEmbedFontListAdd(const std::u16string& FontName) {
  return Trap(
      [&]() -> int32_t {
        // Names are compared after the conversion to ANSI, so two wide names that convert to the
        // same bytes count as one. A name already listed gives 0 and keeps its first spelling.
        const std::string name = folio::WideToAnsiLossy(FontName);
        for (const std::string& listed : FNoEmbedFontList)
          if (SameNameIgnoringCase(listed, name)) return 0;
        FNoEmbedFontList.push_back(name);
        return 1;
      },
      0);
}

int32_t TTarnwick::NoEmbedFontListCount() { return static_cast<int32_t>(FNoEmbedFontList.size()); }

std::u16string TTarnwick::NoEmbedFontListGet(int32_t Index) {
  return Trap(
      [&]() -> std::u16string {
        if (Index < 1 || Index > NoEmbedFontListCount()) return {};
        return folio::AnsiToWide(FNoEmbedFontList[static_cast<size_t>(Index - 1)]);
      },
      std::u16string());
}

int32_t TTarnwick::NoEmbedFontListRemoveIndex(int32_t Index) {
  return Trap(
      [&]() -> int32_t {
        if (Index < 1 || Index > NoEmbedFontListCount()) return 0;
        // Later entries move down by one, so a caller removing several by index should go from the
        // highest to the lowest.
        FNoEmbedFontList.erase(FNoEmbedFontList.begin() + (Index - 1));
        return 1;
      },
      0);
}

int32_t TTarnwick::NoEmbedFontListRemoveName(const std::u16string& FontName) {
  return Trap(
      [&]() -> int32_t {
        const std::string name = folio::WideToAnsiLossy(FontName);
        // Removing the first match is enough, because NoEmbedFontListAdd lets no second spelling
        // of a name in.
        const auto found = std::find_if(FNoEmbedFontList.begin(), FNoEmbedFontList.end(),
                                        [&](const std::string& Listed) { return SameNameIgnoringCase(Listed, name); });
        if (found == FNoEmbedFontList.end()) return 0;
        FNoEmbedFontList.erase(found);
        return 1;
      },
      0);
}

int32_t TTarnwick::NoEmbedFontListRemoveAll() {
  return Trap(
      [&]() -> int32_t {
        FNoEmbedFontList.clear();
        return 1;
      },
      0);
}

// ---------------------------------------------------------- installed fonts

std::u16string TTarnwick::GetInstalledFontsByCharset(int32_t CharsetIndex, int32_t Options) {
  return Trap(
      [&]() -> std::u16string {
        if (CharsetIndex < 1 || CharsetIndex > 19 || (Options != 0 && Options != 1)) return {};
        const std::vector<std::string>& names = InstalledFamiliesOnce(kCharsetOfIndex[CharsetIndex]);
        std::u16string text;
        for (size_t i = 0; i < names.size(); ++i) {
          const std::u16string name = UTF8ToWide(names[i]);
          // Option 1 ends each name with a line break, the last one included. Option 0 gives a
          // quoted list with commas between the names only.
          if (Options == 1) {
            text.append(name).append(u"\r\n");
            continue;
          }
          if (i > 0) text.push_back(u',');
          text.push_back(u'"');
          for (const char16_t c : name) {
            // Quotes and backslashes inside a name are escaped so that the list can be split
            // again: the names Arial and A"B give "Arial","A\"B".
            if (c == u'\\' || c == u'"') text.push_back(u'\\');
            text.push_back(c);
          }
          text.push_back(u'"');
        }
        return text;
      },
      std::u16string());
}

std::u16string TTarnwick::GetInstalledFontsByCodePage(int32_t CodePage, int32_t Options) {
  return Trap(
      [&]() -> std::u16string {
        // The page is turned into an index and then into a character set: 1252 gives index 1,
        // whose table entry is 0. An unknown page gives an empty text, the same as a set without
        // fonts.
        const int32_t index = CharsetIndexOfCodePage(CodePage);
        return index == 0 ? std::u16string() : GetInstalledFontsByCharset(index, Options);
      },
      std::u16string());
}

std::u16string TTarnwick::GetUnicodeCharactersFromEncoding(int32_t Encoding) {
  return Trap(
      [&]() -> std::u16string {
        // 2 is the number SetFontEncoding uses for WinAnsiEncoding; other encodings give an empty
        // text.
        if (Encoding != 2) return {};
        std::u16string characters;
        // A negative WinAnsi value marks a glyph without a code in that encoding, so it is passed
        // over. The sort below puts the rest in order of Unicode value, whatever the order of the
        // table.
        for (const TLatinGlyph& glyph : kLatinCharacterSet)
          if (glyph.WinAnsi >= 0) characters.push_back(glyph.Unicode);
        std::sort(characters.begin(), characters.end());
        return characters;
      },
      std::u16string());
}

}  // namespace folio::pdf
