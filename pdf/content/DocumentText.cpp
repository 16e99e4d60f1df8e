// The document's aids for drawing text with the page painter: named text
// styles, the four fonts and the tag equivalences of HTML-subset text, and
// the entry points of the table layout (a facility the engine does not
// have). Members of the core's document class, defined here beside the
// painter and font classes they use.
#include <algorithm>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"
#include "pdf/content/Painter.h"
#include "pdf/content/Table.h"
#include "pdf/content/TextStyle.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// Copies text settings between the page painter and lists that the document keeps. Named styles
// are snapshots of the painter, found by name, that SaveStyle fills and ApplyStyle plays back. The
// four HTML font slots and the tag equivalences are stored on the document and reach the painter
// only when SetHTMLFonts runs, so changes to them need that call afterwards. Tables are owned by
// the document and drawn through the same painter with the normal HTML font. Font replacement
// stands apart: it rewrites TrueType font dictionaries of pages and form in place.
TPDFStyle* StyleAt(const TPDFOwnedObjectList& Styles, int32_t Index) {
  return dynamic_cast<TPDFStyle*>(Styles[static_cast<size_t>(Index)].get());
}

// The PDF text rendering modes that outline glyphs: 1 and 2, and their clipping counterparts 5 and
// 6. Only these use the line colour, width and dash.
bool StrokingTextMode(int32_t Mode) { return Mode == 1 || Mode == 2 || Mode == 5 || Mode == 6; }

// Trimmed of bytes 32 and below at both ends.
std::string TrimLow(std::string_view Text) {
  // The bytes are compared unsigned so that those above 127 are not taken for negative values and
  // trimmed. Text made only of low bytes ends with first equal to last and gives an empty string.
  size_t first = 0, last = Text.size();
  while (first < last && static_cast<uint8_t>(Text[first]) <= 32) ++first;
  while (last > first && static_cast<uint8_t>(Text[last - 1]) <= 32) --last;
  return std::string(Text.substr(first, last - first));
}

}  // namespace

// ------------------------------------------------------- font replacement

void TPDFDocument::ReplaceFonts() {
  // Pages count from 1. Each has its own try block, so one unreadable page does not stop the rest;
  // the form's fonts are handled outside it, and an exception there reaches the caller.
  if (FPageTree) {
    const int32_t count = FPageTree->GetPageCount();
    for (int32_t page = 1; page <= count; ++page) {
      try {
        auto* resources = FollowedValue<TPDFDictionary>(FPageTree->GetPage(page), "Resources");
        // A font dictionary shared by several pages is met again here, but its fonts are Type1 by
        // then and the Subtype test passes over them.
        if (auto* fonts = FollowedValue<TPDFDictionary>(resources, "Font")) ReplaceTrueTypeFonts(fonts, false);
      } catch (const std::exception&) {
        // A page that cannot be read keeps its fonts.
      }
    }
  }
  if (!HasFormData()) return;
  if (auto* fonts = FollowedValue<TPDFDictionary>(AcroForm()->DRDict, "Font")) ReplaceTrueTypeFonts(fonts, false);
}

void TPDFDocument::ReplaceTrueTypeFonts(TPDFDictionary* FontDict, bool UseShortNames) {
  // Ordered by standard font number, 1 to 14, so number 1 takes index 0, "Cour". The order must
  // stay in step with StandardFontOfName.
  static constexpr const char* kShortNames[14] = {"Cour", "CoBo", "CoBO", "CoOb", "Helv", "HeBo", "HeBO",
                                                  "HeOb", "Time", "TiBo", "TiIt", "TiBI", "Symb", "ZaDb"};
  if (!FontDict) return;
  // The loop changes the font dictionaries that the entries lead to, not the entries of FontDict,
  // so the iteration stays valid.
  for (const TPDFEntry& entry : FontDict->Entries) {
    auto* font = dynamic_cast<TPDFDictionary*>(FollowRef(entry.Value));
    if (!font || font->DictType() != "Font" || font->StringValue("Subtype") != "TrueType") continue;
    auto* descriptor = FollowedValue<TPDFDictionary>(font, "FontDescriptor");
    // The program is emptied through the descriptor, so this has to come before the descriptor is
    // purged below. DecodeParms described the old data and goes with it.
    if (auto* program = FollowedValue<TPDFStream>(descriptor, "FontFile2")) {
      program->SetTo("", false);
      program->Dictionary()->PurgeKey("DecodeParms");
    }
    // A standard Type 1 font may do without widths and descriptor. Subtype is purged too, so that
    // the new value added next is the only one.
    for (const char* key : {"FirstChar", "LastChar", "Widths", "FontDescriptor", "Subtype"}) font->PurgeKey(key);
    font->Add("Subtype", Structure()->NewName("Type1"));
    const int32_t standard = StandardFontOfName(font->StringValue("BaseFont"));
    // With no standard match the font keeps its BaseFont; the changes above remain.
    if (standard == 0) continue;
    font->PurgeKey("BaseFont");
    font->Add("BaseFont", Structure()->NewName(UseShortNames ? kShortNames[standard - 1] : StandardFontName(standard)));
  }
}

// ---------------------------------------------------------------- styles

int32_t TPDFDocument::FindStyle(std::string_view Style) const {
  // Names are compared exactly, including case, and the first match wins.
  for (size_t i = 0; i < FStyles.size(); ++i)
    if (const auto* style = StyleAt(FStyles, static_cast<int32_t>(i)); style && style->StyleName == Style)
      return static_cast<int32_t>(i);
  return -1;
}

void TPDFDocument::SaveStyle(std::string_view Style) {
  TPDFPainter* painter = PagePainter(*this);
  // Leaving before the lookup means that no empty style is added when there is no painter.
  if (!painter) return;
  TPDFStyle* style = nullptr;
  // A known name is overwritten in its slot, so saving twice keeps one style under that name.
  if (const int32_t index = FindStyle(Style); index >= 0) {
    style = StyleAt(FStyles, index);
  } else {
    FStyles.push_back(std::make_unique<TPDFStyle>());
    style = StyleAt(FStyles, static_cast<int32_t>(FStyles.size()) - 1);
  }
  style->StyleName.assign(Style);
  style->Font = painter->SelFont();
  style->FontSize = painter->TextSize();
  style->FontColor = painter->TextColor();
  style->TextAlign = painter->TextAlign();
  style->TextScaling = painter->TextScaling();
  style->TextCharSpacing = painter->TextCharSpacing();
  style->TextWordSpacing = painter->TextWordSpacing();
  style->TextSpacing = painter->TextSpacing();
  style->TextHighlight = painter->TextHighlight();
  style->TextUnderline = painter->TextUnderline();
  style->TextHighlightColor = painter->HighlightColor();
  style->TextUnderlineColor = painter->UnderlineColor();
  style->TextUnderlineDashOn = painter->UnderlineDashOnValue();
  style->TextUnderlineDashOff = painter->UnderlineDashOffValue();
  style->TextMode = painter->GetTextMode();
  // The line settings are stored in every text mode, though ApplyStyle restores them only for
  // stroking modes.
  style->LineColor = painter->LineColor();
  style->LineWidth = painter->GetLineWidth();
  style->LineDash = painter->LineDash();
  style->TextRise = painter->TextRise();
  style->UnderlineWidth = painter->UnderlineWidth();
  style->UnderlineDistance = painter->UnderlineDistance();
  style->UseKerning = painter->UseKerning();
  style->UnderlineCustomDash = painter->TextUnderlineCustomDash();
}

bool TPDFDocument::ApplyStyle(std::string_view Style) {
  const int32_t index = FindStyle(Style);
  if (index < 0) return false;
  const TPDFStyle& style = *StyleAt(FStyles, index);
  TPDFPainter* painter = PagePainter(*this);
  // True reports that the style exists, even when there is no painter to receive it.
  if (!painter) return true;
  // The style may have been saved on another page, so its font is announced to the page tree
  // before the painter selects it.
  if (style.Font && PageTree()) PageTree()->UseFont(*style.Font);
  painter->SelectFont(style.Font, style.FontSize);
  painter->SetTextColor(std::string_view(style.FontColor));
  painter->SetTextAlign(style.TextAlign);
  painter->SetTextScaling(style.TextScaling);
  painter->SetTextCharSpacing(style.TextCharSpacing);
  painter->SetTextWordSpacing(style.TextWordSpacing);
  painter->SetTextSpacing(style.TextSpacing);
  painter->SetTextHighlight(style.TextHighlight);
  painter->SetTextUnderline(style.TextUnderline);
  painter->SetHighlightColor(std::string_view(style.TextHighlightColor));
  painter->SetUnderlineColor(std::string_view(style.TextUnderlineColor));
  painter->SetUnderlineDash(style.TextUnderlineDashOn, style.TextUnderlineDashOff);
  painter->SetTextMode(style.TextMode);
  // For a fill style, such as mode 0, the painter's current line settings are left alone.
  if (StrokingTextMode(style.TextMode)) {
    painter->SetLineColor(std::string_view(style.LineColor));
    painter->SetLineWidth(style.LineWidth);
    painter->SetLineDash(std::string_view(style.LineDash));
  }
  painter->SetTextRise(style.TextRise);
  painter->SetUnderlineWidth(style.UnderlineWidth);
  painter->SetUnderlineDistance(style.UnderlineDistance);
  painter->SetUseKerning(style.UseKerning);
  painter->SetUnderlineCustomDashFull(style.UnderlineCustomDash);
  return true;
}

bool TPDFDocument::RemoveStyle(std::string_view Style) {
  const int32_t index = FindStyle(Style);
  if (index < 0) return false;
  // Later styles move down by one, so an index from FindStyle must not be kept across a removal.
  FStyles.erase(FStyles.begin() + index);
  return true;
}

// ------------------------------------------------------------ HTML fonts

void TPDFDocument::AddDefaultHTMLFonts() {
  if (FHasDefaultHTMLFonts) return;
  // Slot order is normal, bold, italic, bold italic, as SetHTMLFonts reads them.
  const TPDFStdFont fonts[4] = {TPDFStdFont::sfHelvetica, TPDFStdFont::sfHelveticaBold, TPDFStdFont::sfHelveticaOblique,
                                TPDFStdFont::sfHelveticaBoldOblique};
  for (size_t i = 0; i < 4; ++i) {
    TPDFFont* font = NewStdFont(fonts[i]);
    HTMLFont[i] = font;
    if (font && PageTree()) PageTree()->UseFont(*font);
  }
  FHasDefaultHTMLFonts = true;
}

void TPDFDocument::SetHTMLFonts() {
  // Defaults fill the slots only while the flag is unset; a slot set to null later stays null.
  if (std::any_of(HTMLFont.begin(), HTMLFont.end(), [](const TObject* Font) { return Font == nullptr; }))
    AddDefaultHTMLFonts();
  TPDFPainter* painter = PagePainter(*this);
  if (!painter) return;
  painter->SetHTMLNormalFont(GetHTMLFont(1));
  painter->SetHTMLBoldFont(GetHTMLFont(2));
  painter->SetHTMLItalicFont(GetHTMLFont(3));
  painter->SetHTMLBoldItalicFont(GetHTMLFont(4));
  for (int32_t i = 1; i <= 4; ++i)
    if (TPDFFont* font = GetHTMLFont(i); font && PageTree()) PageTree()->UseFont(*font);
  // The document's list is the whole list: the painter's is built anew.
  painter->ClearHTMLTagEquivalents();
  for (const std::string& entry : HTMLEquivalentTags) {
    // The first equals sign splits the entry: "strong = b" gives "strong" and "b", while "a=b=c"
    // gives "a" and "b=c".
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    painter->SetHTMLTagEquivalent(TrimLow(entry.substr(0, equals)), TrimLow(entry.substr(equals + 1)));
  }
}

void TPDFDocument::SetHTMLFont(std::string_view /*FontSet*/, int32_t Index, TPDFFont* AFont) {
  // Before any fonts are set, the first font fills all four slots whatever Index says, and the
  // flag keeps the defaults from replacing it. A first call with index 2 thus sets every slot; a
  // following one with index 3 changes only the italic.
  if (!FHasDefaultHTMLFonts) {
    HTMLFont.fill(AFont);
    FHasDefaultHTMLFonts = true;
    return;
  }
  if (Index >= 1 && Index <= 4) HTMLFont[static_cast<size_t>(Index - 1)] = AFont;
}

TPDFFont* TPDFDocument::GetHTMLFont(int32_t Index) const {
  // Index counts from 1; anything outside 1 to 4 gives null.
  if (Index < 1 || Index > 4) return nullptr;
  return dynamic_cast<TPDFFont*>(HTMLFont[static_cast<size_t>(Index - 1)]);
}

bool TPDFDocument::SetHTMLOption(std::string_view OptionName, std::string_view OptionValue) {
  if (OptionName != "EquivalentTag" || OptionValue.find('=') == std::string_view::npos) return false;
  // Only stored here, in lower case and without a check for duplicates; the painter sees it at the
  // next SetHTMLFonts.
  HTMLEquivalentTags.push_back(LowerCaseAnsi(OptionValue));
  return true;
}

// ---------------------------------------------------------------- tables

TPDFTable* TPDFDocument::CreateTable(int32_t RowCount, int32_t ColumnCount) {
  if (!TPDFTable::Fits(RowCount, ColumnCount)) return nullptr;
  auto table = std::make_unique<TPDFTable>(RowCount, ColumnCount);
  // The raw pointer is taken before the move empties the unique_ptr. FTables owns the table, so
  // callers must not delete it.
  TPDFTable* made = table.get();
  FTables.push_back(std::move(table));
  return made;
}

TPDFTable* TPDFDocument::FindTable(const TObject* Table) const {
  // Only addresses are compared and Table is never dereferenced, so an unknown pointer simply
  // gives null.
  for (const auto& table : FTables)
    if (table.get() == Table) return static_cast<TPDFTable*>(table.get());
  return nullptr;
}

double TPDFDocument::DrawTableRows(TPDFTable* Table, double Left, double Top, double Height, int32_t FirstRow,
                                   int32_t LastRow) {
  TPDFPainter* painter = PagePainter(*this);
  // The result is also 0 when nothing could be drawn for lack of a table or painter.
  if (!Table || !painter) return 0;
  return Table->DrawRows(*painter, GetHTMLFont(1), Left, Top, Height, FirstRow, LastRow);
}

}  // namespace folio::pdf
