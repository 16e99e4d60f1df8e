// Simple TrueType fonts: an installed face (or font data) referenced or
// embedded whole, with widths, kerning pairs and an encoding chosen by code
// page.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"
#include "pdf/content/GlyphList.h"
#include "pdf/content/TrueTypeParser.h"
#include "pdf/core/StringUtils.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace folio::pdf {

namespace {

// The Differences arrays of the code pages, as PDF text. Code page 1256
// names two codes "???" (no glyph name); they take no character. The Thai
// letters from the baht sign on stand at their code-page codes (223 on),
// and code page 1250 names caron, broken bar and middle dot at 161, 166
// and 183, as the code pages have them.
const std::map<int32_t, std::string_view>& CodePageDifferences() {
  // A number in an array sets the code of the name after it, and each further name takes the next
  // code. In 1254, "221 /Idotaccent /Scedilla" puts the names at 221 and 222; in 852 the 171 after
  // /eogonek (169) leaves 170 unnamed. A name added or dropped in the middle of a run therefore
  // moves all the names after it, up to the next number.
  static const std::map<int32_t, std::string_view> arrays = {
      {437,
       "[ 128 /Ccedilla /udieresis /eacute /acircumflex /adieresis /agrave /aring /ccedilla /ecircumflex /edieresis "
       "/egrave /idieresis /icircumflex /igrave /Adieresis /Aring /Eacute /ae /AE /ocircumflex /odieresis /ograve "
       "/ucircumflex /ugrave /ydieresis /Odieresis /Udieresis /cent /sterling /yen /peseta /florin /aacute /iacute "
       "/oacute /uacute /ntilde /Ntilde /ordfeminine /ordmasculine /questiondown /logicalnotreversed /logicalnot "
       "/onehalf /onequarter /exclamdown /guillemotleft /guillemotright /ltshade /shade /dkshade /SF110000 /SF090000 "
       "/SF190000 /SF200000 /SF210000 /SF220000 /SF230000 /SF240000 /SF250000 /SF260000 /SF270000 /SF280000 "
       "/SF030000 /SF020000 /SF070000 /SF060000 /SF080000 /SF100000 /SF050000 /SF360000 /SF370000 /SF380000 "
       "/SF390000 /SF400000 /SF410000 /SF420000 /SF430000 /SF440000 /SF450000 /SF460000 /SF470000 /SF480000 "
       "/SF490000 /SF500000 /SF510000 /SF520000 /SF530000 /SF540000 /SF040000 /SF010000 /block /dnblock /lfblock "
       "/rtblock /upblock /alpha /germandbls /Gamma /pi /Sigma /sigma /mu /tau /Phi /Theta /Omegagreek /delta "
       "/infinity /phi /epsilon /intersection /equivalence /plusminus /greaterequal /lessequal /integraltop "
       "/integralbottom /divide /approxequal /degree /bulletoperator /middot /radical /nsuperior /twosuperior "
       "/blacksquare /nbspace ]"},
      {850,
       "[ 128 /Ccedilla /udieresis /eacute /acircumflex /adieresis /agrave /aring /ccedilla /ecircumflex /edieresis "
       "/egrave /idieresis /icircumflex /igrave /Adieresis /Aring /Eacute /ae /AE /ocircumflex /odieresis /ograve "
       "/ucircumflex /ugrave /ydieresis /Odieresis /Udieresis /oslash /sterling /Oslash /multiply /florin /aacute "
       "/iacute /oacute /uacute /ntilde /Ntilde /ordfeminine /ordmasculine /questiondown /registered /logicalnot "
       "/onehalf /onequarter /exclamdown /guillemotleft /guillemotright /ltshade /shade /dkshade /SF110000 /SF090000 "
       "/Aacute /Acircumflex /Agrave /copyright /SF230000 /SF240000 /SF250000 /SF260000 /cent /yen /SF030000 "
       "/SF020000 /SF070000 /SF060000 /SF080000 /SF100000 /SF050000 /atilde /Atilde /SF380000 /SF390000 /SF400000 "
       "/SF410000 /SF420000 /SF430000 /SF440000 /currency /eth /Eth /Ecircumflex /Edieresis /Egrave /dotlessi "
       "/Iacute /Icircumflex /Idieresis /SF040000 /SF010000 /block /dnblock /brokenbar /Igrave /upblock /Oacute "
       "/germandbls /Ocircumflex /Ograve /otilde /Otilde /mu /thorn /Thorn /Uacute /Ucircumflex /Ugrave /yacute "
       "/Yacute /macron /acute /sfthyphen /plusminus /dbllowline /threequarters /paragraph /section /divide /cedilla "
       "/degree /dieresis /middot /onesuperior /threesuperior /twosuperior /blacksquare /nbspace ]"},
      {852,
       "[ 128 /Ccedilla /udieresis /eacute /acircumflex /adieresis /uring /cacute /ccedilla /lslash /edieresis "
       "/Odblacute /odblacute /icircumflex /Zacute /Adieresis /Cacute /Eacute /Lacute /lacute /ocircumflex "
       "/odieresis /Lcaron /lcaron /Sacute /sacute /Odieresis /Udieresis /Tcaron /tcaron /Lslash /multiply /ccaron "
       "/aacute /iacute /oacute /uacute /Aogonek /aogonek /Zcaron /zcaron /Eogonek /eogonek 171 /zacute /Ccaron "
       "/scedilla /guillemotleft /guillemotright /ltshade /shade /dkshade /SF110000 /SF090000 /Aacute /Acircumflex "
       "/Ecaron /Scedilla /SF230000 /SF240000 /SF250000 /SF260000 /Zdot /zdot /SF030000 /SF020000 /SF070000 "
       "/SF060000 /SF080000 /SF100000 /SF050000 /Abreve /abreve /SF380000 /SF390000 /SF400000 /SF410000 /SF420000 "
       "/SF430000 /SF440000 /currency /dcroat /Dcroat /Dcaron /Edieresis /dcaron /Ncaron /Iacute /Icircumflex "
       "/ecaron /SF040000 /SF010000 /block /dnblock /Tcedilla /Uring /upblock /Oacute /germandbls /Ocircumflex "
       "/Nacute /nacute /ncaron /Scaron /scaron /Racute /Uacute /racute /Udblacute /yacute /Yacute /tcedilla /acute "
       "/sfthyphen /hungarumlaut /ogonek /caron /breve /section /divide /cedilla /degree /dieresis /dotaccent "
       "/udblacute /Rcaron /rcaron /blacksquare /nbspace ]"},
      {874,
       "[ 161 /kokaithai /khokhaithai /khokhuatthai /khokhwaithai /khokhonthai /khorakhangthai /ngonguthai "
       "/chochanthai /chochingthai /chochangthai /sosothai /chochoethai /yoyingthai /dochadathai /topatakthai "
       "/thothanthai /thonangmonthothai /thophuthaothai /nonenthai /dodekthai /totaothai /thothungthai "
       "/thothahanthai /thothongthai /nonuthai /bobaimaithai /poplathai /phophungthai /fofathai /phophanthai "
       "/fofanthai /phosamphaothai /momathai /yoyakthai /roruathai /ruthai /lolingthai /luthai /wowaenthai "
       "/sosalathai /sorusithai /sosuathai /hohipthai /lochulathai /oangthai /honokhukthai /paiyannoithai "
       "/saraathai /maihanakatthai /saraaathai /saraamthai /saraithai /saraiithai /sarauethai /saraueethai "
       "/sarauthai /sarauuthai /phinthuthai 223 /bahtthai /saraethai /saraaethai /saraothai /saraaimaimuanthai "
       "/saraaimaimalaithai /lakkhangyaothai /maiyamokthai /maitaikhuthai /maiekthai /maithothai /maitrithai "
       "/maichattawathai /thanthakhatthai /nikhahitthai /yamakkanthai /fongmanthai /zerothai /onethai /twothai "
       "/threethai /fourthai /fivethai /sixthai /seventhai /eightthai /ninethai /angkhankhuthai /khomutthai ]"},
      {1250,
       "[128 /Euro /space /quotesinglbase /space /quotedblbase /ellipsis /dagger /daggerdbl /space /perthousand "
       "/Scaron /guilsinglleft /Sacute /Tcaron /Zcaron /Zacute /space /quoteleft /quoteright /quotedblleft "
       "/quotedblright /bullet /endash /emdash /space /trademark /scaron /guilsinglright /sacute /tcaron /zcaron "
       "/zacute /space /caron /breve /Lslash /currency /Aogonek /brokenbar /section /dieresis /copyright /Scedilla "
       "/guillemotleft /logicalnot /hyphen /registered /Zdot /degree /plusminus /ogonek /lslash /acute /mu "
       "/paragraph /periodcentered /cedilla /aogonek /scedilla /guillemotright /Lcaron /hungarumlaut /lcaron /zdot "
       "/Racute /Aacute /Acircumflex /Abreve /Adieresis /Lacute /Cacute /Ccedilla /Ccaron /Eacute /Eogonek "
       "/Edieresis /Ecaron /Iacute /Icircumflex /Dcaron /Dcroat /Nacute /Ncaron /Oacute /Ocircumflex "
       "/Ohungarumlaut /Odieresis /multiply /Rcaron /Uring /Uacute /Uhungarumlaut /Udieresis /Yacute /Tcommaaccent "
       "/germandbls /racute /aacute /acircumflex /abreve /adieresis /lacute /cacute /ccedilla /ccaron /eacute "
       "/eogonek /edieresis /ecaron /iacute /icircumflex /dcaron /dcroat /nacute /ncaron /oacute /ocircumflex "
       "/ohungarumlaut /odieresis /divide /rcaron /uring /uacute /uhungarumlaut /udieresis /yacute /tcommaaccent "
       "/dotaccent]"},
      {1251,
       "[ 128 /afii10051 /afii10052 131 /afii10100 136 /Euro 138 /afii10058 140 /afii10059 /afii10061 /afii10060 "
       "/afii10145 /afii10099 149 /bullet 153 /trademark /afii10106 156 /afii10107 /afii10109 /afii10108 "
       "/afii10193 /space /afii10062 /afii10110 /afii10057 165 /afii10050 168 /afii10023 170 /afii10053 175 "
       "/afii10056 178 /afii10055 /afii10103 /afii10098 184 /afii10071 /afii61352 /afii10101 188 /afii10105 "
       "/afii10054 /afii10102 /afii10104 /afii10017 /afii10018 /afii10019 /afii10020 /afii10021 /afii10022 "
       "/afii10024 /afii10025 /afii10026 /afii10027 /afii10028 /afii10029 /afii10030 /afii10031 /afii10032 "
       "/afii10033 /afii10034 /afii10035 /afii10036 /afii10037 /afii10038 /afii10039 /afii10040 /afii10041 "
       "/afii10042 /afii10043 /afii10044 /afii10045 /afii10046 /afii10047 /afii10048 /afii10049 /afii10065 "
       "/afii10066 /afii10067 /afii10068 /afii10069 /afii10070 /afii10072 /afii10073 /afii10074 /afii10075 "
       "/afii10076 /afii10077 /afii10078 /afii10079 /afii10080 /afii10081 /afii10082 /afii10083 /afii10084 "
       "/afii10085 /afii10086 /afii10087 /afii10088 /afii10089 /afii10090 /afii10091 /afii10092 /afii10093 "
       "/afii10094 /afii10095 /afii10096 /afii10097 ]"},
      {1252, "[ 128 /Euro 142 /Zcaron 149 /bullet 153 /trademark 158 /zcaron 160 /space ]"},
      {1253,
       "[ 128 /Euro 149 /bullet 153 /trademark 160 /space /dieresistonos /Alphatonos 175 /afii00208 180 /tonos 184 "
       "/Epsilontonos /Etatonos /Iotatonos 188 /Omicrontonos 190 /Upsilontonos /Omegatonos /iotadieresistonos "
       "/Alpha /Beta /Gamma /Delta /Epsilon /Zeta /Eta /Theta /Iota /Kappa /Lambda /Mu /Nu /Xi /Omicron /Pi /Rho "
       "211 /Sigma /Tau /Upsilon /Phi /Chi /Psi /Omega /Iotadieresis /Upsilondieresis /alphatonos /epsilontonos "
       "/etatonos /iotatonos /upsilondieresistonos /alpha /beta /gamma /delta /epsilon /zeta /eta /theta /iota "
       "/kappa /lambda /mu /nu /xi /omicron /pi /rho /sigma1 /sigma /tau /upsilon /phi /chi /psi /omega "
       "/iotadieresis /upsilondieresis /omicrontonos /upsilontonos /omegatonos ]"},
      {1254,
       "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 208 /Gbreve 221 /Idotaccent /Scedilla 240 /gbreve 253 "
       "/dotlessi /scedilla ]"},
      {1255,
       "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 164 /afii57636 170 /multiply 173 /sfthyphen 183 /middot "
       "186 /divide 192 /afii57799 /afii57801 /afii57800 /afii57802 /afii57793 /afii57794 /afii57795 /afii57798 "
       "/afii57797 /afii57806 203 /afii57796 /afii57807 /afii57839 /afii57645 /afii57841 /afii57842 /afii57804 "
       "/afii57803 /afii57658 /afii57716 /afii57717 /afii57718 /gereshhebrew /gershayimhebrew 224 /afii57664 "
       "/afii57665 /afii57666 /afii57667 /afii57668 /afii57669 /afii57670 /afii57671 /afii57672 /afii57673 "
       "/afii57674 /afii57675 /afii57676 /afii57677 /afii57678 /afii57679 /afii57680 /afii57681 /afii57682 "
       "/afii57683 /afii57684 /afii57685 /afii57686 /afii57687 /afii57688 /afii57689 /afii57690 253 /afii299 "
       "/afii300 ]"},
      {1256,
       "[ 128 /Euro /afii57506 /quotesinglbase /florin /quotedblbase /ellipsis /dagger /daggerdbl /circumflex "
       "/perthousand /afii57511 /guilsinglleft/OE /afii57507 /afii57508 /afii57512 /afii57509 /quoteleft "
       "/quoteright/quotedblleft /quotedblright /bullet /endash /emdash /??? /trademark/afii57513 /guilsinglright "
       "/oe /zerowidthnonjoiner /afii301 /afii57514 /nbspace/commaarabic /cent /sterling /currency /yen /brokenbar "
       "/section /dieresis/copyright /??? /guillemotleft /logicalnot /sfthyphen /registered /macron/degree "
       "/plusminus /twosuperior /threesuperior /acute /mu /paragraph /middot/cedilla /onesuperior /semicolonarabic "
       "/guillemotright /onequarter /onehalf/threequarters /questionarabic /haaltonearabic /afii57409 /afii57410"
       "/afii57411 /afii57412 /afii57413 /afii57414 /afii57415 /afii57416 /afii57417/afii57418 /afii57419 "
       "/afii57420 /afii57421 /afii57422 /afii57423/afii57424 /afii57425 /afii57426 /afii57427 /afii57428 "
       "/afii57429 /afii57430/multiply /afii57431 /afii57432 /afii57433 /afii57434 /afii57440 /afii57441"
       "/afii57442 /afii57443 /agrave /afii57444 /acircumflex /afii57445 /afii57446/afii57447 /afii57448 "
       "/ccedilla /egrave /eacute /ecircumflex /edieresis/afii57449 /afii57450 /icircumflex /idieresis /afii57451 "
       "/afii57452/afii57453 /afii57454 /ocircumflex /afii57455 /afii57456 /divide /afii57457/ugrave /afii57458 "
       "/ucircumflex /udieresis /afii299 /afii300 /afii57519 ]"},
      {1257,
       "[ 128 /Euro 141 /dieresis /caron /cedilla 149 /bullet 153 /trademark 157 /macron /ogonek 160 /space 168 "
       "/Oslash 170 /Rcommaaccent 175 /AE 184 /oslash 186 /rcommaaccent 191 /ae /Aogonek /Iogonek /Amacron "
       "/Cacute 198 /Eogonek /Emacron /Ccaron 202 /Zacute /Edotaccent /Gcommaaccent /Kcommaaccent /Imacron "
       "/Lcommaaccent /Scaron /Nacute /Ncommaaccent 212 /Omacron 216 /Uogonek /Lslash /Sacute /Umacron 221 "
       "/Zdotaccent /Zcaron 224 /aogonek /iogonek /amacron /cacute 230 /eogonek /emacron /ccaron 234 /zacute "
       "/edotaccent /gcommaaccent /kcommaaccent /imacron /lcommaaccent /scaron /nacute /ncommaaccent 244 /omacron "
       "248 /uogonek /lslash /sacute /umacron 253 /zdotaccent /zcaron /dotaccent ]"},
      {1258,
       "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 195 /Abreve 204 /gravecomb 208 /Dcroat 210 "
       "/hookabovecomb 213 /Ohorn 221 /Uhorn /tildecomb 227 /abreve 236 /acutecomb 240 /dcroat 242 /dotbelowcomb "
       "245 /ohorn 253 /uhorn /dong ]"},
  };
  // Built on the first call and shared from then on. The views point at string literals, so they
  // stay valid for the whole run.
  return arrays;
}

}  // namespace

// What a simple TrueType font is built from: an opened face and how the
// name asked for it.
class TTrueTypeSource {
public:
  // Not owned. The caller keeps the face open until BuildTrueType returns, which uses the pointer
  // without a null test.
  const folio::TFontFace* Face = nullptr;
  std::string PDFName;       // BaseFont and FontName
  // Kept apart from CodePage because braces without a readable number still count as given. The
  // font then gets an Encoding dictionary with no Differences instead of the plain WinAnsiEncoding
  // name.
  bool HasCodePage = false;  // a code page in braces was given
  int32_t CodePage = 0;
  // Used only when embedding is asked for as well. If it is empty, BuildTrueType falls back to a
  // referenced font and still succeeds.
  std::string ProgramData;  // the stand-alone program to embed (empty: none)
};

// Takes the digits from the high nibble down: 0x20AC is read with shifts 12, 8, 4 and 0 and gives
// "20AC". Bits above the low 16 are dropped, so a character beyond U+FFFF has to be split before
// it comes here.
std::string HexWord(uint32_t Value) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kDigits[(Value >> shift) & 15]);
  return text;
}

// Cuts the first two of HexWord's four digits: 0x80 gives "0080" and then "80". Anything above the
// low byte is lost.
std::string HexByte(uint32_t Value) { return HexWord(Value).substr(2); }

// The result goes straight behind a family name whose spaces are already removed, as in
// "TimesNewRoman" + ",Bold".
std::string StyleSuffix(bool Bold, bool Italic) {
  if (Bold && Italic) return ",BoldItalic";
  if (Bold) return ",Bold";
  if (Italic) return ",Italic";
  return {};
}

namespace {

// Does the uncached work for EmbeddableFontData. A face from a plain font file is returned as it
// was read. A collection face gets its offsets moved in place where possible, which needs no
// second copy, and is otherwise rebuilt table by table.
std::string BuildEmbeddableFontData(const folio::TFontFace& Face) {
  std::string data = Face.FontData();
  const int64_t collection = Face.CollectionSize();
  // An empty string is passed on unchanged, which is how a failed read reaches the callers.
  if (data.empty() || collection <= 0) return data;
  // The data are taken as the tail of the collection, from the face's directory to the end, while
  // the offsets count from the collection's start. With a collection of 1000 bytes and 600 bytes
  // of data the shift is 400, so a table at 500 lies at 100 in the data.
  const uint32_t shift = static_cast<uint32_t>(collection - static_cast<int64_t>(data.size()));
  // Every table must lie after the face's directory for the move to work.
  TPDFTrueTypeParser directory;
  {
    // The data go through the stream and back, uncopied.
    folio::TMemoryStream stream(std::move(data));
    // While the stream holds the bytes, data is empty. It must be taken back before the bounds
    // test below, which compares against data.size().
    directory.LoadTablesFromStream(stream);
    data = stream.TakeDataString();
  }
  // A directory without entries gives nothing to check the move against, so it does not count as
  // movable.
  bool movable = !directory.TableDirectory().empty();
  // Testing offset against shift first keeps the subtraction from wrapping below zero, and the
  // 64-bit sum keeps offset plus length from overflowing. One table outside the data is enough to
  // send the whole face to the copying path.
  for (const TPDFTTDirectoryEntry& entry : directory.TableDirectory())
    if (entry.offset < shift || uint64_t{entry.offset} - shift + entry.length > data.size()) movable = false;
  // ShiftTableOffsets edits the directory inside data, so the tables themselves stay where they
  // are.
  if (movable) {
    TPDFTrueTypeParser shifter;
    shifter.ShiftTableOffsets(data, shift);
    return data;
  }
  // Copy the tables into a new sfnt of their own.
  const auto& entries = directory.TableDirectory();
  const uint16_t count = static_cast<uint16_t>(entries.size());
  // An sfnt starts with a 12-byte header followed by one 16-byte record per table. The space is
  // reserved first because the tables are appended behind it: 13 tables make it 12 + 208 = 220
  // bytes.
  std::string font(12 + 16 * size_t{count}, '\0');
  // The sfnt version number of fonts with TrueType outlines.
  folio::StoreBE32(font.data(), 0x00010000);
  folio::StoreBE16(font.data() + 4, count);
  uint16_t power = 1, log2 = 0;
  // Finds the largest power of two not above the table count, which the header's search fields are
  // made from. For 13 tables power ends at 8 and log2 at 3, giving a search range of 128, an entry
  // selector of 3 and a range shift of 208 - 128 = 80.
  while (power * 2 <= count) {
    power = static_cast<uint16_t>(power * 2);
    ++log2;
  }
  folio::StoreBE16(font.data() + 6, static_cast<uint16_t>(power * 16));
  folio::StoreBE16(font.data() + 8, log2);
  folio::StoreBE16(font.data() + 10, static_cast<uint16_t>(count * 16 - power * 16));
  // Records keep the order of the face's own directory, since the sfnt format wants them sorted by
  // tag for a binary search.
  for (size_t i = 0; i < entries.size(); ++i) {
    // Fetched by tag through the face and not cut from data, because the table may lie in a part
    // of the collection that data does not cover.
    const std::string table = Face.TableData(entries[i].tagName);
    // Points into font's buffer and is stale once the table is appended, so the record is filled
    // in first and the pointer is worked out anew for each table.
    char* entry = font.data() + 12 + 16 * i;
    folio::StoreBE32(entry, entries[i].tag);
    folio::StoreBE32(entry + 4, entries[i].checkSum);
    // The current end of font is where the table is about to be appended, so this must be read
    // before the append.
    folio::StoreBE32(entry + 8, static_cast<uint32_t>(font.size()));
    folio::StoreBE32(entry + 12, static_cast<uint32_t>(table.size()));
    font += table;
    // Tables start on 4-byte boundaries. A 10-byte table at 220 ends at 230 and is padded to 232,
    // where the next one begins; the record keeps the true length of 10.
    font.resize((font.size() + 3) & ~size_t{3}, '\0');
  }
  return font;
}

// The programs of installed faces made last, so that a font added again and
// again (a watermark's subset on every page) neither reads its file (many
// megabytes for a CJK face) nor copies it anew. A file that changed on disk
// is read again; the few newest programs are kept.
struct TCachedProgram {
  // Path and FaceIndex together name a face, since several faces of a collection share one path.
  // Stamp decides whether the entry still matches the file.
  std::string Path;
  int32_t FaceIndex = 0;
  folio::TFileStamp Stamp;
  // Shared, so dropping an entry from the cache does not take the program away from a caller still
  // holding it.
  std::shared_ptr<const std::string> Program;
};
// Upper limit on the programs held in memory at once by the cache itself.
constexpr size_t kCachedPrograms = 4;

// Guards ProgramCache. Both are function-local statics, so they are set up on first use and do not
// depend on the order in which other statics are initialised.
std::mutex& ProgramCacheLock() {
  static std::mutex lock;
  return lock;
}
// Touch the returned vector only while holding ProgramCacheLock, and keep no reference to an entry
// after releasing it: rotating, erasing and adding all move entries.
std::vector<TCachedProgram>& ProgramCache() {
  static std::vector<TCachedProgram> cache;  // newest last
  return cache;
}

}  // namespace

// Looks in the cache under the lock, builds without it, then locks again to store. A slow read of
// a large font thus does not hold up threads asking for other faces. Two threads may build the
// same program at once; both results are usable and the later one stays in the cache.
std::shared_ptr<const std::string> EmbeddableFontData(const folio::TFontFace& Face) {
  // Taken before the file is read. If the file changes during the build, the entry carries the
  // older stamp and the next call reads the file again.
  const std::optional<folio::TFileStamp> stamp = folio::NativeFileStamp(Face.Path());
  // Without a stamp there is no way to notice a change, so such a face is built on every call and
  // never cached.
  if (!stamp) return std::make_shared<const std::string>(BuildEmbeddableFontData(Face));
  const auto sameFace = [&](const TCachedProgram& Entry) {
    return Entry.Path == Face.Path() && Entry.FaceIndex == Face.FaceIndex();
  };
  {
    std::lock_guard guard(ProgramCacheLock());
    auto& cache = ProgramCache();
    const auto found = std::find_if(cache.begin(), cache.end(), sameFace);
    if (found != cache.end() && found->Stamp == *stamp) {
      // Moves the hit to the end so that the front stays the least recently used entry: with A, B,
      // C, D and a hit on B the order becomes A, C, D, B. A stale stamp skips this and falls
      // through to a new build.
      std::rotate(found, found + 1, cache.end());
      return cache.back().Program;
    }
  }
  auto program = std::make_shared<const std::string>(BuildEmbeddableFontData(Face));
  // A failed read is not remembered, so a later call tries again.
  if (program->empty()) return program;
  std::lock_guard guard(ProgramCacheLock());
  auto& cache = ProgramCache();
  // Removes an entry with an outdated stamp, or one another thread stored during the build, so a
  // face appears at most once. Doing this before the size test avoids pushing out a different face
  // when this one is merely replaced.
  std::erase_if(cache, sameFace);
  // The front is the entry unused for longest. Room is made before adding, so the cache does not
  // grow past kCachedPrograms.
  if (cache.size() >= kCachedPrograms) cache.erase(cache.begin());
  cache.push_back({Face.Path(), Face.FaceIndex(), *stamp, program});
  return program;
}

// Splits a name such as "Arial [Bold]{1250}" into family "Arial", bold, and code page 1250. The
// braces are taken off first because the style is looked for at the very end of what remains.
TFontNameParts ParseFontName(std::string_view Name, bool ReadCodePage) {
  TFontNameParts parts;
  std::string name(Name);
  const size_t open = name.find('{');
  // Both braces are needed. With a lone "{", or with ReadCodePage false, the text stays part of
  // the family name.
  if (ReadCodePage && open != std::string::npos && name.find('}', open) != std::string::npos) {
    const size_t close = name.find('}', open);
    parts.HasCodePage = true;
    int32_t value = 0;
    // Text that is not a number gives code page 0 with HasCodePage still true. CharsetOfCodePage
    // then answers with the default charset, and no Differences array is found for it.
    parts.CodePage = TryStrToIntAnsi(name.substr(open + 1, close - open - 1), value) ? value : 0;
    // Everything from the brace on is dropped, so a style has to stand before it. Trimming lets
    // "Arial [Bold] {1250}" work too, as the suffix test would fail on the space left at the end.
    name = TrimAnsi(name.substr(0, open));
  }
  enum { kNone, kBold, kItalic, kBoldItalic } style = kNone;
  // Removes the suffix and reports true only on an exact, case-sensitive match at the end of the
  // name. The leading space belongs to the suffix, so the family is left without a trailing blank.
  const auto cut = [&name](std::string_view Suffix) {
    if (name.size() < Suffix.size() || name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
      return false;
    name.resize(name.size() - Suffix.size());
    return true;
  };
  // The three tests cannot take each other's text: " [BoldItalic]" does not end in " [Italic]",
  // because the blank and the bracket must match as well.
  if (cut(" [Bold]")) style = kBold;
  if (cut(" [Italic]")) style = kItalic;
  if (cut(" [BoldItalic]")) style = kBoldItalic;
  parts.Bold = style == kBold || style == kBoldItalic;
  parts.Italic = style == kItalic || style == kBoldItalic;
  parts.Family = name;
  return parts;
}

// NewTrueTypeFont puts the result in its font request, so that the system picks a face covering
// the script. This table is wider than CodePageDifferences: 932, for example, has a charset here
// but no Differences, and a simple font asked for with it keeps the WinAnsi codes.
int32_t CharsetOfCodePage(int32_t CodePage) {
  switch (CodePage) {
    case 437:
    case 850:
    case 852:
      return folio::charset::kOEM;
    case 874:
      return folio::charset::kThai;
    case 932:
      return folio::charset::kShiftJIS;
    case 936:
      return folio::charset::kGB2312;
    case 949:
      return folio::charset::kHangul;
    case 950:
      return folio::charset::kBig5;
    case 1250:
      return folio::charset::kEastEurope;
    case 1251:
      return folio::charset::kRussian;
    case 1252:
      return folio::charset::kAnsi;
    case 1253:
      return folio::charset::kGreek;
    case 1254:
      return folio::charset::kTurkish;
    case 1255:
      return folio::charset::kHebrew;
    case 1256:
      return folio::charset::kArabic;
    case 1257:
      return folio::charset::kBaltic;
    case 1258:
      return folio::charset::kVietnamese;
    case 1361:
      return folio::charset::kJohab;
    default:
      // The same charset as for a name without braces, so an unknown code page does not narrow the
      // choice of face.
      return folio::charset::kDefault;
  }
}

namespace {

// Calls Visit(code, name) for every name of a Differences array.
template <typename TVisit>
void ForEachNamedCode(const TPDFArray& Differences, TVisit Visit) {
  // Names standing before the first number count from code 0.
  int64_t current = 0;
  for (const TPDFObject* item : Differences.Items) {
    if (const auto* number = dynamic_cast<const TPDFNumeric*>(item)) {
      current = number->AsInteger();
    } else if (const auto* name = dynamic_cast<const TPDFName*>(item)) {
      // A code outside one byte is not reported, which keeps the Code arguments valid as indexes
      // into 256-entry tables. Counting still goes on, so the names after it keep their places.
      if (current >= 0 && current <= 255) Visit(static_cast<uint8_t>(current), name->Name());
      ++current;
    }
  }
}

// The character a named code stands for: the code page's character for the
// byte, else the glyph name's value; 0 for an unnamed code ("???").
char16_t NamedCodeCharacter(int32_t CodePage, uint8_t Code, const std::string& Name) {
  if (Name == "???") return 0;
  // The code page is asked first because the same glyph name may stand for another character
  // elsewhere; the glyph name decides only for bytes the code page leaves undefined.
  if (const auto ch = folio::CodePageByteToWide(CodePage, Code)) return *ch;
  return GlyphNameToUnicode(Name);
}

}  // namespace

// Writes a CMap from one-byte codes to characters, so that text shown with the Differences can be
// searched and copied. Only codes named in the array get a line; on code page 1252, byte 128 gives
// "<80> <20AC>".
std::string TPDFFont::BuildDifferencesToUnicode(const TPDFArray& Differences, int32_t CodePage) {
  // Gathered ahead of the header because beginbfchar must be preceded by the number of lines,
  // which is known only after the walk.
  std::string lines;
  int32_t count = 0;
  ForEachNamedCode(Differences, [&](uint8_t Code, const std::string& Name) {
    const char16_t value = NamedCodeCharacter(CodePage, Code, Name);
    // A code that stands for no character gets no line and is left out of the count.
    if (value == 0) return;
    lines.append("<").append(HexByte(Code)).append("> <").append(HexWord(value)).append(">\r\n");
    ++count;
  });
  std::string text;
  for (const char* line :
       {"/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap", "/CIDSystemInfo", "<< /Registry (Adobe)",
        "/Ordering ()", "/Supplement 0", ">> def", "/CMapName /Adobe--000 def", "/CMapType 2 def",
        "1 begincodespacerange", "<00> <FF>", "endcodespacerange"})
    text.append(line).append("\r\n");
  text.append(std::to_string(count)).append(" beginbfchar\r\n");
  text.append(lines).append("\r\n");
  for (const char* line : {"endbfchar", "endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"})
    text.append(line).append("\r\n");
  return text;
}

// Shared last step of NewTrueTypeFont and NewTrueTypeFontFromStream. It settles which character
// each code shows, and the kerning, the encoding map and the widths all follow from that table.
// The descriptor and the program are registered before the font dictionary, which refers to them.
bool TPDFFont::BuildTrueType(const TTrueTypeSource& Source, bool Embed, bool LoadKernPairs) {
  const folio::TFontFace& face = *Source.Face;
  const folio::TFontMetrics& metrics = face.Metrics();
  const bool symbolic = metrics.Symbolic;

  // The character each code shows: the WinAnsi (Windows-1252) character,
  // or for a code the code page's Differences name, the named glyph's
  // character (the code page's own where the name has no value); a symbol
  // font's codes are its own characters. A code page's character that
  // differs from its glyph name's value (Greek mu against the micro sign)
  // reaches the same code.
  const auto& differences = CodePageDifferences();
  const bool withDifferences = Source.HasCodePage && differences.count(Source.CodePage) > 0;
  // Stays null for a code page without an array and for text that does not decode to one; the
  // later steps test this pointer and not the code page.
  TPDFArray* differencesArray =
      withDifferences ? dynamic_cast<TPDFArray*>(S().Decode(differences.at(Source.CodePage))) : nullptr;
  // Indexed by code; an entry without a value means the code shows nothing, so it gets no kerning
  // and a width of 0.
  std::array<std::optional<char16_t>, 256> shown;
  // Further characters that should reach the same code as the one in shown.
  std::array<std::vector<char16_t>, 256> alsoShown;
  for (int32_t c = 0; c < 256; ++c)
    shown[static_cast<size_t>(c)] =
        symbolic ? std::optional<char16_t>(static_cast<char16_t>(c)) : folio::AnsiByteToWide(static_cast<uint8_t>(c));
  if (differencesArray && !symbolic) {
    // Starts from the WinAnsi table filled above, so codes the array does not name keep their
    // WinAnsi character. For code page 1253, code 236 is /mu: the name gives U+00B5, which goes to
    // shown, and the code page gives U+03BC, which goes to alsoShown.
    ForEachNamedCode(*differencesArray, [&](uint8_t Code, const std::string& Name) {
      const char16_t value = GlyphNameToUnicode(Name);
      const char16_t own = NamedCodeCharacter(Source.CodePage, Code, Name);
      // The glyph name comes first here, the reverse of NamedCodeCharacter, since the name is what
      // selects the glyph. When neither gives a character, the WinAnsi one is cleared so that the
      // code takes no text.
      shown[Code] =
          value != 0 ? std::optional<char16_t>(value) : (own != 0 ? std::optional<char16_t>(own) : std::nullopt);
      if (own != 0 && own != value) alsoShown[Code].push_back(own);
    });
  }
  const auto characterOf = [&](int32_t Code) { return shown[static_cast<size_t>(Code)]; };
  // Both must lie within 0 to 255, since the loops below use them to index the 256-entry tables.
  FirstChar = metrics.FirstChar;
  LastChar = metrics.LastChar;

  // Kerning pairs of the characters the font's codes show, sorted by key.
  KernPairs.clear();
  if (LoadKernPairs) {
    // A set, because two codes can show the same character (several codes of 1250 are /space); the
    // face is then asked about each character once.
    std::set<char32_t> charactersShown;
    for (int32_t c = FirstChar; c <= LastChar; ++c)
      if (const auto ch = characterOf(c)) charactersShown.insert(*ch);
    const std::vector<char32_t> among(charactersShown.begin(), charactersShown.end());
    // The first character fills the high 16 bits of the key and the second the low 16. The amount
    // changes sign: A (0x41) before V (0x56) with -74 is stored as key 0x00410056 and 74.
    for (const folio::TFontKerningPair& pair : face.KerningPairs(among))
      KernPairs.push_back({static_cast<uint32_t>(pair.First) << 16 | static_cast<uint32_t>(pair.Second), -pair.Amount});
    std::sort(KernPairs.begin(), KernPairs.end(),
              [](const TPDFKernPair& a, const TPDFKernPair& b) { return a.Match < b.Match; });
  }

  // The program; a font whose program cannot be read is referenced instead.
  TPDFIndRef* programRef = nullptr;
  if (Embed && !Source.ProgramData.empty()) {
    TPDFStream* program = S().NewStream(Source.ProgramData, FCompress);
    programRef = RegisterObject(program);
    // Length1 is the size of the font program before compression, so it comes from the source
    // string and not from the stream.
    program->Dictionary()->Add("Length1", S().NewNumeric(static_cast<double>(Source.ProgramData.size())));
    FFontType = TPDFFontType::ftTrueTypeEmbed;
  } else {
    FFontType = TPDFFontType::ftTrueTypeRef;
  }

  TPDFDictionary* descriptor = S().NewDictionary();
  descriptor->Add("Type", S().NewName("FontDescriptor"));
  descriptor->Add("FontName", S().NewName(Source.PDFName));
  descriptor->Add("FontBBox", S().NewIntArray({metrics.BoxLeft, metrics.BoxBottom, metrics.BoxRight, metrics.BoxTop}));
  // FBound runs left, top, right, bottom, while FontBBox above runs left, bottom, right, top.
  // Mixing them up would turn the box upside down.
  FBound = {metrics.BoxLeft, metrics.BoxTop, metrics.BoxRight, metrics.BoxBottom};
  // FixedPitch only for a face whose glyphs all have one advance.
  const int32_t flags = (symbolic ? 4 : 32) + (metrics.FixedPitch ? 1 : 0);
  // PDF wants exactly one of symbolic (4) and nonsymbolic (32) set; fixed pitch adds 1. A
  // fixed-pitch text face therefore gets 33.
  descriptor->Add("Flags", S().NewNumeric(flags));
  descriptor->Add("MissingWidth", S().NewNumeric(750));
  descriptor->Add("StemV", S().NewNumeric(0));
  descriptor->Add("ItalicAngle", S().NewNumeric(metrics.ItalicAngle));
  FAscent = metrics.Ascent;
  // PDF counts the descent as negative below the baseline. Faces may report either sign, and both
  // 212 and -212 end up as -212.
  FDescent = -std::abs(metrics.Descent);
  descriptor->Add("CapHeight", S().NewNumeric(FAscent));
  descriptor->Add("Ascent", S().NewNumeric(FAscent));
  descriptor->Add("Descent", S().NewNumeric(FDescent));
  descriptor->Add("MaxWidth", S().NewNumeric(metrics.MaxCharWidth));
  descriptor->Add("AvgWidth", S().NewNumeric(metrics.AvgCharWidth));
  // FontFile2 is the entry for TrueType programs. Without it a viewer has to find the font by name
  // on its own system.
  if (programRef) descriptor->Add("FontFile2", programRef);
  TPDFIndRef* descriptorRef = RegisterObject(descriptor);
  // A face without a usable thickness leaves the underline fields at the values they had.
  if (metrics.UnderlineThickness > 0) {
    FUnderlinePosition = metrics.UnderlinePosition;
    FUnderlineThickness = metrics.UnderlineThickness;
  }

  FFontDict = S().NewDictionary();
  FFontDict->Add("Type", S().NewCommonName("Font"));
  FFontDict->Add("Subtype", S().NewCommonName("TrueType"));
  FFontDict->Add("BaseFont", S().NewName(Source.PDFName));
  // A symbol font gets no Encoding entry, so viewers use the encoding built into the font. The map
  // sends each value from 0 to 255 to the byte of the same value, and a code page given in the
  // name has no effect.
  if (symbolic) {
    NewEncodingCMap();
    FEncodingCMap->AddCodespaceRange(0, 255, 1);
    for (uint32_t c = 0; c < 256; ++c) FEncodingCMap->AddMapping(2, c, {static_cast<uint8_t>(c)});
  } else if (!Source.HasCodePage) {
    FFontDict->Add("Encoding", S().NewCommonName("WinAnsiEncoding"));
    BuildEncodingMap("WinAnsiEncoding", nullptr);
  } else {
    TPDFDictionary* encoding = S().NewDictionary();
    encoding->Add("Type", S().NewName("Encoding"));
    encoding->Add("BaseEncoding", S().NewCommonName("WinAnsiEncoding"));
    if (TPDFArray* array = differencesArray) {
      encoding->Add("Differences", array);
      // Must run before the loop below, which only fills the gaps this map leaves.
      BuildEncodingMap("WinAnsiEncoding", array);
      TTWKByteArray target;
      // Adds the code pages' own characters, such as U+03BC for code 236 of 1253. A character
      // already mapped keeps its code, and if two codes share an extra character the lower code
      // wins. The bytes read into target are not used; only whether a mapping exists matters.
      for (int32_t c = 0; c < 256; ++c)
        for (char16_t own : alsoShown[static_cast<size_t>(c)])
          if (!FEncodingCMap->GetExactMapping(2, own, target))
            FEncodingCMap->AddMapping(2, own, {static_cast<uint8_t>(c)});
      // Passes false where the font program passes FCompress, so this small stream does not follow
      // the compression setting.
      TPDFStream* toUnicode = S().NewStream(BuildDifferencesToUnicode(*array, Source.CodePage), false);
      FFontDict->Add("ToUnicode", RegisterObject(toUnicode));
    } else {
      // No Differences: the WinAnsi codes the dictionary declares.
      BuildEncodingMap("WinAnsiEncoding", nullptr);
    }
    FFontDict->Add("Encoding", encoding);
  }

  // One entry per code from FirstChar to LastChar: 32 to 255 makes 224 entries, with code 65 at
  // index 33. A reversed range gives an empty array instead of a huge size.
  Widths.assign(static_cast<size_t>(std::max(0, LastChar - FirstChar + 1)), 0);
  for (int32_t c = FirstChar; c <= LastChar; ++c) {
    const auto ch = characterOf(c);
    // The entry keeps its 0 and is not left out, since PDF finds a width by its distance from
    // FirstChar.
    if (!ch) continue;
    const int32_t width = face.AdvanceWidth(*ch);
    Widths[static_cast<size_t>(c - FirstChar)] = width;
    FWidthLookup.AddWidth(*ch, width);
    // The second character is drawn by the same code, so measuring it must give the same width.
    for (char16_t own : alsoShown[static_cast<size_t>(c)]) FWidthLookup.AddWidth(own, width);
  }
  FFontDict->Add("FirstChar", S().NewNumeric(FirstChar));
  FFontDict->Add("LastChar", S().NewNumeric(LastChar));
  FFontDict->Add("Widths", S().NewIntArray(std::span<const int32_t>(Widths.data(), Widths.size())));
  FFontDict->Add("FontDescriptor", descriptorRef);
  FIndRef = RegisterObject(FFontDict);
  return true;
}

// Fails when no TrueType face is found or when embedding is asked for but not permitted. A program
// that cannot be read is no failure: the font is then only referenced, and the result is still
// true.
bool TPDFFont::NewTrueTypeFont(std::string_view BaseFont, bool Embed, bool Force, bool LoadKernPairs) {
  // Keeps the name as the caller wrote it, with style and braces, unlike the PDF name made further
  // down.
  FFontName.assign(BaseFont);
  const TFontNameParts parts = ParseFontName(BaseFont, true);
  folio::TFontRequest request(parts.Family, parts.Bold, parts.Italic,
                              parts.HasCodePage ? CharsetOfCodePage(parts.CodePage) : folio::charset::kDefault);
  // The program would go into FontFile2, which takes TrueType outlines only, so faces with other
  // outlines are ruled out at the request.
  request.Outlines = folio::TFontOutlineKind::fokTrueType;
  const auto face = folio::TFontFace::OpenInstalled(request);
  if (!face) return false;
  // Only embedding is refused. A reference carries no font data, so the face's flag does not
  // matter without Embed, and Force overrides it.
  if (Embed && face->Metrics().EmbeddingForbidden && !Force) return false;
  TTrueTypeSource source;
  source.Face = face.get();
  std::string pdfName = parts.Family;
  // "Times New Roman [Bold]{1250}" becomes "TimesNewRoman,Bold": spaces go, the style is added in
  // its comma form, and the code page shows only in the encoding.
  std::erase(pdfName, ' ');
  source.PDFName = pdfName + StyleSuffix(parts.Bold, parts.Italic);
  source.HasCodePage = parts.HasCodePage;
  source.CodePage = parts.CodePage;
  // Copies the string out of the shared program, so the source does not depend on the cache entry.
  // Skipped for a reference, which spares reading the file.
  if (Embed) source.ProgramData = *EmbeddableFontData(*face);
  return BuildTrueType(source, Embed, LoadKernPairs);
}

// Builds an embedded font from font data alone. There is no name to parse, so no code page can be
// given: a text face gets WinAnsi codes, a symbol face its own.
bool TPDFFont::NewTrueTypeFontFromStream(folio::TStream& Source) {
  // The whole stream is read from its start, wherever the caller left the position.
  Source.SetPosition(0);
  std::string data = Source.ReadToEnd();
  auto face = folio::TFontFace::OpenMemory(data, 0);
  // CFF outlines do not belong in FontFile2. Unlike NewTrueTypeFont there is no Force here, so
  // data that forbid embedding are refused outright.
  if (!face || face->Metrics().HasCFF || face->Metrics().EmbeddingForbidden) return false;
  TTrueTypeSource source;
  source.Face = face.get();
  // The PostScript name is preferred because it is the usual BaseFont of a TrueType font; the
  // family name stands in when the face has none.
  source.PDFName = face->PostScriptName().empty() ? face->FamilyName() : face->PostScriptName();
  std::erase(source.PDFName, ' ');
  // Tested after the spaces are removed, so a name made of blanks also gets the substitute.
  // BaseFont and FontName must not be empty.
  if (source.PDFName.empty()) source.PDFName = "TrueTypeFont";
  source.ProgramData = *EmbeddableFontData(*face);
  // With no requested name to keep, the font goes by its PDF name, and the family is recorded
  // separately with its spaces.
  FFontName = source.PDFName;
  FFontFamily = face->FamilyName();
  return BuildTrueType(source, true, true);
}

}  // namespace folio::pdf
