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

// The resource name of a push button's icon in its appearance.
constexpr const char* kIconName = "FIcon";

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

// A rectangle of the appearance's space: left, bottom, width, height.
struct TArea {
  double Left = 0, Bottom = 0, Width = 0, Height = 0;
};

// The icon of a push button (MK I: a form XObject) and how it fits its
// area (MK IF): when it is scaled (SW: A always, B when bigger, S when
// smaller, N never), whether proportionally (S: P, else A) and where the
// space left over goes (A, fractions left and below).
struct TButtonIcon {
  TPDFStream* Form = nullptr;
  double Left = 0, Bottom = 0, Width = 0, Height = 0;  // its BBox
  std::string ScaleWhen = "A";
  bool Proportional = true;
  double ShiftX = 0.5, ShiftY = 0.5;
};

// The normal icon of the button's MK; no Form when there is none usable.
TButtonIcon IconOf(TPDFField& Button) {
  TButtonIcon icon;
  TPDFDictionary* mk = Button.MK(false);
  auto* form = FollowedValue<TPDFStream>(mk, "I");
  if (!form || !form->Dictionary() || !NewRefTo(form)) return icon;
  TPDFRectangle box(FollowedValue<TPDFArray>(form->Dictionary(), "BBox"));
  if (!box.IsRectangle()) return icon;
  icon.Left = std::min(box.Left(), box.Right());
  icon.Bottom = std::min(box.Bottom(), box.Top());
  icon.Width = std::abs(box.Width());
  icon.Height = std::abs(box.Height());
  if (!std::isfinite(icon.Left + icon.Bottom + icon.Width + icon.Height) || icon.Width <= 0 || icon.Height <= 0)
    return icon;
  icon.Form = form;
  auto* fit = FollowedValue<TPDFDictionary>(mk, "IF");
  if (auto* when = FollowedValue<TPDFName>(fit, "SW")) icon.ScaleWhen = when->Name();
  if (auto* how = FollowedValue<TPDFName>(fit, "S")) icon.Proportional = how->Name() != "A";
  if (auto* shift = FollowedValue<TPDFArray>(fit, "A"); shift && shift->Count() == 2) {
    const double x = NumberValue(shift->GetItem(0)), y = NumberValue(shift->GetItem(1));
    if (std::isfinite(x)) icon.ShiftX = std::clamp(x, 0.0, 1.0);
    if (std::isfinite(y)) icon.ShiftY = std::clamp(y, 0.0, 1.0);
  }
  return icon;
}

// The icon drawn as XObject Name into Area, clipped to it.
std::string IconContent(const TButtonIcon& Icon, const TArea& Area, std::string_view Name) {
  if (Area.Width <= 0 || Area.Height <= 0) return {};
  double sx = Area.Width / Icon.Width, sy = Area.Height / Icon.Height;
  if (Icon.Proportional) sx = sy = std::min(sx, sy);
  const bool bigger = Icon.Width > Area.Width || Icon.Height > Area.Height;
  const bool smaller = Icon.Width < Area.Width && Icon.Height < Area.Height;
  if (Icon.ScaleWhen == "N" || (Icon.ScaleWhen == "B" && !bigger) || (Icon.ScaleWhen == "S" && !smaller)) sx = sy = 1;
  const double x = Area.Left + (Area.Width - Icon.Width * sx) * Icon.ShiftX;
  const double y = Area.Bottom + (Area.Height - Icon.Height * sy) * Icon.ShiftY;
  std::string out;
  Put(out, {"q\n", Num(Area.Left), " ", Num(Area.Bottom), " ", Num(Area.Width), " ", Num(Area.Height), " re\nW\nn\n",
            Num(sx), " 0 0 ", Num(sy), " ", Num(x - Icon.Left * sx), " ", Num(y - Icon.Bottom * sy), " cm\n/", Name,
            " Do\nQ\n"});
  return out;
}

// Where the caption and the icon of a push button go inside Inner, by the
// placement MK TP: 0 caption only, 1 icon only, 2 caption below the icon,
// 3 above it, 4 right of it, 5 left of it, 6 over it. CaptionWidth and
// CaptionHeight are the text's extent; an empty area is not drawn.
void LayOutButton(int32_t Placement, const TArea& Inner, double CaptionWidth, double CaptionHeight, TArea& Caption,
                  TArea& Icon) {
  Caption = Icon = Inner;
  const double height = std::min(CaptionHeight, Inner.Height);
  const double width = std::min(CaptionWidth, Inner.Width);
  switch (Placement) {
    case 1:
      Caption = {};
      break;
    case 2:
      Caption.Height = height;
      Icon.Bottom += height;
      Icon.Height -= height;
      break;
    case 3:
      Caption.Bottom += Inner.Height - height;
      Caption.Height = height;
      Icon.Height -= height;
      break;
    case 4:
      Caption.Left += Inner.Width - width;
      Caption.Width = width;
      Icon.Width -= width;
      break;
    case 5:
      Caption.Width = width;
      Icon.Left += width;
      Icon.Width -= width;
      break;
    case 6:
      break;
    default:
      Icon = {};
      break;
  }
}

bool DrawTextWidget(TPDFDocument& Doc, TPDFField& Field, TPDFFieldType Type) {
  const TWidgetBox box = BoxOf(Field);
  if (box.Width <= 0 || box.Height <= 0 || !Field.Form) return false;
  TPDFStructure& s = *Doc.Structure();
  std::string content = Frame(Field, box);
  TPDFDictionary* resources = s.NewDictionary();
  const std::u16string text = ShownText(Field, Type);
  // A push button lays its caption and icon out by MK TP inside the frame.
  const bool button = Type == TPDFFieldType::ftPushButton;
  const TButtonIcon icon = button ? IconOf(Field) : TButtonIcon{};
  int32_t placement = 0;
  if (icon.Form) {
    const double tp = NumberValue(Field.MK(false)->FindValueByKeyName("TP", true));
    placement = std::isfinite(tp) ? std::clamp(RoundToInt32Saturated(tp), 0, 6) : 0;
  }
  const TArea inner{1, 1, box.Width - 2, box.Height - 2};
  TArea captionArea{0, 0, box.Width, box.Height}, iconArea;
  if (icon.Form) LayOutButton(placement, inner, 0, 0, captionArea, iconArea);
  if (!text.empty() && placement != 1) {
    TPDFFont* font = FontFor(Doc, *Field.Form, Field.GetFontKey());
    if (!font) return false;
    double size = Field.GetFontSize();
    const bool multiline = Type == TPDFFieldType::ftText && (Field.GetFlags() & kFieldMultiline);
    // A caption above or below an icon takes at most about a third of the height.
    const double basis = placement == 2 || placement == 3 ? box.Height / 3 + 4 : box.Height;
    if (size <= 0) size = multiline ? 12 : std::clamp((basis - 4) * 0.7, 1.0, 12.0);
    TPDFPainter painter;
    painter.PDFPrecNum = kDecimals;
    painter.SelectFont(font, size);
    painter.SetTextColor(DAColour(Field.GetDA()));
    const auto* maxLen = dynamic_cast<TPDFNumeric*>(Field.GetInheritableValue(Field.SourceDict(), "MaxLen"));
    const int32_t cells = maxLen ? maxLen->AsInteger() : 0;
    const double q = NumberValue(Field.GetInheritableValue(Field.SourceDict(), "Q"));
    // Captions are centred, as buttons show them.
    const int32_t align = button ? 1 : std::isfinite(q) ? std::clamp(RoundToInt32Saturated(q), 0, 2) : 0;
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
      if (icon.Form) LayOutButton(placement, inner, width + 4, size * 1.2 + 2, captionArea, iconArea);
      double x = captionArea.Left + 2;
      if (align == 1) x = captionArea.Left + (captionArea.Width - width) / 2;
      if (align == 2) x = captionArea.Left + captionArea.Width - 2 - width;
      const double y = captionArea.Bottom + (captionArea.Height - size * 0.78) / 2 + size * 0.08;
      painter.DrawWideText(x, y, text);
    }
    TPDFDictionary* fonts = s.NewDictionary();
    fonts->Add(font->Name(), NewRefTo(font->IndRef()->Obj()));
    resources->Add("Font", fonts);
    if (auto* spaces = Field.Form->DRDict ? FollowedValue<TPDFDictionary>(Field.Form->DRDict, "ColorSpace") : nullptr)
      resources->Add("ColorSpace",
                     NewRefTo(spaces) ? static_cast<TPDFObject*>(NewRefTo(spaces)) : s.Decode(spaces->Output()));
    // The icon lies under the caption.
    if (icon.Form) content += IconContent(icon, iconArea, kIconName);
    Put(content, {"/Tx BMC\nq\n1 1 ", Num(box.Width - 2), " ", Num(box.Height - 2), " re\nW\nn\n", painter.GetSource(),
                  "Q\nEMC\n"});
  } else if (icon.Form) {
    content += IconContent(icon, iconArea, kIconName);
  }
  if (icon.Form) {
    TPDFDictionary* forms = s.NewDictionary();
    forms->Add(kIconName, NewRefTo(icon.Form));
    resources->Add("XObject", forms);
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
