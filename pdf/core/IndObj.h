#pragma once
// The records of a document's object table: one per indirect object, holding
// its numbers and either the byte range of its text in the loaded file, its
// slot in an object stream, or an object built in memory. A record parses its
// text on first use and can be written back to text (recoding) to free memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/Object.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

class TPDFDocument;

class TPDFIndObj : public TObject {
public:
  explicit TPDFIndObj(TPDFDocument* AParent) : FParent(AParent) {}
  TPDFIndObj(const TPDFIndObj&) = delete;
  TPDFIndObj& operator=(const TPDFIndObj&) = delete;

  // The object, parsed on first use and then deciphered when the document can.
  TPDFObject* GetObj();
  TPDFObject* Obj() { return GetObj(); }
  // The indirect object's text: "n g obj", LF, the value, LF, "endobj", LF.
  std::string Output();
  // Appends the same text to Out.
  // Like OutputTo, but a stream's data are not copied into Out: they come
  // back, to be written between Out and Tail; empty for other objects and
  // for spooled data (TPDFStream::CopySpooledDataTo writes those).
  std::string_view OutputSplitTo(std::string& Out, std::string_view& Tail);
  void OutputTo(std::string& Out);
  // The object's text as read, recoded or spooled.
  std::string Source() const;
  void DecodeObject();
  // Writes the object back to text and releases it; long texts go to the
  // document's spool file when it has one.
  void Recode();
  // Like Recode, but every text goes to the spool file and the object is
  // released with everything it holds (Recode leaves what it holds to the
  // structure): a finished object keeps nothing in memory but this record.
  // False without a spool file name (nothing changes) or when the spool
  // refuses the text (it stays in memory). With References the references
  // below the object go too (TPDFStructure::ReleaseTree): for an object
  // the caller read back from the spool and showed to nothing that keeps
  // pointers.
  bool Spool(bool References = false);
  // Apply the document's security handler; nothing in a document that is
  // not encrypted.
  void Encrypt();
  void Decrypt();

  // Locates stream data after the dictionary at the start of Source: Pos is
  // where the data starts, Len how many bytes it has.
  bool FindStreamData(std::string_view Source, int64_t& Pos, int64_t& Len) const;

  // Tokens of the object header. Each drops what it read from the front of
  // Text.
  static int32_t NextNumberToken(std::string_view& Text);
  static std::string_view NextKeywordToken(std::string_view& Text);
  static void SkipToNumberChar(std::string_view& Text);

  int32_t ObjNum() const { return FObjNum; }
  int32_t GenNum() const { return FGenNum; }
  bool Decoded() const { return FDecoded; }
  bool Decrypted() const { return FDecrypted; }
  bool Recoded() const { return FRecoded; }
  bool Compact() const { return FCompact; }
  bool Spooled() const { return FSpooled; }
  TPDFDocument* Parent() const { return FParent; }

  // Fields, set directly by the table, the loader and the security handler.
  TPDFDocument* FParent;
  int32_t FObjNum = 0;
  int32_t FGenNum = 0;
  bool FDecoded = false;
  TPDFObject* FObj = nullptr;  // owned by the document's structure
  int64_t FPosition = 0;       // offset of the text in the source; 0: none
  int64_t FLength = 0;
  bool FDecrypted = false;
  bool FRecoded = false;
  std::string FNewSource;
  bool FSpooled = false;
  int64_t FSpoolPos = 0;  // where this record's spooled text starts
  bool FCompact = false;  // stored inside an object stream
  int32_t FObjStrNum = 0;
  int32_t FObjStrIndex = 0;

private:
  friend class TPDFDocument;
  // The text Recode writes; the record is marked recoded and not decoded,
  // FObj is left for the caller to release.
  std::string RecodedText();
  // Text goes to the spool file; false when there is none or it refuses,
  // and then Text stays in memory.
  bool StoreRecodedText(std::string& Text);
  // The value text after the header: a dictionary followed by stream data
  // becomes a stream of the document's structure. Never nil. With InSource
  // Text lies in the document's source, and a stream's data stay there.
  // Text FromFile is the file's: what had to be read leniently goes into
  // the document's repair log.
  TPDFObject* ParseValue(std::string_view Text, bool InSource, bool FromFile) const;
  // The object a Length reference names, found in the document.
  TPDFObject* ResolveInDocument(const TPDFIndRef* Ref) const;
};

// The decoded data and index of one object-stream container. It rides in
// the container stream's LinkedObject slot, so it is a PDF object of no
// structure that writes nothing; the document owns it.
class TPDFObjectStream : public TPDFObject {
public:
  TPDFObjectStream() : TPDFObject(nullptr) {}
  void Purge() override {}

  std::string DecodedStream;
  // The data decoded to their end: else an object that reaches their end
  // may be cut short, and is not read.
  bool Whole = true;
  // Object number and offset pairs; an object of the document's structure.
  TPDFArray* IndexArray = nullptr;
  int32_t First = 0;
  int32_t N = 0;

protected:
  void OutputAt(std::string&, int) const override {}
};

}  // namespace folio::pdf
