#pragma once
// Metadata that travels through a JPEG load and save.
//
// TPxMarkerList keeps the application markers (APP0..APP15) and comment
// markers of a JPEG file: the JPEG reader fills it, the save path refreshes
// its IPTC, EXIF and XMP markers, the writer sorts it and writes every marker
// back.
//
// TPxIPTCInfoList keeps IPTC-IIM records (record number, dataset number,
// data). Its standard form is the IIM dataset sequence; in a JPEG it is
// wrapped in the "Photoshop 3.0" image resource block of APP13, in a TIFF it
// is the value of tag 33723.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Stream.h"

namespace folio::imaging {

// Marker codes (the byte after FF) the image layer handles by name.
constexpr uint8_t kMarkerAPP0 = 0xE0;
constexpr uint8_t kMarkerAPP1 = 0xE1;   // EXIF, XMP
constexpr uint8_t kMarkerAPP2 = 0xE2;   // ICC profile chunks
constexpr uint8_t kMarkerAPP13 = 0xED;  // Photoshop resources (IPTC)
constexpr uint8_t kMarkerAPP14 = 0xEE;  // Adobe
constexpr uint8_t kMarkerCOM = 0xFE;

// The largest payload a JPEG segment carries: its 16-bit length field counts
// itself (2 bytes) and the payload.
constexpr int64_t kMaxMarkerPayload = 65533;

// A payload that begins with the zero-terminated text "Exif" (an EXIF block).
bool IsExifBlock(std::string_view Payload);
// A payload that begins with the zero-terminated text "ICC_PROFILE" and holds
// more than 13 bytes (a chunk of an ICC profile: sequence number at 12).
bool IsICCProfileChunk(std::string_view Payload);

class TPxMarkerList {
public:
  TPxMarkerList() = default;
  TPxMarkerList(const TPxMarkerList&) = delete;
  TPxMarkerList& operator=(const TPxMarkerList&) = delete;

  int Count() const { return static_cast<int>(fType.size()); }
  // Payload, code and payload length of marker Index; an index outside the
  // list raises EListError.
  const std::string& MarkerData(int Index) const;
  uint8_t MarkerType(int Index) const;
  int MarkerLength(int Index) const;

  // Index of the first marker with code Marker, or -1.
  int IndexOf(uint8_t Marker) const;
  // Appends a copy of Data with code Marker; returns the new index. A payload
  // longer than kMaxMarkerPayload cannot be written in one segment: it is
  // refused (the list stays as it was) and the result is -1.
  int AddMarker(uint8_t Marker, std::string_view Data);
  // Inserts at Index (0..Count); false, and nothing inserted, for a payload
  // that is too long. An index outside 0..Count raises EListError.
  bool InsertMarker(int Index, std::string_view Data, uint8_t Marker);
  // Replaces payload and code of marker Index; false, and the marker kept,
  // for a payload that is too long.
  bool SetMarker(int Index, uint8_t Marker, std::string_view Data);
  void DeleteMarker(int Index);
  void Clear();
  // Nothing when Source is nullptr; otherwise a copy of Source's markers in order.
  void Assign(const TPxMarkerList* Source);

  // Orders the markers for writing: by code, markers of one code in the
  // order they were added, except that the chunks of an ICC profile (APP2
  // "ICC_PROFILE") go by their sequence numbers and EXIF blocks lead the
  // APP1 markers.
  void Sort();

  // The list's own stream form (little-endian): a version byte 0, the 32-bit
  // count, then per marker its code byte, the 32-bit payload length and the
  // payload.
  void SaveToStream(TStream& Stream) const;
  // Clears the list and reads that form. Damaged data (a short stream, a
  // negative count, a payload longer than a segment carries) end the read:
  // the markers read before stay and the result is false.
  bool LoadFromStream(TStream& Stream);

private:
  void CheckIndex(int Index) const;

  std::vector<std::string> fData;  // payloads: the bytes after the two length bytes
  std::vector<uint8_t> fType;      // codes: the byte after FF
};

class TPxIPTCInfoList {
public:
  TPxIPTCInfoList() = default;
  TPxIPTCInfoList(const TPxIPTCInfoList&) = delete;
  TPxIPTCInfoList& operator=(const TPxIPTCInfoList&) = delete;

  int Count() const { return static_cast<int>(fInfo.size()); }
  // Record and dataset number of item Index (EListError outside the list).
  int RecordNumber(int Index) const;
  int DataSet(int Index) const;
  // The data of item Index; empty for a record without data and for an
  // index outside the list.
  std::string_view GetItemData(int Index) const;
  // Its length; 0 for an index outside the list.
  int GetItemLength(int Index) const;

  // Record and dataset numbers are single bytes in every stored form, so a
  // number outside 0..255 is refused (-1, nothing added), as is a negative
  // length.
  //
  // Appends a record whose data are the bytes of Value; returns its index.
  int AddStringItem(int ARecordNumber, int ADataSet, std::string_view Value);
  // Appends a record with a copy of BufferLength bytes of Buffer.
  int AddBufferItem(int ARecordNumber, int ADataSet, const void* Buffer, int BufferLength);
  // Inserts at Index (0..Count, else EListError); false when refused.
  bool InsertStringItem(int Index, int ARecordNumber, int ADataSet, std::string_view Value);
  // First index with both numbers equal, or -1.
  int IndexOf(int ARecordNumber, int ADataSet) const;
  void DeleteItem(int Index);
  void Clear();
  // Nothing when Source is nullptr; otherwise a copy of Source's records in order.
  void Assign(const TPxIPTCInfoList* Source);

  // The list's own stream form (little-endian): a 32-bit version 0, the
  // 32-bit count, then per record its record number, dataset number and
  // length as 32-bit integers and the data.
  void SaveToStream(TStream& Stream) const;
  // Clears the list and reads that form; damaged data end the read (the
  // records read before stay) with the result false.
  bool LoadFromStream(TStream& Stream);

  // The standard form: with WriteHeader inside a "Photoshop 3.0" 8BIM
  // resource 0x0404 (the APP13 payload), otherwise as bare datasets after a
  // record-version dataset 2:0 of value 2 (the TIFF tag value). Records 2:0
  // and records without data are left out; the result is padded to an even
  // length. Empty when the list holds no record.
  std::string SaveToStandardBuffer(bool WriteHeader) const;
  // Clears the list and reads the standard form (with or without the
  // Photoshop wrapper). Reading stops at the first malformed dataset and
  // never passes BufferLength; the records before it stay. True when at
  // least one record was read.
  bool LoadFromStandardBuffer(const void* Buffer, int64_t BufferLength);

  // Set by every change made through the list's operations; cleared by
  // LoadFromStandardBuffer.
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool Value) { fUserChanged = Value; }

private:
  struct TItem {
    int RecordNumber = 0;
    int DataSet = 0;
  };
  void CheckIndex(int Index) const;
  // Reads the datasets of Data from Start to End; the count of records added.
  int ReadDataSets(const uint8_t* Data, int64_t Start, int64_t End);

  std::vector<std::string> fBuffer;  // the data of each record
  std::vector<TItem> fInfo;          // numbers of each record, same index
  bool fUserChanged = false;
};

}  // namespace folio::imaging
