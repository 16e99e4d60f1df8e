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
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/Extra.h"
#include "pdf/core/Form.h"
#include "pdf/core/ImageList.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/TextStrings.h"

#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartSecurity.h"
#include "pdf/direct/SmartWriter.h"

namespace folio::pdf {

struct TPDFPageInfo {
  double Width = 0;
  double Height = 0;
  double Rotate = 0;
};
using TPDFPageInfoList = std::vector<TPDFPageInfo>;

class TPDFFontCollection;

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
  // The generation of a new object (0 but for a number the file freed), else the reader's.
  int32_t GetGenNum(int32_t ObjectNumber) const;
  // The larger of the file's count and the highest listed number.
  int32_t ObjectCount() const;
  // The numbers of the objects the file holds and of the new ones, ascending.
  std::vector<int32_t> ObjectNumbers() const;
  int32_t LSObjectCount() const { return FLocalStructure->ObjectCount(); }
  std::string Status() const { return std::to_string(LSObjectCount()); }

  int32_t PageCount();
  // The root's Kids (its holder recorded as changed), or nil.
  TPDFArray* PageKids();
  TPDFIndRef* FindPage(int32_t Page);
  // The number (1-based, at most PageCount) of the first page of the tree
  // that is PageRef (its number and generation as "Kids" lists it): the
  // page FindPage gives for that number. 0 when the tree holds it nowhere.
  // Each node is searched once, its pages passed over by its counted size,
  // so the search costs what the tree holds, whatever it claims.
  int32_t PageNumberOf(const TPDFIndRef* PageRef);
  TPDFIndRef* GetNextPageRef(int32_t Page, TPDFIndRef* PrevRef);
  // Whether Ref leads to a dictionary the page count takes as a page.
  bool IsPage(const TPDFIndRef* Ref);
  void GetPageInfo(TPDFPageInfoList& PageInfoList);
  // Key in Dict or its nearest ancestor; the ancestors passed are recorded.
  TPDFObject* GetInheritedValue(TPDFDictionary* Dict, std::string_view Key);
  TPDFObject* ReadInheritedValue(TPDFDictionary* Dict, std::string_view Key);
  TPDFObject* GetPageInheritedValue(const TPDFIndRef* PageRef, std::string_view Name);
  // Copies inherited MediaBox, CropBox and Rotate into every page.
  void FixPages();
  // False for a page tree that cannot be walked, which a merge or an
  // extraction would copy broken: a node reached twice (a cycle or a shared
  // node, which qpdf refuses as a loop), a node whose "Kids" is no array, a
  // tree deeper than kMaxTreeDepth. What the "Count" entries say does not
  // matter (the copies count the tree anew), nor a page listed twice (its
  // pages are taken as the tree lists them).
  bool PageTreeIsSound();
  // Makes the Count of every node of the page tree the number of pages
  // below it, counted as TreePageCount counts them, recording the nodes it
  // changes, so that a tree that is grafted or written holds what it says.
  // The root's count, 0 without a root.
  int32_t RecountPages();
  // The pages of the tree as qpdf's walk lists them, whatever the "Count"
  // entries say: a kid that is a dictionary with "Kids" is a node, any
  // other dictionary a page (direct or referenced, with or without
  // "Type"), anything else nothing; a kid listed twice counts twice. Each
  // node is counted once however often it is listed, so a tree that lists
  // its nodes twice at every level costs what it holds; a node met again
  // on its own path counts nothing. Kept until the document changes.
  int32_t TreePageCount();
  // The pages below the node numbered Number as TreePageCount counts them;
  // nothing for a number that is no node of the tree.
  std::optional<int32_t> TreeNodePageCount(int32_t Number);
  void AdjustPageCount(const TPDFIndRef* PageNodeRef, int32_t Change);
  void SetPagesParent(int32_t ObjNum, int32_t GenNum);
  void AddPages(int32_t ObjNum, int32_t GenNum, int32_t Count);
  std::u16string GetInformation(std::string_view Key);
  // Stores the entry; a file without an information dictionary gets one.
  void SetInformation(std::string_view Key, const std::u16string& NewValue);
  bool HasCatalogEntry(std::string_view EntryName) const;
  bool SearchForFilter(std::string_view FilterName, bool StopOnFirst);

  // Page operations (SmartPages.cpp). Box index: 1 MediaBox, 2 CropBox,
  // 3 BleedBox, 4 TrimBox, 5 ArtBox.
  // A new empty last page ([0 0 612 792], no content); nil without a root "Kids" array.
  TPDFIndRef* NewPage();
  void NewPages(int32_t PageCount);
  // Takes the page out of its parent's "Kids"; the counts drop only when it was there.
  void HidePage(const TPDFIndRef* PageRef);
  // Puts the page next to the target; false, with the tree unchanged, for
  // the page itself as target or a target its parent does not list.
  bool MovePage(const TPDFIndRef* PageRef, const TPDFIndRef* TargetPageRef, bool Before);
  void SetPageSize(const TPDFIndRef* Page, double PntWidth, double PntHeight);
  void SetPageBox(const TPDFIndRef* Page, int32_t BoxIndex, double X1, double Y1, double X2, double Y2);
  bool HasPageBox(const TPDFIndRef* Page, int32_t BoxIndex);
  double GetPageBox(const TPDFIndRef* Page, int32_t BoxIndex, TPDFDimension Dimension);
  double GetPageWidth(const TPDFIndRef* PageRef);
  double GetPageHeight(const TPDFIndRef* PageRef);
  int32_t GetPageRotation(const TPDFIndRef* PageRef);
  bool SetPageRotation(const TPDFIndRef* PageRef, int32_t Angle, int32_t Options);
  // The decoded content streams of the page as in the file, joined by line
  // feeds so that the last token of one never runs into the next.
  std::string GetPageContents(const TPDFIndRef* PageRef, TPDFStructure* Structure = nullptr);
  // The same with the filters kept.
  std::string GetEncodedPageContents(const TPDFIndRef* PageRef, TPDFStructure* Structure = nullptr);
  void ClearContents(const TPDFIndRef* PageRef);
  // The page's resources as stored in the file (own or inherited), or nil.
  TPDFDictionary* GetPageResources(const TPDFIndRef* PageRef);
  // 32 upper-case hexadecimal digits.
  std::string GetPageDXPageHash1(const TPDFIndRef* PageRef);

  // Captured pages (SmartCapture.cpp): a page turned into a form XObject
  // and taken out of the tree; nil when PageRef is no page dictionary.
  TPDFIndRef* CapturePage(const TPDFIndRef* PageRef, int32_t Options);
  void DrawCapturedPage(const TPDFIndRef* DestPage, const TPDFIndRef* XObjectRef, double PntLeft, double PntBottom,
                        double PntWidth, double PntHeight);
  void DrawRotatedCapturedPage(const TPDFIndRef* DestPage, const TPDFIndRef* XObjectRef, double PntLeft,
                               double PntBottom, double PntWidth, double PntHeight, double Angle);
  // The name ("TarnwickCapN") the page's XObject resources hold it under.
  std::string UseXObject(const TPDFIndRef* XObjectRef, const TPDFIndRef* PageRef);
  TPDFArray* XObjectBBox(const TPDFIndRef* XObjectRef);

  // Forms, fields, signatures and outlines (SmartForms.cpp). References
  // between two files that are merged follow one rule: one stored here that
  // names an object of the other file gets that object's new number
  // (Numbers.Of); one stored in the other file's objects that names one of
  // this file gets this number lowered (Numbers.Lowered), right once the
  // other file is renumbered.
  bool HasFields() const { return FAcroFormDict != nullptr; }
  // An empty form ("Fields" [], "CO" [], "NeedAppearances" false) when there is none.
  void AddAcroForm();
  TPDFArray* FieldsArray() { return FormArray("Fields"); }
  TPDFArray* COArray() { return FormArray("CO"); }
  bool FormNeedAppearances();
  // The form's "DR" "Font" dictionary, or nil.
  TPDFDictionary* AcroFormFonts();
  void AddFields(const TPDFArray* SourceFields, const TPDFArray* SourceCO, const TObjectRenumbering& Numbers,
                 bool NeedAppearances);
  // Adds the fonts whose names the form's fonts do not hold yet.
  void AddFieldFonts(const TPDFDictionary* FontDictionary, const TObjectRenumbering& Numbers);
  // A new top-level field named FieldName; nil when "Fields" is no array.
  TPDFIndRef* AddNewField(const std::u16string& FieldName);
  void LinkFieldToPage(const TPDFIndRef* PageRef, const TPDFIndRef* FieldRef);
  // The object number of a new signature field on the page, 0 when none was made.
  int32_t AddSignatureField(const std::u16string& FieldName, const TPDFIndRef* PageRef);
  // The full name: the parents' names and the field's own, joined by ".".
  std::u16string GetFieldName(const TPDFIndRef* FieldRef);
  std::u16string GetFieldValue(const TPDFIndRef* FieldRef);
  // The top-level field of that full name, or nil.
  TPDFIndRef* FindFieldByName(const std::u16string& Name);
  void SetSignatureValue(const std::u16string& FieldName, const std::string& NewDict);
  // The top-level signature fields: UTF-8 names, field references as objects.
  void GetSignatures(TTarnwickStringList& List);
  // 0 Contents, 1 Cert, 2 Filter, 3 SubFilter, 11 to 14 the ByteRange items.
  std::string GetSignatureValue(const TPDFIndRef* FieldRef, int32_t ValueKey);
  int32_t GetSignatureObjectNumber(const std::u16string& FieldName);
  int32_t GetSignatureValueObjectNumber(const std::u16string& FieldName);
  bool HasSignatureField(const std::u16string& FieldName);
  bool HasOutline();
  TPDFIndRef* GetOutlineRef();
  TPDFDictionary* GetOutlineDict();
  TPDFIndRef* GetNamedOutlineRef(std::string_view Key);
  TPDFDictionary* GetNamedOutlineDict(std::string_view Key);
  // The top-level items in "Next" order; a chain that meets itself ends.
  void GetTopLevelOutlines(std::vector<TPDFIndRef*>& List);
  void SetOutlineParent(const std::vector<TPDFIndRef*>& List, int32_t NewParentObjNum, int32_t NewParentGenNum);
  // Another file's outline root becomes this document's.
  void SetOutline(const TPDFIndRef* OutlineRef, const TObjectRenumbering& Numbers);
  // Source's top-level items follow this document's.
  void AppendOutline(TSmartPDFDocument& Source, const TObjectRenumbering& Numbers);
  bool RemoveUsageRights();
  int32_t GetAnnotationCount(const TPDFIndRef* PageRef);

  // Extraction and writing (SmartExtract.cpp).
  // Hangs the listed pages (1-based, in order, repeats allowed) directly
  // under the root and collects every object still reachable from the
  // catalog and the information dictionary. Pages keep the Resources,
  // MediaBox, CropBox and Rotate they inherited; a page listed again is a
  // copy under a new number, so that the tree stays a tree.
  void ExtractObjects(const TTarnwickPageList& PageList, bool IgnoreOutlines);
  int32_t ExtractObjectCount() const { return static_cast<int32_t>(FExtractList.size()); }
  // 1-based; 0 outside the list.
  int32_t GetExtractObjectNumber(int32_t ExtractIndex) const;
  int32_t GetEncryptionDictObjNum() const;
  // Writes the change list as an update (each object under its own
  // generation, "null" for an entry without one) and answers the trailer
  // to end it with: the newest one with Size and Prev set.
  TPDFDictionary* WriteNewObjects(TSmartPDFWriter& Writer);
  // Streams whose data live in a file named by "F" take that file's bytes,
  // read only below RootPath ("/" separated; absolute names and ".."
  // refused). True when some stream names a file.
  bool EmbedFileStreams(const std::u16string& RootPath);
  // The keys ("n g R") of what the resources reach, not passing through
  // pages, page-tree nodes or the catalog.
  void GetReferencedObjects(const TPDFDictionary* Resources, TTarnwickStringList& List, TTarnwickStringList& Searched);
  void GetReferencedObjects(const TPDFIndRef* Ref, TTarnwickStringList& List, TTarnwickStringList& Searched);
  std::function<void(int32_t Position)> OnProgress;

  // Hand-offs to the page renderer (SmartRender.cpp, SmartImages.cpp).
  // The font collection: the renderer opened on the file's bytes, reused by
  // hand-offs while the file stays the same.
  TPDFFontCollection& FontCollection() { return *FFontCol; }
  // A new list of the images the page draws, owned by the document until
  // released; nil, with RenderError, when the page cannot be rendered.
  TPDFImageList* GetPageImages(const TPDFIndRef* PageRef, std::string& RenderError);
  // The queries of a list this document holds (else 0 or empty); ImageIndex
  // counts from 1. Int: 400 image type, 401 width, 402 height. Dbl: 501 ..
  // 508 the corners (see TPDFImageListItem).
  int32_t GetImageListCount(const TPDFImageList* ImageList) const;
  int32_t GetImageIntProperty(const TPDFImageList* ImageList, int32_t ImageIndex, int32_t PropertyID) const;
  double GetImageDblProperty(const TPDFImageList* ImageList, int32_t ImageIndex, int32_t PropertyID) const;
  std::string GetImageData(const TPDFImageList* ImageList, int32_t ImageIndex) const;
  bool HasImageList(const TPDFImageList* ImageList) const;
  // True when the list was this document's and is freed.
  bool ReleaseImageList(const TPDFImageList* ImageList);
  // The page's first XObject as a file: "Flate" for a Filter written
  // exactly "[ /FlateDecode ]", a TIFF file for the Filter name
  // CCITTFaxDecode (the stored fax data, deciphered in an encrypted file);
  // else empty. The sizes are set for the TIFF only, else 0.
  std::string FastGetPageImageData(const TPDFIndRef* PageRef, int32_t& ImageWidth, int32_t& ImageHeight);
  // Deciphers or enciphers Source in place with the key of Ref's object,
  // when the file is encrypted and the object is not in an object stream.
  void RendererDecrypt(TPDFStream* Source, const TPDFIndRef* Ref);
  void RendererEncrypt(TPDFStream* Source, const TPDFIndRef* Ref);
  // The groups' visibility for viewing: none, the file's own states rule.
  TTWKOCGStateList GetViewOCGList() const { return {}; }
  // The form model over the form dictionary (nil without one), its objects
  // looked up as in the file (FindObject).
  TPDFForm* AcroForm() const { return FAcroForm.get(); }

  // The change list.
  void UpdateObject(int32_t ObjectNumber, TPDFObject* Obj);
  // A new object under ObjectCount() + 1 (see NewObjectNumber).
  TPDFIndRef* AppendNewObject(TPDFObject* Obj);
  // The number and generation AppendNewObject gives next: ObjectCount() +
  // 1 and 0, above every number the file names; where that passes the
  // highest number a table holds, a number that holds no object with the
  // next generation of its free entry.
  TSmartPDFReader::TNewNumber NewObjectNumber() const;
  bool IsListed(int32_t ObjectNumber) const;
  // Takes an entry out of the change list: only for a hand-off that listed
  // an object for its own length and leaves the document as it found it.
  void Unlist(int32_t ObjectNumber);
  TPDFDictionary* GetPageDict(const TPDFIndRef* Ref);
  // The reference of page Page (1-based) of the pages TreePageCount
  // counts; nil beyond them, for a page given directly in "Kids" and in a
  // broken tree.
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
  // What a kid of the tree holds, by number: a node its pages, a page 1,
  // anything else none.
  struct TKidPages {
    int64_t Pages = 0;
    bool Node = false;
  };
  using TPageCounts = std::unordered_map<int32_t, TKidPages>;
  // The pages below Node (numbered Number, 0 when direct), each numbered
  // node's count kept in Counts; SetCounts makes each node's "Count" its
  // count (see RecountPages).
  int64_t CountPagesBelow(TPDFDictionary* Node, int32_t Number, TPDFStructure& Walk, TPageCounts& Counts,
                          bool SetCounts);
  // The pages one item of a "Kids" array holds (see TreePageCount).
  int64_t KidPageCount(TPDFObject* Item, TPDFStructure& Walk);
  // Calls Visit for each page the tree lists by reference, once, in tree
  // order (each node opened once, read into Walk), until Visit answers
  // false. Nodes given directly in "Kids" are entered when DirectNodes.
  void VisitPagesOnce(TPDFStructure& Walk, bool DirectNodes,
                      const std::function<bool(const TPDFIndRef& Ref, TPDFDictionary& Page)>& Visit);
  // A kid with "Kids" is a node of the tree, whatever its "Type".
  static bool IsPageTreeNode(const TPDFDictionary& Kid);
  static int32_t ClampedPageCount(int64_t Count);
  // The counts depend on the tree: forgotten when the object ChangedNumber
  // (now as listed) may shape it, that is unless it is a page the counts
  // know and still a page; KnownOnly: only when the counts know it (a new
  // object, which no node lists yet unless the tree named its number).
  void ForgetPageCounts(int32_t ChangedNumber, bool KnownOnly);
  TPDFArray* FormArray(std::string_view Key);
  // The page's content stream references (from the change list's "Contents").
  std::vector<int32_t> ContentStreamNumbers(const TPDFIndRef* PageRef, TPDFStructure& Structure);
  // Content streams joined, decoded or as stored.
  std::string PageContents(const TPDFIndRef* PageRef, TPDFStructure* Structure, bool Decoded);
  // The box entry of the page's own dictionary, made when missing, with its holder.
  TPDFArray* OwnPageBox(TPDFDictionary* Page, int32_t PageNumber, std::string_view Name, int32_t& Holder);
  // A new content stream added to the page; nil when its "Contents" cannot take one.
  TPDFStream* NewContentStream(const TPDFIndRef* DestPage, int32_t& ObjNum);
  // Draws XObjectRef on DestPage through a new content stream of the text
  // Text makes from the XObject's box and resource name.
  void DrawCapture(const TPDFIndRef* DestPage, const TPDFIndRef* XObjectRef,
                   const std::function<std::string(const TPDFRectangle& Box, const std::string& Name)>& Text);
  // The string of a field entry as text, deciphered with its holder's key.
  std::u16string FieldText(TPDFObject* Value, int32_t HolderNumber);
  void ReportExtractProgress(int32_t Position) {
    if (OnProgress) OnProgress(Position);
  }
  // Adds ObjNum and everything it reaches to the extract list, depth-first.
  void CollectObjects(int32_t ObjNum, const std::unordered_set<int32_t>& SelectedPages);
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
  // Numbers below this are taken (see NewObjectNumber).
  mutable int32_t FLowestFreeNumber = 1;
  // The generations of new objects that are not 0, by number.
  std::unordered_map<int32_t, int32_t> FNewGenerations;
  // The pages the tree holds and below each node, counted at the first
  // ask after a change.
  std::optional<int64_t> FTreePageCount;
  TPageCounts FPageCounts;
  TSmartPDFInfo* FSmartInfo = nullptr;
  TPDFIndRef* FLastPageNodeRef = nullptr;
  TPDFStructure* FTempStruct = nullptr;
  bool FUserModDate = false;
  std::vector<int32_t> FExtractList;
  std::unordered_set<int32_t> FExtracted;
  std::unique_ptr<TPDFFontCollection> FFontCol;
  std::vector<std::unique_ptr<TPDFImageList>> FImageListArray;
  std::unique_ptr<TPDFForm> FAcroForm;
  // Loads the form model over FAcroFormDict.
  void LoadAcroForm();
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

// A full rewrite: every object of the document (changed or from the
// file; an entry that leads to no object left a free entry) through the
// one copy loop, then one classic table. Objects the file kept in object
// streams are enciphered for their own numbers in an encrypted file. The
// header carries Version, by default the file's own. False, with nothing
// written, when the trailer names no catalog that reads; false, with the
// copy cut short, at an object the file holds that cannot be read.
// With TreeCounts, every node of the page tree is written with the Count of
// the pages it holds (TreeNodePageCount), for readers that trust the counts
// a file gives.
bool RewriteSmartDocument(TSmartPDFDocument& Doc, TSmartPDFWriter& Writer,
                          const std::function<void(int32_t)>& Progress = {}, std::string_view Version = {},
                          bool TreeCounts = false);

}  // namespace folio::pdf
