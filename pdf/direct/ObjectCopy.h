#pragma once
// The one object-copy loop of the file-level operations (encryption,
// decryption, rewrites): every object the file holds in turn is parsed
// into a scratch structure, changed, and written under its number. Numbers
// the file names for no object (free entries, numbers no section lists)
// and entries that lead to no object are not written: the table lists them
// as free entries, or not at all where they are far, and readers take
// either as null, as they would a written "null". So a table naming object
// 8,000,000, or millions of entries that lead nowhere, costs what the file
// holds. An object the file holds but the reader cannot read (see
// TSmartPDFReader::IsLost) is lost to the copy where the copy's trailer
// reaches it (from its Root, Info and Encrypt down): the copy fails, and
// its caller refuses it, so no copy hides a loss. One nothing reaches is
// left out, its number a free entry. The scratch structure is renewed
// after every 100 parsed objects, so memory does not grow with the number
// of objects.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pdf/core/Extra.h"
#include "pdf/core/Structure.h"
#include "pdf/direct/SmartReader.h"
#include "pdf/direct/SmartWriter.h"

namespace folio::pdf {

// How the object numbers of a file merged after others move: up by an
// offset (the object count of what comes before), or, where that would
// pass the highest number a table holds, each onto the lowest number that
// no earlier object takes and no earlier file names (a number a file
// frees may still be referenced there). A number of the earlier objects
// stored in this file's objects is stored lowered by the offset (to 0 or
// below) and comes back to itself.
class TObjectRenumbering {
public:
  // Every number moves up by Offset (none with 0); implicit, as an offset
  // is the common renumbering.
  TObjectRenumbering(int64_t Offset = 0) : FOffset(Offset) {}
  // Numbers (ascending) move onto the lowest numbers, from 1 on, that
  // Taken lacks and Named (optional) does not name; Taken then holds them.
  // Numbers without room move by Offset.
  static TObjectRenumbering Compact(int64_t Offset, const std::vector<int32_t>& Numbers, TPagedFlagSet& Taken,
                                    const std::function<bool(int32_t)>& Named = {});
  // The highest number a table holds.
  static constexpr int32_t kMaxObjectNumber = TSmartPDFWriter::kMaxObjectNumber;

  int32_t Of(int32_t Number) const;
  int32_t Lowered(int32_t EarlierNumber) const;
  // Every reference inside Obj takes its new number.
  void Apply(TPDFObject* Obj) const;
  bool IsIdentity() const { return FOffset == 0 && FMoved.empty(); }

private:
  int64_t FOffset = 0;
  // Number and the number it takes, ascending; empty when all move by FOffset.
  std::vector<std::pair<int32_t, int32_t>> FMoved;
};

struct TSmartObjectCopy {
  // The object ObjNum parsed into Scratch; nil when there is none.
  std::function<TPDFObject*(int32_t ObjNum, TPDFStructure& Scratch)> Source;
  // The generation written for ObjNum.
  std::function<int32_t(int32_t ObjNum)> GenNum;
  // Changes the object before it is written (optional).
  std::function<void(TPDFObject* Obj, int32_t ObjNum, int32_t GenNum)> Transform;
  // Hears n × 100 div Count before object n (optional).
  std::function<void(int32_t Position)> Progress;
  // The highest object number (the file's object count), for Progress.
  int32_t Count = 0;
  // Object n is written as Renumbering.Of(n), its references renumbered alike.
  TObjectRenumbering Renumbering;
  // The reader of the file copied (optional): before Transform, each
  // object's references name the generations the copy writes (see
  // NamedAsCopied), and an object Source does not give is lost where the
  // reader says so and the reader's trailer reaches it through the objects
  // Source gives.
  TSmartPDFReader* Reader = nullptr;
};

// Obj with every reference inside it (an object of Reader's file, or the
// file's trailer) that names an object by the generation of the header
// Reader found it under, where that is not its entry's, naming the entry's
// generation, under which a copy writes the object: the copy's references
// then find what the file's found (see TSmartPDFReader::CopiedGenNum).
// Where a reference changes, an object Scratch does not own is copied into
// it first and the copy answered, so that objects the caller keeps (a
// document's change list, the reader's trailer) stay as they are.
TPDFObject* NamedAsCopied(TSmartPDFReader& Reader, TPDFObject* Obj, TPDFStructure& Scratch);
// Ends a whole copy of Reader's file: one classic table from 0 and the
// reader's trailer, its references named as copied.
void EndSmartCopy(TSmartPDFWriter& Writer, TSmartPDFReader& Reader);

// The objects of Numbers (ascending), such as a reader's ObjectNumbers().
// False when an object that Source does not give and Reader finds lost is
// reached from Reader's trailer: the caller refuses the copy. The objects
// lost that nothing reaches are left out; only a file holding some walks
// its objects from the trailer, once.
bool CopySmartObjects(TSmartPDFWriter& Writer, const std::vector<int32_t>& Numbers, const TSmartObjectCopy& Copy);
// Whether a copy may go on without the object ObjNum, which it could not
// get: unless Reader (of the file copied) finds it lost.
inline bool MayLeaveOut(TSmartPDFReader* Reader, int32_t ObjNum) { return !Reader || !Reader->IsLost(ObjNum); }
// Writes one object; a stream's data are passed on without a copy and its
// Length is set to their size. Nil writes nothing (the number stays free).
void WriteSmartObject(TSmartPDFWriter& Writer, int32_t ObjNum, int32_t GenNum, TPDFObject* Obj);

// Whether the trailer of a copy names its catalog: its "Root" a reference
// to an object that Lookup reads as a dictionary. A copy without one is a
// file no reader opens, and is not made.
bool NamesCatalog(TPDFDictionary* Trailer, const std::function<TPDFObject*(int32_t ObjNum)>& Lookup);

// Renewed after holding more than this many parsed objects.
inline constexpr int32_t kScratchObjectLimit = 100;
// ... or more stream data than this.
inline constexpr int64_t kScratchByteLimit = 16 << 20;

}  // namespace folio::pdf
