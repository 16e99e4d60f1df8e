#include "imaging/io/imagingannot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

enum : uint32_t { kDefaultBlock = 2, kMark = 5, kMarkBlock = 6 };
constexpr double kDefaultCreationScale = 7500;
// The scale the writer stores: the font height then reads as stored x 7.5.
constexpr uint32_t kWrittenCreationScale = 1000;

// The named blocks of one set, by name; a later block replaces an earlier
// one. Each is a view of the annotations being parsed (a picture's block can
// be as large as they are: it is not copied).
using TNamedBlocks = std::map<std::string, std::string_view>;

OIAN_MARK_ATTRIBUTES ParseAttributes(const uint8_t* P) {
  folio::ByteReader in(P, kMarkAttributesSize);
  OIAN_MARK_ATTRIBUTES a;
  a.uType = in.LE32();
  for (int32_t& v : a.lrBounds) v = static_cast<int32_t>(in.LE32());
  in.Copy(a.rgbColor1.data(), 4);
  in.Copy(a.rgbColor2.data(), 4);
  a.bHighlighting = in.LE32();
  a.bTransparent = in.LE32();
  a.uLineSize = in.LE32();
  a.uReserved1 = in.LE32();
  a.uReserved2 = in.LE32();
  TOIANLogFont& f = a.lfFont;
  f.lfHeight = static_cast<int32_t>(in.LE32());
  f.lfWidth = static_cast<int32_t>(in.LE32());
  f.lfEscapement = static_cast<int32_t>(in.LE32());
  f.lfOrientation = static_cast<int32_t>(in.LE32());
  f.lfWeight = static_cast<int32_t>(in.LE32());
  f.lfItalic = in.U8();
  f.lfUnderline = in.U8();
  f.lfStrikeOut = in.U8();
  f.lfCharSet = in.U8();
  f.lfOutPrecision = in.U8();
  f.lfClipPrecision = in.U8();
  f.lfQuality = in.U8();
  f.lfPitchAndFamily = in.U8();
  in.Copy(f.lfFaceName.data(), f.lfFaceName.size());
  a.bReserved3 = in.LE32();
  a.Time = static_cast<int32_t>(in.LE32());
  a.bVisible = in.LE32();
  a.dwReserved4 = in.LE32();
  for (int32_t& v : a.lReserved) v = static_cast<int32_t>(in.LE32());
  return a;
}

// Little-endian values appended to an annotation block being written.
void AppendLE32(std::string& Out, uint32_t Value) {
  char bytes[4];
  folio::StoreLE32(bytes, Value);
  Out.append(bytes, 4);
}

// The 164 bytes ParseAttributes reads.
void AppendAttributes(std::string& Out, const OIAN_MARK_ATTRIBUTES& A) {
  AppendLE32(Out, A.uType);
  for (const int32_t v : A.lrBounds) AppendLE32(Out, static_cast<uint32_t>(v));
  Out.append(reinterpret_cast<const char*>(A.rgbColor1.data()), 4);
  Out.append(reinterpret_cast<const char*>(A.rgbColor2.data()), 4);
  for (const uint32_t v : {A.bHighlighting, A.bTransparent, A.uLineSize, A.uReserved1, A.uReserved2})
    AppendLE32(Out, v);
  const TOIANLogFont& f = A.lfFont;
  for (const int32_t v : {f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight})
    AppendLE32(Out, static_cast<uint32_t>(v));
  for (const uint8_t v : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                          f.lfQuality, f.lfPitchAndFamily})
    Out += static_cast<char>(v);
  Out.append(f.lfFaceName.data(), f.lfFaceName.size());
  AppendLE32(Out, A.bReserved3);
  AppendLE32(Out, static_cast<uint32_t>(A.Time));
  AppendLE32(Out, A.bVisible);
  AppendLE32(Out, A.dwReserved4);
  for (const int32_t v : A.lReserved) AppendLE32(Out, static_cast<uint32_t>(v));
}

// A record of the current mark holding one named block (32-bit layout).
void AppendMarkBlock(std::string& Out, const std::string& Name, std::string_view Data) {
  std::string name = Name;
  name.resize(8, '\0');
  AppendLE32(Out, kMarkBlock);
  AppendLE32(Out, static_cast<uint32_t>(12 + Data.size()));
  Out += name;
  AppendLE32(Out, static_cast<uint32_t>(Data.size()));
  Out += Data;
}

// The font height a text mark stores at creation scale 1000 so that the
// reading (trunc(stored x 7.5)) gives Height back; the heights a reading
// gives all come back exactly.
int32_t StoredFontHeight(int32_t Height) {
  const int64_t magnitude = (std::abs(int64_t{Height}) * 2 + 14) / 15;
  return static_cast<int32_t>(Height < 0 ? -magnitude : magnitude);
}

// The text up to its first zero byte.
std::string ZeroTerminated(std::string_view Data, size_t From = 0) {
  if (From >= Data.size()) return {};
  const size_t end = Data.find('\0', From);
  return std::string(Data.substr(From, end == std::string_view::npos ? std::string_view::npos : end - From));
}

// A packed device-independent bitmap (header, palette, rows) as a picture;
// nullptr when it is no bitmap the BMP reader can decode within its bytes.
std::unique_ptr<TPxBitmap> UnpackDib(std::string_view Dib) {
  auto bitmap = std::make_unique<TPxBitmap>();
  if (!bitmap->CopyFromDIB(std::span(reinterpret_cast<const uint8_t*>(Dib.data()), Dib.size()))) return nullptr;
  return bitmap;
}

// One annotation block being parsed.
class TAnnotationParser {
public:
  TAnnotationParser(const uint8_t* Data, int64_t Length, bool Pictures,
                    std::vector<std::unique_ptr<TPxImagingObject>>& Objects)
      : fData(Data), fLength(Length), fPictures(Pictures), fObjects(Objects) {}

  void Parse() {
    if (fLength < 8) return;
    fShortLayout = folio::LoadLE32(fData + 4) == 0;
    int64_t position = 8;
    while (position < fLength) {
      if (fLength - position < 8) break;
      const uint32_t type = folio::LoadLE32(fData + position);
      position += 8;
      if (type == kDefaultBlock) {
        if (!ReadNamedBlock(position, fDefaults)) break;
      } else if (type == kMark) {
        FinishMark();
        fCurrent.clear();
        fHaveMark = false;
        if (fLength - position < kMarkAttributesSize) break;
        fAttributes = ParseAttributes(fData + position);
        fHaveMark = true;
        position += kMarkAttributesSize;
      } else if (type == kMarkBlock) {
        if (!ReadNamedBlock(position, fCurrent)) break;
      }
    }
    FinishMark();
  }

private:
  // A block's name (up to 8 characters), size and data; false when it runs
  // past the end of the annotations.
  bool ReadNamedBlock(int64_t& Position, TNamedBlocks& Set) {
    const int64_t header = fShortLayout ? 16 : 12;
    if (fLength - Position < header) return false;
    const auto* name = reinterpret_cast<const char*>(fData + Position);
    const std::string key(name, std::find(name, name + 8, '\0'));
    const uint32_t size = folio::LoadLE32(fData + Position + 8);
    Position += header;
    if (fLength - Position < size) return false;
    Set[key] = std::string_view(reinterpret_cast<const char*>(fData + Position), size);
    Position += size;
    return true;
  }

  void FinishMark() {
    if (!fHaveMark || fAttributes.uType < 1) return;
    auto mark = std::make_unique<TPxImagingObject>();
    mark->attrib = fAttributes;
    const uint32_t type = fAttributes.uType;
    if (type == 1) {
      if (const auto dib = fCurrent.find("OiDIB"); fPictures && dib != fCurrent.end())
        mark->image = UnpackDib(dib->second);
    } else if (type == 3 || type == 4) {
      const auto list = fCurrent.find("OiAnoDat");
      // A maximum count, a count c and c points: a count the block cannot
      // hold leaves the mark without points.
      if (list != fCurrent.end() && list->second.size() >= 8) {
        const std::string_view data = list->second;
        const uint32_t count = folio::LoadLE32(data.data() + 4);
        if (count <= (data.size() - 8) / 8) {
          for (uint32_t i = 0; i < count; ++i) {
            const char* p = data.data() + 8 + 8 * static_cast<size_t>(i);
            mark->points.push_back(
                {static_cast<int32_t>(folio::LoadLE32(p)), static_cast<int32_t>(folio::LoadLE32(p + 4))});
          }
          mark->pointsLen = static_cast<int>(count);
        }
      }
    } else if (type >= 7 && type <= 10) {
      const auto text = fCurrent.find("OiAnText");
      if (text != fCurrent.end() && text->second.size() >= 16) {
        const std::string_view data = text->second;
        mark->text = ZeroTerminated(data, 16);
        double scale = static_cast<int32_t>(folio::LoadLE32(data.data() + 8));
        if (scale == 0) scale = kDefaultCreationScale;
        // The font height of the scale the text was made at, in the
        // annotations' own units.
        const double height = std::trunc(std::trunc(1000 / scale * mark->attrib.lfFont.lfHeight) * 7.5);
        mark->attrib.lfFont.lfHeight = static_cast<int32_t>(std::clamp(height, -2147483648.0, 2147483647.0));
      }
    }
    fObjects.push_back(std::move(mark));
  }

  const uint8_t* fData;
  int64_t fLength;
  bool fPictures;
  std::vector<std::unique_ptr<TPxImagingObject>>& fObjects;
  bool fShortLayout = false;
  TNamedBlocks fDefaults;
  TNamedBlocks fCurrent;
  OIAN_MARK_ATTRIBUTES fAttributes;
  bool fHaveMark = false;
};

}  // namespace

TPxImagingObject::TPxImagingObject() = default;
TPxImagingObject::~TPxImagingObject() = default;

TPxImagingAnnot::TPxImagingAnnot(TIOParamsVals* Parent) : fParent(Parent) {}
TPxImagingAnnot::~TPxImagingAnnot() = default;

void TPxImagingAnnot::Clear() { fObjects.clear(); }

void TPxImagingAnnot::Assign(const TPxImagingAnnot& Source) {
  if (&Source == this) return;
  Clear();
  for (const auto& from : Source.fObjects) {
    auto mark = std::make_unique<TPxImagingObject>();
    mark->attrib = from->attrib;
    mark->points = from->points;
    mark->pointsLen = from->pointsLen;
    mark->text = from->text;
    if (from->image != nullptr) mark->image = TPxBitmap::CreateCopyOf(*from->image);
    fObjects.push_back(std::move(mark));
  }
}

std::string TPxImagingAnnot::SaveToStandardBuffer() const {
  if (fObjects.empty()) return {};
  std::string out;
  AppendLE32(out, 0);
  AppendLE32(out, 1);  // the 32-bit layout
  for (const auto& mark : fObjects) {
    OIAN_MARK_ATTRIBUTES attributes = mark->attrib;
    const uint32_t type = attributes.uType;
    // A text mark without text needs no text block; without one, its font
    // height reads as stored.
    const bool text = type >= 7 && type <= 10 && !mark->text.empty();
    if (text) attributes.lfFont.lfHeight = StoredFontHeight(attributes.lfFont.lfHeight);
    AppendLE32(out, kMark);
    AppendLE32(out, kMarkAttributesSize);
    AppendAttributes(out, attributes);
    if (type == 1 && mark->image != nullptr && !mark->image->IsEmpty()) {
      const std::vector<uint8_t> dib = mark->image->CreateDIB();
      AppendMarkBlock(out, "OiDIB", std::string_view(reinterpret_cast<const char*>(dib.data()), dib.size()));
    } else if ((type == 3 || type == 4) && !mark->points.empty()) {
      std::string points;
      AppendLE32(points, static_cast<uint32_t>(mark->points.size()));
      AppendLE32(points, static_cast<uint32_t>(mark->points.size()));
      for (const TOIANPoint& point : mark->points) {
        AppendLE32(points, static_cast<uint32_t>(point.x));
        AppendLE32(points, static_cast<uint32_t>(point.y));
      }
      AppendMarkBlock(out, "OiAnoDat", points);
    } else if (text) {
      // Orientation, a reserved field, the creation scale, the text's
      // length with its terminator, then the text.
      std::string data;
      AppendLE32(data, 0);
      AppendLE32(data, 0);
      AppendLE32(data, kWrittenCreationScale);
      AppendLE32(data, static_cast<uint32_t>(mark->text.size() + 1));
      data += mark->text;
      data += '\0';
      AppendMarkBlock(out, "OiAnText", data);
    }
  }
  return out;
}

void TPxImagingAnnot::LoadFromStandardBuffer(const void* Buffer, int64_t BufLen, bool Pictures) {
  if (Buffer == nullptr || BufLen <= 0) return;
  TAnnotationParser(static_cast<const uint8_t*>(Buffer), BufLen, Pictures, fObjects).Parse();
  fUserChanged = false;
}

}  // namespace folio::imaging
