// The appearance generator of form fields: a form XObject per widget state
// drawn with the painter (single-line, multi-line and comb text in the
// field's DA font) over the MK background and border.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pdf/content/Font.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

constexpr int kDecimals = 4;

std::string Num(double Value) { return FloatToStrPrecRef(Value, kDecimals); }

// Appends the pieces to Out.
void Put(std::string& Out, std::initializer_list<std::string_view> Pieces) {
  for (std::string_view piece : Pieces) Out.append(piece);
}

// The colour operator of an MK colour array; empty without one.
std::string MKColour(const TPDFField& Field, std::string_view Key, bool Stroke) {
  const int32_t count = Field.GetMKColorType(Key);
  std::string op;
  for (int32_t k = 1; k <= count; ++k) op.append(Num(Field.GetMKColor(Key, k))).append(" ");
  if (count == 1) return op + (Stroke ? "G" : "g");
  if (count == 3) return op + (Stroke ? "RG" : "rg");
  if (count == 4) return op + (Stroke ? "K" : "k");
  return {};
}

// The text colour of DA: what follows its Tf; black without one.
std::string DAColour(const std::string& DA) {
  const size_t tf = DA.rfind("Tf");
  std::string rest = tf == std::string::npos ? std::string() : TrimAnsi(DA.substr(tf + 2));
  // A colour operator of DA ends with rg, k, g or scn; anything else is not
  // passed into the stream.
  for (std::string_view end : {" rg", " k", " g", " scn"})
    if (rest.size() > end.size() && std::string_view(rest).ends_with(end)) return rest;
  return "0 0 0 rg";
}

// The document font the DA key names, else Helvetica (made once).
TPDFFont* FontFor(TPDFDocument& Doc, TPDFForm& Form, const std::string& Key) {
  if (!Key.empty()) {
    auto* fonts = Form.DRDict ? FollowedValue<TPDFDictionary>(Form.DRDict, "Font") : nullptr;
    auto* ref = fonts ? dynamic_cast<TPDFIndRef*>(fonts->FindValueByKeyName(Key)) : nullptr;
    if (ref) {
      const std::string text = ref->Output();
      for (int32_t k = 0; k < Doc.FontCount(); ++k)
        if (TPDFFont* font = Doc.GetFont(k); font->IndRef() && font->IndRef()->Output() == text) return font;
    }
  }
  for (int32_t k = 0; k < Doc.FontCount(); ++k)
    if (TPDFFont* font = Doc.GetFont(k); font->Name() == "Helv") return font;
  TPDFIndRef* ref = Doc.StandardFont(4);
  const std::string text = ref ? ref->Output() : std::string();
  for (int32_t k = 0; k < Doc.FontCount(); ++k)
    if (TPDFFont* font = Doc.GetFont(k); font->IndRef() && font->IndRef()->Output() == text) return font;
  return nullptr;
}

struct TWidgetBox {
  double Width = 0, Height = 0;  // the box drawn in, turned by the rotation
  int Rotation = 0;
};

TWidgetBox BoxOf(const TPDFField& Widget) {
  TWidgetBox box;
  int r = RoundToInt32Saturated(Widget.GetRotation()) % 360;
  if (r < 0) r += 360;
  box.Rotation = r % 90 == 0 ? r : 0;
  const bool turned = box.Rotation == 90 || box.Rotation == 270;
  box.Width = turned ? Widget.Height() : Widget.Width();
  box.Height = turned ? Widget.Width() : Widget.Height();
  return box;
}

// Background and border of a widget.
std::string Frame(const TPDFField& Widget, const TWidgetBox& Box) {
  std::string out;
  const std::string background = MKColour(Widget, "BG", false);
  if (!background.empty()) Put(out, {background, "\n0 0 ", Num(Box.Width), " ", Num(Box.Height), " re\nf\n"});
  const std::string border = MKColour(Widget, "BC", true);
  double width = Widget.GetBorderProperty(TPDFBorderProperty::bpWidth);
  if (width <= 0 || width > std::min(Box.Width, Box.Height) / 2) width = 1;
  if (!border.empty()) {
    Put(out, {border, "\n", Num(width), " w\n"});
    if (Widget.GetBorderStyle() == "D") {
      Put(out, {"[", Num(Widget.GetBorderProperty(TPDFBorderProperty::bpDashOn)), " ",
                Num(Widget.GetBorderProperty(TPDFBorderProperty::bpDashOff)), "] 0 d\n"});
    }
    if (Widget.GetBorderStyle() == "U") {
      Put(out, {"0 ", Num(width / 2), " m ", Num(Box.Width), " ", Num(width / 2), " l S\n"});
    } else {
      Put(out,
          {Num(width / 2), " ", Num(width / 2), " ", Num(Box.Width - width), " ", Num(Box.Height - width), " re\nS\n"});
    }
  }
  return out;
}

// A new form XObject stream over Box holding Content; its reference.
TPDFIndRef* AppearanceStream(TPDFStructure& S, const TWidgetBox& Box, const std::string& Content,
                             TPDFDictionary* Resources) {
  TPDFDictionary* dict = S.NewDictionary();
  dict->Add("Type", S.NewName("XObject"));
  dict->Add("Subtype", S.NewName("Form"));
  dict->Add("BBox", S.NewDoubleArray(std::vector<double>{0, 0, Box.Width, Box.Height}));
  static constexpr double kMatrices[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
  if (Box.Rotation != 0) {
    const double* m = kMatrices[Box.Rotation / 90];
    dict->Add("Matrix", S.NewDoubleArray(std::vector<double>{m[0], m[1], m[2], m[3], 0, 0}));
  }
  if (Resources) dict->Add("Resources", Resources);
  TPDFStream* stream = S.NewStreamWithDict(Content, dict);
  dict->Add("Length", S.NewNumeric(static_cast<double>(Content.size())));
  return NewIndirectObject(stream);
}

// The text a widget shows: values of text and choice fields, the caption
// of a push button.
std::u16string ShownText(TPDFField& Field, TPDFFieldType Type) {
  if (Type == TPDFFieldType::ftPushButton) return Field.GetMKText("CA");
  if (Type != TPDFFieldType::ftText && Type != TPDFFieldType::ftChoice) return {};
  std::u16string value = Field.GetValue();
  if (Type == TPDFFieldType::ftChoice) {
    // A list shows its first selected value; options show their display name.
    value = value.substr(0, value.find(u'\r'));
    for (int32_t k = 0; k < Field.SubCount(); ++k)
      if (Field.GetSubName(k) == value) return Field.GetDisplayName(k);
  }
  if (Type == TPDFFieldType::ftText && (Field.GetFlags() & kFieldPassword)) return std::u16string(value.size(), u'*');
  return value;
}

bool DrawTextWidget(TPDFDocument& Doc, TPDFField& Field, TPDFFieldType Type) {
  const TWidgetBox box = BoxOf(Field);
  if (box.Width <= 0 || box.Height <= 0 || !Field.Form) return false;
  TPDFStructure& s = *Doc.Structure();
  std::string content = Frame(Field, box);
  TPDFDictionary* resources = s.NewDictionary();
  const std::u16string text = ShownText(Field, Type);
  if (!text.empty()) {
    TPDFFont* font = FontFor(Doc, *Field.Form, Field.GetFontKey());
    if (!font) return false;
    double size = Field.GetFontSize();
    const bool multiline = Type == TPDFFieldType::ftText && (Field.GetFlags() & kFieldMultiline);
    if (size <= 0) size = multiline ? 12 : std::clamp((box.Height - 4) * 0.7, 1.0, 12.0);
    TPDFPainter painter;
    painter.PDFPrecNum = kDecimals;
    painter.SelectFont(font, size);
    painter.SetTextColor(DAColour(Field.GetDA()));
    const auto* maxLen = dynamic_cast<TPDFNumeric*>(Field.GetInheritableValue(Field.SourceDict(), "MaxLen"));
    const int32_t cells = maxLen ? maxLen->AsInteger() : 0;
    const double q = NumberValue(Field.GetInheritableValue(Field.SourceDict(), "Q"));
    const int32_t align = std::isfinite(q) ? std::clamp(RoundToInt32Saturated(q), 0, 2) : 0;
    if (Type == TPDFFieldType::ftText && (Field.GetFlags() & kFieldComb) && cells > 0 && cells <= 10000) {
      painter.WideComb(0, box.Height, box.Width, box.Height, text.substr(0, static_cast<size_t>(cells)), cells);
    } else if (multiline) {
      painter.SetTextAlign(static_cast<TPDFAlignment>(align));
      painter.DrawWideTextBox(2, box.Height - 2, box.Width - 4, box.Height - 4, text, 1, u"");
    } else {
      // Shrunk to the width when an automatic size would not fit.
      double width = painter.WideTextWidth(text);
      if (Field.GetFontSize() <= 0 && width > box.Width - 4 && width > 0) {
        size = std::max(1.0, size * (box.Width - 4) / width);
        painter.SelectFont(font, size);
        width = painter.WideTextWidth(text);
      }
      double x = 2;
      if (align == 1) x = (box.Width - width) / 2;
      if (align == 2) x = box.Width - 2 - width;
      const double y = (box.Height - size * 0.78) / 2 + size * 0.08;
      painter.DrawWideText(x, y, text);
    }
    TPDFDictionary* fonts = s.NewDictionary();
    fonts->Add(font->Name(), NewRefTo(font->IndRef()->Obj()));
    resources->Add("Font", fonts);
    if (auto* spaces = Field.Form->DRDict ? FollowedValue<TPDFDictionary>(Field.Form->DRDict, "ColorSpace") : nullptr)
      resources->Add("ColorSpace",
                     NewRefTo(spaces) ? static_cast<TPDFObject*>(NewRefTo(spaces)) : s.Decode(spaces->Output()));
    Put(content, {"/Tx BMC\nq\n1 1 ", Num(box.Width - 2), " ", Num(box.Height - 2), " re\nW\nn\n", painter.GetSource(),
                  "Q\nEMC\n"});
  }
  TPDFIndRef* ref = AppearanceStream(s, box, content, resources);
  if (!ref) return false;
  TPDFDictionary* ap = s.NewDictionary();
  ap->Add("N", ref);
  ReplaceEntry(*Field.SourceDict(), "AP", ap);
  return true;
}

// Every state of a check box or radio widget: the MK CA glyph in
// ZapfDingbats (a check by default, a dot for radio kids) on the frame.
bool DrawButtonWidget(TPDFDocument& Doc, TPDFField& Widget, bool Radio, TPDFFormFieldCheckPosition Position) {
  const TWidgetBox box = BoxOf(Widget);
  if (box.Width <= 0 || box.Height <= 0) return false;
  TPDFStructure& s = *Doc.Structure();
  auto* ap = FollowedValue<TPDFDictionary>(Widget.SourceDict(), "AP");
  if (!ap) {
    ap = s.NewDictionary();
    ReplaceEntry(*Widget.SourceDict(), "AP", ap);
  }
  auto* states = FollowedValue<TPDFDictionary>(ap, "N");
  if (!states) {
    states = s.NewDictionary();
    states->Add("Yes", s.NewNull());
    states->Add("Off", s.NewNull());
    ReplaceEntry(*ap, "N", states);
  }
  std::u16string glyph = Widget.GetMKText("CA");
  if (glyph.empty()) glyph = Radio ? u"l" : u"4";
  const double size = std::min(box.Width, box.Height) * 0.8;
  const double glyphWidth = size * 0.8;
  double x = (box.Width - glyphWidth) / 2;
  if (Position == TPDFFormFieldCheckPosition::cpLeft) x = 1;
  if (Position == TPDFFormFieldCheckPosition::cpRight) x = box.Width - glyphWidth - 1;
  const std::string frame = Frame(Widget, box);
  std::vector<std::string> names;
  for (int32_t e = 0; e < states->Count(); ++e) names.push_back(states->GetEntry(e).Key->Name());
  for (const std::string& name : names) {
    std::string content = frame;
    TPDFDictionary* resources = nullptr;
    if (name != "Off") {
      std::string code;
      for (char16_t c : glyph)
        if (c < 128) code.push_back(static_cast<char>(c));
      std::string escaped;
      for (char c : code) {
        if (c == '(' || c == ')' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
      }
      Put(content, {"q\nBT\n", DAColour(Widget.GetDA()), "\n/ZaDb ", Num(size), " Tf\n", Num(x), " ",
                    Num((box.Height - size * 0.7) / 2), " Td\n(", escaped, ") Tj\nET\nQ\n"});
      resources = s.NewDictionary();
      TPDFDictionary* fonts = s.NewDictionary();
      TPDFDictionary* zapf = s.NewDictionary();
      zapf->Add("Type", s.NewName("Font"));
      zapf->Add("Subtype", s.NewName("Type1"));
      zapf->Add("BaseFont", s.NewName("ZapfDingbats"));
      fonts->Add("ZaDb", zapf);
      resources->Add("Font", fonts);
    }
    TPDFIndRef* ref = AppearanceStream(s, box, content, resources);
    if (ref) ReplaceEntry(*states, name, ref);
  }
  return true;
}

}  // namespace

bool DrawFieldAppearance(TPDFDocument& Doc, TPDFField& Field) {
  if (!Field.SourceDict()) return false;
  const TPDFFieldType type = Field.GetFieldType();
  switch (type) {
    case TPDFFieldType::ftText:
    case TPDFFieldType::ftChoice:
    case TPDFFieldType::ftPushButton:
    case TPDFFieldType::ftSignature:
      return DrawTextWidget(Doc, Field, type);
    case TPDFFieldType::ftCheckbox:
    case TPDFFieldType::ftRadioButton: {
      const bool radio = type == TPDFFieldType::ftRadioButton;
      if (Field.KidCount() == 0) return DrawButtonWidget(Doc, Field, radio, Field.CheckPosition);
      bool drawn = false;
      for (int32_t k = 1; k <= Field.KidCount(); ++k)
        if (auto kid = Field.MakeTempChild(k)) drawn |= DrawButtonWidget(Doc, *kid, radio, Field.CheckPosition);
      return drawn;
    }
    default:
      return false;
  }
}

}  // namespace folio::pdf
