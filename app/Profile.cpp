// Profile files: reading, writing, the new-profile settings and the value forms.
#include "app/Profile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/ImageFiles.h"
#include "app/OutputNaming.h"
#include "app/PageComposition.h"
#include "app/pdflib/PDFLib.h"
#include "imaging/io/ansistrings.h"
#include "imaging/io/imageio.h"
#include "pdf/core/TextStrings.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/HandleStream.h"

namespace folio::app {
namespace {

// Elements nested deeper than this are no profile of ours.
constexpr int kMaxProfileDepth = 64;
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                                   pugi::parse_pi | pugi::parse_ws_pcdata_single;

std::string ToUTF8(const std::u16string& Text) {
  std::string bytes;
  folio::pdf::ConvertUTF16ToUTF8(Text, bytes, folio::pdf::kFormUTF16, folio::pdf::kErrorReplace, folio::pdf::kMarkKeep);
  return bytes;
}

std::u16string FromUTF8(std::string_view Bytes) {
  std::u16string text;
  folio::pdf::ConvertUTF8ToUTF16(Bytes, text, folio::pdf::kFormUTF8, folio::pdf::kFormUTF16, folio::pdf::kErrorReplace,
                                 folio::pdf::kMarkKeep);
  return text;
}

std::string_view Trimmed(std::string_view Text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!Text.empty() && space(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && space(Text.back())) Text.remove_suffix(1);
  return Text;
}

// ------------------------------------------------------------ value forms

std::optional<int> ParseInt(std::string_view Text) {
  Text = Trimmed(Text);
  if (Text.empty()) return std::nullopt;
  const int missing = std::numeric_limits<int>::min();
  const int value = folio::imaging::AnsiStringToIntDef(std::string(Text), missing);
  if (value == missing) return std::nullopt;
  return value;
}

std::optional<bool> ParseBool(std::string_view Text) {
  const std::string lower = folio::imaging::LowerCaseAnsiString(std::string(Trimmed(Text)));
  if (lower == "true") return true;
  if (lower == "false") return false;
  if (const std::optional<int> number = ParseInt(lower)) return *number != 0;
  return std::nullopt;
}

// ---------------------------------------------------------------- reading

class TReader {
public:
  explicit TReader(pugi::xml_node Section) : FSection(Section) {}
  std::optional<std::string_view> Text(const char* Name) const {
    const pugi::xml_node child = FSection.child(Name);
    if (!child) return std::nullopt;
    return std::string_view(child.child_value());
  }
  int Int(const char* Name, int Default) const {
    const auto text = Text(Name);
    return text ? ParseInt(*text).value_or(Default) : Default;
  }
  double Float(const char* Name, double Default) const {
    const auto text = Text(Name);
    return text ? ParseProfileFloat(*text).value_or(Default) : Default;
  }
  bool Bool(const char* Name, bool Default) const {
    const auto text = Text(Name);
    return text ? ParseBool(*text).value_or(Default) : Default;
  }
  std::u16string String(const char* Name) const {
    const auto text = Text(Name);
    return text ? FromUTF8(*text) : std::u16string();
  }

private:
  pugi::xml_node FSection;
};

// The bounds of the size edits in each unit (the largest page is 44 inches).
void SizeBounds(int Unit, double& Low, double& High) {
  switch (Unit) {
    case uiCentimeter:
      Low = 0.99021, High = 111.716;
      break;
    case uiMillimeter:
      Low = 9.9021, High = 1117.16;
      break;
    default:
      Low = 0.39, High = 44;
      break;
  }
}

// The paper's size in inches ("8.27x11.69"); false when it does not read.
bool ParsePaperSize(std::string_view Size, double& Width, double& Height) {
  const size_t x = Size.find('x');
  if (x == std::string_view::npos) return false;
  Width = ParseProfileFloat(Size.substr(0, x)).value_or(0);
  Height = ParseProfileFloat(Size.substr(x + 1)).value_or(0);
  return Width != 0 && Height != 0;
}

void ReadDocInfo(const TReader& r, ConversionSettings& s, const TAppServices& Services) {
  const int mode = r.Int("OutMode", -1);
  if (mode == 0) s.OutputMode = TOutputMode::SinglePDF;
  if (mode == 1) s.OutputMode = TOutputMode::PerImage;
  const std::u16string savePath = r.String("SavePath");
  s.SavePath = savePath.empty() ? GetDefaultOutputFolder(Services) : savePath;
  const int existing = r.Int("FileExistMode", -1);
  if (existing >= 0 && existing < 3) s.FileExistMode = existing;
  s.OpenFolderWhenDone = r.Bool("CanOpenFolder", false);
  s.AddInformation = r.Bool("CanAddInfoToDoc", false);
  const auto setWhenFilled = [&](const char* Name, std::u16string& Field) {
    std::u16string value = r.String(Name);
    if (!value.empty()) Field = std::move(value);
  };
  setWhenFilled("DocTitle", s.Title);
  setWhenFilled("DocSubject", s.Subject);
  setWhenFilled("DocAuthor", s.Author);
  setWhenFilled("DocKeyword", s.Keywords);
}

// A value of the profile as a message shows it: its first 24 bytes at most,
// cut between characters, so that a long or hostile value cannot swell the
// message.
std::string CutForMessage(std::string_view Value) {
  constexpr size_t kShownBytes = 24;
  if (Value.size() <= kShownBytes) return std::string(Value);
  size_t cut = kShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(Value[cut]) & 0xC0) == 0x80) --cut;  // UTF-8 continuation bytes
  return std::string(Value.substr(0, cut)) + "\u2026";
}

// One side of the page as PageSetting gives it. A side below the least page
// size of the unit (0 and negative ones too: the window writes 0 for a size
// never set) is no size, as a missing one is: taken as the least size, it
// would make pages of 0.39 inch without a word.
struct TPageSide {
  enum TKind { Missing, NotANumber, BelowLeast, Given } Kind = Missing;
  std::string Text;  // as stored
  double Value = 0;
};

TPageSide ReadPageSide(const TReader& r, const char* Name, int Unit) {
  TPageSide side;
  const std::optional<std::string_view> text = r.Text(Name);
  if (!text || Trimmed(*text).empty()) return side;
  const std::optional<double> value = ParseProfileFloat(*text);
  side.Text = CutForMessage(Trimmed(*text));
  double low = 0, high = 0;
  SizeBounds(Unit, low, high);
  side.Kind = !value ? TPageSide::NotANumber : *value < low ? TPageSide::BelowLeast : TPageSide::Given;
  side.Value = value ? std::min(*value, high) : 0;
  return side;
}

void ReadPageSetting(const TReader& r, ConversionSettings& s) {
  const int mode = r.Int("PageSizeMode", -1);
  if (mode == 0) s.PageSizeMode = TPageSizeMode::Predefined;
  if (mode == 1) s.PageSizeMode = TPageSizeMode::Custom;
  const int paper = r.Int("PageSizePredefined", -1);
  const bool paperChosen = paper >= 0 && paper < static_cast<int>(PaperNames.size());
  if (paperChosen) s.PredefinedPaper = paper;
  const int unit = r.Int("PageSizeUnit", -1);
  if (unit >= 0 && unit < 3) s.PageUnit = unit;
  const TPageSide width = ReadPageSide(r, "PageSizeCustWidth", s.PageUnit);
  const TPageSide height = ReadPageSide(r, "PageSizeCustHeight", s.PageUnit);
  const double resolution = r.Float("GraphicRes", -1);
  if (resolution != -1) s.Resolution = std::clamp(resolution, 72.0, 300.0);
  const double scale = r.Float("GraphicScale", -1);
  if (scale != -1) s.Scale = std::clamp(scale, 0.0, 100.0);
  const int orientation = r.Int("PageOrientation", -1);
  if (orientation == 0) s.Orientation = TOrientation::Portrait;
  if (orientation == 1) s.Orientation = TOrientation::Landscape;

  // Choosing a paper puts its size into the edits, in the page unit; sizes
  // stored beside it take their place.
  double paperWidth = 0, paperHeight = 0;
  if (paperChosen && ParsePaperSize(PaperSizes[static_cast<size_t>(paper)], paperWidth, paperHeight)) {
    s.PageWidth = InchToUnit(paperWidth, s.PageUnit);
    s.PageHeight = InchToUnit(paperHeight, s.PageUnit);
  }
  // In custom mode the sides stored are the size: one below the least or no
  // number leaves the page without a size, to be said, whatever paper is
  // stored beside it (taken from the paper, it gave an A4 page, or one side
  // of each, without a word).
  const bool custom = s.PageSizeMode == TPageSizeMode::Custom;
  const auto take = [custom](const TPageSide& Side, double& Length) {
    if (Side.Kind == TPageSide::Given) Length = Side.Value;
    if (custom && (Side.Kind == TPageSide::BelowLeast || Side.Kind == TPageSide::NotANumber)) Length = 0;
  };
  take(width, s.PageWidth);
  take(height, s.PageHeight);
  double low = 0, high = 0;
  SizeBounds(s.PageUnit, low, high);
  // Only a size given keeps to the bounds: one the profile leaves out stays
  // unset (0), to be said, not the least size (pages of 0.39 inch).
  for (double* length : {&s.PageWidth, &s.PageHeight})
    if (*length > 0) *length = std::clamp(*length, low, high);
  // Without a unit, a paper that is not overruled by a custom size gives
  // the size, in inches as the paper list holds it; the sides stored beside
  // it are in no known unit. Custom sides without a unit are no size: read
  // as inches and capped, the shipped millimetres made pages of 44 inches
  // square.
  if (!KnownUnit(s.PageUnit)) {
    s.PageWidth = s.PageHeight = 0;
    if (paperChosen && PaperGivesSize(s)) {
      s.PageWidth = paperWidth;
      s.PageHeight = paperHeight;
    }
  }
  // The edits hold the oriented size.
  if ((s.Orientation == TOrientation::Portrait && s.PageWidth > s.PageHeight) ||
      (s.Orientation == TOrientation::Landscape && s.PageWidth < s.PageHeight))
    std::swap(s.PageWidth, s.PageHeight);
}

void ReadPageLayout(const TReader& r, ConversionSettings& s) {
  const int rows = r.Int("PageRowCount", 0);
  if (rows != 0) s.Rows = std::clamp(rows, 1, 10);
  const int columns = r.Int("PageColumnCount", 0);
  if (columns != 0) s.Columns = std::clamp(columns, 1, 10);
  s.AroundSpace = std::clamp(r.Int("PageAroundSpace", 0), 0, 100);
  s.AutoFit = r.Bool("ImageAutoFit", true);
  s.SplitFrames = r.Bool("ImageSplitFrame", true);
}

void ReadWatermarks(const TReader& r, ConversionSettings& s, const TAppServices& Services) {
  s.AddWatermark = r.Bool("AddWatermarks", false);
  const int mode = r.Int("WatermarksMode", -1);
  if (mode == 0) s.WatermarkMode = TWatermarkMode::Text;
  if (mode == 1) s.WatermarkMode = TWatermarkMode::Image;
  s.WatermarkText = r.String("WatermarksText");
  std::u16string fontName = r.String("TextFontname");
  if (!fontName.empty()) s.WatermarkFont.Name = std::move(fontName);
  const int color = r.Int("TextFontcolor", -1);
  if (color != -1) s.WatermarkFont.Color = static_cast<TColor>(color);
  const int size = r.Int("TextFontsize", -1);
  if (size != -1) s.WatermarkFont.Size = std::clamp(size, 1, 1638);
  const int charset = r.Int("TextFontcharset", -1);
  if (charset >= 0 && charset <= 255) s.WatermarkFont.Charset = static_cast<uint8_t>(charset);
  const int style = r.Int("TextFontstyle", -1);
  if (style != -1) s.WatermarkFont.Style = static_cast<uint8_t>(style & 0x0F);
  s.WatermarkImagePath = r.String("ImageWatermarksPath");
  s.Opacity = std::clamp(r.Float("WatermarkOpacity", 100), 0.0, 100.0);
  s.Rotation = std::clamp(r.Float("WatermarksRotation", 0), -90.0, 90.0);
  const int unit = r.Int("WatermarksOffsetUnits", -1);
  if (unit >= 0 && unit < 3) s.OffsetUnit = unit;
  double low = 0, high = 0;
  SizeBounds(s.OffsetUnit, low, high);
  s.OffsetLeft = std::clamp(r.Float("WatermarksOffsetLeft", 0), 0.0, high);
  s.OffsetTop = std::clamp(r.Float("WatermarksOffsetTop", 0), 0.0, high);
  // The picture the conversion draws comes from the stored path.
  const std::optional<TWatermarkImage> picture =
      s.WatermarkImagePath.empty() ? std::nullopt
                                   : LoadWatermarkImage(ResolveUserPath(s.WatermarkImagePath, Services.HomeFolder));
  s.WatermarkImageJpeg = picture ? picture->Jpeg : std::string();
  s.WatermarkImageMask = picture ? picture->Mask : std::string();
}

void ReadSecurity(const TReader& r, ConversionSettings& s) {
  s.EnablePassword = r.Bool("EnabledPassword", false);
  s.RequireOpenPassword = r.Bool("RequirePassword", false);
  // A stored password was confirmed when it was entered.
  s.OpenPassword = s.RepeatOpenPassword = r.String("OpenPassword");
  s.RequirePermissionPassword = r.Bool("RequirePermission", false);
  s.PermissionPassword = s.RepeatPermissionPassword = r.String("PermissionPassword");
  s.EnableCopy = r.Bool("EnabledCopy", false);
  s.EnablePrint = r.Bool("EnabledPrint", false);
  switch (r.Int("EncryptAlogrithm", -1)) {
    case 0:
      s.Algorithm = TEncryptAlgorithm::RC4_40;
      break;
    case 1:
      s.Algorithm = TEncryptAlgorithm::AES_128;
      break;
    case 2:
      s.Algorithm = TEncryptAlgorithm::RC4_128;
      break;
    default:
      break;
  }
}

// Entity references a document without a DTD may use: the five predefined
// ones, and character references to characters XML allows.
bool KnownReference(std::string_view Name) {
  if (Name == "amp" || Name == "lt" || Name == "gt" || Name == "quot" || Name == "apos") return true;
  if (Name.size() < 2 || Name[0] != '#') return false;
  const bool hex = Name[1] == 'x';
  const std::string_view digits = Name.substr(hex ? 2 : 1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return false;
  return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
         (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
}

// Where byte Offset of Text lies, as an editor shows it: " (line L, column
// C)", both from 1, columns counted in characters; a line ends at LF, CR LF
// or a lone CR.
std::string WhereInText(std::string_view Text, size_t Offset) {
  Offset = std::min(Offset, Text.size());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < Offset; ++i) {
    if (Text[i] == '\n' || (Text[i] == '\r' && (i + 1 >= Text.size() || Text[i + 1] != '\n'))) {
      ++line;
      lineStart = i + 1;
    }
  }
  size_t column = 1;
  for (size_t i = lineStart; i < Offset; ++i)
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) ++column;  // UTF-8 continuation bytes
  return " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

// What the XML library lets through but a profile must not hold: a
// document type declaration (profiles have none, and its entities are not
// expanded) and references to undeclared entities.
void CheckMarkup(std::string_view Text) {
  size_t i = 0;
  const auto skipTo = [&](std::string_view End) {
    const size_t end = Text.find(End, i);
    i = end == std::string_view::npos ? Text.size() : end + End.size();
  };
  while (i < Text.size()) {
    if (Text.compare(i, 4, "<!--") == 0) {
      skipTo("-->");
    } else if (Text.compare(i, 9, "<![CDATA[") == 0) {
      skipTo("]]>");
    } else if (Text.compare(i, 2, "<?") == 0 && Text.compare(i, 6, "<?xml ") != 0) {
      // Processing instructions keep their text as it stands; the XML
      // declaration's attributes are decoded like any others.
      skipTo("?>");
    } else if (Text.compare(i, 9, "<!DOCTYPE") == 0) {
      throw EProfileError("The profile holds a document type declaration, which profiles do not use" +
                          WhereInText(Text, i));
    } else if (Text[i] == '&') {
      const size_t end = Text.find(';', i);
      if (end == std::string_view::npos || end - i > 32 || !KnownReference(Text.substr(i + 1, end - i - 1)))
        throw EProfileError("The profile refers to an undefined entity" + WhereInText(Text, i));
      i = end + 1;
    } else {
      ++i;
    }
  }
}

// Parses a profile's text; raises EProfileError for anything that is not
// well-formed UTF-8 XML of bounded size and depth.
void ParseProfile(std::string_view Text, pugi::xml_document& Doc) {
  if (Text.size() > kMaxProfileBytes) throw EProfileError("The profile is too large");
  if (Text.size() >= 3 && Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  std::u16string ignored;
  if (!folio::pdf::ConvertUTF8ToUTF16(Text, ignored, folio::pdf::kFormUTF8, folio::pdf::kFormUTF16,
                                      folio::pdf::kErrorStop, folio::pdf::kMarkKeep))
    throw EProfileError("The profile is not UTF-8 text");
  // Control characters other than tab and line ends are no XML characters
  // anywhere, not even in CDATA; nor are U+FFFE and U+FFFF.
  const auto badCharacter = [](char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
  };
  if (std::any_of(ignored.begin(), ignored.end(), badCharacter))
    throw EProfileError("The profile holds a character XML does not allow");
  CheckMarkup(Text);
  const pugi::xml_parse_result result = Doc.load_buffer(Text.data(), Text.size(), kParseOptions, pugi::encoding_utf8);
  // A text without any element is a document without root, not an error.
  if (!result && result.status != pugi::status_no_document_element) {
    throw EProfileError(std::string("The profile is not well-formed XML: ") + result.description() +
                        WhereInText(Text, result.offset > 0 ? static_cast<size_t>(result.offset) : 0));
  }
  const pugi::xml_node declaration = Doc.first_child();
  if (declaration.type() == pugi::node_declaration) {
    const pugi::xml_attribute encoding = declaration.attribute("encoding");
    const std::string name = folio::imaging::LowerCaseAnsiString(encoding.value());
    if (encoding && name != "utf-8" && name != "utf8")
      throw EProfileError("The profile is not UTF-8 text: it declares \"" + CutForMessage(encoding.value()) + "\"");
  }
  // Depth, and every decoded text still UTF-8; without recursion.
  const auto checkText = [](const char* Value) {
    std::u16string decoded;
    if (!folio::pdf::ConvertUTF8ToUTF16(Value, decoded, folio::pdf::kFormUTF8, folio::pdf::kFormUTF16,
                                        folio::pdf::kErrorStop, folio::pdf::kMarkKeep))
      throw EProfileError("The profile is not UTF-8 text");
  };
  std::vector<std::pair<pugi::xml_node, int>> pending{{Doc, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxProfileDepth) throw EProfileError("The profile is nested too deeply");
    checkText(node.value());
    for (const pugi::xml_attribute attribute : node.attributes()) checkText(attribute.value());
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
      pending.emplace_back(child, child.type() == pugi::node_element ? depth + 1 : depth);
  }
}

// ---------------------------------------------------------------- writing

// The value of a setting in the element Name under Section: the element's
// content (its attributes stay) replaced, or the element appended.
void WriteValue(pugi::xml_node Section, const char* Name, const std::string& Value) {
  pugi::xml_node element = Section.child(Name);
  if (!element) element = Section.append_child(Name);
  while (element.first_child()) element.remove_child(element.first_child());
  if (!Value.empty()) element.append_child(pugi::node_pcdata).set_value(Value.c_str());
}

class TWriter {
public:
  explicit TWriter(pugi::xml_node Section) : FSection(Section) {}
  void Int(const char* Name, long long Value) { WriteValue(FSection, Name, std::to_string(Value)); }
  void Float(const char* Name, double Value) { WriteValue(FSection, Name, FormatProfileFloat(Value)); }
  void Bool(const char* Name, bool Value) { WriteValue(FSection, Name, Value ? "true" : "false"); }
  void String(const char* Name, const std::u16string& Value) { WriteValue(FSection, Name, ToUTF8(Value)); }

private:
  pugi::xml_node FSection;
};

pugi::xml_node SectionOf(pugi::xml_node Root, const char* Name) {
  pugi::xml_node section = Root.child(Name);
  return section ? section : Root.append_child(Name);
}

template <typename TEnum>
int RadioValue(TEnum Value, TEnum First, TEnum Second) {
  return Value == First ? 0 : (Value == Second ? 1 : -1);
}

void WriteSettings(pugi::xml_node Root, const ConversionSettings& s) {
  TWriter doc(SectionOf(Root, "DocInfo"));
  doc.Int("OutMode", RadioValue(s.OutputMode, TOutputMode::SinglePDF, TOutputMode::PerImage));
  doc.String("SavePath", s.SavePath);
  doc.Int("FileExistMode", s.FileExistMode);
  doc.Bool("CanOpenFolder", s.OpenFolderWhenDone);
  doc.Bool("CanAddInfoToDoc", s.AddInformation);
  doc.String("DocTitle", s.Title);
  doc.String("DocSubject", s.Subject);
  doc.String("DocAuthor", s.Author);
  doc.String("DocKeyword", s.Keywords);

  TWriter page(SectionOf(Root, "PageSetting"));
  page.Int("PageSizeMode", RadioValue(s.PageSizeMode, TPageSizeMode::Predefined, TPageSizeMode::Custom));
  page.Int("PageSizePredefined", s.PredefinedPaper);
  page.Float("PageSizeCustWidth", s.PageWidth);
  page.Float("PageSizeCustHeight", s.PageHeight);
  page.Int("PageSizeUnit", s.PageUnit);
  page.Float("GraphicRes", s.Resolution);
  page.Float("GraphicScale", s.Scale);
  page.Int("PageOrientation", RadioValue(s.Orientation, TOrientation::Portrait, TOrientation::Landscape));

  TWriter layout(SectionOf(Root, "PageLayout"));
  layout.Int("PageRowCount", s.Rows);
  layout.Int("PageColumnCount", s.Columns);
  layout.Int("PageAroundSpace", s.AroundSpace);
  layout.Bool("ImageAutoFit", s.AutoFit);
  layout.Bool("ImageSplitFrame", s.SplitFrames);

  TWriter mark(SectionOf(Root, "Watermarks"));
  mark.Bool("AddWatermarks", s.AddWatermark);
  mark.Int("WatermarksMode", RadioValue(s.WatermarkMode, TWatermarkMode::Text, TWatermarkMode::Image));
  mark.String("WatermarksText", s.WatermarkText);
  mark.String("TextFontname", s.WatermarkFont.Name);
  mark.Int("TextFontcolor", static_cast<int32_t>(s.WatermarkFont.Color));
  mark.Int("TextFontsize", s.WatermarkFont.Size);
  mark.Int("TextFontcharset", s.WatermarkFont.Charset);
  mark.Int("TextFontstyle", s.WatermarkFont.Style);
  mark.String("ImageWatermarksPath", s.WatermarkImagePath);
  mark.Float("WatermarkOpacity", s.Opacity);
  mark.Float("WatermarksRotation", s.Rotation);
  mark.Int("WatermarksOffsetUnits", s.OffsetUnit);
  mark.Float("WatermarksOffsetLeft", s.OffsetLeft);
  mark.Float("WatermarksOffsetTop", s.OffsetTop);

  TWriter security(SectionOf(Root, "Security"));
  security.Bool("EnabledPassword", s.EnablePassword);
  security.Bool("RequirePassword", s.RequireOpenPassword);
  security.String("OpenPassword", s.OpenPassword);
  security.Bool("RequirePermission", s.RequirePermissionPassword);
  security.String("PermissionPassword", s.PermissionPassword);
  security.Bool("EnabledCopy", s.EnableCopy);
  security.Bool("EnabledPrint", s.EnablePrint);
  int algorithm = -1;
  if (s.Algorithm == TEncryptAlgorithm::RC4_40) algorithm = 0;
  if (s.Algorithm == TEncryptAlgorithm::AES_128) algorithm = 1;
  if (s.Algorithm == TEncryptAlgorithm::RC4_128) algorithm = 2;
  security.Int("EncryptAlogrithm", algorithm);
}

// Text as XML holds it; characters XML cannot hold are left out.
void AppendEscaped(std::string& Out, std::string_view Text, bool Attribute) {
  for (size_t i = 0; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    switch (c) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '\r':
        Out += "&#13;";
        break;
      case '"':
        Out += Attribute ? "&quot;" : "\"";
        break;
      case '\t':
        Out += Attribute ? "&#9;" : "\t";
        break;
      case '\n':
        Out += Attribute ? "&#10;" : "\n";
        break;
      default:
        if (c < 0x20) break;
        // U+FFFE and U+FFFF are no XML characters.
        if (c == 0xEF && i + 2 < Text.size() && static_cast<unsigned char>(Text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(Text[i + 2]) & 0xFE) == 0xBE) {
          i += 2;
          break;
        }
        Out += static_cast<char>(c);
    }
  }
}

void AppendAttributes(std::string& Out, pugi::xml_node Node) {
  for (const pugi::xml_attribute attribute : Node.attributes()) {
    Out += ' ';
    Out += attribute.name();
    Out += "=\"";
    AppendEscaped(Out, attribute.value(), true);
    Out += '"';
  }
}

// Text, CDATA, a comment or a processing instruction, as it stands.
void AppendInline(std::string& Out, pugi::xml_node Node) {
  switch (Node.type()) {
    case pugi::node_cdata:
      Out.append("<![CDATA[").append(Node.value()).append("]]>");
      break;
    case pugi::node_comment:
      Out.append("<!--").append(Node.value()).append("-->");
      break;
    case pugi::node_pi:
      Out.append("<?").append(Node.name());
      if (*Node.value()) Out.append(" ").append(Node.value());
      Out.append("?>");
      break;
    default:
      AppendEscaped(Out, Node.value(), false);
      break;
  }
}

// The readable layout: one node per line, a tab per level, CR LF; an element
// without child elements on one line, its content as it stands (so text
// keeps its exact value); an empty element self-closed. No recursion.
std::string Serialize(const pugi::xml_document& Doc) {
  std::string out;
  struct TStep {
    pugi::xml_node Node;
    int Depth;
    bool Closing;
  };
  std::vector<TStep> steps;
  for (pugi::xml_node child = Doc.last_child(); child; child = child.previous_sibling())
    steps.push_back({child, 0, false});
  while (!steps.empty()) {
    const TStep step = steps.back();
    steps.pop_back();
    const pugi::xml_node node = step.Node;
    const std::string indent(static_cast<size_t>(step.Depth), '\t');
    if (step.Closing) {
      out += indent + "</" + node.name() + ">\r\n";
      continue;
    }
    switch (node.type()) {
      case pugi::node_declaration:
        out += indent + "<?" + node.name();
        AppendAttributes(out, node);
        out += "?>\r\n";
        break;
      case pugi::node_pi:
      case pugi::node_comment:
      case pugi::node_pcdata:
      case pugi::node_cdata:
        out += indent;
        AppendInline(out, node);
        out += "\r\n";
        break;
      case pugi::node_element: {
        out += indent + "<" + node.name();
        AppendAttributes(out, node);
        if (!node.first_child()) {
          out += "/>\r\n";
          break;
        }
        bool inlineContent = true;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
          inlineContent = inlineContent && child.type() != pugi::node_element;
        out += '>';
        if (inlineContent) {
          for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) AppendInline(out, child);
          out += std::string("</") + node.name() + ">\r\n";
          break;
        }
        out += "\r\n";
        steps.push_back({node, step.Depth, true});
        for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
          steps.push_back({child, step.Depth + 1, false});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// "a", "a and b", "a, b and c".
std::string JoinedWithAnd(const std::vector<std::string>& Parts) {
  std::string text;
  for (size_t i = 0; i < Parts.size(); ++i) {
    if (i > 0) text += i + 1 == Parts.size() ? " and " : ", ";
    text += Parts[i];
  }
  return text;
}

// The least page size of a unit, as the window's size edits hold it ("9.9021 mm").
std::string LeastPageSize(int Unit) {
  double low = 0, high = 0;
  SizeBounds(Unit, low, high);
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, low);
  const char* unitName = Unit == uiCentimeter ? " cm" : Unit == uiMillimeter ? " mm" : " inch";
  return std::string(buffer, result.ptr) + unitName;
}

// What the sides of a PageSetting get wrong, each fault said once: those
// below the least page size of Unit, those that are no numbers and, with
// Missing, those not there.
std::vector<std::string> PageSideFaults(const TPageSide (&Sides)[2], const char* const (&Names)[2], int Unit,
                                        bool Missing) {
  std::vector<std::string> faults;
  const auto sidesOf = [&](TPageSide::TKind Kind, bool Quoted) {
    std::vector<std::string> named;
    for (size_t i = 0; i < 2; ++i)
      if (Sides[i].Kind == Kind)
        named.push_back(std::string(Names[i]) + (Quoted ? " \"" : " ") + Sides[i].Text + (Quoted ? "\"" : ""));
    return named;
  };
  if (const std::vector<std::string> low = sidesOf(TPageSide::BelowLeast, false); !low.empty())
    faults.push_back("its " + JoinedWithAnd(low) + (low.size() == 1 ? " is" : " are") + " below the least page size (" +
                     LeastPageSize(Unit) + ")");
  if (const std::vector<std::string> text = sidesOf(TPageSide::NotANumber, true); !text.empty())
    faults.push_back("its " + JoinedWithAnd(text) + (text.size() == 1 ? " is" : " are") + " not a number");
  if (Missing)
    for (size_t i = 0; i < 2; ++i)
      if (Sides[i].Kind == TPageSide::Missing) faults.push_back(std::string("it has no ") + Names[i]);
  return faults;
}

// What a PageSetting section that, read over S, sets no page size lacks:
// without a paper, not both sides (the one it gives named, as
// ReadPageSetting reads it), or sides that are no numbers or below the
// least page size; in custom mode, sides that are no size beside a paper;
// and, where the size is custom, the unit, without which it is none.
std::string PageSizeLack(const TReader& r, const ConversionSettings& S) {
  const char* const names[] = {"PageSizeCustWidth", "PageSizeCustHeight"};
  const TPageSide sides[] = {ReadPageSide(r, names[0], S.PageUnit), ReadPageSide(r, names[1], S.PageUnit)};
  const int paper = r.Int("PageSizePredefined", -1);
  const bool paperChosen = paper >= 0 && paper < static_cast<int>(PaperNames.size());
  const auto is = [&](size_t Side, TPageSide::TKind Kind) { return sides[Side].Kind == Kind; };
  std::string lack;  // why the stored sizes give none, whatever the unit
  if (paperChosen) {
    if (S.PageSizeMode == TPageSizeMode::Custom) {
      const std::vector<std::string> faults = PageSideFaults(sides, names, S.PageUnit, false);
      if (!faults.empty())
        lack = "its PageSizeMode asks for a custom size" + std::string(faults.size() == 1 ? " and " : ", ") +
               JoinedWithAnd(faults);
    }
  } else if (!is(0, TPageSide::Given) || !is(1, TPageSide::Given)) {
    const std::string noPaper = "its PageSetting gives no PageSizePredefined paper";
    if (is(0, TPageSide::Missing) && is(1, TPageSide::Missing)) {
      lack = noPaper + " and neither PageSizeCustWidth nor PageSizeCustHeight";
    } else if (is(0, TPageSide::Given) && is(1, TPageSide::Missing)) {
      lack = noPaper + " and a PageSizeCustWidth without a PageSizeCustHeight";
    } else if (is(1, TPageSide::Given) && is(0, TPageSide::Missing)) {
      lack = noPaper + " and a PageSizeCustHeight without a PageSizeCustWidth";
    } else {
      // A side is there, but no size: each fault said as it is.
      const std::vector<std::string> faults = PageSideFaults(sides, names, S.PageUnit, true);
      lack = noPaper + (faults.size() == 1 ? " and " : ", ") + JoinedWithAnd(faults);
    }
  }
  if (KnownUnit(S.PageUnit) || (paperChosen && PaperGivesSize(S))) return lack;
  const bool unitStored = r.Text("PageSizeUnit").has_value();
  if (lack.empty()) return unitStored ? "its PageSizeUnit is not 0, 1 or 2" : "its PageSetting gives no PageSizeUnit";
  return lack + (unitStored ? ", and its PageSizeUnit is not 0, 1 or 2" : ", and no PageSizeUnit");
}

// What the profile lacks for each setting Create PDF needs that S, read
// from it, leaves unset.
std::vector<TProfileGap> GapsOf(pugi::xml_node Root, const ConversionSettings& S) {
  std::vector<TProfileGap> gaps;
  const pugi::xml_node docInfo = Root.child("DocInfo");
  const pugi::xml_node pageSetting = Root.child("PageSetting");
  const pugi::xml_node security = Root.child("Security");
  // "its RequirePassword asks for one and its OpenPassword is empty"
  const auto passwordLack = [&](const char* Switch, const char* Password) {
    if (!security) return std::string("it has no Security section to give one");
    return std::string("its ") + Switch + " asks for one and " +
           (security.child(Password) ? "its " + std::string(Password) + " is empty"
                                     : "its Security has no " + std::string(Password));
  };
  for (const TRunNeed need : UnsetRunNeeds(S)) {
    std::string lack;
    switch (need) {
      case TRunNeed::OutputMode:
        lack = !docInfo                    ? "it has no DocInfo section"
               : !docInfo.child("OutMode") ? "its DocInfo has no OutMode"
                                           : "its OutMode is neither 0 nor 1";
        break;
      case TRunNeed::SavePath:
        // A DocInfo section gives the default folder at least.
        lack = !docInfo ? "it has no DocInfo section" : "its DocInfo gives no SavePath";
        break;
      case TRunNeed::PageSize:
        lack = !pageSetting ? "it has no PageSetting section" : PageSizeLack(TReader(pageSetting), S);
        break;
      case TRunNeed::OpenPassword:
        lack = passwordLack("RequirePassword", "OpenPassword");
        break;
      case TRunNeed::PermissionPassword:
        lack = passwordLack("RequirePermission", "PermissionPassword");
        break;
    }
    gaps.push_back({need, std::move(lack)});
  }
  return gaps;
}

// A profile the system does not let us read, with its reason.
[[noreturn]] void ThrowUnreadable(const std::string& Path, int Error) {
  throw EProfileUnreadable(Path, Error != 0 ? folio::pdf::WideToUTF8(folio::WideSystemErrorText(Error))
                                            : std::string("it could not be read whole"));
}

// What a profile's text raised ("The profile is empty"), naming its file:
// "The profile "PATH" is empty".
[[noreturn]] void ThrowNamingFile(const std::string& Path, const EProfileError& Error) {
  const std::string_view message = Error.what(), lead = "The profile ";
  if (!message.starts_with(lead)) throw Error;
  throw EProfileError("The profile \"" + Path + "\" " + std::string(message.substr(lead.size())));
}

std::string ReadProfileFile(const std::string& Path) {
  const int handle = folio::OpenFileDescriptor(Path, folio::TFileAccess::faRead);
  if (handle < 0) ThrowUnreadable(Path, errno);
  folio::THandleStream stream(handle);
  errno = 0;
  const int64_t size = stream.GetSize();
  if (size < 0) ThrowUnreadable(Path, errno);
  if (size > static_cast<int64_t>(kMaxProfileBytes)) throw EProfileError("The profile is too large");
  std::string text(static_cast<size_t>(size), '\0');
  errno = 0;
  if (size > 0 && stream.Read(text.data(), size) != size) ThrowUnreadable(Path, errno);
  return text;
}

}  // namespace

// ------------------------------------------------------------ value forms

std::string FormatProfileFloat(double Value) {
  if (!std::isfinite(Value) || Value == 0) return "0";
  // Six significant digits: one before the point and five after it.
  char buffer[64];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, 5);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const bool negative = text.front() == '-';
  const size_t e = text.find('e');
  std::string digits;
  for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string out = negative ? "-" : "";
  if (exponent < -2 || exponent >= 6) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    return out.append("E").append(std::to_string(exponent));
  }
  if (exponent < 0) return out.append(".").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  const size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) return out.append(digits).append(whole - digits.size(), '0');
  return out.append(digits, 0, whole).append(".").append(digits, whole);
}

std::optional<double> ParseProfileFloat(std::string_view Text) {
  std::string text(Trimmed(Text));
  std::replace(text.begin(), text.end(), ',', '.');
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------- reading

bool LoadProfileText(std::string_view Text, ConversionSettings& Settings, const TAppServices& Services,
                     std::vector<TProfileGap>* Gaps) {
  pugi::xml_document doc;
  ParseProfile(Text, doc);
  const pugi::xml_node root = doc.document_element();
  // A file with no element at all (an empty one too) holds no profile: taken
  // as one, it would leave every setting, the save path included, unset.
  if (!root) {
    const bool blank = Text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    throw EProfileError(blank ? "The profile is empty" : "The profile holds no element");
  }
  ConversionSettings s = Settings;
  if (const pugi::xml_node section = root.child("DocInfo")) ReadDocInfo(TReader(section), s, Services);
  if (const pugi::xml_node section = root.child("PageSetting")) {
    ReadPageSetting(TReader(section), s);
    // The size in inches, from the unit read.
    s.PageWidthInch = UnitToInch(s.PageWidth, s.PageUnit);
    s.PageHeightInch = UnitToInch(s.PageHeight, s.PageUnit);
  }
  if (const pugi::xml_node section = root.child("PageLayout")) ReadPageLayout(TReader(section), s);
  if (const pugi::xml_node section = root.child("Watermarks")) {
    ReadWatermarks(TReader(section), s, Services);
    s.OffsetLeftInch = UnitToInch(s.OffsetLeft, s.OffsetUnit);
    s.OffsetTopInch = UnitToInch(s.OffsetTop, s.OffsetUnit);
  }
  if (const pugi::xml_node section = root.child("Security")) ReadSecurity(TReader(section), s);
  if (Gaps) *Gaps = GapsOf(root, s);
  Settings = std::move(s);
  return true;
}

bool LoadProfile(const std::u16string& FileName, ConversionSettings& Settings, const TAppServices& Services,
                 std::vector<TProfileGap>* Gaps) {
  const std::string path = folio::WidePathToNative(FileName);
  if (!folio::NativeFileExists(path)) return false;
  try {
    return LoadProfileText(ReadProfileFile(path), Settings, Services, Gaps);
  } catch (const EProfileUnreadable&) {
    throw;  // named already
  } catch (const EProfileError& e) {
    ThrowNamingFile(path, e);
  }
}

std::u16string DescribeProfileGaps(const std::u16string& FileName, const std::vector<TProfileGap>& Gaps) {
  if (Gaps.empty()) return {};
  std::vector<std::string> unset, lacks;
  for (const TProfileGap& gap : Gaps) {
    switch (gap.Need) {
      case TRunNeed::OutputMode:
        unset.push_back("no output mode");
        break;
      case TRunNeed::SavePath:
        unset.push_back("no save path");
        break;
      case TRunNeed::PageSize:
        unset.push_back("no page size");
        break;
      case TRunNeed::OpenPassword:
        unset.push_back("no password to open the document");
        break;
      case TRunNeed::PermissionPassword:
        unset.push_back("no password to edit the document");
        break;
    }
    // One lack may leave several settings unset.
    if (std::find(lacks.begin(), lacks.end(), gap.Lack) == lacks.end()) lacks.push_back(gap.Lack);
  }
  // "it has no DocInfo section and no PageSetting section"
  const std::string_view itHas = "it has ";
  for (size_t i = lacks.size(); i-- > 1;)
    if (lacks[i].starts_with(itHas) && lacks[i - 1].starts_with(itHas)) lacks[i].erase(0, itHas.size());
  return u"The profile \"" + FileName + u"\" " +
         folio::pdf::UTF8ToWide("sets " + JoinedWithAnd(unset) + ": " + JoinedWithAnd(lacks) +
                                ". Create PDF can make no PDF until the profile sets " +
                                (Gaps.size() == 1 ? "it." : "them."));
}

// ---------------------------------------------------------------- writing

std::string ProfileText(const ConversionSettings& Settings, const std::string* Existing) {
  pugi::xml_document doc;
  if (Existing) ParseProfile(*Existing, doc);
  pugi::xml_node root = doc.document_element();
  if (!root) {
    if (doc.first_child().type() != pugi::node_declaration) {
      pugi::xml_node declaration = doc.prepend_child(pugi::node_declaration);
      declaration.append_attribute("version") = "1.0";
      declaration.append_attribute("encoding") = "UTF-8";
    }
    root = doc.append_child("profile");
  }
  WriteSettings(root, Settings);
  return Serialize(doc);
}

void SaveProfile(const std::u16string& FileName, const ConversionSettings& Settings) {
  const std::string path = folio::WidePathToNative(FileName);
  std::string text;
  if (folio::NativeFileExists(path)) {
    try {
      const std::string existing = ReadProfileFile(path);
      text = ProfileText(Settings, &existing);
    } catch (const EProfileUnreadable&) {
      throw;
    } catch (const EProfileError& e) {
      ThrowNamingFile(path, e);
    }
  } else {
    text = ProfileText(Settings);
  }
  const bool written = folio::WriteFileAtomically(path, [&](folio::TStream& Stream) {
    Stream.WriteString(text);
    return true;
  });
  if (!written) throw EProfileError("The profile " + path + " cannot be written");
}

// ------------------------------------------------------------ new profiles

void ResetProfile(ConversionSettings& s, const TAppServices& Services) {
  s.OutputMode = TOutputMode::SinglePDF;
  const std::u16string folder = GetDefaultOutputFolder(Services);
  if (folio::NativeDirectoryExists(folio::WidePathToNative(folder))) s.SavePath = folder;
  s.FileExistMode = efmOverwrite;
  s.OpenFolderWhenDone = true;
  s.AddInformation = false;
  s.Title.clear();
  s.Subject.clear();
  s.Author.clear();
  s.Keywords.clear();
  s.PageSizeMode = TPageSizeMode::Predefined;
  s.PredefinedPaper = 9;  // A4
  s.PageUnit = uiInch;
  ParsePaperSize(PaperSizes[9], s.PageWidth, s.PageHeight);
  s.PageWidthInch = s.PageWidth;
  s.PageHeightInch = s.PageHeight;
  s.Orientation = TOrientation::Portrait;
  s.AddWatermark = false;
  s.WatermarkMode = TWatermarkMode::None;
  s.WatermarkText.clear();
  s.WatermarkFont.Style = 0;
  s.WatermarkFont.Size = 8;
  s.WatermarkFont.Color = 0;  // black
  s.WatermarkImagePath.clear();
  s.WatermarkImageJpeg.clear();
  s.WatermarkImageMask.clear();
  s.Opacity = 100;
  s.Rotation = 0;
  s.OffsetUnit = uiInch;
  s.OffsetLeft = s.OffsetTop = 0;
  s.OffsetLeftInch = s.OffsetTopInch = 0;
  s.EnablePassword = false;
  s.RequireOpenPassword = false;
  s.RequirePermissionPassword = false;
  s.EnableCopy = false;
  s.EnablePrint = false;
  s.OpenPassword.clear();
  s.RepeatOpenPassword.clear();
  s.PermissionPassword.clear();
  s.RepeatPermissionPassword.clear();
  s.Algorithm = TEncryptAlgorithm::None;
}

std::u16string StartProfileName(const TAppServices& Services) {
  std::u16string folder = Services.ProgramFolder;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder + u"default.xml";
}

std::optional<std::u16string> WatermarkImageProblem(const ConversionSettings& Settings,
                                                    const std::u16string& HomeFolder) {
  if (!Settings.AddWatermark || Settings.WatermarkMode != TWatermarkMode::Image || !Settings.WatermarkImageJpeg.empty())
    return std::nullopt;
  if (Settings.WatermarkImagePath.empty()) return u"The image watermark names no picture.";
  const std::u16string path = ResolveUserPath(Settings.WatermarkImagePath, HomeFolder);
  return u"The watermark picture \"" + path + u"\" cannot be read: " +
         WhyFileCannotBeRead(path).value_or(u"it is no picture Folioforge reads") + u".";
}

std::optional<TWatermarkImage> LoadWatermarkImage(const std::u16string& Path) {
  using namespace folio::imaging;
  if (!folio::NativeFileExists(folio::WidePathToNative(Path))) return std::nullopt;
  try {
    TImageIO io;
    io.LoadFromFile(Path);
    if (io.GetAborting()) return std::nullopt;
    TWatermarkImage picture;
    if (std::optional<std::string> mask = EncodeAlphaAsGrayJpeg(*io.GetPxBitmap())) {
      picture.Mask = std::move(*mask);
    }
    io.Params().fJPEG_Quality = 90;
    folio::TMemoryStream stream;
    io.SaveToStreamJpeg(stream);
    if (io.GetAborting()) return std::nullopt;
    picture.Jpeg = stream.TakeDataString();
    return picture;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace folio::app
