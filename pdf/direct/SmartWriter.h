#pragma once
// The direct-access writer: writes a PDF file, or an update section
// appended to one, object by object into a stream its caller owns. The
// caller hands each object already written as text; the writer frames it,
// records where it went and ends the file with a classic cross-reference
// table (a whole file's: one subsection from 0 with a free list; an
// update's: runs of consecutive numbers) or a cross-reference stream. Only
// number, generation, position and length are kept per object. Errors of
// the stream raise (EWriteError).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/core/Structure.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TSmartPDFWriter : public TObject {
public:
  explicit TSmartPDFWriter(folio::TStream& OutputStream) : FStream(OutputStream) {}

  // "%PDF-" + Version and a comment line of four high bytes.
  void New(std::string_view Version);
  // An update follows the existing content.
  void Append();
  // Number, generation and "obj", the text (an LF added unless it ends
  // with one), "endobj".
  void AddObject(int32_t ObjNum, int32_t GenNum, std::string_view ObjectData);
  // The same with the text in pieces (a stream's head, data and tail), so
  // that large data are not copied into one string.
  void AddObject(int32_t ObjNum, int32_t GenNum, std::initializer_list<std::string_view> ObjectData);
  // Offset is added to every position: the size of the file an update
  // written into a separate stream will be appended to. AddFree (a whole
  // file): one subsection from 0 to the highest number written, the
  // numbers not written chained as free entries, "Size" one past the
  // highest; only a run of unused numbers longer than kLongestFreeRun is
  // left out, starting a new subsection, so that a far number costs its
  // entry. Without AddFree (an update): runs of the numbers written, and
  // the caller's "Size".
  void AddTrailer(TPDFDictionary& TrailerDict, int64_t Offset, bool AddFree);
  void AddXRefStream(TPDFDictionary& TrailerDict, int64_t Offset, bool AddFree);
  // 0 when that number was not written.
  int64_t GetObjectPosition(int32_t ObjectNumber) const;
  int64_t GetObjectLength(int32_t ObjectNumber) const;
  // The highest number written, 0 when none was.
  int32_t HighestObjectNumber() const { return FHighest; }
  // Stores and restores the writing position and the object table
  // (little-endian: position 8 bytes, count 4, then per object position
  // 8, number 4, generation 4).
  void Serialize(folio::TStream& StoreStream) const;
  void Unserialize(folio::TStream& StoreStream);

  // Classic table entries hold ten digits.
  static constexpr int64_t kMaxTablePosition = 9999999999;
  static constexpr int32_t kMaxObjectNumber = 8388607;

private:
  // The index of the first object written with that number, or -1.
  int64_t IndexOf(int32_t ObjectNumber) const;
  void Record(int32_t ObjNum, int32_t GenNum, int64_t Position, int64_t Length);
  // The numbers written, ascending, each once.
  std::vector<int32_t> NumbersWritten() const;
  // Runs of consecutive numbers written, from 1 up to Limit: first and count.
  std::vector<std::pair<int32_t, int32_t>> RunsWritten(int32_t Limit) const;
  // The subsections of a whole file's table up to Limit (see AddTrailer),
  // and the numbers they list that were not written, ascending: the free
  // list runs through them from object 0.
  std::vector<std::pair<int32_t, int32_t>> WholeTableSubsections(int32_t Limit, std::vector<int32_t>& Free) const;
  void Write(std::string_view Bytes);
  void WriteEnd(int64_t Start);

  folio::TStream& FStream;
  std::vector<int64_t> ObjectPos;
  std::vector<int32_t> ObjectGen;
  std::vector<int32_t> ObjectNum;
  std::vector<int64_t> ObjectLength;
  // Number to first index, kept beside the lists so that lookups are not
  // linear; only numbers written take room, however high.
  std::unordered_map<int32_t, int64_t> FIndexOfNumber;
  int32_t FHighest = 0;
};

}  // namespace folio::pdf
