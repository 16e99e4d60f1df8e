// Graphics states, spot colours, axial shadings, tiling patterns and
// PostScript XObjects: each made once as indirect objects and found again
// by its key or name.
#include "pdf/core/GraphicsStates.h"

#include <algorithm>
#include <array>

#include "pdf/core/Buffer.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

constexpr std::string_view kGraphicsStatePrefix = "TarnwickGS";
constexpr std::string_view kSeparationPrefix = "TarnwickCS";
constexpr std::string_view kShaderPrefix = "TarnwickShader";
constexpr std::string_view kTilingPatternPrefix = "TarnwickTilingPattern";

constexpr std::array<std::string_view, 16> kBlendModeNames = {
    "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
    "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity",
};

std::string_view BlendModeName(TPDFBlendMode Mode) {
  const auto index = static_cast<size_t>(Mode);
  return index < kBlendModeNames.size() ? kBlendModeNames[index] : kBlendModeNames[0];
}

// The last record of kind TRecord in List whose Field equals Value.
template <typename TRecord>
TRecord* LastRecordWith(const TPDFOwnedObjectList& List, std::string TRecord::*Field, std::string_view Value) {
  for (auto item = List.rbegin(); item != List.rend(); ++item) {
    auto* record = dynamic_cast<TRecord*>(item->get());
    if (record && record->*Field == Value) return record;
  }
  return nullptr;
}

// The first record of kind TRecord in List that Matches.
template <typename TRecord, typename TMatch>
TRecord* FirstRecordThat(const TPDFOwnedObjectList& List, TMatch Matches) {
  for (const auto& item : List) {
    auto* record = dynamic_cast<TRecord*>(item.get());
    if (record && Matches(*record)) return record;
  }
  return nullptr;
}

// Prefix and a suffix that no record of TRecord in List has under Field.
template <typename TRecord>
std::string FreshName(std::string_view Prefix, const TPDFOwnedObjectList& List, std::string TRecord::*Field) {
  return GenerateUniqueName(Prefix,
                            [&](const std::string& Name) { return LastRecordWith(List, Field, Name) != nullptr; });
}

}  // namespace

// ---------------------------------------------------------- graphics states

namespace {

// Registers a graphics state on the current page and selects it in the
// current content.
void SelectGraphicsState(TPDFPageTree* Tree, const std::string& GSName, TPDFIndRef* GS) {
  if (!Tree) return;
  Tree->UseGS(GSName, GS, nullptr);
  if (TPDFContentWriter* writer = Tree->Painter()) writer->SetGS(GSName);
}

}  // namespace

// The three graphics-state operations share one scheme: the first record
// with the same key serves; without one a record with a fresh name and a new
// ExtGState object is made. All three kinds share the name prefix, so a
// fresh name is checked against every one of them.
template <typename TRecord, typename TMatch, typename TDescribe>
static void UseGraphicsState(TPDFDocument& Doc, TPDFOwnedObjectList& List, TMatch Matches, TDescribe Describe) {
  TRecord* record = FirstRecordThat<TRecord>(List, Matches);
  if (!record) {
    auto made = std::make_unique<TRecord>();
    made->GSName = GenerateUniqueName(kGraphicsStatePrefix, [&Doc](const std::string& Name) {
      return LastRecordWith(Doc.FTransparencyList, &TPDFTransparencyGS::GSName, Name) ||
             LastRecordWith(Doc.FBlendModeList, &TPDFBlendModeGS::GSName, Name) ||
             LastRecordWith(Doc.FOverprintList, &TPDFOverprintGS::GSName, Name);
    });
    TPDFDictionary* state = Doc.Structure()->NewDictionary();
    state->Add("Type", Doc.Structure()->NewName("ExtGState"));
    Describe(*made, *state);
    made->GS = Doc.NewObjRef(state);
    record = made.get();
    List.push_back(std::move(made));
  }
  SelectGraphicsState(Doc.PageTree(), record->GSName, record->GS);
}

void TPDFDocument::AddTransparency(int32_t TransPer) {
  UseGraphicsState<TPDFTransparencyGS>(
      *this, FTransparencyList, [TransPer](const TPDFTransparencyGS& GS) { return GS.Transparency == TransPer; },
      [this, TransPer](TPDFTransparencyGS& GS, TPDFDictionary& State) {
        GS.Transparency = TransPer;
        State.Add("SMask", FStructure->NewName("None"));
        State.Add("ca", FStructure->NewNumeric(TransPer / 100.0));
        State.Add("CA", FStructure->NewNumeric(TransPer / 100.0));
      });
}

void TPDFDocument::AddBlendMode(TPDFBlendMode BlendMode) {
  UseGraphicsState<TPDFBlendModeGS>(
      *this, FBlendModeList, [BlendMode](const TPDFBlendModeGS& GS) { return GS.BlendMode == BlendMode; },
      [this, BlendMode](TPDFBlendModeGS& GS, TPDFDictionary& State) {
        GS.BlendMode = BlendMode;
        State.Add("BM", FStructure->NewName(BlendModeName(BlendMode)));
      });
}

void TPDFDocument::AddOverprint(bool StrokingOverprint, bool OtherOverprint, int32_t OverprintMode) {
  std::string key(StrokingOverprint ? "T" : "F");
  key.append(OtherOverprint ? "T" : "F").append(IntToStrAnsi(OverprintMode));
  UseGraphicsState<TPDFOverprintGS>(
      *this, FOverprintList, [&key](const TPDFOverprintGS& GS) { return GS.OverprintKey == key; },
      [&](TPDFOverprintGS& GS, TPDFDictionary& State) {
        GS.StrokingOverprint = StrokingOverprint;
        GS.OtherOverprint = OtherOverprint;
        GS.OverprintMode = OverprintMode;
        GS.OverprintKey = key;
        State.Add("OP", FStructure->NewBoolean(StrokingOverprint));
        State.Add("op", FStructure->NewBoolean(OtherOverprint));
        State.Add("OPM", FStructure->NewNumeric(OverprintMode));
      });
}

// ------------------------------------------------------------ spot colours

bool TPDFDocument::AddSeparationColor(std::string_view ColorName, double C, double M, double Y, double K) {
  if (LastRecordWith(FSeparationColors, &TPDFSeparationColor::ColorName, ColorName)) return false;
  TPDFStructure& s = *FStructure;
  auto color = std::make_unique<TPDFSeparationColor>();
  color->ColorName.assign(ColorName);
  color->CSName = FreshName(kSeparationPrefix, FSeparationColors, &TPDFSeparationColor::CSName);

  TPDFDictionary* tint = s.NewDictionary();
  tint->Add("FunctionType", s.NewNumeric(2));
  tint->Add("Domain", s.NewIntArray({0, 1}));
  tint->Add("Range", s.NewIntArray({0, 1, 0, 1, 0, 1, 0, 1}));
  tint->Add("N", s.NewNumeric(1));
  tint->Add("C0", s.NewIntArray({0, 0, 0, 0}));
  tint->Add("C1", s.NewDoubleArray({C, M, Y, K}));
  TPDFIndRef* tintRef = NewObjRef(tint);
  color->CS = NewObjRef(s.NewArray({s.NewName("Separation"), s.NewName(ColorName), s.NewName("DeviceCMYK"), tintRef}));
  FSeparationColors.push_back(std::move(color));
  return true;
}

TPDFSeparationColor TPDFDocument::FindSeparation(std::string_view ColorName) const {
  const auto* color = LastRecordWith(FSeparationColors, &TPDFSeparationColor::ColorName, ColorName);
  return color ? *color : TPDFSeparationColor{};
}

std::string TPDFDocument::GetColorSpace(TPDFDictionary* Dict, std::string_view Key) const {
  TPDFObject* value = Dict ? Dict->FindValueByKeyName(Key, true) : nullptr;
  if (auto* name = dynamic_cast<TPDFName*>(value)) return name->Name();
  auto* space = dynamic_cast<TPDFArray*>(value);
  auto* family = space ? dynamic_cast<TPDFName*>(FollowRef(space->GetItem(0))) : nullptr;
  if (!family || family->Name() != "ICCBased") return {};
  auto* profile = dynamic_cast<TPDFStream*>(FollowRef(space->GetItem(1)));
  auto* alternate = profile ? FollowedValue<TPDFName>(profile->Dictionary(), "Alternate") : nullptr;
  return alternate ? alternate->Name() : std::string();
}

// ------------------------------------------------------------------ shaders

TPDFRGBAxialShader* TPDFDocument::NewRGBAxialShader(std::string_view ShaderName, double StartX, double StartY,
                                                    double StartRed, double StartGreen, double StartBlue, double EndX,
                                                    double EndY, double EndRed, double EndGreen, double EndBlue,
                                                    bool Extend) {
  if (HasShader(ShaderName)) return nullptr;
  TPDFStructure& s = *FStructure;
  auto shader = std::make_unique<TPDFRGBAxialShader>();
  shader->ShaderName.assign(ShaderName);
  shader->CSName = FreshName(kShaderPrefix, FShaders, &TPDFShader::CSName);
  shader->StartX = StartX;
  shader->StartY = StartY;
  shader->StartRed = StartRed;
  shader->StartGreen = StartGreen;
  shader->StartBlue = StartBlue;
  shader->EndX = EndX;
  shader->EndY = EndY;
  shader->EndRed = EndRed;
  shader->EndGreen = EndGreen;
  shader->EndBlue = EndBlue;

  TPDFDictionary* shading = s.NewDictionary();
  shading->Add("ShadingType", s.NewNumeric(2));
  shading->Add("ColorSpace", s.NewName("DeviceRGB"));
  shading->Add("Coords", s.NewDoubleArray({StartX, StartY, EndX, EndY}));
  shading->Add("Domain", s.NewIntArray({0, 1}));
  if (Extend) shading->Add("Extend", s.NewArray({s.NewBoolean(true), s.NewBoolean(true)}));
  TPDFDictionary* pattern = s.NewDictionary();
  pattern->Add("Type", s.NewName("Pattern"));
  pattern->Add("PatternType", s.NewNumeric(2));
  pattern->Add("Shading", shading);
  // The pattern is numbered before its function, which it names last.
  shader->CS = NewObjRef(pattern);
  TPDFDictionary* function = s.NewDictionary();
  function->Add("FunctionType", s.NewNumeric(2));
  function->Add("Domain", s.NewIntArray({0, 1}));
  function->Add("C0", s.NewDoubleArray({StartRed, StartGreen, StartBlue}));
  function->Add("C1", s.NewDoubleArray({EndRed, EndGreen, EndBlue}));
  function->Add("N", s.NewNumeric(1));
  shading->Add("Function", NewObjRef(function));

  TPDFRGBAxialShader* result = shader.get();
  FShaders.push_back(std::move(shader));
  return result;
}

bool TPDFDocument::HasShader(std::string_view ShaderName) const { return FindShader(ShaderName) != nullptr; }

TPDFShader* TPDFDocument::FindShader(std::string_view ShaderName) const {
  return LastRecordWith(FShaders, &TPDFShader::ShaderName, ShaderName);
}

// --------------------------------------------------------- tiling patterns

TPDFTilingPattern* TPDFDocument::NewTilingPattern(std::string_view TilingPatternName, TPDFStream* XObjectStream) {
  if (HasTilingPattern(TilingPatternName)) return nullptr;
  auto made = std::make_unique<TPDFTilingPattern>();
  made->TilingPatternName.assign(TilingPatternName);
  made->CSName = FreshName(kTilingPatternPrefix, FTilingPatterns, &TPDFTilingPattern::CSName);
  TPDFTilingPattern* pattern = made.get();
  // The name is taken even when no pattern object can be made.
  FTilingPatterns.push_back(std::move(made));
  if (!XObjectStream) return nullptr;

  TPDFDictionary* source = XObjectStream->Dictionary();
  const TPDFRectangle box(FollowedValue<TPDFArray>(source, "BBox"));
  // A step of 0 is no tiling at all.
  if (!box.IsRectangle() || !(box.Width() > 0) || !(box.Height() > 0)) return nullptr;
  // The XObject may belong to another document: its dictionary is copied
  // through PDF text into this one.
  auto* dict = dynamic_cast<TPDFDictionary*>(FStructure->Decode(source->Output()));
  if (!dict) return nullptr;
  TPDFStructure& s = *FStructure;
  const std::string& data = XObjectStream->Stream();
  // The source's Length may refer to an object of its own file.
  dict->Add("Length", s.NewNumeric(static_cast<double>(data.size())));
  dict->DeleteEntryByKeyName("Subtype");
  dict->DeleteEntryByKeyName("FormType");
  dict->Add("Type", s.NewName("Pattern"));
  dict->Add("PatternType", s.NewNumeric(1));
  dict->Add("PaintType", s.NewNumeric(1));
  dict->Add("TilingType", s.NewNumeric(1));
  dict->Add("XStep", s.NewNumeric(box.Width()));
  dict->Add("YStep", s.NewNumeric(box.Height()));
  pattern->CS = NewObjRef(s.NewStreamWithDict(data, dict));
  return pattern;
}

bool TPDFDocument::HasTilingPattern(std::string_view TilingPatternName) const {
  return FindTilingPattern(TilingPatternName) != nullptr;
}

TPDFTilingPattern* TPDFDocument::FindTilingPattern(std::string_view TilingPatternName) const {
  return LastRecordWith(FTilingPatterns, &TPDFTilingPattern::TilingPatternName, TilingPatternName);
}

// ------------------------------------------------------ PostScript XObjects

TPDFIndRef* TPDFDocument::NewPostScriptXObject(std::string_view PS) {
  TPDFStream* stream = FStructure->NewStream(PS, true);
  stream->Dictionary()->Add("Subtype", FStructure->NewName("PS"));
  return NewObjRef(stream);
}

}  // namespace folio::pdf
