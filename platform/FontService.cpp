/*
 * Finds installed fonts through fontconfig, opens them with FreeType and cuts them down with
 * HarfBuzz for embedding. A request becomes a file path and face index, which TFontFace opens and
 * measures once in Init; later queries read the open FT_Face or the file's bytes. Metrics,
 * advances, kerning amounts and outlines are given in thousandths of the em. Fontconfig work and
 * the two result caches share one lock, while opening and closing faces uses another. Where both
 * are needed, the fontconfig lock is taken first. Subsetting stands apart: it takes font bytes and
 * characters and returns a new font program.
 */
#include "platform/FontService.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/ByteOrder.h"

namespace folio {

namespace {

// ---------------------------------------------------------------------------
// fontconfig: one configuration for the process, used under one lock.

std::mutex& FontconfigLock() {
  // The mutex is not recursive: code that already holds it calls MatchInstalledFont directly,
  // since FindInstalledFont would lock again and hang.
  static std::mutex lock;
  return lock;
}

// Called with the lock held. The configuration lives until the process
// ends, when it is released (so that nothing of it counts as leaked).
bool EnsureFontconfig() {
  // The static runs its initialiser once, so a failed FcInit is remembered and not tried again.
  // The exit handler is registered after success, so FcFini has a configuration to release.
  static const bool ready = [] {
    if (FcInit() != FcTrue) return false;
    std::atexit([] {
      std::lock_guard guard(FontconfigLock());
      FcFini();
    });
    return true;
  }();
  return ready;
}

using TRequestKey = std::tuple<std::string, bool, bool, int32_t, int>;
// An empty result is stored as well, so a request that found no font is not searched again until
// RegisterFontFile clears the cache. The key has no room for the text to be covered, which is why
// requests with Coverage stay out.
std::map<TRequestKey, std::optional<TFontLocation>>& MatchCache() {
  static std::map<TRequestKey, std::optional<TFontLocation>> cache;
  return cache;
}
// Sorted family lists by character set, filled by InstalledFontFamilies and emptied by
// RegisterFontFile.
std::map<int32_t, std::vector<std::string>>& FamilyCache() {
  static std::map<int32_t, std::vector<std::string>> cache;
  return cache;
}

// Takes the first value of the property, so a family with names in several languages gives the one
// listed first. The characters belong to the pattern, and the copy lets the result outlive it.
std::string PatternString(FcPattern* Pattern, const char* Object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(Pattern, Object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// A property that is absent or of another type gives Default.
int PatternInt(FcPattern* Pattern, const char* Object, int Default) {
  int value = Default;
  if (FcPatternGetInteger(Pattern, Object, 0, &value) != FcResultMatch) return Default;
  return value;
}

bool PatternBool(FcPattern* Pattern, const char* Object, bool Default) {
  FcBool value = Default ? FcTrue : FcFalse;
  if (FcPatternGetBool(Pattern, Object, 0, &value) != FcResultMatch) return Default;
  return value == FcTrue;
}

// An outline font in sfnt form that the engine can read and embed.
bool UsableFace(FcPattern* Font, TFontOutlineKind Outlines) {
  // A face that does not state these properties is taken to be a scalable outline, and the format
  // test below still has to pass.
  if (!PatternBool(Font, FC_OUTLINE, true) || !PatternBool(Font, FC_SCALABLE, true)) return false;
  // Named instances of variable fonts carry their instance above bit 16.
  if (PatternInt(Font, FC_INDEX, 0) >> 16 != 0) return false;
  const std::string format = PatternString(Font, FC_FONTFORMAT);
  if (Outlines == TFontOutlineKind::fokTrueType) return format == "TrueType";
  if (format == "TrueType") return true;
  // CFF outlines count only inside an sfnt file (not a bare CFF or Type 1 file).
  if (format != "CFF") return false;
  // The container is judged by the file's extension, with ASCII letters lowered: "Name.OTF"
  // passes, "name.cff" does not. A name without a dot leaves ext empty and the face is refused.
  const std::string file = PatternString(Font, FC_FILE);
  const size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == "otf" || ext == "ttf" || ext == "ttc" || ext == "otc";
}

// An empty Language sets no condition, so every face passes. A face for the same language in
// another territory counts too, but one that lists no languages fails any language asked for.
bool SupportsLanguage(FcPattern* Font, const std::string& Language) {
  if (Language.empty()) return true;
  FcLangSet* langs = nullptr;
  if (FcPatternGetLangSet(Font, FC_LANG, 0, &langs) != FcResultMatch || !langs) return false;
  const FcLangResult result = FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(Language.c_str()));
  return result == FcLangEqual || result == FcLangDifferentTerritory;
}

// Chars should hold each character once: callers compare the count with the length of the list to
// see whether the face covers all of it.
size_t CoveredCount(FcPattern* Font, const std::u32string& Chars) {
  if (Chars.empty()) return 0;
  FcCharSet* set = nullptr;
  if (FcPatternGetCharSet(Font, FC_CHARSET, 0, &set) != FcResultMatch || !set) return 0;
  size_t count = 0;
  for (char32_t ch : Chars)
    if (FcCharSetHasChar(set, ch)) ++count;
  return count;
}

// Sorting and dropping repeats makes the length a count of different characters: "abba " becomes
// "ab", so a face needs a count of 2 to cover it.
std::u32string DistinctChars(const std::u32string& Chars) {
  std::u32string sorted = Chars;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Blanks and controls decide nothing about a face.
  std::erase_if(sorted, [](char32_t ch) { return ch <= 0x20 || ch == 0xA0 || (ch >= 0x7F && ch < 0xA0); });
  return sorted;
}

// Copies what is needed out of the pattern, so the location stays valid after the font set is
// destroyed. The mask keeps the face number within the file, in the low 16 bits, and drops any
// instance number.
TFontLocation LocationOf(FcPattern* Font) {
  TFontLocation location;
  location.Path = PatternString(Font, FC_FILE);
  location.FaceIndex = PatternInt(Font, FC_INDEX, 0) & 0xFFFF;
  location.Family = PatternString(Font, FC_FAMILY);
  return location;
}

// Called with the lock held.
std::optional<TFontLocation> MatchInstalledFont(const TFontRequest& Request) {
  if (!EnsureFontconfig()) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return std::nullopt;
  // Without a family name the pattern carries just style and language, and the substitution below
  // supplies default families.
  if (!Request.Family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Request.Family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, Request.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, Request.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  const std::string language = LanguageOfCharset(Request.CharSet);
  if (!language.empty()) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
  // FcFontSort expects a pattern already completed by the configuration's rules and then by the
  // defaults. Without these steps, aliases and replacement families would not take part in the
  // match.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Trimming is off (FcFalse), so faces that add no new characters stay in the list. The steps
  // below need them, as a trimmed face may be the first that is usable or in the right language.
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!sorted) return std::nullopt;

  const std::u32string wanted = DistinctChars(Request.Coverage);
  std::vector<FcPattern*> usable;
  FcPattern* firstInLanguage = nullptr;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    if (!UsableFace(font, Request.Outlines)) continue;
    usable.push_back(font);
    // The list is ordered from best match to worst, so the first usable face in the language is
    // the closest one. With no language this is simply the first usable face.
    if (!firstInLanguage && SupportsLanguage(font, language)) firstInLanguage = font;
  }
  // The face the family and character set ask for.
  FcPattern* chosen = firstInLanguage ? firstInLanguage : (usable.empty() ? nullptr : usable.front());
  if (chosen && !wanted.empty() && CoveredCount(chosen, wanted) < wanted.size()) {
    // It lacks characters of the text: the face that holds the most of
    // them wins, on a tie the one that holds most of what the first lacks
    // (the script that made the text need another face), then the one in
    // the character set's language, then fontconfig's order.
    std::u32string lacking;
    // When the face has no character set, own stays null and every wanted character counts as
    // lacking.
    FcCharSet* own = nullptr;
    FcPatternGetCharSet(chosen, FC_CHARSET, 0, &own);
    for (char32_t ch : wanted)
      if (!own || !FcCharSetHasChar(own, ch)) lacking.push_back(ch);
    // Scores compare from left to right. With five wanted characters of which the first face holds
    // three, it starts at (3, 0, true); a face that also holds three, but among them both lacking
    // ones, scores (3, 2, false) and wins.
    std::tuple<size_t, size_t, bool> best{CoveredCount(chosen, wanted), 0, SupportsLanguage(chosen, language)};
    for (FcPattern* font : usable) {
      const std::tuple<size_t, size_t, bool> score{CoveredCount(font, wanted), CoveredCount(font, lacking),
                                                   SupportsLanguage(font, language)};
      // The strict comparison leaves the earlier face in place on a full tie, which is how
      // fontconfig's order decides last.
      if (score > best) {
        best = score;
        chosen = font;
        // A face with every wanted character also holds every lacking one, so with the language
        // matched no later score can be higher.
        if (std::get<0>(score) == wanted.size() && std::get<2>(score)) break;
      }
    }
  }
  std::optional<TFontLocation> location;
  // The location is copied before the set is destroyed, because chosen and the entries of usable
  // point to patterns the set holds.
  if (chosen) location = LocationOf(chosen);
  FcFontSetDestroy(sorted);
  return location;
}

// ---------------------------------------------------------------------------
// FreeType helpers.

int32_t Scaled(double FontUnits, int32_t UnitsPerEm) {
  // Converts font units to thousandths of the em, rounding halves away from zero: 1434 units in an
  // em of 2048 give 700.2, hence 700. UnitsPerEm must not be zero; Init checks it before the first
  // call.
  return static_cast<int32_t>(std::lround(FontUnits * 1000.0 / UnitsPerEm));
}

// An unreadable file, an empty one and a short read all give an empty string, so callers cannot
// tell these cases apart. Partial contents are not returned.
std::string ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  if (!in) return {};
  return bytes;
}

// The position of a face's table directory inside its file (0 for a plain
// sfnt; the collection header's offset for a face of a collection); -1
// when the file is damaged there.
int64_t FaceDirectoryOffset(std::string_view File, int32_t FaceIndex) {
  // Twelve bytes hold the header of a plain sfnt, or a collection's header up to its list of
  // offsets, so the count at byte 8 can be read after this test.
  if (File.size() < 12) return -1;
  if (File.substr(0, 4) != "ttcf") return FaceIndex == 0 ? 0 : -1;
  const uint32_t count = LoadBE32(File.data() + 8);
  if (FaceIndex < 0 || static_cast<uint32_t>(FaceIndex) >= count) return -1;
  // The list of 32-bit offsets starts at byte 12: face 2 has its entry at 12 + 8 = 20, so the file
  // must have at least 24 bytes. The sum is made in 64 bits so that a large index cannot wrap past
  // the size check.
  const uint64_t slot = 12 + 4 * static_cast<uint64_t>(FaceIndex);
  if (slot + 4 > File.size()) return -1;
  const uint32_t offset = LoadBE32(File.data() + slot);
  if (offset >= File.size()) return -1;
  return offset;
}

TOutlinePoint Midpoint(const TOutlinePoint& A, const TOutlinePoint& B) { return {(A.X + B.X) / 2, (A.Y + B.Y) / 2}; }

}  // namespace

// One language stands for a whole character set, such as "lt" for Baltic and "pl" for East Europe,
// because fontconfig is asked about languages and not code pages. Sets not listed, the symbol set
// among them, give an empty string, which callers treat as no language condition.
std::string LanguageOfCharset(int32_t CharSet) {
  switch (CharSet) {
    case charset::kAnsi:
    case charset::kMac:
    case charset::kOEM:
      return "en";
    case charset::kShiftJIS:
      return "ja";
    case charset::kHangul:
    case charset::kJohab:
      return "ko";
    case charset::kGB2312:
      return "zh-cn";
    case charset::kBig5:
      return "zh-tw";
    case charset::kGreek:
      return "el";
    case charset::kTurkish:
      return "tr";
    case charset::kVietnamese:
      return "vi";
    case charset::kHebrew:
      return "he";
    case charset::kArabic:
      return "ar";
    case charset::kBaltic:
      return "lt";
    case charset::kRussian:
      return "ru";
    case charset::kThai:
      return "th";
    case charset::kEastEurope:
      return "pl";
    default:
      return {};
  }
}

// Requests with Coverage are matched afresh each time, as their answer depends on the text. The
// others go through the cache, and the lock is held from lookup to insertion, so two threads do
// not run the same search side by side.
std::optional<TFontLocation> FindInstalledFont(const TFontRequest& Request) {
  std::lock_guard guard(FontconfigLock());
  if (!Request.Coverage.empty()) return MatchInstalledFont(Request);
  const TRequestKey key{Request.Family, Request.Bold, Request.Italic, Request.CharSet,
                        static_cast<int>(Request.Outlines)};
  auto& cache = MatchCache();
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  std::optional<TFontLocation> location = MatchInstalledFont(Request);
  cache.emplace(key, location);
  return location;
}

// Lists each family once, without regard to ASCII case, and keeps the result for the character
// set, including an empty list.
std::vector<std::string> InstalledFontFamilies(int32_t CharSet) {
  std::lock_guard guard(FontconfigLock());
  auto& cache = FamilyCache();
  if (auto found = cache.find(CharSet); found != cache.end()) return found->second;
  std::vector<std::string> families;
  if (EnsureFontconfig()) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontList returns patterns with just the properties named here, so this must include
    // whatever UsableFace, SupportsLanguage and the loop read. Without FC_FONTFORMAT, for example,
    // UsableFace would refuse every face.
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_LANG, FC_OUTLINE, FC_SCALABLE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const std::string language = LanguageOfCharset(CharSet);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcPattern* font = fonts->fonts[i];
      if (!UsableFace(font, TFontOutlineKind::fokAny) || !SupportsLanguage(font, language)) continue;
      // The symbol set has no language to filter by, so each face is opened and kept if Init found
      // a symbol character map. Opening takes the FreeType lock while the fontconfig lock is held;
      // no code may take them in the opposite order.
      if (CharSet == charset::kSymbol) {
        const auto face = TFontFace::OpenFile(PatternString(font, FC_FILE), PatternInt(font, FC_INDEX, 0));
        if (!face || !face->Metrics().Symbolic) continue;
      }
      std::string family = PatternString(font, FC_FAMILY);
      if (!family.empty()) families.push_back(std::move(family));
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
  // Just A to Z are changed, so the bytes of other UTF-8 characters stay intact.
  const auto lowered = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  // The sort puts names that differ only in case side by side, as std::unique needs. Being stable,
  // it lets the spelling fontconfig listed first survive.
  std::stable_sort(families.begin(), families.end(),
                   [&](const std::string& a, const std::string& b) { return lowered(a) < lowered(b); });
  families.erase(std::unique(families.begin(), families.end(),
                             [&](const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }),
                 families.end());
  cache.emplace(CharSet, families);
  return families;
}

// Adds the file to this process's current configuration. Both caches are then emptied, because an
// earlier miss, a weaker match or a family list may now have another answer; on failure they stay
// as they were.
bool RegisterFontFile(const std::string& Path) {
  std::lock_guard guard(FontconfigLock());
  if (!EnsureFontconfig()) return false;
  if (FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(Path.c_str())) != FcTrue)
    return false;
  MatchCache().clear();
  FamilyCache().clear();
  return true;
}

// Reads the file itself, so it need not be registered or installed. Face 0 is queried, so a
// collection answers with the family of its first face.
std::string FamilyNameOfFontFile(const std::string& Path) {
  std::lock_guard guard(FontconfigLock());
  if (!EnsureFontconfig()) return {};
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(Path.c_str()), 0, nullptr, &count);
  if (!pattern) return {};
  std::string family = PatternString(pattern, FC_FAMILY);
  FcPatternDestroy(pattern);
  return family;
}

// ---------------------------------------------------------------------------
// TFontFace

// One FreeType library for the process: opening and closing faces are
// serialised on it (FreeType's rule); faces are then used independently.
struct TFreeType {
  std::mutex Lock;
  // Null when FreeType could not start; TImpl::Open then fails for every face.
  FT_Library Library = nullptr;
};

// The object is reached through a static pointer, which has no destructor of its own, so the
// handler below decides when it goes. Faces must be destroyed before that handler runs, since
// TImpl's destructor locks the mutex kept here.
TFreeType& FreeType() {
  static TFreeType* library = [] {
    auto* freeType = new TFreeType();
    if (FT_Init_FreeType(&freeType->Library) != 0) freeType->Library = nullptr;
    std::atexit([] {
      if (FreeType().Library) FT_Done_FreeType(FreeType().Library);
      delete &FreeType();
    });
    return freeType;
  }();
  return *library;
}

struct TFontFace::TImpl {
  // Null until Open succeeds. Owned here and released by the destructor.
  FT_Face Face = nullptr;
  std::string Memory;  // the bytes of a face opened from memory
  // This map and SymbolMap point into Face's own list of character maps: they are null when the
  // font has no such map, are not released separately and are valid as long as Face is.
  FT_CharMap UnicodeMap = nullptr;
  FT_CharMap SymbolMap = nullptr;

  // Opens from the file, or from Memory when Path is empty.
  bool Open(const std::string& Path, int32_t FaceIndex) {
    TFreeType& freeType = FreeType();
    std::lock_guard guard(freeType.Lock);
    if (!freeType.Library) return false;
    // FreeType does not copy the bytes of a memory face but reads them while the face is open, so
    // Memory must not change after this call.
    const FT_Error error = Path.empty()
                               ? FT_New_Memory_Face(freeType.Library, reinterpret_cast<const FT_Byte*>(Memory.data()),
                                                    static_cast<FT_Long>(Memory.size()), FaceIndex, &Face)
                               : FT_New_Face(freeType.Library, Path.c_str(), FaceIndex, &Face);
    if (error != 0) Face = nullptr;
    return Face != nullptr;
  }

  // The body runs before the members are destroyed, so Memory still exists while FT_Done_Face
  // closes a face that reads from it.
  ~TImpl() {
    if (!Face) return;
    TFreeType& freeType = FreeType();
    std::lock_guard guard(freeType.Lock);
    FT_Done_Face(Face);
  }
};

TFontFace::TFontFace() : FImpl(std::make_unique<TImpl>()) {}
// Defaulted here because destroying FImpl needs the complete TImpl, which is defined above.
TFontFace::~TFontFace() = default;

// An empty path is refused first, because TImpl::Open would take it to mean the bytes in Memory. A
// negative index is refused because FreeType treats it as a question about the file and gives no
// usable face.
std::unique_ptr<TFontFace> TFontFace::OpenFile(const std::string& Path, int32_t FaceIndex) {
  std::unique_ptr<TFontFace> face(new TFontFace());
  if (Path.empty() || FaceIndex < 0 || !face->FImpl->Open(Path, FaceIndex)) return nullptr;
  face->FPath = Path;
  face->FFaceIndex = FaceIndex;
  if (!face->Init()) return nullptr;
  return face;
}

// The bytes move to their final place before the face is opened on them. FPath stays empty, which
// is how FontData and CollectionSize know that the font lives in memory.
std::unique_ptr<TFontFace> TFontFace::OpenMemory(std::string Bytes, int32_t FaceIndex) {
  std::unique_ptr<TFontFace> face(new TFontFace());
  if (Bytes.empty() || FaceIndex < 0) return nullptr;
  face->FImpl->Memory = std::move(Bytes);
  if (!face->FImpl->Open({}, FaceIndex)) return nullptr;
  face->FFaceIndex = FaceIndex;
  if (!face->Init()) return nullptr;
  return face;
}

// Returns null both when nothing matches and when the matched file cannot be opened. The
// fontconfig lock is free again by the time the file is opened.
std::unique_ptr<TFontFace> TFontFace::OpenInstalled(const TFontRequest& Request) {
  const std::optional<TFontLocation> location = FindInstalledFont(Request);
  if (!location) return nullptr;
  return OpenFile(location->Path, location->FaceIndex);
}

// Fills the names and metrics once, just after opening. The header's values come first, the OS/2
// table then replaces or adds to them, and what is still zero is measured from glyphs. A false
// result makes the opening functions discard the face.
bool TFontFace::Init() {
  FT_Face face = FImpl->Face;
  if (!FT_IS_SCALABLE(face)) return false;
  FIsSfnt = FT_IS_SFNT(face);
  const int32_t upem = face->units_per_EM;
  // This also keeps zero from reaching Scaled as a divisor.
  if (upem < 1 || upem > 16384) return false;
  for (int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map->encoding == FT_ENCODING_MS_SYMBOL && !FImpl->SymbolMap) FImpl->SymbolMap = map;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) FImpl->UnicodeMap = face->charmap;

  FFamilyName = face->family_name ? face->family_name : "";
  if (const char* ps = FT_Get_Postscript_Name(face)) FPostScriptName = ps;

  TFontMetrics& m = FMetrics;
  // Set before the rest, because GlyphAdvance scales by this field and the average width below
  // depends on it.
  m.UnitsPerEm = upem;
  m.BoxLeft = Scaled(face->bbox.xMin, upem);
  m.BoxBottom = Scaled(face->bbox.yMin, upem);
  m.BoxRight = Scaled(face->bbox.xMax, upem);
  m.BoxTop = Scaled(face->bbox.yMax, upem);
  m.Ascent = Scaled(face->ascender, upem);
  m.Descent = Scaled(face->descender, upem);
  // The descender is normally negative, so adding it leaves what the line height holds beyond
  // both: 2355 - 1854 - 434 = 67 units, or 33 thousandths in an em of 2048.
  m.LineGap = Scaled(face->height - face->ascender + face->descender, upem);
  m.MaxCharWidth = Scaled(face->max_advance_width, upem);
  m.UnderlinePosition = Scaled(face->underline_position, upem);
  m.UnderlineThickness = Scaled(face->underline_thickness, upem);
  m.FixedPitch = FT_IS_FIXED_WIDTH(face);
  m.Symbolic = FImpl->SymbolMap != nullptr;
  m.Bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  m.Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  m.HasCFF = !TableData("CFF ").empty() || !TableData("CFF2").empty();
  // The angle is stored as 16.16 fixed point: -786432 / 65536 is -12 degrees.
  if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
    m.ItalicAngle = static_cast<double>(post->italicAngle) / 65536.0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Version 0xFFFF is FreeType's mark for a face without a usable OS/2 table.
  if (os2 && os2->version != 0xFFFF) {
    // The typographic values replace the header's as a set, and just when they span a positive
    // height, so a table that leaves them at zero does not wipe out good values.
    if (os2->sTypoAscender - os2->sTypoDescender > 0) {
      m.Ascent = Scaled(os2->sTypoAscender, upem);
      m.Descent = Scaled(os2->sTypoDescender, upem);
      m.LineGap = Scaled(os2->sTypoLineGap, upem);
    }
    m.AvgCharWidth = Scaled(os2->xAvgCharWidth, upem);
    m.EmbeddingType = os2->fsType;
    // The low four bits must be exactly 2: 0x0102 gives 2 and forbids embedding, while 0x0006 also
    // has another permission bit and does not.
    m.EmbeddingForbidden = (os2->fsType & 0x000F) == 0x0002;
    // These two fields exist from version 2 of the table on. For older tables the cap height is
    // measured from a glyph further down.
    if (os2->version >= 2) {
      m.CapHeight = Scaled(os2->sCapHeight, upem);
      m.XHeight = Scaled(os2->sxHeight, upem);
    }
    int32_t first = os2->usFirstCharIndex;
    int32_t last = os2->usLastCharIndex;
    // Symbol fonts place their codes from 0xF000 up, so 0xF020 becomes 32 and 0xF0FF becomes 255,
    // the single-byte codes that text uses.
    if (m.Symbolic) {
      if (first >= 0xF000) first -= 0xF000;
      if (last >= 0xF000) last -= 0xF000;
    }
    first = std::clamp(first, 0, 255);
    last = std::min(last, 255);
    // Some faces name a first character past the space they map (Liberation
    // Sans says 33): the space is a character of the font all the same, and
    // a range without it would give it no width.
    if (first > 32 && last >= 32) {
      // The space is looked up in the map that the font's text will use. Looking changes the
      // face's active map, so the Unicode map is selected again afterwards.
      FT_CharMap map = m.Symbolic ? FImpl->SymbolMap : FImpl->UnicodeMap;
      if (map && FT_Set_Charmap(face, map) == 0 && FT_Get_Char_Index(face, m.Symbolic ? 0xF020 : 0x20) != 0) first = 32;
      if (FImpl->UnicodeMap) FT_Set_Charmap(face, FImpl->UnicodeMap);
    }
    if (first <= last) {
      m.FirstChar = first;
      m.LastChar = last;
    }
  }
  if (m.AvgCharWidth == 0) {
    // No OS/2 average: the advance of the lower-case letters as the table would hold it.
    int64_t sum = 0;
    int count = 0;
    for (char32_t ch = U'a'; ch <= U'z'; ++ch)
      if (HasChar(ch)) {
        sum += AdvanceWidth(ch);
        ++count;
      }
    // Letters without a glyph do not pull the average down; with no letter at all, half the widest
    // advance stands in.
    m.AvgCharWidth = count ? static_cast<int32_t>(sum / count) : m.MaxCharWidth / 2;
  }
  if (m.CapHeight == 0) {
    const uint32_t glyph = GlyphIndex(U'H');
    if (glyph && FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
      FT_BBox box;
      // Loaded without scaling, the outline is in font units, and the top of the box around H is
      // the height of a capital. A face without an H falls back to its ascent.
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      m.CapHeight = Scaled(box.yMax, upem);
    } else {
      m.CapHeight = m.Ascent;
    }
  }
  return true;
}

// Tries the Unicode map, then the symbol map with the code itself, then the same code moved up by
// 0xF000, so 'A' (0x41) also finds 0xF041. Returns 0, the missing glyph, when nothing matches.
// Although const, it changes the active map of the FT_Face, so two threads must not use one face
// at the same time.
uint32_t TFontFace::GlyphIndex(char32_t Ch) const {
  FT_Face face = FImpl->Face;
  if (FImpl->UnicodeMap) {
    FT_Set_Charmap(face, FImpl->UnicodeMap);
    if (const FT_UInt glyph = FT_Get_Char_Index(face, Ch)) return glyph;
  }
  if (FImpl->SymbolMap) {
    FT_Set_Charmap(face, FImpl->SymbolMap);
    FT_UInt glyph = FT_Get_Char_Index(face, Ch);
    if (!glyph && Ch <= 0xFF) glyph = FT_Get_Char_Index(face, 0xF000 + Ch);
    return glyph;
  }
  return 0;
}

// With FT_LOAD_NO_SCALE the advance comes back in font units, which Scaled expects. A glyph that
// cannot be read counts as 0 wide.
int32_t TFontFace::GlyphAdvance(uint32_t Glyph) const {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(FImpl->Face, Glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return Scaled(static_cast<double>(advance), FMetrics.UnitsPerEm);
}

// A character the font lacks gets the advance of glyph 0, the missing-glyph shape, and not zero.
int32_t TFontFace::AdvanceWidth(char32_t Ch) const { return GlyphAdvance(GlyphIndex(Ch)); }

// Looks a code up in the font's own encoding, with no Unicode step between. The first Adobe custom
// or standard map decides, even if it has no glyph for the code.
uint32_t TFontFace::BuiltInGlyph(uint8_t Code) const {
  FT_Face face = FImpl->Face;
  for (int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map->encoding != FT_ENCODING_ADOBE_CUSTOM && map->encoding != FT_ENCODING_ADOBE_STANDARD) continue;
    FT_Set_Charmap(face, map);
    return FT_Get_Char_Index(face, Code);
  }
  return 0;
}

std::vector<char32_t> TFontFace::Characters() const {
  std::vector<char32_t> chars;
  FT_Face face = FImpl->Face;
  FT_CharMap map = FImpl->UnicodeMap ? FImpl->UnicodeMap : FImpl->SymbolMap;
  if (!map) return chars;
  FT_Set_Charmap(face, map);
  FT_UInt glyph = 0;
  // FreeType reports the end of the map by setting glyph to 0; the returned code alone does not
  // show it.
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
    char32_t ch = static_cast<char32_t>(code);
    if (map == FImpl->SymbolMap && ch >= 0xF000 && ch <= 0xF0FF) ch -= 0xF000;
    chars.push_back(ch);
  }
  // Folding can bring 0x41 and 0xF041 to the same character, so the list is sorted and repeats are
  // dropped.
  std::sort(chars.begin(), chars.end());
  chars.erase(std::unique(chars.begin(), chars.end()), chars.end());
  return chars;
}

// Reads the "kern" table itself and turns its glyph pairs into character pairs, ordered by first
// and then second character. An empty Among means every character the font maps. Kerning held
// elsewhere in the font is not looked at, so a face without this table gives no pairs.
std::vector<TFontKerningPair> TFontFace::KerningPairs(std::span<const char32_t> Among) const {
  std::vector<TFontKerningPair> pairs;
  const std::string table = TableData("kern");
  if (table.size() < 4) return pairs;
  // Glyph to characters, for the glyphs that characters reach.
  std::unordered_multimap<uint32_t, char32_t> charsOfGlyph;
  FT_Face face = FImpl->Face;
  if (!Among.empty()) {
    for (char32_t ch : Among)
      if (const uint32_t glyph = GlyphIndex(ch)) charsOfGlyph.emplace(glyph, ch);
  } else if (FT_CharMap map = FImpl->UnicodeMap ? FImpl->UnicodeMap : FImpl->SymbolMap) {
    FT_Set_Charmap(face, map);
    FT_UInt glyph = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
      char32_t ch = static_cast<char32_t>(code);
      if (map == FImpl->SymbolMap && ch >= 0xF000 && ch <= 0xF0FF) ch -= 0xF000;
      charsOfGlyph.emplace(glyph, ch);
    }
  }
  std::map<std::pair<char32_t, char32_t>, int64_t> amounts;  // font units, summed over subtables

  ByteReader reader(table.data(), table.size());
  // Start is the position of a format 0 subtable's pair count. The six bytes skipped after it are
  // search hints that a straight reading does not need; then come six bytes per pair: left glyph,
  // right glyph and a signed amount.
  const auto readPairs = [&](size_t Start, size_t End) {
    reader.Seek(Start);
    const uint16_t count = reader.BE16();
    reader.Skip(6);
    for (uint32_t i = 0; i < count && reader.position() + 6 <= End && !reader.failed(); ++i) {
      const uint16_t left = reader.BE16();
      const uint16_t right = reader.BE16();
      // The cast restores the sign: 0xFFB6 is -74, which draws the pair closer together.
      const auto value = static_cast<int16_t>(reader.BE16());
      if (value == 0) continue;
      const auto lefts = charsOfGlyph.equal_range(left);
      const auto rights = charsOfGlyph.equal_range(right);
      // Every character of the left glyph is paired with every one of the right: two on the left
      // and one on the right give two entries.
      for (auto l = lefts.first; l != lefts.second; ++l)
        for (auto r = rights.first; r != rights.second; ++r) amounts[{l->second, r->second}] += value;
    }
  };
  // The first 16 bits tell the layouts apart: the Apple version is the 32-bit number 0x00010000,
  // whose upper half reads as 1.
  const uint16_t version = LoadBE16(table.data());
  if (version == 0) {
    // Windows layout: 16-bit header and subtable lengths (a length may have
    // wrapped for a large subtable, so the pair count bounds the reading).
    const uint16_t tables = LoadBE16(table.data() + 2);
    size_t offset = 4;
    for (uint16_t t = 0; t < tables && offset + 6 <= table.size(); ++t) {
      const uint16_t length = LoadBE16(table.data() + offset + 2);
      const uint16_t coverage = LoadBE16(table.data() + offset + 4);
      const int format = coverage >> 8;
      const bool horizontal = (coverage & 1) != 0;
      const bool minimum = (coverage & 2) != 0;
      const bool crossStream = (coverage & 4) != 0;
      // Here the format is the high byte and the flags are the low bits: 0x0001 is a plain
      // horizontal table and is read, 0x0003 holds minimum values and is passed over.
      if (format == 0 && horizontal && !minimum && !crossStream) readPairs(offset + 6, table.size());
      // A length shorter than the subtable's own header cannot lead to the next one, and a length
      // of zero would read the same subtable again.
      if (length < 6) break;
      offset += length;
    }
  } else if (version == 1 && table.size() >= 8) {
    // Apple layout: 32-bit version, count and lengths.
    const uint32_t tables = LoadBE32(table.data() + 4);
    size_t offset = 8;
    for (uint32_t t = 0; t < tables && offset + 8 <= table.size(); ++t) {
      const uint32_t length = LoadBE32(table.data() + offset);
      const uint16_t coverage = LoadBE16(table.data() + offset + 4);
      const bool vertical = (coverage & 0x8000) != 0;
      const bool crossStream = (coverage & 0x4000) != 0;
      const bool variation = (coverage & 0x2000) != 0;
      // In this layout the format is the low byte and the flags are the high bits, the reverse of
      // the Windows one.
      if ((coverage & 0xFF) == 0 && !vertical && !crossStream && !variation)
        readPairs(offset + 8, std::min<size_t>(table.size(), offset + length));
      if (length < 8) break;
      offset += length;
    }
  }
  pairs.reserve(amounts.size());
  for (const auto& [key, amount] : amounts) {
    // Scaling comes after the subtables are summed, so rounding happens once: two amounts of 1
    // unit in an em of 2048 make 0.98 and give 1, while each alone would round to 0. Pairs that
    // round to zero are left out.
    const int32_t scaled = Scaled(static_cast<double>(amount), FMetrics.UnitsPerEm);
    if (scaled != 0) pairs.push_back({key.first, key.second, scaled});
  }
  return pairs;
}

// Returns false when the character has no glyph or the glyph cannot be loaded. A blank such as the
// space succeeds with an advance and no contours. Points keep their fractions; just the advance is
// rounded.
bool TFontFace::GlyphOutline(char32_t Ch, TGlyphOutline& Outline) const {
  Outline = {};
  const uint32_t glyph = GlyphIndex(Ch);
  if (glyph == 0) return false;
  FT_Face face = FImpl->Face;
  if (FT_Load_Glyph(face, glyph,
                    FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) != 0)
    return false;
  const double scale = 1000.0 / FMetrics.UnitsPerEm;
  Outline.Advance = static_cast<int32_t>(std::lround(static_cast<double>(face->glyph->advance.x) * scale));
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  const FT_Outline& outline = face->glyph->outline;
  int first = 0;
  for (int c = 0; c < outline.n_contours; ++c) {
    // FreeType stores the index of each contour's last point, so a contour starts one after the
    // end of the previous one. An end that goes backwards or past the points stops the loop and
    // keeps the contours already built.
    const int last = outline.contours[c];
    if (last < first || last >= outline.n_points) break;
    // The contour's points, turned so that it starts on the curve.
    struct TPoint {
      TOutlinePoint P;
      char Tag;  // 'n' on the curve, 'q' quadratic control, 'c' cubic control
    };
    std::vector<TPoint> points;
    for (int i = first; i <= last; ++i) {
      const char tag = FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON      ? 'n'
                       : FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_CUBIC ? 'c'
                                                                             : 'q';
      points.push_back({{outline.points[i].x * scale, outline.points[i].y * scale}, tag});
    }
    first = last + 1;
    const auto onCurve = std::find_if(points.begin(), points.end(), [](const TPoint& p) { return p.Tag == 'n'; });
    if (onCurve != points.end()) {
      std::rotate(points.begin(), onCurve, points.end());
    } else {
      // Only quadratic controls: the implied point between the last and the first starts it.
      points.insert(points.begin(), {Midpoint(points.back().P, points.front().P), 'n'});
    }
    TOutlineContour contour;
    contour.Start = points.front().P;
    // With the start repeated at the end, a curve that closes the contour finds its end point like
    // any other. Reading begins at index 1 because Start already holds the first point.
    points.push_back(points.front());  // back to the start
    size_t i = 1;
    while (i < points.size()) {
      const bool closing = i + 1 == points.size();
      if (points[i].Tag == 'n') {
        // A straight line back to the start is implied by the closed contour.
        if (closing) break;
        // Gathers a run of corners into one record and stops before the repeated start: a square
        // n0 n1 n2 n3 gives one record with n1, n2 and n3, and the closing side stays implied.
        TOutlineRecord record{1, {}};
        while (i + 1 < points.size() && points[i].Tag == 'n') record.Points.push_back(points[i++].P);
        contour.Records.push_back(std::move(record));
      } else if (points[i].Tag == 'q') {
        // Holds a run of controls and then the on-curve point that ends it. Between two
        // neighbouring controls TrueType implies a point halfway, which is not written out, so the
        // reader of the record must work it out.
        TOutlineRecord record{2, {}};
        while (i < points.size() && points[i].Tag == 'q') record.Points.push_back(points[i++].P);
        // For n0 q1 n2 q3 this gives the records (q1, n2) and (q3, n0), the last ending on the
        // repeated start.
        if (i < points.size()) record.Points.push_back(points[i++].P);  // the on-curve end
        contour.Records.push_back(std::move(record));
      } else {
        TOutlineRecord record{3, {}};
        // A cubic curve takes two controls and an end point, so points are consumed in threes, and
        // curves that follow one another directly share a record.
        while (i + 2 < points.size() && points[i].Tag == 'c' && points[i + 1].Tag == 'c' && points[i + 2].Tag == 'n') {
          record.Points.push_back(points[i].P);
          record.Points.push_back(points[i + 1].P);
          record.Points.push_back(points[i + 2].P);
          i += 3;
        }
        if (record.Points.empty()) {
          ++i;  // a stray cubic control: passed over
          continue;
        }
        contour.Records.push_back(std::move(record));
      }
    }
    Outline.Contours.push_back(std::move(contour));
  }
  return true;
}

// Returns the file from the face's table directory to its end, or nothing for a font not in sfnt
// form. In a collection the table offsets still count from the start of the whole file.
// CollectionSize less the length of this string gives the directory's position: 5000 - 4968 = 32.
std::string TFontFace::FontData() const {
  if (!FIsSfnt) return {};
  std::string file = FPath.empty() ? FImpl->Memory : ReadWholeFile(FPath);
  const int64_t offset = FaceDirectoryOffset(file, FFaceIndex);
  if (offset < 0) return {};
  // Cut in place: a font file can be many megabytes, not to be copied again.
  file.erase(0, static_cast<size_t>(offset));
  return file;
}

// Gives the whole file's size for a collection, and 0 for a single font or a file that cannot be
// read.
int64_t TFontFace::CollectionSize() const {
  if (FPath.empty()) return FImpl->Memory.compare(0, 4, "ttcf") == 0 ? static_cast<int64_t>(FImpl->Memory.size()) : 0;
  std::ifstream in(FPath, std::ios::binary);
  char tag[4] = {};
  if (!in.read(tag, 4) || std::string_view(tag, 4) != "ttcf") return 0;
  in.seekg(0, std::ios::end);
  return static_cast<int64_t>(in.tellg());
}

// Asks FreeType twice: first without a buffer to learn the length, then for the bytes. Tag must
// have four characters, padded with blanks as in "CFF ". A missing table and an empty one both
// give an empty string.
std::string TFontFace::TableData(std::string_view Tag) const {
  if (Tag.size() != 4) return {};
  const FT_ULong tag = FT_MAKE_TAG(Tag[0], Tag[1], Tag[2], Tag[3]);
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(FImpl->Face, tag, 0, nullptr, &length) != 0 || length == 0) return {};
  std::string bytes(length, '\0');
  if (FT_Load_Sfnt_Table(FImpl->Face, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length) != 0) return {};
  return bytes;
}

// ---------------------------------------------------------------------------
// Subsetting

namespace {

// Whether the face's cmap table has a subtable of the Unicode platform.
bool HasUnicodePlatformCmap(hb_face_t* Face) {
  hb_blob_t* blob = hb_face_reference_table(Face, HB_TAG('c', 'm', 'a', 'p'));
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  bool found = false;
  if (data && length >= 4) {
    const uint16_t count = LoadBE16(data + 2);
    // After a four-byte header come records of eight bytes that begin with the platform number, 0
    // being Unicode. The condition checks that each record lies wholly inside the table: the first
    // needs 12 bytes.
    for (uint32_t i = 0; i < count && 4 + 8 * (i + 1) <= length; ++i)
      if (LoadBE16(data + 4 + 8 * i) == 0) found = true;
  }
  hb_blob_destroy(blob);
  return found;
}

}  // namespace

// Returns a new font with the glyphs needed for Keep, or nothing when the input is no usable font,
// the required character map is absent or HarfBuzz fails. Glyphs are renumbered, so glyph indexes
// taken from the full font do not apply to the result.
std::optional<std::string> SubsetFontProgram(std::string_view FontFile, int32_t FaceIndex,
                                             std::span<const char32_t> Keep, TSubsetCmap Cmap) {
  if (FontFile.empty() || FontFile.size() > UINT32_MAX || FaceIndex < 0) return std::nullopt;
  // The blob refers to the caller's bytes without copying them. That is enough because everything
  // built on it is released before the function returns. Its length is an unsigned int, hence the
  // size limit above.
  hb_blob_t* blob = hb_blob_create(FontFile.data(), static_cast<unsigned>(FontFile.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(FaceIndex));
  // The face holds its own reference to the blob, so ours can be dropped at once.
  hb_blob_destroy(blob);
  std::optional<std::string> program;
  // HarfBuzz does not return null for bytes it cannot read but gives an empty face, so a glyph
  // count of zero is the sign of failure.
  if (hb_face_get_glyph_count(face) > 0 && (Cmap != TSubsetCmap::scUnicodePlatform || HasUnicodePlatformCmap(face))) {
    if (hb_subset_input_t* input = hb_subset_input_create_or_fail()) {
      hb_set_t* unicodes = hb_subset_input_unicode_set(input);
      for (char32_t ch : Keep) hb_set_add(unicodes, ch);
      if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
        hb_blob_t* result = hb_face_reference_blob(subset);
        unsigned length = 0;
        const char* data = hb_blob_get_data(result, &length);
        // The bytes belong to the result blob and must be copied before it is destroyed.
        if (data && length > 0) program.emplace(data, length);
        hb_blob_destroy(result);
        hb_face_destroy(subset);
      }
      hb_subset_input_destroy(input);
    }
  }
  hb_face_destroy(face);
  return program;
}

}  // namespace folio
