#pragma once
// The direct-access document frame and the link that opens it.
//
// TSmartPDFDocument sits on a reader and its security info: the catalog,
// the information dictionary and the page-tree root found at creation; the
// change list, which holds every object an operation adds or changes until
// its owner writes it; object lookup; page walks by number, by next page
// and by inherited attribute; the fixing of inherited page attributes
// before a tree is grafted under another; the information dictionary; a
// catalog query and a filter search. Every walk ends on a cyclic tree.
//
// TSmartPDFLink opens one file or stream, checks its structure and
// password and owns the reader, the info and the document over it.
//
// Ownership: objects the document makes belong to its structure
// (ReaderStructure()); objects read without a caller's structure belong to
// the reader; the change list holds pointers to either. The reader and the
// info must outlive the document.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/direct/SmartSecurity.h"
#include "pdf/direct/SmartWriter.h"

namespace folio::pdf {

struct TPDFPageInfo {
  double Width = 0;
  double Height = 0;
  double Rotate = 0;
};
using TPDFPageInfoList = std::vector<TPDFPageInfo>;

class TSmartPDFDocument : public TObject {
public:
  explicit TSmartPDFDocument(TSmartPDFReader& Reader);
  ~TSmartPDFDocument() override;

  // The listed object, else the file's: parsed into Structure when given,
  // else the reader's shared copy; nil when there is none.
  TPDFObject* GetObject(int32_t ObjectNumber, TPDFStructure* Structure = nullptr);
  // The object as in the file (reader's cache), ignoring the change list.
  TPDFObject* FindObject(const TPDFIndRef* Ref);
  // The object read afresh into the lent structure; nil when none is lent.
  TPDFObject* FindTempObject(const TPDFIndRef* Ref);
  int32_t GetGenNum(int32_t ObjectNumber) const;
  // The larger of the file's count and the highest listed number.
  int32_t ObjectCount() const;
  int32_t LSObjectCount() const { return FLocalStructure->ObjectCount(); }
  std::string Status() const { return std::to_string(LSObjectCount()); }

  int32_t PageCount();
  // The root's Kids (its holder recorded as changed), or nil.
  TPDFArray* PageKids();
  TPDFIndRef* FindPage(int32_t Page);
  TPDFIndRef* GetNextPageRef(int32_t Page, TPDFIndRef* PrevRef);
  bool IsPage(const TPDFIndRef* Ref);
  void GetPageInfo(TPDFPageInfoList& PageInfoList);
  // Key in Dict or its nearest ancestor; the ancestors passed are recorded.
  TPDFObject* GetInheritedValue(TPDFDictionary* Dict, std::string_view Key);
  TPDFObject* ReadInheritedValue(TPDFDictionary* Dict, std::string_view Key);
  TPDFObject* GetPageInheritedValue(const TPDFIndRef* PageRef, std::string_view Name);
  // Copies inherited MediaBox, CropBox and Rotate into every page.
  void FixPages();
  void AdjustPageCount(const TPDFIndRef* PageNodeRef, int32_t Change);
  void SetPagesParent(int32_t ObjNum, int32_t GenNum);
  void AddPages(int32_t ObjNum, int32_t GenNum, int32_t Count);
  std::u16string GetInformation(std::string_view Key);
  // Stores the entry; a file without an information dictionary gets one.
  void SetInformation(std::string_view Key, const std::u16string& NewValue);
  bool HasCatalogEntry(std::string_view EntryName) const;
  bool SearchForFilter(std::string_view FilterName, bool StopOnFirst);

  // The change list.
  void UpdateObject(int32_t ObjectNumber, TPDFObject* Obj);
  TPDFIndRef* AppendNewObject(TPDFObject* Obj);
  bool IsListed(int32_t ObjectNumber) const;
  TPDFDictionary* GetPageDict(const TPDFIndRef* Ref);
  TPDFIndRef* LocatePageRef(int32_t Page);
  TPDFDictionary* GetPageDictByNumber(int32_t Page) { return GetPageDict(LocatePageRef(Page)); }

  TPDFStructure& ReaderStructure() { return *FLocalStructure; }
  TSmartPDFReader& Reader() { return FReader; }
  TSmartPDFInfo* SmartInfo() const { return FSmartInfo; }
  void SetSmartInfo(TSmartPDFInfo* Value) { FSmartInfo = Value; }
  TPDFIndRef* PagesRef() const { return FPagesRef; }
  TPDFDictionary* PagesDict() const { return FPagesDict; }
  TPDFDictionary* RootDict() const { return FRootDict; }
  TPDFIndRef* RootRef() const { return FRootRef; }
  TPDFDictionary* InfoDict() const { return FInfoDict; }
  TPDFIndRef* InfoRef() const { return FInfoRef; }
  TPDFDictionary* AcroFormDict() const { return FAcroFormDict; }
  TPDFDictionary* LastPageNode() { return FLastPageNodeRef ? GetPageDict(FLastPageNodeRef) : FPagesDict; }
  TPDFIndRef* LastPageNodeRef() const { return FLastPageNodeRef; }
  bool UserModDate() const { return FUserModDate; }
  void SetUserModDate(bool Value) { FUserModDate = Value; }
  // Lends a structure to one hand-off; nil ends the loan.
  void SetTempStruct(TPDFStructure* Value) { FTempStruct = Value; }

  int32_t LastPage = 0;
  TPDFIndRef* LastPageRef = nullptr;

  // Walks deeper than this are taken as damage.
  static constexpr int kMaxTreeDepth = 1024;

private:
  bool Encrypted() const;
  // A reference's target, through the change list.
  TPDFObject* Follow(TPDFObject* Value, TPDFStructure* Structure = nullptr);
  TPDFObject* InheritedValue(TPDFDictionary* Dict, std::string_view Key, bool Record);

  std::unique_ptr<TPDFStructure> FLocalStructure;
  TPDFDictionary* FRootDict = nullptr;
  TPDFIndRef* FRootRef = nullptr;
  TPDFDictionary* FInfoDict = nullptr;
  TPDFIndRef* FInfoRef = nullptr;
  TPDFIndRef* FPagesRef = nullptr;
  TPDFDictionary* FPagesDict = nullptr;
  TPDFIndRef* FAcroFormRef = nullptr;
  TPDFDictionary* FAcroFormDict = nullptr;
  TSmartPDFReader& FReader;
  std::vector<TPDFObject*> FNewObjects;
  std::vector<int32_t> FNewObjNums;
  TSmartPDFInfo* FSmartInfo = nullptr;
  TPDFIndRef* FLastPageNodeRef = nullptr;
  TPDFStructure* FTempStruct = nullptr;
  bool FUserModDate = false;
};

// Opens a file by name for reading (Write false) or reading and writing;
// nil when it cannot. Tests inject their own to meet locked files.
using TSmartFileOpener = std::function<std::unique_ptr<folio::TStream>(const std::u16string& FileName, bool Write)>;

class TSmartPDFLink : public TObject {
public:
  // Over a stream the caller keeps owning.
  TSmartPDFLink(folio::TStream& InputStream, const std::u16string& Password);
  // Over a file the link opens itself (read-write unless ReadOnly, with a
  // read-only fallback).
  TSmartPDFLink(const std::u16string& InputFile, const std::u16string& Password, bool ReadOnly,
                const TSmartFileOpener& Opener = {});
  ~TSmartPDFLink() override;

  bool Okay() const { return FOkay; }
  TSmartPDFInfo* Info() const { return FInfo.get(); }
  TSmartPDFDocument* Doc() const { return FDoc.get(); }
  TSmartPDFReader* Reader() const { return FReader.get(); }
  folio::TStream* Stream() const { return FInputStream.get(); }
  bool ReadOnlyAccess() const { return FReadOnlyAccess; }
  // "", "CouldNotOpen", "BadPassword", "BadStructure" or "FileNotFound".
  const std::string& OpenProblem() const { return FOpenProblem; }

private:
  void OpenOver(folio::TStream& InputStream, const std::u16string& Password);

  std::unique_ptr<TSmartPDFReader> FReader;
  std::unique_ptr<TSmartPDFInfo> FInfo;
  std::unique_ptr<TSmartPDFDocument> FDoc;
  bool FOkay = false;
  std::unique_ptr<folio::TStream> FInputStream;
  bool FReadOnlyAccess = false;
  std::string FOpenProblem;
};

// A full rewrite: every object from 1 to the document's count (changed or
// from the file, "null" where there is none) through the one copy loop,
// then one classic table. Objects the file kept in object streams are
// enciphered for their own numbers in an encrypted file.
void RewriteSmartDocument(TSmartPDFDocument& Doc, TSmartPDFWriter& Writer,
                          const std::function<void(int32_t)>& Progress = {});

}  // namespace folio::pdf
