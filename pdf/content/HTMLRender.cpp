// The HTML-subset renderer: the style stack, the tags, words placed piece by
// piece into lines, lines flushed with their alignment, backgrounds, links
// and bullets, and the continuation header of a box that overflows.
#include <algorithm>
#include <array>
#include <cmath>

#include "pdf/content/Font.h"
#include "pdf/content/HTMLRender.h"
#include "pdf/content/PainterTextSupport.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

// An entry of the colour table; RGB holds red in the high byte of its low 24 bits and blue in the
// lowest.
struct TColorName {
  std::string_view Name;
  uint32_t RGB;
};

// The CSS colour keywords, one spelling of each gray, in alphabetical order.
constexpr std::array<TColorName, 140> kColorNames = {{
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
}};

// The ASCII form of the header's marks. The parser holds its own UTF-16 copy of the start and
// looks for the closing tag, so a change here has to be made there too.
constexpr std::string_view kStackHeaderStart = "<stack><!--";
constexpr std::string_view kStackHeaderEnd = "--></stack>";
// Characters of one stack entry in the header.
constexpr size_t kHeaderEntryLength = 41;
// Stands for a box without a height limit; Render uses it when MaxHeight is below 0.1.
constexpr double kNoLimit = 999999;

enum class TListMode { lmNone, lmOrdered, lmUnordered };

// Fills the digits from the right and pads with zeros: the value 2 in eight digits is "00000002".
// Digits that do not fit are lost at the left.
std::string HexDigits(uint32_t Value, int Digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(Digits), '0');
  for (int i = Digits - 1; i >= 0; --i, Value >>= 4) text[static_cast<size_t>(i)] = kDigits[Value & 15];
  return text;
}

bool HexValue(std::string_view Text, uint32_t& Value) {
  // Eight digits are all that 32 bits can hold. When a later character is not a hex digit, Value
  // has already been changed, so callers use it only after true.
  if (Text.empty() || Text.size() > 8) return false;
  Value = 0;
  for (const char c : Text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
    Value = Value << 4 | digit;
  }
  return true;
}

// An HTML colour value as painter components: RGB (Kind 3) or CMYK (4).
struct TColorValue {
  // Components run from 0 to 1; with Kind 3 the fourth one is not used.
  int Kind = 3;
  std::array<double, 4> Components{};
};

// Takes a colour name, "##" and six digits for RGB, or eight bare digits for CMYK. "red" first
// becomes "##FF0000" and then gives 1, 0, 0; "00FF0000" is full magenta.
TColorValue ResolveColor(std::string_view Value) {
  std::string text = TrimAnsi(Value);
  // A CMYK value such as "ff000000" starts with a letter too; the name lookup returns nothing for
  // it and the text stays as it is.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
    if (const std::string hex = ColorNameToHex(text); !hex.empty()) text = hex;
  }
  TColorValue color;
  uint32_t bits = 0;
  if (text.size() == 8 && text.starts_with("##") && HexValue(std::string_view(text).substr(2), bits)) {
    color.Components = {(bits >> 16 & 0xFF) / 255.0, (bits >> 8 & 0xFF) / 255.0, (bits & 0xFF) / 255.0, 0};
  } else if (text.size() == 8 && HexValue(text, bits)) {
    color.Kind = 4;
    color.Components = {(bits >> 24 & 0xFF) / 255.0, (bits >> 16 & 0xFF) / 255.0, (bits >> 8 & 0xFF) / 255.0,
                        (bits & 0xFF) / 255.0};
  }
  // Anything else is black.
  return color;
}

// A colour attribute as the stack holds it: "#rrggbb" gets a second "#".
std::string StackColor(std::string_view Value) {
  // The second "#" makes an RGB colour eight characters long, the width of a CMYK value and of a
  // colour field in the header: "#ff0000" becomes "##ff0000".
  std::string color(Value);
  if (color.starts_with("#")) color.insert(0, "#");
  return color;
}

// The colour in the header's eight characters: names become "##RRGGBB",
// values that do not fit become black.
std::string HeaderColor(std::string_view Value) {
  const TColorValue color = ResolveColor(Value);
  // The components came from bytes divided by 255, so rounding gives back the same byte; cutting
  // off instead could turn a product just under a whole number into the next lower one.
  const auto byte = [](double Component) { return static_cast<uint32_t>(std::lround(Component * 255)); };
  if (color.Kind == 4)
    return HexDigits(byte(color.Components[0]) << 24 | byte(color.Components[1]) << 16 |
                         byte(color.Components[2]) << 8 | byte(color.Components[3]),
                     8);
  return "##" +
         HexDigits(byte(color.Components[0]) << 16 | byte(color.Components[1]) << 8 | byte(color.Components[2]), 6);
}

std::string Unquoted(std::string_view Value) {
  // Each end is handled on its own, so a value with a quote at only one end loses that one too.
  std::string text(Value);
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

// The value of the tag's last attribute Name ("name=value"), quotes removed.
bool Attribute(const THTMLTag& Tag, std::string_view Name, std::string& Value) {
  // The search runs on after a hit, which is why the last attribute of the name wins. Name must be
  // given in lower case, and Value keeps its old content if nothing is found.
  bool found = false;
  for (const std::string& attribute : Tag.Attributes) {
    const size_t equals = attribute.find('=');
    if (equals == std::string::npos || LowerCaseAnsi(attribute.substr(0, equals)) != Name) continue;
    Value = Unquoted(attribute.substr(equals + 1));
    found = true;
  }
  return found;
}

// A number followed by "pt"; false without the unit.
bool PointValue(std::string_view Value, double& Points) {
  // "12pt" gives 12. Points is left alone when the unit is missing, so a caller can fall back on
  // another reading.
  const std::string text = LowerCaseAnsi(TrimAnsi(Value));
  if (!text.ends_with("pt")) return false;
  Points = DecimalStrToFloat(text.substr(0, text.size() - 2));
  return true;
}

char UnderlineLetter(TPDFUnderlineStyle Style) {
  // The letters are indexed by the style's numeric value, so their order must follow the
  // enumeration, and UnderlineOfLetter must be kept as the exact reverse.
  static constexpr char kLetters[] = "NUDSO";
  return kLetters[static_cast<size_t>(Style)];
}

TPDFUnderlineStyle UnderlineOfLetter(char Letter) {
  // The reverse of UnderlineLetter; "N" and unknown letters both mean no underline.
  switch (Letter) {
    case 'U':
      return TPDFUnderlineStyle::usSingle;
    case 'D':
      return TPDFUnderlineStyle::usDouble;
    case 'S':
      return TPDFUnderlineStyle::usStrikeout;
    case 'O':
      return TPDFUnderlineStyle::usOver;
    default:
      return TPDFUnderlineStyle::usNone;
  }
}

char AlignmentLetter(TPDFAlignment Align) {
  // Indexed by the numeric value like the underline letters; AlignmentOfLetter is the reverse and
  // reads unknown letters as left.
  static constexpr char kLetters[] = "LCRJFT";
  return kLetters[static_cast<size_t>(Align)];
}

TPDFAlignment AlignmentOfLetter(char Letter) {
  switch (Letter) {
    case 'C':
      return TPDFAlignment::paCenter;
    case 'R':
      return TPDFAlignment::paRight;
    case 'J':
      return TPDFAlignment::paJustified;
    case 'F':
      return TPDFAlignment::paForceJustified;
    case 'T':
      return TPDFAlignment::paLastJustified;
    default:
      return TPDFAlignment::paLeft;
  }
}

// The no-break space is left out on purpose of the word rules: it must stay part of its word.
bool IsBlankUnit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

std::string ColorNameToHex(std::string_view Name) {
  // The binary search relies on the table's alphabetical order, so a new name put in the wrong
  // place might not be found. The result has the "##RRGGBB" form that ResolveColor reads, and is
  // empty for an unknown name.
  const std::string name = LowerCaseAnsi(TrimAnsi(Name));
  const auto found = std::lower_bound(kColorNames.begin(), kColorNames.end(), name,
                                      [](const TColorName& Entry, const std::string& Key) { return Entry.Name < Key; });
  if (found == kColorNames.end() || found->Name != name) return {};
  return "##" + HexDigits(found->RGB, 6);
}

// ------------------------------------------------------------ the layout

// Everything one render keeps while it places the elements.
struct THTMLRenderer::TLayout {
  THTMLSettings Settings;
  // In a test the lines are measured and counted as usual, but nothing is drawn and no link is
  // added.
  bool Test = false;
  double MaxHeight = kNoLimit;
  // Holds at least the base style while elements are handled: Render pushes it first and PopStyle
  // never removes the last entry, which is what makes Top valid.
  std::vector<THTMLStackItem> Stack;
  // The pieces of the line being filled. They wait here because alignment and baseline are known
  // only when the line is complete.
  std::vector<THTMLTextBlock> Pieces;
  // X is where the next piece starts; Y is the top of the current line and gets smaller as the
  // text moves down the page.
  double X = 0;
  double Y = 0;
  double Indent = 0;
  TListMode List = TListMode::lmNone;
  int32_t Counter = 1;
  // Set when a list or an item starts; the next piece with text that is flushed gets the bullet
  // and clears it.
  bool BulletPending = false;
  TPDFAlignment Align = TPDFAlignment::paLeft;
  // Keeps the gap between paragraphs from appearing above the first one.
  bool FirstParagraph = true;
  bool LastTagParagraph = false;
  // Words that did not fit, as UTF-16BE, each followed by a blank.
  std::string Extra;
  // Set when no further line may be placed; HandleWords then moves the remaining words to Extra
  // and Render stops.
  bool Full = false;

  double LineStart() const { return Settings.Left + Indent; }
  const THTMLStackItem& Top() const { return Stack.back(); }
};

THTMLRenderer::THTMLRenderer(TPDFPainter& Painter) : FPainter(Painter), FParser(std::make_unique<THTMLParser>()) {}

THTMLRenderer::~THTMLRenderer() = default;

// ------------------------------------------------------------ the stack

void THTMLRenderer::ApplyStyle(TLayout& L) {
  // The painter measures with its selected font, so it must follow every change of the stack;
  // otherwise the next words would be broken by the widths of the old style.
  const THTMLStackItem& top = L.Top();
  FPainter.SelectFont(top.AFont, top.ASize);
  ApplyTextColor(top.AColor);
  ApplyFillColor(top.ABackColor);
}

void THTMLRenderer::PushStyle(TLayout& L, THTMLStackItem Item) {
  L.Stack.push_back(std::move(Item));
  ApplyStyle(L);
}

void THTMLRenderer::PopStyle(TLayout& L) {
  // A surplus closing tag leaves the base style in place, so there is a style to apply after every
  // pop.
  if (L.Stack.size() > 1) L.Stack.pop_back();
  ApplyStyle(L);
}

void THTMLRenderer::ApplyTextColor(std::string_view Value) {
  // Four components choose the painter's CMYK call and three its RGB call.
  const TColorValue color = ResolveColor(Value);
  const auto& c = color.Components;
  if (color.Kind == 4)
    FPainter.SetTextColor(c[0], c[1], c[2], c[3]);
  else
    FPainter.SetTextColor(c[0], c[1], c[2]);
}

void THTMLRenderer::ApplyFillColor(std::string_view Value) {
  // An empty value resolves to black; that does no harm to text without a background, because
  // FlushLine draws a background only for a piece whose colour is not empty.
  const TColorValue color = ResolveColor(Value);
  const auto& c = color.Components;
  if (color.Kind == 4)
    FPainter.SetFillColor(c[0], c[1], c[2], c[3]);
  else
    FPainter.SetFillColor(c[0], c[1], c[2]);
}

// The font of an HTML slot (1 normal, 2 bold, 3 italic, 4 bold italic) and
// back; anything else is the normal font.
TPDFFont* THTMLRenderer::SlotFont(const TLayout& L, uint32_t Slot) const {
  switch (Slot) {
    case 2:
      return L.Settings.BoldFont;
    case 3:
      return L.Settings.ItalicFont;
    case 4:
      return L.Settings.BoldItalicFont;
    default:
      return L.Settings.NormalFont;
  }
}

uint32_t THTMLRenderer::FontSlot(const TLayout& L, const TPDFFont* Font) const {
  // Without the null test, a null font would match a bold or italic font that is not set. A font
  // that matches none of the three is written as slot 1, normal.
  if (Font && Font == L.Settings.BoldFont) return 2;
  if (Font && Font == L.Settings.ItalicFont) return 3;
  if (Font && Font == L.Settings.BoldItalicFont) return 4;
  return 1;
}

// ------------------------------------------------- continuation header

std::string THTMLRenderer::StackToText(const TLayout& L) const {
  // After the start mark come the number of entries in eight digits, the entries, one letter each
  // for alignment and list, and the end mark. An entry is 8+8+8+8+1+8 = 41 characters, so a stack
  // of one gives 11+8+41+2+11 = 73 characters or 146 bytes. TextToStack reads the fields by these
  // widths, so both and kHeaderEntryLength must change together.
  std::string header(kStackHeaderStart);
  header += IntToZeroPaddedStr(static_cast<int64_t>(L.Stack.size()), 8);
  for (const THTMLStackItem& item : L.Stack) {
    header += HexDigits(FontSlot(L, item.AFont), 8);
    // Eight characters whatever the size.
    header += FloatToZeroPaddedStr(std::clamp(item.ASize, -999.999, 9999.999), 8, 3);
    header += HeaderColor(item.AColor);
    // Eight blanks mean no background; TextToStack trims them to an empty string. HeaderColor
    // would turn the empty value into black and the next box would get black bars behind its text.
    header += item.ABackColor.empty() ? std::string(8, ' ') : HeaderColor(item.ABackColor);
    header.push_back(UnderlineLetter(item.Underlined));
    header += HexDigits(item.AFlags, 8);
  }
  header.push_back(AlignmentLetter(L.Align));
  header.push_back(L.List == TListMode::lmOrdered ? 'O' : L.List == TListMode::lmUnordered ? 'U' : 'N');
  header += kStackHeaderEnd;
  std::string wide;
  wide.reserve(header.size() * 2);
  // The header is ASCII, so a zero byte before each character makes it UTF-16BE like the text that
  // follows it.
  for (const char c : header) {
    wide.push_back('\0');
    wide.push_back(c);
  }
  return wide;
}

void THTMLRenderer::TextToStack(std::string_view HTMLText, TLayout& L) {
  // The header in UTF-16BE (on whole units) or, failing that, in ASCII.
  std::string header;
  const std::u16string units = UTF16BEToWide(HTMLText);
  const std::u16string start(kStackHeaderStart.begin(), kStackHeaderStart.end());
  if (const size_t at = units.find(start); at != std::u16string::npos) {
    // One character comes out for each unit, with "?" for those outside ASCII, so the fixed-width
    // fields keep their places.
    for (size_t i = at; i < units.size(); ++i) header.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
  } else if (const size_t ascii = HTMLText.find(kStackHeaderStart); ascii != std::string_view::npos) {
    header.assign(HTMLText.substr(ascii));
  } else {
    // Text without a header leaves the layout as Render set it up, with the base style alone.
    return;
  }
  size_t at = kStackHeaderStart.size();
  // Cuts out the next field and moves on by its full width even if the text has ended; a field
  // past the end is short or empty and the readers below fall back on defaults.
  const auto field = [&](size_t Length) {
    std::string_view text = at < header.size() ? std::string_view(header).substr(at, Length) : std::string_view();
    at += Length;
    return std::string(text);
  };
  const int64_t count = StrToInt64DefAnsi(field(8), 0);
  // The count comes from the text, so the loop also stops when fewer than 41 characters are left;
  // a number that is too large cannot run past the end.
  for (int64_t i = 0; i < count && header.size() > at && header.size() - at >= kHeaderEntryLength; ++i) {
    THTMLStackItem item;
    uint32_t slot = 0;
    // Only the renderer's own fonts can be named (an unknown slot is the
    // normal font).
    item.AFont = SlotFont(L, HexValue(field(8), slot) ? slot : 1);
    item.ASize = DecimalStrToFloat(TrimAnsi(field(8)));
    item.AColor = TrimAnsi(field(8));
    item.ABackColor = TrimAnsi(field(8));
    const std::string underline = field(1);
    item.Underlined = UnderlineOfLetter(underline.empty() ? 'N' : underline[0]);
    uint32_t flags = 0;
    item.AFlags = HexValue(field(8), flags) ? flags : 0;
    // The entries go on top of the base style already on the stack, so the last one read becomes
    // the current style.
    L.Stack.push_back(std::move(item));
  }
  const std::string align = field(1);
  L.Align = AlignmentOfLetter(align.empty() ? 'L' : align[0]);
  const std::string list = field(1);
  if (list == "O" || list == "U") {
    L.List = list == "O" ? TListMode::lmOrdered : TListMode::lmUnordered;
    L.Counter = 1;
    // The header holds no indent, so it is worked out again from the size of the top style, with
    // the same factors as in StartList. Render sets X only after this, so that the first line
    // takes up the indent.
    L.Indent = L.Top().ASize * (list == "O" ? 20.0 : 15.0) / 12;
    L.BulletPending = true;
  }
}

// ---------------------------------------------------------------- pieces

double THTMLRenderer::Width(std::u16string_view Text) const { return FPainter.WideTextWidth(Text); }

THTMLTextBlock THTMLRenderer::MakePiece(const TLayout& L, std::u16string_view Text) const {
  // The piece takes font and size from the painter and the rest from the top of the stack, at the
  // current X and Y. Being a copy, it keeps its look when a closing tag pops the style before the
  // line is flushed.
  const THTMLStackItem& top = L.Top();
  THTMLTextBlock piece;
  piece.AFont = FPainter.SelFont();
  piece.ASize = FPainter.TextSize();
  piece.AText = WideToUTF16BE(Text);
  piece.AXPos = L.X;
  piece.AYPos = L.Y;
  piece.AWidth = Width(Text);
  piece.AColor = top.AColor;
  piece.Underlined = top.Underlined;
  piece.ABackColor = top.ABackColor;
  piece.AFlags = top.AFlags;
  piece.ASpacing = top.ASpacing;
  piece.StyleExtra = top.StyleExtra;
  return piece;
}

bool THTMLRenderer::RoomForLine(const TLayout& L) const {
  // The height used so far plus one more line of the current font, with the descent of the last
  // flushed line. With Top 700, Y 676, a text height of 12, a descent of 3 and no spacing that is
  // 12+24+3 = 39, which fits a box of 40 but not one of 38.
  return FPainter.TextHeight() + (L.Settings.Top - L.Y) + FLastMaxDescent + FPainter.TextSpacing() <= L.MaxHeight;
}

size_t THTMLRenderer::FittingLength(std::u16string_view Text, double Room) const {
  // The longest front part no wider than Room (0 when none); measured by
  // adding character widths (exact), stopping once past Room when no
  // character can narrow the text.
  const bool monotone = FPainter.FTextCharSpacing >= 0 && FPainter.FTextWordSpacing >= 0;
  TTextMeasure measure;
  size_t fitting = 0;
  bool stop = false;
  ForEachCharacter(Text, [&](uint32_t Key, std::u16string_view Units) {
    // The callback cannot end the walk, so the flag makes the remaining calls do nothing.
    if (stop) return;
    measure += FPainter.MeasureChar(Key, false);
    // Counts the units up to the end of this character, so a surrogate pair adds two and is never
    // cut. With three characters 5 wide and a Room of 12 the result is 2.
    const size_t taken = static_cast<size_t>(Units.data() - Text.data()) + Units.size();
    if (FPainter.MeasuredWidth(measure) <= Room)
      fitting = taken;
    else if (monotone)
      stop = true;
  });
  return fitting;
}

void THTMLRenderer::HandleWords(const THTMLWords& Words, TLayout& L) {
  // Words are gathered in a run as long as they fit. A word that does not fit closes the run as a
  // piece, flushes the line and is tried again at the start of the next one. What is left at the
  // end becomes a piece of a line still open, so the next element goes on behind it.
  std::vector<std::u16string> words;
  words.reserve(Words.Words.size());
  for (const std::string& word : Words.Words) {
    std::u16string units = UTF16BEToWide(word);
    while (!units.empty() && IsBlankUnit(units.back())) units.pop_back();
    size_t lead = 0;
    while (lead < units.size() && IsBlankUnit(units[lead])) ++lead;
    words.push_back(units.substr(lead));
  }

  std::u16string run;
  TTextMeasure runMeasure;
  size_t i = 0;
  while (i < words.size()) {
    const std::u16string word = words[i];
    const bool last = i + 1 == words.size();
    // An empty word stands for a blank at the edge of the text; at the start of a line it is
    // dropped, so that no line begins with one. The exact comparison works because X is set from
    // LineStart itself.
    if (word.empty()) {
      if (L.X == L.LineStart()) {
        ++i;
        continue;
      }
      if (L.LastTagParagraph) {
        L.LastTagParagraph = false;
        ++i;
        continue;
      }
    }
    // The run fits while its end, without a trailing blank, stays inside
    // the column.
    const double room = L.Settings.Left + L.Settings.Width - L.X - FPainter.MeasuredWidth(runMeasure);
    const bool fits = word.empty() || FittingLength(word, room) == word.size();
    if (fits) {
      run.append(word);
      runMeasure += FPainter.MeasureWide(word);
      // The last word gets no blank, since the next element may continue it, as in "<b>a</b>b"; a
      // real blank there shows as an empty last word.
      if (!last) {
        run.push_back(u' ');
        runMeasure += FPainter.MeasureWide(u" ");
      }
      ++i;
      continue;
    }

    // Marks where the text for the next box begins if this one turns out to be full.
    size_t unplaced = i;  // the first word not placed
    std::u16string pieceText;
    // Only a word that has the whole line to itself is split. Elsewhere the word stays whole and
    // moves to the next line; if the run is empty then, the piece is empty too and FlushLine drops
    // it.
    if (run.empty() && L.X == L.LineStart()) {
      // One word longer than the line: its front part that fits is placed,
      // the rest is handled next.
      // At least one character (a pair of surrogates counts as one).
      const size_t first = word.size() > 1 && IsHighSurrogateUnit(word[0]) && IsLowSurrogateUnit(word[1]) ? 2 : 1;
      // Taking at least one character guarantees progress even in a column narrower than that
      // character; without it the loop would try the same word forever.
      const size_t keep = std::max(FittingLength(word, L.Settings.Left + L.Settings.Width - L.X), first);
      pieceText = word.substr(0, keep);
      // The rest goes in as the next word: if four characters of "abcdef" fit, "abcd" is placed
      // and "ef" is handled in the next pass.
      if (keep < word.size()) words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, word.substr(keep));
      unplaced = ++i;
    } else {
      pieceText = run;
    }
    // The line breaks at this blank, so it must not count in the piece's width.
    if (!pieceText.empty() && pieceText.back() == u' ') pieceText.pop_back();
    THTMLTextBlock piece = MakePiece(L, pieceText);
    // Not even this piece fits the column, so another line would not help. The piece stays in the
    // list and is placed by the closing FlushLine in Render.
    if (piece.AWidth > L.Settings.Width) L.Full = true;
    L.Pieces.push_back(std::move(piece));
    if (!L.Full) {
      FlushLine(L);
      // Asked only after the flush, which has moved Y down and stored the descent of the line that
      // the test uses.
      if (!RoomForLine(L)) L.Full = true;
      L.X = L.LineStart();
    }
    run.clear();
    runMeasure = {};
    if (L.Full) {
      // The words go out in UTF-16BE, each with a blank, ready to stand between the header and the
      // untouched rest of the input that Render adds.
      for (size_t k = unplaced; k < words.size(); ++k) L.Extra += WideToUTF16BE(words[k]) + std::string("\0 ", 2);
      return;
    }
  }
  // The run may be empty here; FlushLine drops such a piece if it is the last of its line.
  THTMLTextBlock piece = MakePiece(L, run);
  L.X += piece.AWidth;
  L.Pieces.push_back(std::move(piece));
}

// -------------------------------------------------------------- a line

void THTMLRenderer::FlushLine(TLayout& L) {
  // Places the gathered pieces as one line: it finds height and descent, trims the end, works out
  // the alignment, moves Y down and then draws piece by piece. X is left alone, so a caller that
  // goes on with the layout must set it. Without pieces the height is 0 and Y moves by the text
  // spacing only.
  FLastMaxDescent = 0;
  std::vector<THTMLTextBlock>& pieces = L.Pieces;
  // Selecting each piece's font changes the painter; the selection is put back at the end so that
  // further words are measured in the current style.
  TPDFFont* const keptFont = FPainter.SelFont();
  const double keptSize = FPainter.TextSize();
  const auto select = [this](const THTMLTextBlock& Piece) {
    FPainter.SelectFont(Piece.AFont, Piece.ASize);
    FPainter.SetTextSpacing(Piece.ASpacing);
  };

  // An empty last piece would hide the piece before it, whose soft hyphen or trailing blank is
  // handled next.
  if (!pieces.empty() && pieces.back().AText.empty()) pieces.pop_back();
  // The hyphen appears only if the marked piece ended up last, that is, if the line really broke
  // there; a mark in the middle of a line has no effect.
  if (!pieces.empty() && pieces.back().SoftHyphen) {
    select(pieces.back());
    pieces.back().AText += WideToUTF16BE(u"-");
    pieces.back().AWidth += Width(u"-");
  }
  double h = 0;
  double d = 0;
  for (const THTMLTextBlock& piece : pieces) {
    // Selected even when the piece is empty, so that after the loop the spacing of the last piece
    // is the one in force when Y is moved.
    select(piece);
    if (piece.AText.empty()) continue;
    // The line is as high as its tallest piece and its descent is the deepest one, so pieces of
    // different sizes share one baseline.
    h = std::max(h, FPainter.TextHeight());
    d = std::max(d, std::fabs(FPainter.TextBound(4)));
  }
  if (!pieces.empty()) {
    THTMLTextBlock& last = pieces.back();
    std::u16string text = UTF16BEToWide(last.AText);
    // A blank at the end of the line would shift centred and right-aligned text, so it goes and
    // the width is measured again. The height was taken before this, which lets a line holding
    // only a blank keep its height.
    if (!text.empty() && text.back() == u' ') {
      text.pop_back();
      select(last);
      last.AText = WideToUTF16BE(text);
      last.AWidth = Width(text);
    }
  }
  double lineWidth = 0;
  int64_t blanks = 0;
  int64_t characters = 0;
  for (const THTMLTextBlock& piece : pieces) {
    lineWidth += piece.AWidth;
    const std::u16string text = UTF16BEToWide(piece.AText);
    characters += static_cast<int64_t>(text.size());
    // Word spacing moves only the blank of fonts with one-byte codes.
    if (!piece.AFont || !piece.AFont->TwoByteCodes()) blanks += std::count(text.begin(), text.end(), u' ');
  }
  FRenderedWidth = std::max(FRenderedWidth, lineWidth);
  // Kept for RoomForLine, which counts it when it decides on the next line.
  FLastMaxDescent = d;

  const double width = L.Settings.Width;
  // The shift of the line from where its pieces were placed: in a column of 200 a line of 150
  // moves by 25 when centred and by 50 when set right.
  double o = 0;
  if (L.Align == TPDFAlignment::paCenter) o = (width - lineWidth) / 2;
  if (L.Align == TPDFAlignment::paRight) o = width - lineWidth;
  double ws = 0;
  double cs = 0;
  const bool justified = L.Align == TPDFAlignment::paJustified || L.Align == TPDFAlignment::paForceJustified ||
                         L.Align == TPDFAlignment::paLastJustified;
  // The free width goes to the blanks: 30 left over and three blanks give 10 each. With a single
  // blank it is spread over all characters instead, and with none the line stays as it is. The
  // three modes are equal here; HandleTag makes the difference by switching to left before certain
  // last lines.
  if (justified) {
    const double rest = width - lineWidth;
    if (blanks >= 2)
      ws = rest / static_cast<double>(blanks);
    else if (blanks == 1 && characters > 0)
      cs = rest / static_cast<double>(characters);
  }

  // Only lines with text height count, so a flush without pieces is not a rendered line.
  if (h > 0) ++FRenderedLineCount;
  L.Y -= h + FPainter.TextSpacing();

  const bool draw = !L.Test;
  // Links can be added only when the painter belongs to a page tree; with another parent the cast
  // gives null and they are left out.
  auto* tree = dynamic_cast<TPDFPageTree*>(FPainter.Parent());
  for (THTMLTextBlock& piece : pieces) {
    select(piece);
    // The full text state is set for each piece, because the painter still holds what was set
    // before.
    FPainter.SetTextAlign(TPDFAlignment::paLeft);
    FPainter.SetTextScaling(100);
    FPainter.SetTextRise(0);
    ApplyTextColor(piece.AColor);
    ApplyFillColor(piece.ABackColor);
    FPainter.SetTextUnderline(piece.Underlined);
    FPainter.SetTextWordSpacing(ws);
    FPainter.SetTextCharSpacing(cs);
    const std::u16string text = UTF16BEToWide(piece.AText);
    const double x = o + piece.AXPos;
    // The background comes first, so that the text is drawn over it. Flag 1, from "roundback",
    // chooses the rounded form.
    if (!piece.ABackColor.empty() && draw) {
      if ((piece.AFlags & 1) != 0)
        FPainter.RoundedRectangle(x, piece.AYPos, piece.AWidth, h, h / 3, true, false);
      else
        FPainter.Rectangle(x, piece.AYPos, piece.AWidth, h, true, false);
    }
    // Flag 2 is superscript, flag 4 subscript. The size was cut to two thirds by the tag, so times
    // 1.5 gives the full size again: 12 became 8, the underline is 12 * 0.0625 = 0.75 wide and the
    // text rises by 8 * 2 / 3 = 5.33. A subscript of the same size sinks by 8 / 3 = 2.67.
    if ((piece.AFlags & 2) != 0) {
      FPainter.SetUnderlineWidth(piece.ASize * 1.5 * 0.0625);
      FPainter.SetUnderlineDistance(piece.ASize * 1.5 * 0.125 / 3);
      FPainter.SetTextRise(piece.ASize * 2 / 3);
    } else if ((piece.AFlags & 4) != 0) {
      FPainter.SetTextRise(-piece.ASize / 3);
      FPainter.SetUnderlineDistance(piece.ASize / 3);
    }
    if (tree && draw) AddLink(*tree, piece, x, h);
    // AYPos is the top of the line, so with a height of 12 and a descent of 3 the baseline lies 9
    // below it.
    const double baseline = piece.AYPos - (h - d);
    if (draw) FPainter.DrawWideText(x, baseline, text);
    // The first piece with text takes the bullet. The flag is cleared in a test run too, though
    // nothing is drawn there.
    if (L.BulletPending && !text.empty()) {
      L.BulletPending = false;
      if (draw) DrawBullet(L, x, baseline);
    }
    if (justified) {
      // The pieces' positions were set from unstretched widths, so the stretch of this piece is
      // added to the shift of those after it.
      const auto pieceBlanks = static_cast<double>(std::count(text.begin(), text.end(), u' '));
      o += pieceBlanks * ws + (static_cast<double>(text.size()) - 1) * cs;
    }
    // Underline and spacing must not outlive the line: FittingLength reads the painter's word and
    // character spacing, and what is left from justifying would falsify the next line breaks.
    FPainter.SetTextUnderline(TPDFUnderlineStyle::usNone);
    FPainter.SetTextHighlight(TPDFHighlightStyle::hsNone);
    FPainter.SetTextWordSpacing(0);
    FPainter.SetTextCharSpacing(0);
  }
  pieces.clear();
  FPainter.SelectFont(keptFont, keptSize);
}

void THTMLRenderer::AddLink(TPDFPageTree& Tree, const THTMLTextBlock& Piece, double X, double H) {
  // The target stands between link marks put into StyleExtra by the "a" tag. A web address becomes
  // a web link; "page:3,500" leads to page 3 at position 500, and "page:3" to the same page at the
  // height of the page. Other targets, an empty one included, add nothing.
  const std::string& extra = Piece.StyleExtra;
  constexpr std::string_view kOpen = "<link>";
  constexpr std::string_view kClose = "</link>";
  const size_t open = extra.find(kOpen);
  if (open == std::string::npos) return;
  const size_t start = open + kOpen.size();
  const size_t close = extra.find(kClose, start);
  const std::string link = extra.substr(start, close == std::string::npos ? std::string::npos : close - start);
  if (link.starts_with("http:") || link.starts_with("https:")) {
    Tree.AddLinkToWeb(X, Piece.AYPos, Piece.AWidth, H, link, 0);
    return;
  }
  if (!link.starts_with("page:")) return;
  const std::string target = link.substr(5);
  const size_t comma = target.find(',');
  const int32_t page = StrToIntDefAnsi(TrimAnsi(target.substr(0, comma)), 0);
  // The default 0 for an unreadable number ends here as well, so no link is made for it.
  if (page <= 0) return;
  const double position =
      comma == std::string::npos ? Tree.PageHeight() : DecimalStrToFloat(TrimAnsi(target.substr(comma + 1)));
  Tree.AddLinkToPage(X, Piece.AYPos, Piece.AWidth, H, page, position, 0);
}

void THTMLRenderer::DrawBullet(TLayout& L, double X, double Baseline) {
  // The bullet stands left of the text, not underlined.
  const TPDFUnderlineStyle kept = FPainter.TextUnderline();
  // The piece the bullet belongs to may be underlined; its setting is put back afterwards.
  FPainter.SetTextUnderline(TPDFUnderlineStyle::usNone);
  if (L.List == TListMode::lmOrdered) {
    std::u16string number;
    for (const char c : IntToStrAnsi(L.Counter)) number.push_back(static_cast<char16_t>(c));
    number.push_back(u'.');
    // The number ends one blank's width left of the text, so "9." and "10." line up at their right
    // ends.
    FPainter.DrawWideText(X - Width(number) - Width(u" "), Baseline, number);
    ++L.Counter;
  } else {
    // Moved left by the width of two blanks and the bullet itself, which leaves two blanks between
    // bullet and text.
    FPainter.DrawWideText(X - Width(u"  \u2022"), Baseline, u"\u2022");
  }
  FPainter.SetTextUnderline(kept);
}

// ------------------------------------------------------------------ tags

void THTMLRenderer::StartList(TLayout& L, bool Ordered) {
  FlushLine(L);
  L.X = L.LineStart();
  L.Counter = 1;
  L.List = Ordered ? TListMode::lmOrdered : TListMode::lmUnordered;
  // The indent grows with the text size: at size 12 it is 20 for a numbered list and 15 for a
  // plain one. TextToStack uses the same factors for a list that goes on in another box.
  L.Indent = L.Top().ASize * (Ordered ? 20.0 : 15.0) / 12;
  L.BulletPending = true;
}

void THTMLRenderer::EndList(TLayout& L) {
  // The flush comes first, so that the last item is still placed with its bullet. The layout knows
  // one list at a time: either closing tag ends it and sets the indent back to 0.
  FlushLine(L);
  L.List = TListMode::lmNone;
  L.Indent = 0;
  L.X = L.Settings.Left;
}

void THTMLRenderer::HandleTag(const THTMLTag& Tag, size_t Index, TLayout& L) {
  // Style tags push a changed copy of the current style and their closing tags pop one entry;
  // paragraph, break and list tags flush the line and set X. An unknown tag changes nothing but
  // LastTagParagraph.
  const std::string& type = Tag.TagType;
  const bool paragraphTag = type == "p" || type == "/p";
  // A copy and not a reference, because a push can move the stack's storage.
  const THTMLStackItem top = L.Top();
  std::string value;

  if (type == "b" || type == "strong") {
    THTMLStackItem item = top;
    // Bold on italic gives bold italic. If the font is already bold it stays, but an entry is
    // pushed all the same, so that the closing tag has its own entry to pop.
    if (top.AFont == L.Settings.NormalFont)
      item.AFont = L.Settings.BoldFont;
    else if (top.AFont == L.Settings.ItalicFont)
      item.AFont = L.Settings.BoldItalicFont;
    PushStyle(L, std::move(item));
  } else if (type == "i" || type == "em") {
    THTMLStackItem item = top;
    if (top.AFont == L.Settings.NormalFont)
      item.AFont = L.Settings.ItalicFont;
    else if (top.AFont == L.Settings.BoldFont)
      item.AFont = L.Settings.BoldItalicFont;
    PushStyle(L, std::move(item));
  } else if (type == "u") {
    THTMLStackItem item = top;
    item.Underlined = TPDFUnderlineStyle::usSingle;
    if (Attribute(Tag, "style", value)) {
      if (value == "double") item.Underlined = TPDFUnderlineStyle::usDouble;
      if (value == "strikeout") item.Underlined = TPDFUnderlineStyle::usStrikeout;
      if (value == "over") item.Underlined = TPDFUnderlineStyle::usOver;
    }
    PushStyle(L, std::move(item));
  } else if (type == "sup" || type == "sub") {
    const uint32_t bit = type == "sup" ? 2 : 4;
    if ((top.AFlags & bit) == 0) {
      THTMLStackItem item = top;
      // FlushLine multiplies by 1.5 to get back to the full size, so the two factors belong
      // together.
      item.ASize = top.ASize * 2 / 3;
      item.AFlags |= bit;
      PushStyle(L, std::move(item));
    }
  } else if (type == "span" || type == "font") {
    THTMLStackItem item = top;
    for (const std::string& attribute : Tag.Attributes) {
      const size_t equals = attribute.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = LowerCaseAnsi(attribute.substr(0, equals));
      value = Unquoted(attribute.substr(equals + 1));
      // Background and "roundback" work for both tags; the attributes after the type test below
      // are for "font" only.
      if (name == "background") item.ABackColor = StackColor(value);
      if (name == "roundback" && LowerCaseAnsi(value) == "yes") item.AFlags |= 1;
      if (type != "font") continue;
      double points = 0;
      if (name == "size")
        item.ASize = PointValue(value, points) ? points : (DecimalStrToFloat(TrimAnsi(value)) + 1) * 2;
      if (name == "color") item.AColor = StackColor(value);
      if (name == "mode") {
        const std::string mode = TrimAnsi(value);
        // Only a single digit from 0 to 7 is passed on, the range of PDF's text rendering modes.
        if (mode.size() == 1 && mode[0] >= '0' && mode[0] <= '7') FPainter.SetTextMode(mode[0] - '0');
      }
      if (name == "outlinecolor") {
        const TColorValue color = ResolveColor(StackColor(value));
        const auto& c = color.Components;
        if (color.Kind == 4)
          FPainter.SetLineColor(c[0], c[1], c[2], c[3]);
        else
          FPainter.SetLineColor(c[0], c[1], c[2]);
      }
      if (name == "outlinewidth" && PointValue(value, points)) FPainter.SetLineWidth(points);
    }
    PushStyle(L, std::move(item));
  } else if (type == "a") {
    THTMLStackItem item = top;
    // Without "href" an empty target is stored, which AddLink passes over; it also replaces the
    // link of an outer tag for this text.
    item.StyleExtra = Attribute(Tag, "href", value) ? "<link>" + value + "</link>" : "<link></link>";
    PushStyle(L, std::move(item));
  } else if (type == "/b" || type == "/strong" || type == "/i" || type == "/em" || type == "/u" || type == "/sup" ||
             type == "/sub" || type == "/span" || type == "/font" || type == "/a") {
    // The top entry goes whichever of these tags closes, so the result depends on the number of
    // closing tags and not on their names.
    PopStyle(L);
  } else if (type == "p") {
    // The line still open belongs to the text before, so it is flushed under the old alignment
    // before the new one is read.
    FlushLine(L);
    L.X = L.LineStart();
    // The gap between paragraphs is half the current text size: 5 at size 10.
    if (!L.FirstParagraph) L.Y -= L.Top().ASize / 2;
    L.FirstParagraph = false;
    L.Align = TPDFAlignment::paLeft;
    if (Attribute(Tag, "align", value)) {
      if (value == "right") L.Align = TPDFAlignment::paRight;
      if (value == "center") L.Align = TPDFAlignment::paCenter;
      if (value == "justified") L.Align = TPDFAlignment::paJustified;
      if (value == "forcejustified") L.Align = TPDFAlignment::paForceJustified;
      if (value == "lastjustified") L.Align = TPDFAlignment::paLastJustified;
    }
    double points = 0;
    if (Attribute(Tag, "spacing", value) && PointValue(value, points)) {
      // The painter needs the spacing at once for RoomForLine; the stack entry hands it to the
      // pieces, from which FlushLine sets it again.
      FPainter.SetTextSpacing(points);
      THTMLStackItem item = L.Top();
      item.ASpacing = points;
      PushStyle(L, std::move(item));
    }
  } else if (type == "/p") {
    // The last line of a justified paragraph is not stretched; with "forcejustified" and
    // "lastjustified" it is.
    if (L.Align == TPDFAlignment::paJustified) L.Align = TPDFAlignment::paLeft;
    FlushLine(L);
    L.Align = TPDFAlignment::paLeft;
    L.X = L.LineStart();
    L.FirstParagraph = false;
  } else if ((type == "br" && !(Attribute(Tag, "hyphen", value) && value == "true"))) {
    const auto* previous = Index > 0 ? dynamic_cast<const THTMLTag*>(FParser->Elements[Index - 1].get()) : nullptr;
    // A second break directly after the first finds no pieces, and the flush would have no height.
    // The single blank gives it the height of the current font, so an empty line appears.
    if (previous && previous->TagType == "br") {
      THTMLTextBlock blank = MakePiece(L, u" ");
      L.Pieces.push_back(std::move(blank));
    }
    const TPDFAlignment kept = L.Align;
    // A line ended by a break stays unstretched, unless the alignment is "forcejustified"; the
    // paragraph's own alignment is put back after the flush.
    if (kept == TPDFAlignment::paJustified || kept == TPDFAlignment::paLastJustified) L.Align = TPDFAlignment::paLeft;
    FlushLine(L);
    L.Align = kept;
    L.X = L.LineStart();
  } else if (type == "vtwksbr" || type == "br") {
    MarkSoftHyphen(Tag, Index, L);
  } else if (type == "ul" || type == "ol") {
    StartList(L, type == "ol");
  } else if (type == "/ul" || type == "/ol") {
    EndList(L);
  } else if (type == "li") {
    // An item outside a list opens a plain one, so that it gets an indent and a bullet.
    if (L.List == TListMode::lmNone) StartList(L, false);
    FlushLine(L);
    // Set after the flush; before it, the bullet would go to the text of the previous item.
    L.BulletPending = true;
    L.X = L.LineStart();
  }
  L.LastTagParagraph = paragraphTag;
}

void THTMLRenderer::MarkSoftHyphen(const THTMLTag& Tag, size_t Index, TLayout& L) {
  std::string value;
  const bool hyphen = Attribute(Tag, "hyphen", value) && value == "true";
  // The mark is set only if the tag stands inside a word: the piece before must not end in a blank
  // and the next element must be words that do not begin with one, which an empty first word would
  // show. FlushLine decides later whether the hyphen is needed.
  if (!hyphen || L.Pieces.empty() || Index + 1 >= FParser->Elements.size()) return;
  const std::u16string lastText = UTF16BEToWide(L.Pieces.back().AText);
  if (!lastText.empty() && lastText.back() == u' ') return;
  const auto* next = dynamic_cast<const THTMLWords*>(FParser->Elements[Index + 1].get());
  if (!next || next->Words.empty() || next->Words.front().empty()) return;
  L.Pieces.back().SoftHyphen = true;
}

// ---------------------------------------------------------------- render

double THTMLRenderer::Render(std::string_view HTMLText, THTMLSettings Settings, bool Test, double MaxHeight,
                             std::string& Extra) {
  // Width, line count and descent describe this render alone, so nothing may carry over from an
  // earlier one.
  FRenderedWidth = 0;
  FRenderedLineCount = 0;
  FLastMaxDescent = 0;
  FParser->Init();
  FParser->Parse(HTMLText);

  // Turns a tag into its equivalent before any layout: with S1 "h1" and S2
  // "font:size=18pt:color=blue" the tag becomes a "font" tag with two attributes. They are added
  // after the tag's own, so they win where both set the same one. Pairs work in order, and a later
  // pair can match a type that an earlier one has set. S1 must be in lower case, as the parsed
  // types are.
  for (const TStringPair& pair : Settings.EquivalentTags) {
    for (const auto& element : FParser->Elements) {
      auto* tag = dynamic_cast<THTMLTag*>(element.get());
      if (!tag || tag->TagType != pair.S1) continue;
      size_t start = 0;
      bool first = true;
      for (;;) {
        const size_t colon = pair.S2.find(':', start);
        const std::string part = pair.S2.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (first)
          tag->TagType = part;
        else
          tag->Attributes.push_back(part);
        first = false;
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
  }

  TLayout layout;
  TLayout& L = layout;
  // Moved only now, since the loop above still reads the equivalent tags; it must come before
  // TextToStack, which takes its fonts from here.
  L.Settings = std::move(Settings);
  L.Test = Test;
  L.MaxHeight = MaxHeight < 0.1 ? kNoLimit : MaxHeight;
  // The base style: normal font, size 10, black. Text without tags is set in it.
  THTMLStackItem base;
  base.AFont = L.Settings.NormalFont;
  base.ASize = 10;
  base.AColor = "##000000";
  L.Stack.push_back(base);
  TextToStack(HTMLText, L);
  ApplyStyle(L);
  Extra.clear();
  // Set after the header has been read, because a list carried over from the box before brings its
  // indent.
  L.X = L.LineStart();
  L.Y = L.Settings.Top;
  L.FirstParagraph = true;

  const auto& elements = FParser->Elements;
  for (size_t e = 0; e < elements.size(); ++e) {
    if (const auto* tag = dynamic_cast<const THTMLTag*>(elements[e].get())) {
      HandleTag(*tag, e, L);
    } else if (const auto* words = dynamic_cast<const THTMLWords*>(elements[e].get())) {
      HandleWords(*words, L);
    }
    // Goes on while no words are left over and another line fits; the check follows each element,
    // so a tag that moves Y down can end the box as well.
    if (L.Extra.empty() && !L.Full && RoomForLine(L)) continue;
    // The box is full: what remains goes on, after a header that carries
    // the formatting, into the next box.
    const bool more = e + 1 < elements.size();
    if (more || !L.Extra.empty()) {
      // Written after the element has been handled, so the header holds the style, alignment and
      // list in force where the next box begins. The caller can pass Extra back in as the HTML
      // text of that box.
      Extra = StackToText(L) + L.Extra;
      if (more) {
        // Positions start at 1, so position 7 means cutting from index 6. The input is copied from
        // there with its tags unread, and the test against the size keeps substr from throwing.
        const auto position = static_cast<size_t>(std::max(elements[e + 1]->Position, 1));
        if (position - 1 < FParser->HTMLTextInput.size()) Extra += FParser->HTMLTextInput.substr(position - 1);
      }
    }
    break;
  }
  // Places the line that is still open, whether the text ended or the box was full.
  FlushLine(L);
  // The height used, from the top of the box to where the next line would start; a test run gives
  // it without drawing.
  return L.Settings.Top - L.Y;
}

}  // namespace folio::pdf
