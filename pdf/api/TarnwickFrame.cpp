// The facade's frame: life, the handle table, selection, units and origin,
// and the small facade-wide settings.
#include <algorithm>
#include <cmath>
#include <exception>

#include "pdf/api/Tarnwick.h"

#include "metafile/EmfCanvas.h"
#include "pdf/content/Font.h"
#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/Random.h"

namespace folio::pdf {

namespace {

// One user unit in points, inverted: what FScale holds per unit.
constexpr double kMillimetreScale = 25.4 / 72;
// Lengths are divided by the scale on their way to points: 1 inch / (1 / 72) is 72 points, and
// 25.4 mm / (25.4 / 72) is the same 72.
constexpr double kInchScale = 1.0 / 72;

// Both slashes count, so a path that already ends in a backslash gets no second separator.
bool IsFolderSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

// ------------------------------------------------------------------- life

TTarnwick::TTarnwick() {
  FTempPath = GetWideTempPath();
  // File names are appended straight to FTempPath, so it has to end in a separator. Testing for
  // empty first matters, because back() is undefined on an empty string.
  if (FTempPath.empty() || !IsFolderSeparator(FTempPath.back())) FTempPath.push_back(u'/');
  // Methods such as SetOrigin and Tree use FSelDoc without testing it for null, so the facade
  // starts out with a blank document.
  AdoptDocument(MakeBlankDocument(), true);
}

TTarnwick::~TTarnwick() {
  if (FMetafileCanvas != 0) metafile::CloseCanvas(FMetafileCanvas);
  // Documents first: their pages and images may be referred to by nothing
  // else the facade owns.
  FSelDoc = nullptr;
  // The selected image and font are plain pointers to objects of a document, so they are cleared
  // before the documents go.
  FSelImage = nullptr;
  FSelFont = nullptr;
  FDocs.clear();
  FStringLists.clear();
  FAnalysisInfo.clear();
}

TVeltranePDFLibrary0912::~TVeltranePDFLibrary0912() = default;

// ---------------------------------------------------------------- handles

TTarnwickID TTarnwick::IDForObject(TObject* Object, TPDFDocument* Owner) {
  // Hands out one ID per live object: asking again for the same pointer finds its entry and
  // returns the same number. Null gives 0, which callers use as "no object".
  if (!Object) return 0;
  if (const auto found = FLiveHandles.find(Object); found != FLiveHandles.end()) return kTarnwickIDBase + found->second;
  // The index has to fit into the bits of the mask. An index equal to the mask is the last one
  // given out; after that new objects get 0.
  if (FIntCasts.size() > static_cast<size_t>(kTarnwickIDIndexMask)) return 0;
  const auto index = static_cast<int32_t>(FIntCasts.size());
  // Entries are appended and dead ones stay in place, so an ID given out earlier does not come to
  // mean a later object.
  FIntCasts.push_back({Object, Owner, true});
  FLiveHandles.emplace(Object, index);
  return kTarnwickIDBase + index;
}

// Works from the table alone and does not touch the object. An ID without the base bits, an index
// past the end and an entry no longer live all give null.
TObject* TTarnwick::ObjectForID(TTarnwickID ID) const {
  if ((ID & kTarnwickIDBase) != kTarnwickIDBase) return nullptr;
  const auto index = static_cast<size_t>(ID & kTarnwickIDIndexMask);
  if (index >= FIntCasts.size() || !FIntCasts[index].Live) return nullptr;
  return FIntCasts[index].Object;
}

// Removing the pointer from the map matters as much as clearing Live: a new object may be
// allocated at the same address, and it must get an entry of its own instead of the old ID.
void TTarnwick::ForgetObject(const TObject* Object) {
  const auto found = FLiveHandles.find(Object);
  if (found == FLiveHandles.end()) return;
  FIntCasts[static_cast<size_t>(found->second)].Live = false;
  FLiveHandles.erase(found);
}

void TTarnwick::ForgetDocumentObjects(const TPDFDocument* Doc) {
  for (THandleEntry& entry : FIntCasts) {
    // The document is compared as the object too, since SelectedDocument registers it without
    // naming an owner.
    if (!entry.Live || (entry.Object != Doc && entry.Owner != Doc)) continue;
    entry.Live = false;
    FLiveHandles.erase(entry.Object);
  }
}

bool TTarnwick::HoldsDocument(const TPDFDocument* Doc) const { return DocumentPosition(Doc) >= 0; }

// Returns the position from 0, or -1 for a document the facade does not hold. Pointers are
// compared, so Doc is not dereferenced.
int32_t TTarnwick::DocumentPosition(const TPDFDocument* Doc) const {
  for (size_t i = 0; i < FDocs.size(); ++i)
    if (FDocs[i].get() == Doc) return static_cast<int32_t>(i);
  return -1;
}

// Membership is tested by identity before the object is looked at: a live
// entry may still name an object of a kind the caller did not ask for.
TPDFDocument* TTarnwick::DocumentForID(TTarnwickID ID) const {
  TObject* object = ObjectForID(ID);
  for (const auto& doc : FDocs)
    if (doc.get() == object) return doc.get();
  return nullptr;
}

TPDFImage* TTarnwick::ImageForID(TTarnwickID ID) const {
  auto* image = dynamic_cast<TPDFImage*>(ObjectForID(ID));
  // A live ID is not enough: the image has to belong to the selected document, so after
  // SelectDocument the image IDs of another document give null.
  return image && FSelDoc->IsImage(image) ? image : nullptr;
}

TPDFFont* TTarnwick::FontForID(TTarnwickID ID) const {
  TObject* object = ObjectForID(ID);
  // The document is asked by identity before the cast, so the cast runs on an object the selected
  // document knows as a font.
  return FSelDoc->IsFont(object) ? dynamic_cast<TPDFFont*>(object) : nullptr;
}

TPDFCapturedPage* TTarnwick::CapturedPageForID(TTarnwickID ID) const {
  auto* captured = dynamic_cast<TPDFCapturedPage*>(ObjectForID(ID));
  return captured && FSelDoc->HasCapturedPage(captured) ? captured : nullptr;
}

TPDFPageTree& TTarnwick::Tree() const { return *FSelDoc->PageTree(); }

TTarnwickID TTarnwick::IDForPDFObject(TPDFObject* Object) {
  return Trap([&]() -> TTarnwickID { return IDForObject(Object, FSelDoc); }, 0);
}

TPDFObject* TTarnwick::PDFObjectForID(TTarnwickID ID) const {
  TObject* object = ObjectForID(ID);
  // A non-null object proves that the index is in range and the entry live, so the table can be
  // read below without another check.
  if (!object) return nullptr;
  // A PDF object answers only for the document that owns it.
  if (FIntCasts[static_cast<size_t>(ID & kTarnwickIDIndexMask)].Owner != FSelDoc) return nullptr;
  return dynamic_cast<TPDFObject*>(object);
}

TPDFIndRef* TTarnwick::IndRefForID(TTarnwickID ID) const { return dynamic_cast<TPDFIndRef*>(PDFObjectForID(ID)); }

TPDFDictionary* TTarnwick::DictionaryForID(TTarnwickID ID) const {
  return dynamic_cast<TPDFDictionary*>(PDFObjectForID(ID));
}

TPDFPainter& TTarnwick::Painter() const { return *PagePainter(*FSelDoc); }

// -------------------------------------------------------------- selection

int32_t TTarnwick::SelectDocument(TTarnwickID DocumentID) {
  return Trap(
      [&]() -> int32_t {
        TPDFDocument* doc = DocumentForID(DocumentID);
        if (!doc) return 0;
        FSelDoc = doc;
        // The old image and font belong to the document selected before, so both selections are
        // renewed together with FSelDoc.
        SelectDocumentResources();
        return 1;
      },
      0);
}

// The first image and the first font of the document become the selection. Either pointer may be
// null, and users such as SelectedImage and ReapplySelectedFont test for that.
void TTarnwick::SelectDocumentResources() {
  FSelImage = FSelDoc->Image(0);
  FSelFont = FSelDoc->GetFont(0);
}

TTarnwickID TTarnwick::SelectedDocument() {
  return Trap([&]() -> TTarnwickID { return IDForObject(FSelDoc); }, 0);
}

int32_t TTarnwick::SelectPage(int32_t PageNumber) {
  return Trap(
      [&]() -> int32_t {
        // The text size is read before SetPage, because the painter's state changes with the page;
        // ReapplySelectedFont gives it back afterwards.
        const double size = Painter().TextSize();
        Tree().SetPage(PageNumber);
        FChosenStreams.erase(FSelDoc);
        ReapplySelectedFont(size);
        // Success is judged by reading the page back, so a number the tree did not take gives 0.
        return Tree().Page() == PageNumber ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::SelectedPage() {
  return Trap([&]() -> int32_t { return Tree().Page(); }, 0);
}

int32_t TTarnwick::SelectImage(TTarnwickID ImageID) {
  return Trap(
      [&]() -> int32_t {
        TPDFImage* image = ImageForID(ImageID);
        if (!image) return 0;
        FSelImage = image;
        return 1;
      },
      0);
}

TTarnwickID TTarnwick::SelectedImage() {
  return Trap([&]() -> TTarnwickID { return FSelImage ? IDForObject(FSelImage, FSelDoc) : 0; }, 0);
}

void TTarnwick::ReapplySelectedFont(double KeptSize) {
  if (!FSelFont) return;
  TPDFPainter& painter = Painter();
  // The font is announced to the page that is now selected before the painter starts to write with
  // it.
  Tree().UseFont(*FSelFont);
  // Size 12 is the fallback: a painter that had no size yet reports 0 and stays at 12, while a
  // positive size replaces it on the next line.
  painter.SelectFont(FSelFont, 12);
  if (KeptSize > 0) painter.SelectFont(FSelFont, KeptSize);
}

// ---------------------------------------------------------- units, origin

int32_t TTarnwick::SetMeasurementUnits(int32_t MeasurementUnits) {
  // Values other than 1 and 2 mean plain points with a scale of 1. They are not refused, and the
  // result is 1 in each case.
  switch (MeasurementUnits) {
    case 1:
      FSelDoc->FScale = kMillimetreScale;
      break;
    case 2:
      FSelDoc->FScale = kInchScale;
      break;
    default:
      FSelDoc->FScale = 1;
      break;
  }
  return 1;
}

// 0 is the lower-left corner, 1 the upper left, 2 the upper right and 3 the lower right, as the
// flips in ToPointsX and ToPointsY show. A value outside 0 to 3 becomes 0.
int32_t TTarnwick::SetOrigin(int32_t Origin) {
  FSelDoc->FOrigin = Origin >= 0 && Origin <= 3 ? Origin : 0;
  return 1;
}

int32_t TTarnwick::GetOrigin() { return FSelDoc->FOrigin; }

// A scale of 0 (or one that is not finite) would turn every coordinate into
// infinity or NaN.
int32_t TTarnwick::SetScale(double NewScale) {
  // The caller gives points per unit and FScale holds the inverse: 2 is stored as 0.5, and a
  // length of 10 then becomes 20 points. A tiny value whose inverse overflows is refused by the
  // test that follows.
  const double scale = 1 / NewScale;
  if (NewScale == 0 || !std::isfinite(NewScale) || !std::isfinite(scale) || scale == 0) return 0;
  FSelDoc->FScale = scale;
  return 1;
}

int32_t TTarnwick::MultiplyScale(double MultScaleBy) {
  // Multiplying the caller's scale means dividing the stored inverse: from 0.5, a factor of 2
  // gives 0.25, so one unit grows from 2 to 4 points. A refused factor leaves the scale as it was.
  const double scale = FSelDoc->FScale / MultScaleBy;
  if (MultScaleBy == 0 || !std::isfinite(MultScaleBy) || !std::isfinite(scale) || scale == 0) return 0;
  FSelDoc->FScale = scale;
  return 1;
}

// With origin 2, a scale of 0.5 and a page 600 points wide, an X of 10 is 20 points from the right
// edge and comes out as 580.
double TTarnwick::ToPointsX(double X) {
  double x = X / FSelDoc->FScale;
  if (FSelDoc->FOrigin == 2 || FSelDoc->FOrigin == 3) x = Tree().PageWidth() - x;
  return x;
}

double TTarnwick::ToPointsY(double Y) {
  double y = Y / FSelDoc->FScale;
  if (FSelDoc->FOrigin == 1 || FSelDoc->FOrigin == 2) y = Tree().PageHeight() - y;
  return y;
}

// Lengths are scaled but not measured from an edge; flipping them with the origin would turn a
// width into a position.
double TTarnwick::ToPointsLength(double Value) const { return Value / FSelDoc->FScale; }

// The inverse of ToPointsX under the same scale and origin: on a page 600 wide with a scale of
// 0.5, 580 gives 300 - 290 = 10.
double TTarnwick::FromPointsX(double X) {
  const double s = FSelDoc->FScale;
  if (FSelDoc->FOrigin == 2 || FSelDoc->FOrigin == 3) return Tree().PageWidth() * s - X * s;
  return X * s;
}

double TTarnwick::FromPointsY(double Y) {
  const double s = FSelDoc->FScale;
  if (FSelDoc->FOrigin == 1 || FSelDoc->FOrigin == 2) return Tree().PageHeight() * s - Y * s;
  return Y * s;
}

double TTarnwick::FromPointsLength(double Value) const { return Value * FSelDoc->FScale; }

// --------------------------------------------------------------- settings

int32_t TTarnwick::SetTempPath(const std::u16string& NewPath) {
  return Trap(
      [&]() -> int32_t {
        // The new path has to be in FTempPath before the test, because TestTempPath reads the
        // member. The old one is kept to be put back if the folder does not pass.
        const std::u16string old = FTempPath;
        FTempPath = NewPath;
        if (FTempPath.empty() || !IsFolderSeparator(FTempPath.back())) FTempPath.push_back(u'/');
        const int32_t result = WideDirectoryExists(FTempPath) ? TestTempPath() : 0;
        if (result == 0) FTempPath = old;
        return result;
      },
      0);
}

// Tries the folder out by writing a small file, reading it back and deleting it. The result is 1
// when the same two bytes return.
int32_t TTarnwick::TestTempPath() {
  return Trap(
      [&]() -> int32_t {
        if (!WideDirectoryExists(FTempPath)) return 0;
        std::u16string name = FTempPath;
        for (char c : GenerateUniqueID()) name.push_back(static_cast<char16_t>(c));
        name += u".dat";
        // A leftover of that name would spoil the test. If it is still there after the deletion,
        // the folder counts as unusable.
        WideDeleteFile(name);
        if (WideFileExists(name)) return 0;
        // Adding 1 keeps the value from being 0, so the zeros that the read buffer starts with
        // cannot pass for it.
        const uint16_t value = static_cast<uint16_t>(1 + folio::SecureRandomBelow(65534));
        const char written[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
        // The inner Trap lets the deletion below run after a failed write or read as well. Its
        // scope also closes the input stream first, since Windows may refuse to delete a file that
        // is still open.
        const int32_t result = Trap(
            [&] {
              const bool stored =
                  folio::WriteFileAtomically(folio::WidePathToNative(name),
                                             [&written](folio::TStream& Out) { return Out.Write(written, 2) == 2; });
              if (!stored) return 0;
              TTarnwickWideFileStream in(name, folio::fmOpenRead | folio::fmShareDenyWrite);
              char read[2] = {};
              return in.Read(read, 2) == 2 && read[0] == written[0] && read[1] == written[1] ? 1 : 0;
            },
            0);
        WideDeleteFile(name);
        return result;
      },
      0);
}

int32_t TTarnwick::SetTempFile(const std::u16string& FileName) {
  return Trap([&]() -> int32_t { return FSelDoc->SetTempFileName(FileName) ? 1 : 0; }, 0);
}

int32_t TTarnwick::SetPrecision(int32_t NewPrecision) {
  return Trap(
      [&]() -> int32_t {
        if (NewPrecision < 2 || NewPrecision > 8) return 0;
        // The structure and the painter hold the precision separately, so both are set to keep
        // numbers in objects and in page content alike.
        FSelDoc->Structure()->SetPDFPrecNum(NewPrecision);
        Tree().Painter()->PDFPrecNum = NewPrecision;
        return 1;
      },
      0);
}

int32_t TTarnwick::SetJPEGQuality(int32_t Quality) {
  // Out-of-range values are moved to the nearest end and not refused: 0 becomes 1 and 150 becomes
  // 100.
  FJPEGQuality = std::clamp(Quality, 1, 100);
  return 1;
}

int32_t TTarnwick::SetCompatibility(int32_t CompatibilityItem, int32_t CompatibilityMode) {
  return Trap(
      [&]() -> int32_t {
        if (CompatibilityItem < 100 || CompatibilityItem > 199 || (CompatibilityMode != 0 && CompatibilityMode != 1))
          return 0;
        // The switched-on items are kept as one string of bracketed numbers, such as "[104][120]".
        // Looking for the marker first keeps an item from being added twice, and switching off an
        // item that is not there changes nothing.
        std::string marker = "[";
        marker.append(std::to_string(CompatibilityItem)).append("]");
        const size_t at = FCompatibility.find(marker);
        if (CompatibilityMode == 1 && at == std::string::npos) FCompatibility.append(marker);
        if (CompatibilityMode == 0 && at != std::string::npos) FCompatibility.erase(at, marker.size());
        return 1;
      },
      0);
}

int32_t TTarnwick::SetPDFAMode(int32_t NewMode) {
  return Trap(
      [&]() -> int32_t {
        if (!FSelDoc->SetPDFAMode(NewMode)) return 0;
        // The output intent is added after the document has accepted the mode, so a refused mode
        // leaves no trace here.
        FSelDoc->AddOutputIntent("DeviceRGB");
        return 1;
      },
      0);
}

std::u16string TTarnwick::LibraryVersion() {
  FLastErrorCode = teNone;
  return u"9.12";
}

int32_t TTarnwick::GetStringListCount(TTarnwickID StringListID) {
  return Trap(
      [&]() -> int32_t {
        // The object is compared by identity with the facade's own lists before it is used, so an
        // ID of another kind of object counts as 0 items.
        TObject* object = ObjectForID(StringListID);
        for (const auto& list : FStringLists)
          if (list.get() == object) return list->Count();
        return 0;
      },
      0);
}

std::u16string TTarnwick::GetStringListItem(TTarnwickID StringListID, int32_t ItemIndex) {
  return Trap(
      [&]() -> std::u16string {
        TObject* object = ObjectForID(StringListID);
        for (const auto& list : FStringLists) {
          if (list.get() != object) continue;
          // Items are counted from 1, so the last valid index equals Count(). An index outside
          // gives an empty string.
          if (ItemIndex < 1 || ItemIndex > list->Count()) return {};
          return folio::AnsiToWide(list->GetString(ItemIndex - 1));
        }
        return {};
      },
      std::u16string());
}

}  // namespace folio::pdf
