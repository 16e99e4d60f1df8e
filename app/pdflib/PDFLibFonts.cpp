// TPDFLibrary: fonts, character sets, the default font and the CJK font
// registration thread.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/pdflib/PDFLib.h"
#include "imaging/io/ansistrings.h"
#include "pdf/core/TextStrings.h"
#include "platform/FontService.h"

namespace folio::app {

const std::array<std::u16string_view, 9> FallbackFontNames = {u"Times New Roman", u"Courier",     u"Courier New",
                                                              u"Arial",           u"Arial Black", u"Verdana",
                                                              u"Trebuchet MS",    u"Georgia",     u"Comic Snas MS"};

// Position plus 1 is the index the engine receives, so rows cannot be reordered or inserted
// freely. SubsettedFontName looks for each name, upper-cased, inside a constant such as
// "RUSSIAN_CHARSET".
const std::array<std::string_view, 19> CharsetShortNames = {
    "ANSI",   "Default", "Symbol",  "ShiftJIS",   "Hangeul", "GB2312",     "ChineseBig5", "OEM", "Johab", "Hebrew",
    "Arabic", "Greek",   "Turkish", "Vietnamese", "Thai",    "EastEurope", "Russian",     "Mac", "Baltic"};

// Paired row by row with CharsetCodePages, so both arrays must change together. ComposeFontName
// takes the first matching row, which makes {437} the code page of OEM_CHARSET.
const std::array<std::string_view, 18> CharsetConstNames = {
    "OEM_CHARSET",    "OEM_CHARSET",        "OEM_CHARSET",         "THAI_CHARSET",       "SHIFTJIS_CHARSET",
    "GB2312_CHARSET", "HANGEUL_CHARSET",    "CHINESEBIG5_CHARSET", "EASTEUROPE_CHARSET", "RUSSIAN_CHARSET",
    "ANSI_CHARSET",   "GREEK_CHARSET",      "TURKISH_CHARSET",     "HEBREW_CHARSET",     "ARABIC_CHARSET",
    "BALTIC_CHARSET", "VIETNAMESE_CHARSET", "JOHAB_CHARSET"};

const std::array<std::string_view, 18> CharsetCodePages = {"{437}",  "{850}",  "{852}",  "{874}",  "{932}",  "{936}",
                                                           "{949}",  "{950}",  "{1250}", "{1251}", "{1252}", "{1253}",
                                                           "{1254}", "{1255}", "{1256}", "{1257}", "{1258}", "{1361}"};

// These match the identifiers that the zh, ja, ko and vi rows of kLanguages yield. A further CJK
// locale needs its identifier here as well, or IsCJKSystemLanguage answers false for it.
const std::array<int, 8> CJKLanguageIDs = {0x0804, 0x0C04, 0x1404, 0x1004, 0x0404, 0x0411, 0x0412, 0x042A};

// Ordered like CharsetShortNames, row for row, and not by value.
const std::array<TCharSetRec, 19> CharSetTable = {{{"ANSI_CHARSET", 0},
                                                   {"DEFAULT_CHARSET", 1},
                                                   {"SYMBOL_CHARSET", 2},
                                                   {"SHIFTJIS_CHARSET", 128},
                                                   {"HANGEUL_CHARSET", 129},
                                                   {"GB2312_CHARSET", 134},
                                                   {"CHINESEBIG5_CHARSET", 136},
                                                   {"OEM_CHARSET", 255},
                                                   {"JOHAB_CHARSET", 130},
                                                   {"HEBREW_CHARSET", 177},
                                                   {"ARABIC_CHARSET", 178},
                                                   {"GREEK_CHARSET", 161},
                                                   {"TURKISH_CHARSET", 162},
                                                   {"VIETNAMESE_CHARSET", 163},
                                                   {"THAI_CHARSET", 222},
                                                   {"EASTEUROPE_CHARSET", 238},
                                                   {"RUSSIAN_CHARSET", 204},
                                                   {"MAC_CHARSET", 77},
                                                   {"BALTIC_CHARSET", 186}}};

// Both ends are inclusive. The third range lies above 0xFFFF, so its 42711 code points take 85422
// UTF-16 units. The registration thread looks for a cancel after each row, so the size of a row
// bounds how long a cancel waits.
const std::array<TCharRange, 19> CJKSubsetRanges = {{{0x4E00, 0x9FA5},
                                                     {0x3400, 0x4DB5},
                                                     {0x20000, 0x2A6D6},
                                                     {0xFF00, 0xFFEF},
                                                     {0xFE10, 0xFE1F},
                                                     {0x3000, 0x303F},
                                                     {0x0030, 0x0039},
                                                     {0x0061, 0x007A},
                                                     {0x0041, 0x005A},
                                                     {0x20A0, 0x20CF},
                                                     {0x2200, 0x22FF},
                                                     {0x2300, 0x23FF},
                                                     {0x2000, 0x206F},
                                                     {0x3040, 0x309F},
                                                     {0x30A0, 0x30FF},
                                                     {0x31F0, 0x31FF},
                                                     {0xAC00, 0xD7AF},
                                                     {0x1100, 0x11FF},
                                                     {0x3130, 0x318F}}};

namespace {

// Copies byte by byte without decoding, so it suits only ASCII such as the tables above; font
// family names go through UTF8ToWide instead.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool SameTextWide(std::u16string_view a, std::u16string_view b) {
  return folio::imaging::UpperCaseWide(std::u16string(a)) == folio::imaging::UpperCaseWide(std::u16string(b));
}

bool IsInstalled(const std::vector<std::u16string>& Installed, std::u16string_view Name) {
  return std::any_of(Installed.begin(), Installed.end(),
                     [&](const std::u16string& font) { return SameTextWide(font, Name); });
}

// The process-wide registration slot: CJKThreadHandle and CJKCancelFlag.
// The thread object and the wrapper that started it are kept under a lock
// so that the starter joins its own thread before its engine goes.
struct TCJKRegistration {
  // Guards Thread and Owner. The registration thread itself must never take it, because the
  // joining functions hold it while they wait for that thread; this is why the two flags are
  // atomics.
  std::mutex Lock;
  // Stays joinable after its body has returned, until someone joins it. Assigning to or destroying
  // a joinable std::thread ends the program.
  std::thread Thread;
  // Used only to compare addresses; the slot does not own the wrapper.
  const TPDFLibrary* Owner = nullptr;
  // Set from the start of a run until NotifyRegisterThread or ResetCJKRegistration clears it. It
  // is not the same as a running thread: a run that returns without reporting leaves it set.
  std::atomic<bool> HandleSet = false;
  // A request that the thread polls. The thread does not clear it; the next start or a reset does.
  std::atomic<bool> CancelFlag = false;
  // Runs at program exit, when the static slot is destroyed, and joins because a thread still
  // joinable there would terminate the program.
  ~TCJKRegistration() {
    CancelFlag = true;
    if (Thread.joinable()) Thread.join();
  }
};

// One slot for all wrappers, built at the first call; the language makes that initialisation safe
// against concurrent first callers.
TCJKRegistration& CJKRegistration() {
  static TCJKRegistration registration;
  return registration;
}

// A row with a territory answers only that exact locale; a row with a bare language also serves
// the territories that have no row of their own.
struct TLanguage {
  std::string_view Locale;  // language, or language_TERRITORY
  int ID;
  std::u16string_view Name;
};

// Windows language identifiers of the locales the program knows by name.
constexpr TLanguage kLanguages[] = {
    {"zh_CN", 0x0804, u"Chinese (Simplified, PRC)"},
    {"zh_HK", 0x0C04, u"Chinese (Traditional, Hong Kong S.A.R.)"},
    {"zh_MO", 0x1404, u"Chinese (Traditional, Macao S.A.R.)"},
    {"zh_SG", 0x1004, u"Chinese (Simplified, Singapore)"},
    {"zh_TW", 0x0404, u"Chinese (Traditional, Taiwan)"},
    {"zh", 0x0804, u"Chinese (Simplified, PRC)"},
    {"ja", 0x0411, u"Japanese (Japan)"},
    {"ko", 0x0412, u"Korean (Korea)"},
    {"vi", 0x042A, u"Vietnamese (Vietnam)"},
    {"en_GB", 0x0809, u"English (United Kingdom)"},
    {"en_AU", 0x0C09, u"English (Australia)"},
    {"en_CA", 0x1009, u"English (Canada)"},
    {"en", 0x0409, u"English (United States)"},
    {"C", 0x0409, u"English (United States)"},
    {"POSIX", 0x0409, u"English (United States)"},
    {"de_AT", 0x0C07, u"German (Austria)"},
    {"de_CH", 0x0807, u"German (Switzerland)"},
    {"de", 0x0407, u"German (Germany)"},
    {"fr_CA", 0x0C0C, u"French (Canada)"},
    {"fr_BE", 0x080C, u"French (Belgium)"},
    {"fr", 0x040C, u"French (France)"},
    {"es_MX", 0x080A, u"Spanish (Mexico)"},
    {"es", 0x0C0A, u"Spanish (Spain)"},
    {"it", 0x0410, u"Italian (Italy)"},
    {"pt_BR", 0x0416, u"Portuguese (Brazil)"},
    {"pt", 0x0816, u"Portuguese (Portugal)"},
    {"nl", 0x0413, u"Dutch (Netherlands)"},
    {"pl", 0x0415, u"Polish (Poland)"},
    {"cs", 0x0405, u"Czech (Czech Republic)"},
    {"ru", 0x0419, u"Russian (Russia)"},
    {"uk", 0x0422, u"Ukrainian (Ukraine)"},
    {"tr", 0x041F, u"Turkish (Turkey)"},
    {"el", 0x0408, u"Greek (Greece)"},
    {"he", 0x040D, u"Hebrew (Israel)"},
    {"ar", 0x0401, u"Arabic (Saudi Arabia)"},
    {"th", 0x041E, u"Thai (Thailand)"},
    {"sv", 0x041D, u"Swedish (Sweden)"},
    {"da", 0x0406, u"Danish (Denmark)"},
    {"fi", 0x040B, u"Finnish (Finland)"},
    {"nb", 0x0414, u"Norwegian, Bokm\u00E5l (Norway)"},
    {"hu", 0x040E, u"Hungarian (Hungary)"},
};

}  // namespace

// ------------------------------------------------------ installed fonts

std::vector<std::u16string> SystemInstalledFontNames() {
  std::vector<std::u16string> names;
  for (const std::string& family : folio::InstalledFontFamilies(folio::charset::kDefault))
    names.push_back(folio::pdf::UTF8ToWide(family));
  return names;
}

// Records a choice without registering anything with the engine. When no candidate is installed
// all members keep their values, and the empty FDefaultFontName later makes RegisterDefaultFont do
// nothing on a non-CJK system.
void TPDFLibrary::ChooseDefaultFont(const std::vector<std::u16string>& Installed) {
  // Views a literal or a table entry, never the Installed list, so the stored name has the
  // program's spelling even if the installed one differs in case.
  std::u16string_view chosen;
  if (IsInstalled(Installed, u"Arial Unicode MS")) {
    chosen = u"Arial Unicode MS";
  } else {
    for (const std::u16string_view name : FallbackFontNames)
      if (IsInstalled(Installed, name)) {
        chosen = name;
        break;
      }
  }
  if (chosen.empty()) return;
  FDefaultFontName = std::u16string(chosen);
  FDefaultFont.Name = FDefaultFontName;
  // Means that a font has been chosen. RegisterCJKFontThreadProc requires this before it calls the
  // engine.
  FDefaultFontValid = true;
}

// ------------------------------------------------- names and character sets

std::string_view TPDFLibrary::GetCharsetName(uint8_t charset) {
  // Values 1, 2 and 77 are in CharSetTable but get no name here. The callers depend on the empty
  // answer to fall back to their default code page or to ANSI.
  switch (charset) {
    case 0:
      return "ANSI_CHARSET";
    case 128:
      return "SHIFTJIS_CHARSET";
    case 129:
      return "HANGEUL_CHARSET";
    case 130:
      return "JOHAB_CHARSET";
    case 134:
      return "GB2312_CHARSET";
    case 136:
      return "CHINESEBIG5_CHARSET";
    case 161:
      return "GREEK_CHARSET";
    case 162:
      return "TURKISH_CHARSET";
    case 163:
      return "VIETNAMESE_CHARSET";
    case 177:
      return "HEBREW_CHARSET";
    case 178:
      return "ARABIC_CHARSET";
    case 186:
      return "BALTIC_CHARSET";
    case 204:
      return "RUSSIAN_CHARSET";
    case 222:
      return "THAI_CHARSET";
    case 238:
      return "EASTEUROPE_CHARSET";
    case 255:
      return "OEM_CHARSET";
    default:
      return {};
  }
}

// Bold and italic "Arial" with charset 204 gives "Arial [BoldItalic] {1251}": 204 is
// RUSSIAN_CHARSET, whose row holds {1251}. With charset 1 the last part is DefaultCodePage;
// charset 0 has a name, so it gives {1252} whatever the default.
std::u16string TPDFLibrary::ComposeFontName(const TFont& ft, std::u16string_view DefaultCodePage) {
  std::u16string name = ft.Name;
  std::u16string style;
  const bool bold = (ft.Style & fsBold) != 0;
  const bool italic = (ft.Style & fsItalic) != 0;
  if (bold) style += u"[Bold],";
  if (italic) style += u"[Italic],";
  // Replaces the two separate entries with the combined one.
  if (bold && italic) style = u"[BoldItalic],";
  // The test also protects the name: without a style, pop_back would cut its last letter.
  if (!style.empty()) {
    name += u' ';
    name += style;
    name.pop_back();  // the comma
  }
  // Each name GetCharsetName can return has a row in CharsetConstNames. A name added there without
  // a row would leave this empty and the result ending in a space.
  std::u16string part;
  const std::string_view charsetName = GetCharsetName(ft.Charset);
  if (!charsetName.empty()) {
    const std::u16string wanted = Widen(charsetName);
    for (size_t i = 0; i < CharsetConstNames.size(); ++i)
      if (SameTextWide(Widen(CharsetConstNames[i]), wanted)) {
        part = Widen(CharsetCodePages[i]);
        break;
      }
  } else {
    part = DefaultCodePage;
  }
  name += u' ';
  name += part;
  return name;
}

// Unlike ComposeFontName, it keeps both style entries and adds no code page: bold and italic
// "Arial" gives "Arial [Bold],[Italic]". The character set travels separately, through
// CharsetIndex.
std::u16string TPDFLibrary::SubsettedFontName(const TFont& ft, int32_t& CharsetIndex) {
  std::u16string name = ft.Name;
  std::u16string style;
  if (ft.Style & fsBold) style += u"[Bold],";
  if (ft.Style & fsItalic) style += u"[Italic],";
  if (!style.empty()) {
    name += u' ';
    name += style;
    name.pop_back();
  }
  std::string_view charsetName = GetCharsetName(ft.Charset);
  // Character sets without a constant name are treated as ANSI and so get index 1.
  if (charsetName.empty()) charsetName = "ANSI_CHARSET";
  const std::u16string haystack = Widen(charsetName);
  CharsetIndex = 1;
  // For charset 128 the haystack is "SHIFTJIS_CHARSET"; "SHIFTJIS" is found at i = 3, so the index
  // is 4.
  for (size_t i = 0; i < CharsetShortNames.size(); ++i) {
    const std::u16string needle = folio::imaging::UpperCaseWide(Widen(CharsetShortNames[i]));
    if (haystack.find(needle) != std::u16string::npos) {
      CharsetIndex = static_cast<int32_t>(i) + 1;
      break;
    }
  }
  return name;
}

// ----------------------------------------------------------------- fonts

int32_t TPDFLibrary::AddStandardFont(int32_t StandardFontId) { return FPDFLib->AddStandardFont(StandardFontId); }
int32_t TPDFLibrary::AddCJKFont(int32_t CJKFontID) { return FPDFLib->AddCJKFont(CJKFontID); }
int32_t TPDFLibrary::AddTruetypeFontFromFile(const std::u16string& filename) {
  return FPDFLib->AddTrueTypeFontFromFile(filename);
}

int32_t TPDFLibrary::AddTrueTypeSubsettedFont(const std::u16string& fontName, const std::u16string& SubsetChars) {
  return FPDFLib->AddTrueTypeSubsettedFont(fontName, SubsetChars, 0);
}

int32_t TPDFLibrary::AddTrueTypeSubsettedFont(const TFont& ft, const std::u16string& SubsetChars) {
  return FPDFLib->AddTrueTypeSubsettedFont(ComposeFontName(ft, u"{1250}"), SubsetChars, 0);
}

int32_t TPDFLibrary::AddTrueTypeFont(const TFont& ft, int32_t Embed) {
  return FPDFLib->AddTrueTypeFont(ComposeFontName(ft, u"{1252}"), Embed);
}

int32_t TPDFLibrary::AddSubsettedFont(const TFont& ft, const std::u16string& SubsetChars) {
  int32_t index = 1;
  // Kept as a statement of its own because it fills index; inside the engine call the order in
  // which arguments are evaluated would not be fixed.
  const std::u16string name = SubsettedFontName(ft, index);
  return FPDFLib->AddSubsettedFont(name, index, SubsetChars);
}

int32_t TPDFLibrary::SelectFont(int32_t FontId) { return FPDFLib->SelectFont(FontId); }
int32_t TPDFLibrary::GetFontId(int32_t Index) { return FPDFLib->GetFontID(Index); }
int32_t TPDFLibrary::GetFontCount() { return FPDFLib->FindFonts(); }
int32_t TPDFLibrary::SetFontEncoding(TPDFTextEncoding Encoding) { return FPDFLib->SetFontEncoding(Encoding); }

// ------------------------------------------------------------- languages

int LanguageOfLocale(std::string_view Locale, std::u16string& Name) {
  // "ll_TT.codeset@modifier": the codeset and modifier do not matter.
  const size_t cut = Locale.find_first_of(".@");
  if (cut != std::string_view::npos) Locale = Locale.substr(0, cut);
  // Without an underscore find gives npos and substr keeps the whole text, so "ja" stays "ja".
  const std::string_view language = Locale.substr(0, Locale.find('_'));
  // The full locale goes first so that a territory row wins over its language: "pt_BR" gives
  // 0x0416, while "pt_AO" has no row and reaches 0x0816 through "pt" in the second pass.
  for (const TLanguage& entry : kLanguages)
    if (entry.Locale == Locale) {
      Name = entry.Name;
      return entry.ID;
    }
  for (const TLanguage& entry : kLanguages)
    if (entry.Locale == language) {
      Name = entry.Name;
      return entry.ID;
    }
  // Unknown and empty locales end here. The 0 is not in CJKLanguageIDs, so such a system counts as
  // not CJK.
  Name.clear();
  return 0;
}

int GetSystemLanguageName(std::u16string& Name) {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset. The first one with text decides alone: if
    // its locale is unknown the answer is 0, and the later variables are not tried.
    if (value && *value) return LanguageOfLocale(value, Name);
  }
  return LanguageOfLocale("C", Name);
}

// With "ja_JP.UTF-8" the lookup drops ".UTF-8", finds no "ja_JP" row, takes "ja" and yields
// 0x0411, which is in the list.
bool IsCJKSystemLanguage() {
  std::u16string name;
  const int id = GetSystemLanguageName(name);
  return std::find(CJKLanguageIDs.begin(), CJKLanguageIDs.end(), id) != CJKLanguageIDs.end();
}

void AppendCharRange(int32_t First, int32_t Last, std::u16string& Text) {
  if (First < 0 || Last < 0 || Last < First) return;
  // The counter is 64 bits wide so that it can pass Last even when Last is the largest int32_t; a
  // 32-bit counter would overflow.
  for (int64_t cp = First; cp <= Last; ++cp) {
    if (cp < 0x10000) {
      Text += static_cast<char16_t>(cp);
    } else {
      // Splits into a surrogate pair. For 0x2A6D6, v is 0x1A6D6; its upper bits 0x69 give 0xD869
      // and its low ten bits 0x2D6 give 0xDED6.
      const int64_t v = cp - 0x10000;
      Text += static_cast<char16_t>(0xD800 + (v >> 10));
      Text += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
}

// ---------------------------------------------------- default-font registration

void TPDFLibrary::RegisterDefaultFont() {
  // On a CJK system the work goes to a thread, so DefaultFontID is not final when this returns;
  // WaitThreadRegisterCJKFont waits for it. Otherwise the font is registered before returning.
  if (IsCJKSystemLanguage()) {
    ThreadRegisterCJKFont();
    return;
  }
  if (FDefaultFontName.empty()) return;
  // Sends the bare family name, without the style or code page that ComposeFontName would add, and
  // asks for embedding.
  FDefaultFontID = FPDFLib->AddTrueTypeFont(FDefaultFontName, 1);
  if (FDefaultFontID > 0) FDefaultFontValid = true;
}

// Answers false, changing nothing, while the slot is taken, even by another wrapper. The lock
// spans the test and the start, so two callers cannot both find it free.
bool TPDFLibrary::ThreadRegisterCJKFont() {
  TCJKRegistration& slot = CJKRegistration();
  std::lock_guard lock(slot.Lock);
  if (slot.HandleSet) return false;
  // A run that reported has ended or is about to.
  if (slot.Thread.joinable()) slot.Thread.join();
  // A cancel left from an earlier run would end the new one after its first range.
  slot.CancelFlag = false;
  FCJKFontEnabled = false;
  // Must precede the thread's start: the thread clears this when it reports, and setting it
  // afterwards could undo that and leave the slot taken.
  slot.HandleSet = true;
  slot.Owner = this;
  // The thread holds a plain pointer to this wrapper, which must therefore outlive it;
  // JoinOwnRegistrationThread provides the wait.
  slot.Thread = std::thread(RegisterCJKFontThreadProc, this);
  return true;
}

// Only asks and does not wait. A run past its last check still registers the font and reports.
void TPDFLibrary::CancelRegisterCJKFont() { CJKRegistration().CancelFlag = true; }

// Called on the registration thread, and so takes no lock. Statuses other than esFailed and
// esSuccess leave the font members alone but still free the slot.
void TPDFLibrary::NotifyRegisterThread(TExecuteStatus ExecuteStatus, int32_t fontID) {
  if (ExecuteStatus == esFailed) {
    FCJKFontEnabled = false;
    FDefaultFontID = fontID;
  } else if (ExecuteStatus == esSuccess) {
    FCJKFontEnabled = true;
    FDefaultFontID = fontID;
  }
  // Comes last so that an owner who sees the slot free also sees the font handle and the enabled
  // flag of that run.
  CJKRegistration().HandleSet = false;
}

// Waits for the run in the slot whichever wrapper started it, and leaves HandleSet as the run left
// it. It must not be called from the registration thread, which would wait for itself.
void TPDFLibrary::WaitThreadRegisterCJKFont() {
  TCJKRegistration& slot = CJKRegistration();
  if (!slot.HandleSet) return;
  std::lock_guard lock(slot.Lock);
  if (slot.Thread.joinable()) slot.Thread.join();
}

void TPDFLibrary::JoinOwnRegistrationThread() {
  TCJKRegistration& slot = CJKRegistration();
  std::lock_guard lock(slot.Lock);
  // Another wrapper's run is left alone, neither cancelled nor waited for.
  if (slot.Owner != this || !slot.Thread.joinable()) return;
  // A run that has already reported needs no cancel and only has to be joined.
  if (slot.HandleSet) slot.CancelFlag = true;
  // No time limit: the thread uses this wrapper's engine until it ends.
  slot.Thread.join();
  // The wrapper is going, so the slot must not keep its address.
  slot.Owner = nullptr;
}

// Does not cancel, so a run in progress is waited for to its end. The join comes before the flags
// are cleared: dropping CancelFlag earlier could let a cancelled run carry on.
void ResetCJKRegistration() {
  TCJKRegistration& slot = CJKRegistration();
  std::lock_guard lock(slot.Lock);
  if (slot.Thread.joinable()) slot.Thread.join();
  slot.Owner = nullptr;
  slot.HandleSet = false;
  slot.CancelFlag = false;
}

// True from the start of a run until it reports or the slot is reset, so it can be true with no
// thread running.
bool CJKRegistrationPending() { return CJKRegistration().HandleSet; }

bool CJKRegistrationCancelled() { return CJKRegistration().CancelFlag; }

// Collects the characters first, then makes one engine call, so a run cancelled while collecting
// never touches the engine. std::thread discards the returned handle; the wrapper learns it
// through NotifyRegisterThread.
int RegisterCJKFontThreadProc(TPDFLibrary* Wrapper) {
  if (!Wrapper) return 0;
  TCJKRegistration& slot = CJKRegistration();
  std::u16string text;
  for (const TCharRange& range : CJKSubsetRanges) {
    AppendCharRange(range.First, range.Last, text);
    // Leaves without reporting, so HandleSet stays set until ResetCJKRegistration.
    if (slot.CancelFlag) return 0;
  }
  int32_t fontID = 0;
  // Without a chosen font the run also ends unreported.
  if (Wrapper->FDefaultFontValid) {
    // FDefaultFont and FDefaultDocumentID are plain members read here without a lock, so the owner
    // must not change them, for example with SetDefaultFont, during a run. Without a default
    // document fontID stays 0 and the run reports esFailed.
    if (Wrapper->FDefaultDocumentID > 0) fontID = Wrapper->AddTrueTypeSubsettedFont(Wrapper->FDefaultFont, text);
    Wrapper->NotifyRegisterThread(fontID > 0 ? esSuccess : esFailed, fontID);
  }
  return fontID;
}

}  // namespace folio::app
