// The document's fonts: the factories that make them under unique
// resource names, the standard fonts of forms, the search for the fonts of a
// loaded document and the queries over the font list. Members of the core's
// document class, defined here because the font class belongs to the
// content layer.
#include <algorithm>
#include <array>

#include "pdf/content/Font.h"
#include "pdf/content/Image.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Document.h"
#include "pdf/core/IndObj.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

constexpr std::string_view kFontNamePrefix = "TarnwickF";

struct TStandardFontName {
  const char* BaseFont;
  const char* FormName;
};

constexpr std::array<TStandardFontName, 14> kStandardFontNames = {{
    {"Courier", "Cour"},
    {"Courier-Bold", "CoBo"},
    {"Courier-BoldOblique", "CoBO"},
    {"Courier-Oblique", "CoOb"},
    {"Helvetica", "Helv"},
    {"Helvetica-Bold", "HeBo"},
    {"Helvetica-BoldOblique", "HeBO"},
    {"Helvetica-Oblique", "HeOb"},
    {"Times-Roman", "Time"},
    {"Times-Bold", "TiBo"},
    {"Times-Italic", "TiIt"},
    {"Times-BoldItalic", "TiBI"},
    {"Symbol", "Symb"},
    {"ZapfDingbats", "ZaDb"},
}};

bool HoldsFontNamed(const TPDFOwnedObjectList& Fonts, const std::string& Name) {
  return std::any_of(Fonts.begin(), Fonts.end(), [&Name](const auto& item) {
    const auto* font = dynamic_cast<const TPDFFont*>(item.get());
    return font && font->Name() == Name;
  });
}

// A new font under a resource name no font of the document has, nor one of
// Held or one an image keeps as its own (NewEMFFromStream): a page that
// draws such an image names its fonts beside the document's.
std::unique_ptr<TPDFFont> NewNamedFont(TPDFDocument& Doc, const TPDFOwnedObjectList* Held = nullptr) {
  const std::string name = GenerateUniqueName(kFontNamePrefix, [&Doc, Held](const std::string& candidate) {
    if (HoldsFontNamed(Doc.FFonts, candidate) || (Held && HoldsFontNamed(*Held, candidate))) return true;
    for (int32_t i = 0; i < Doc.ImageCount(); ++i)
      if (HoldsFontNamed(Doc.Image(i)->MadeFonts, candidate)) return true;
    return false;
  });
  return std::make_unique<TPDFFont>(Doc.Structure(), name);
}

// Appends the font when it was built; nil (the font freed) otherwise.
TPDFFont* Keep(TPDFDocument& Doc, std::unique_ptr<TPDFFont> Font, bool Built) {
  if (!Built) return nullptr;
  TPDFFont* result = Font.get();
  Doc.FFonts.push_back(std::move(Font));
  return result;
}

}  // namespace

TPDFFont* TPDFDocument::NewFontBuiltBy(const std::function<bool(TPDFFont&)>& Build, TPDFOwnedObjectList& Held) {
  auto font = NewNamedFont(*this, &Held);
  if (!Build(*font)) return nullptr;
  TPDFFont* result = font.get();
  Held.push_back(std::move(font));
  return result;
}

TPDFFont* TPDFDocument::NewStdFont(TPDFStdFont StdFont) {
  auto font = NewNamedFont(*this);
  const auto index = static_cast<int32_t>(StdFont);
  font->NewStandardFont(kStandardFontNames[static_cast<size_t>(std::clamp(index, 0, 13))].BaseFont, index + 1);
  return Keep(*this, std::move(font), true);
}

TPDFFont* TPDFDocument::NewTrueTypeFont(std::string_view FontName, bool Embed, bool Force, bool LoadKernPairs) {
  auto font = NewNamedFont(*this);
  font->SetCompress(FCompressFonts == 1);
  const bool built = font->NewTrueTypeFont(FontName, Embed, Force, LoadKernPairs);
  return Keep(*this, std::move(font), built);
}

TPDFFont* TPDFDocument::NewTrueTypeFontFromStream(folio::TStream& Source) {
  auto font = NewNamedFont(*this);
  font->SetCompress(FCompressFonts == 1);
  const bool built = font->NewTrueTypeFontFromStream(Source);
  return Keep(*this, std::move(font), built);
}

TPDFFont* TPDFDocument::NewOpenTypeFont(folio::TStream& Source) {
  auto font = NewNamedFont(*this);
  font->SetCompress(FCompressFonts == 1);
  const bool built = font->NewOpenTypeFont(Source);
  return Keep(*this, std::move(font), built);
}

TPDFFont* TPDFDocument::NewType1Font(const std::u16string& FileName) {
  auto font = NewNamedFont(*this);
  font->SetCompress(FCompressFonts == 1);
  const bool built = font->NewType1Font(FileName);
  return Keep(*this, std::move(font), built);
}

TPDFFont* TPDFDocument::NewSubsettedFont(std::string_view FontName, int32_t CharSet, std::u16string_view SubsetChars) {
  auto font = NewNamedFont(*this);
  font->SetCompress(FCompressFonts == 1);
  const bool built = font->NewSubsettedFont(FontName, CharSet, SubsetChars, true);
  return Keep(*this, std::move(font), built);
}

TPDFFont* TPDFDocument::NewSubsettedTrueTypeFont(std::u16string_view FontName, std::u16string_view SubsetChars,
                                                 int32_t Options) {
  auto font = NewNamedFont(*this);
  font->SetCompress(FCompressFonts == 1);
  const bool built = font->NewSubsettedTrueTypeFont(FontName, SubsetChars, Options);
  return Keep(*this, std::move(font), built);
}

TPDFFont* TPDFDocument::NewCJKFont(int32_t CJKFontID) {
  auto font = NewNamedFont(*this);
  font->NewCJKFont(CJKFontID);
  return Keep(*this, std::move(font), true);
}

TPDFIndRef* TPDFDocument::StandardFont(int32_t StandardFontID) {
  const int32_t id = StandardFontID < 0 || StandardFontID > 13 ? 4 : StandardFontID;
  const TStandardFontName& names = kStandardFontNames[static_cast<size_t>(id)];
  auto font = std::make_unique<TPDFFont>(Structure(), names.FormName);
  font->NewStandardFont(names.BaseFont, id + 1);
  TPDFFont* added = Keep(*this, std::move(font), true);
  // The form's default resources name the font; a form without a default
  // appearance takes this font for it.
  TPDFDictionary* root = GetRootDict();
  auto* form = FollowedValue<TPDFDictionary>(root, "AcroForm");
  if (!form) {
    form = Structure()->NewDictionary();
    form->Add("Fields", Structure()->NewArray());
    root->Add("AcroForm", NewObjRef(form));
  }
  auto* resources = FollowedValue<TPDFDictionary>(form, "DR");
  if (!resources) {
    resources = Structure()->NewDictionary();
    form->Add("DR", resources);
  }
  auto* fonts = FollowedValue<TPDFDictionary>(resources, "Font");
  if (!fonts) {
    fonts = Structure()->NewDictionary();
    resources->Add("Font", fonts);
  }
  fonts->Add(added->Name(), added->IndRef());
  if (!form->FindValueByKeyName("DA")) form->Add("DA", Structure()->NewString("/" + added->Name() + " 0 Tf 0 0 0 rg"));
  return added->IndRef();
}

bool TPDFDocument::FontExists(int32_t ObjNum, int32_t GenNum) const {
  for (const auto& item : FFonts) {
    const auto* font = dynamic_cast<const TPDFFont*>(item.get());
    if (font && font->IndRef() && font->IndRef()->ObjNum == ObjNum && font->IndRef()->GenNum == GenNum) return true;
  }
  return false;
}

int32_t TPDFDocument::FindFonts() {
  int32_t added = 0;
  // The table can grow while fonts are read (nothing here adds records, but
  // a parse may); walk a copy of the numbers.
  std::vector<std::pair<int32_t, int32_t>> numbers;
  for (const auto& record : FIndObjList) numbers.emplace_back(record->FObjNum, record->FGenNum);
  for (const auto& [objNum, genNum] : numbers) {
    TPDFIndObj* record = FindObj(objNum, genNum);
    if (!record) continue;
    auto* dict = dynamic_cast<TPDFDictionary*>(record->GetObj());
    if (!dict || dict->DictType() != "Font" || FontExists(objNum, genNum)) continue;
    auto font = NewNamedFont(*this);
    font->PopulateFromIndRef(Structure()->NewIndirectRef(objNum, genNum));
    FFonts.push_back(std::move(font));
    ++added;
  }
  return added;
}

TPDFFont* TPDFDocument::GetFont(int32_t Index) const {
  if (Index < 0 || Index >= GetFontCount()) return nullptr;
  return dynamic_cast<TPDFFont*>(FFonts[static_cast<size_t>(Index)].get());
}

bool TPDFDocument::IsFont(const TObject* Font) const {
  return Font && std::any_of(FFonts.begin(), FFonts.end(), [Font](const auto& item) { return item.get() == Font; });
}

void TPDFDocument::SetNoEmbedFontList(const TTarnwickStringList& FontList) {
  FNoEmbedFontList.clear();
  for (int32_t i = 0; i < FontList.Count(); ++i) FNoEmbedFontList.push_back(FontList.GetString(i));
}

}  // namespace folio::pdf
