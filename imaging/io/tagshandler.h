#pragma once
// The store of an EXIF maker note (tag 37500): the note's directory parsed
// into a small TIFF directory in memory, whatever layout its maker gave it,
// and written back in that layout when EXIF data are saved.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "platform/Stream.h"

namespace folio::imaging {

// What the offsets of a maker note's values count from: the enclosing TIFF
// structure, or the note's own TIFF header.
enum TPxEXIFMakerNoteBase : uint8_t { pxmnAbsolute, pxmnTIFFHeader };
// What follows the signature: the directory itself, an 8-byte TIFF header,
// or a 32-bit offset of the directory.
enum TPxEXIFMakerNoteHeader : uint8_t { pxmnNONE, pxmnTIFF, pxmnIFDOFFSET };
// The byte order of the note's directory.
enum TPxEXIFMakerNoteByteOrder : uint8_t { pxboFromEXIF, pxboFromTIFFHeader, pxboLittleEndian, pxboBigEndian };

struct TPxEXIFMakerNoteDeviceInfo {
  std::string signature;
  TPxEXIFMakerNoteBase base = pxmnAbsolute;
  TPxEXIFMakerNoteHeader headerType = pxmnNONE;
  TTIFFHeader TIFFHeader;
  TPxEXIFMakerNoteByteOrder byteOrder = pxboFromEXIF;
};

class TPxTagsHandler {
public:
  TPxTagsHandler();
  TPxTagsHandler(const TPxTagsHandler&) = delete;
  TPxTagsHandler& operator=(const TPxTagsHandler&) = delete;

  // Frees the entries and the unparsed data; the default layout.
  void Clear();
  // A copy of Source's directory, unparsed data and layout.
  void Assign(const TPxTagsHandler& Source);
  // Parses the Size bytes of a maker note at the stream's position (the
  // EXIF directory's byte order in LittleEndian; value offsets of the
  // enclosing structure count from StreamBase). A note too short, of an
  // implausible entry count or whose directory lies outside it leaves the
  // store empty. Values that do not lie wholly inside the note are dropped
  // (their entry keeps count and offset 0).
  void ReadFromStream(folio::TStream& Stream, int64_t Size, bool LittleEndian, int64_t StreamBase = 0);
  // Writes the note in its own layout at the stream's position and answers
  // its length; a note that would exceed 65,000 bytes is not written (the
  // stream is set back) and gives 0.
  int WriteToStream(folio::TStream& Stream);
  // Loads the entries of the directory held in Data().
  void Update();

  const std::string& UnparsedData() const { return fUnparsedData; }
  int UnparsedDataLength() const { return static_cast<int>(fUnparsedData.size()); }
  void SetUnparsedData(std::string Data) { fUnparsedData = std::move(Data); }
  // The parsed directory: a 16-bit entry count, the 12-byte entries and the
  // out-of-line values, every field and value little-endian (the host order
  // here) whatever the note's own order.
  folio::TMemoryStream& Data() { return *fData; }
  const TPxEXIFMakerNoteDeviceInfo& MakerInfo() const { return fEXIFMakerInfo; }
  int NumTags() const { return fTIFFEnv.NumTags(); }

  // The directory's tags through the getters of the TIFF directory access.
  bool TagExists(int Tag) const { return TiffFindTag(fTIFFEnv, Tag) >= 0; }
  int64_t TagLength(int Tag) const { return TiffTagLength(fTIFFEnv, Tag); }
  int64_t GetInteger(int Tag) { return TiffGetInteger(fTIFFEnv, Tag, 0); }
  int64_t GetIntegerIndexed(int Tag, int Index) { return TiffGetIntegerIndexed(fTIFFEnv, Tag, Index, 0); }
  double GetRational(int Tag, double DefaultValue) { return TiffGetRational(fTIFFEnv, Tag, DefaultValue); }
  double GetRationalIndexed(int Tag, int Index, double DefVal) {
    return TiffGetRationalIndexed(fTIFFEnv, Tag, Index, DefVal);
  }
  int GetIntegerArray(int Tag, std::vector<int64_t>& Array) { return TiffGetIntegerArray(fTIFFEnv, Array, Tag); }
  std::optional<std::string> GetRawData(int Tag) { return TiffGetRawData(fTIFFEnv, Tag); }
  std::string GetString(int Tag);
  std::string GetMiniString(int Tag);

private:
  void Reset();

  std::string fUnparsedData;
  TPxEXIFMakerNoteDeviceInfo fEXIFMakerInfo;
  std::unique_ptr<folio::TMemoryStream> fData;
  TTIFFEnv fTIFFEnv;
};

}  // namespace folio::imaging
