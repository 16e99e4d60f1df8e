#pragma once
// One PDF document in memory. The class is split over several source files
// by concern: the object table and the document's life (DocumentTable.cpp),
// the blank document, versions and saving (DocumentSave.cpp), the page
// operations (DocumentPages.cpp), the information and XMP operations
// (DocumentInfo.cpp), the catalog settings and page labels
// (DocumentCatalog.cpp), the destinations (DocumentNames.cpp), the outlines
// (DocumentOutlines.cpp), document actions and scripts (DocumentActions.cpp)
// and attached files (DocumentAttachments.cpp); later concerns add their own files.
//
// Ownership: the document owns its structure (every PDF object), its table
// of indirect-object records, the decoded object streams, the page tree, the
// XMP object and the resource lists. The trailer is an object of the
// structure.
//
// The records and settings the document keeps (security state, graphics
// states, viewer settings ...) have headers of their own, included here.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Buffer.h"
#include "pdf/core/EncryptionState.h"
#include "pdf/core/Extra.h"
#include "pdf/core/ExtractionOptions.h"
#include "pdf/core/Form.h"
#include "pdf/core/GDIPlusSettings.h"
#include "pdf/core/GraphicsStates.h"
#include "pdf/core/IndObj.h"
#include "pdf/core/LoadResult.h"
#include "pdf/core/Object.h"
#include "pdf/core/OptionalContent.h"
#include "pdf/core/ProgressEvent.h"
#include "pdf/core/ResourceLists.h"
#include "pdf/core/StorageMode.h"
#include "pdf/core/Structure.h"
#include "pdf/core/ViewerSettings.h"
#include "pdf/core/XRefEntry.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TPDFPageTree;
class TVeltranePDFLibraryXMP;
class TPDFImage;
class TPDFImageResource;
class TPDFCapturedPage;
class TPDFResourceObject;
class TPDFFont;
class TPDFTable;
struct TRenderSettings;
class TPDFRenderer;
struct TPrintJob;
class TPDFImageList;
struct TTextCollectorSetup;

// The largest zoom a destination takes, in percent (viewers stop at 6400).
inline constexpr int32_t kMaxZoomPercent = 6400;

// The 14 standard fonts in the order of their 1-based font index.
enum class TPDFStdFont : int32_t {
  sfCourier,
  sfCourierBold,
  sfCourierBoldOblique,
  sfCourierOblique,
  sfHelvetica,
  sfHelveticaBold,
  sfHelveticaBoldOblique,
  sfHelveticaOblique,
  sfTimesRoman,
  sfTimesBold,
  sfTimesItalic,
  sfTimesBoldItalic,
  sfSymbol,
  sfZapfDingbats,
};

class TPDFDocument : public TObject {
public:
  TPDFDocument();
  ~TPDFDocument() override;
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // ------------------------------------------------------------------
  // Life and the object table (DocumentTable.cpp)

  // Frees every object and record and returns to the empty state: no
  // pages, resources, form, captured pages or XMP packet.
  void ClearDocument();

  // The record with that object number, or nil; GenNum is not compared.
  // When several records share a number, the last added one is found (the
  // one a save writes).
  TPDFIndObj* FindObj(int32_t ObjNum, int32_t GenNum = 0) const;
  // A new record for Obj with the next object number, generation 0; raises
  // when no number is left (ObjectNumberLeft).
  TPDFIndObj* AddIndObj(TPDFObject* Obj);
  // Count numbers above every one in use are left for new objects.
  bool ObjectNumberLeft(int64_t Count = 1) const {
    return int64_t{FLargestObjNum} + Count <= std::numeric_limits<int32_t>::max() - 1;
  }
  // The same under ObjNum, which must be above every number in use (gaps
  // stay free); raises otherwise.
  TPDFIndObj* AddIndObjAt(int32_t ObjNum, TPDFObject* Obj);
  TPDFIndRef* NewObjRef(TPDFObject* AObj);
  TPDFIndRef* NewEmptyDictRef();
  // A new null indirect object; its number.
  int32_t CreateNewObject();
  // A stream with data S (not compressed); when D parses as a dictionary it
  // becomes the stream's dictionary, with Length set from the data. Its
  // object number.
  int32_t NewStream(std::string_view D, std::string_view S);
  void ReserveIndObj(int32_t Count);
  // The record gets NewObject (decoded, not compact); the old object stays
  // in the structure. Nothing when no record has that number.
  void ReplaceObj(int32_t ObjNum, int32_t GenNum, TPDFObject* NewObject);
  // Removes the first record (in list order) with both numbers.
  void DeleteIndObj(int32_t ObjNum, int32_t GenNum);
  void RebuildIndObjIndex();

  // The catalog; a new empty one is registered when Root is no dictionary.
  TPDFDictionary* GetRootDict();
  TPDFDictionary* RootDict() { return GetRootDict(); }
  // The catalog's Pages dictionary, or nil.
  TPDFDictionary* GetPagesDict();
  TPDFDictionary* PagesDict() { return GetPagesDict(); }
  // The page tree's page count (0 without a tree).
  int32_t GetPageCount() const;
  int32_t PageCount() const { return GetPageCount(); }
  int32_t GetObjCount() const { return static_cast<int32_t>(FIndObjList.size()); }
  int32_t ObjCount() const { return GetObjCount(); }
  int32_t MaxObjNum() const { return FMaxObjNum; }
  TPDFDictionary* Trailer() const { return FTrailer; }
  TPDFStructure* Structure() const { return FStructure.get(); }
  // The record at a list position (0-based), nil out of range.
  TPDFIndObj* IndObj(int32_t Index) const;

  // Parses every record not yet parsed.
  void CheckObjects();
  // The written text of an object's value; empty without record or object.
  std::string GetObjectSource(int32_t ObjNum);
  // Replaces an object by the parsed text (a dictionary followed by stream
  // data becomes a stream); text that parses to null is ignored.
  void SetObjectSource(int32_t ObjNum, std::string_view NewObjectSource);
  // Writes every record back to text (Recode), in list order.
  void Compact();

  // The spool file that takes the text of large recoded objects.
  bool SetTempFileName(const std::u16string& FN);
  bool HasTempFile() const { return !FTempFileName.empty(); }
  const std::u16string& TempFileName() const { return FTempFileName; }
  // Appends a record to the spool, opening it on first use; false when
  // nothing was stored (no spool file, or writing failed). RecordPos
  // receives where the record starts.
  bool StoreData(int32_t ObjNum, std::string_view Data, int64_t* RecordPos = nullptr);
  // The spooled text of ObjNum; empty when there is none.
  std::string GetData(int32_t ObjNum);
  // The spool's read position (where the next search starts).
  int64_t LastDataPos() const { return FSpool.LastDataPos(); }
  void SetLastDataPos(int64_t Value) { FSpool.SetLastDataPos(Value); }

  // Diagnostic listings.
  std::string IndObjects() const;
  std::u16string IndObjSummary();

  // The structure's events.
  void DoIndObjLookup(TObject* Sender, int32_t ObjNum, int32_t GenNum, TPDFObject*& Obj);
  void DoNewIndObj(TObject* Sender, int32_t& ObjNum, int32_t& GenNum, TPDFObject* Obj);

  // The text of one record that is not recoded: its range of the source, or
  // for a compressed object its slot of the object stream.
  std::string ReadObjectSource(const TPDFIndObj& IndObj);
  // The source text of a record of the loaded file (not held in an object
  // stream), without a copy; empty when it has none.
  std::string_view SourceText(const TPDFIndObj& Record) const;

  // Security state: peDecrypted without an Encrypt entry, peEncrypted for a
  // kind the standard security handler reads (see "Security" below).
  TPDFEncrypted GetEncrypted() const;
  TPDFEncrypted Encrypted() const { return GetEncrypted(); }
  // Encrypted, and a password was accepted (or this session encrypted it).
  bool CanDecrypt() const;

  // ------------------------------------------------------------------
  // Blank document, versions and saving (DocumentSave.cpp)

  // Resets the document to a new one-page document; always true.
  bool CreateBlank();
  // Writes the whole file into an empty stream at position 0; false when
  // writing failed or Stop (when given, from any thread) was set before the
  // file was complete: it is looked at before each object and before the
  // table, and nothing more is written once it is set (the bytes written so
  // far stay in the stream).
  bool SaveToStream(folio::TStream& Stream, const std::atomic<bool>* Stop = nullptr);
  // Gives objects numbered above what a saved table may hold the lowest
  // free numbers, references following; raises when no number is left.
  void RenumberAboveLimit();
  // Writes the file through a temporary file in the same folder that
  // replaces FileName only when complete; false when the file cannot be
  // made, writing fails or Stop (when given) is set before the file is
  // complete (SaveToStream), and then FileName is untouched and the
  // temporary file gone.
  bool SaveToFile(const std::u16string& FileName, const std::atomic<bool>* Stop = nullptr);
  // The file's bytes; empty on failure.
  std::string SaveToString();
  // The same bytes for the renderer's hand-offs, which leave the selection
  // as it was: the save selects the page again, and so its last layer.
  std::string HandOffBytes();

  const std::string& Version() const { return FVersion; }
  void SetVersion(std::string_view Value);
  // Raises the version to MinVer ("d.d") when that is higher.
  void SetMinimumVersion(std::string_view MinVer);
  void SetOldFormat();
  bool Changed() const { return FChanged; }

  // Compresses every page's content; reports progress; always true.
  bool Compress();
  void CompressPage(int32_t PageNumber);
  // Moves a finished page out of memory: its dictionary, its content
  // streams and its images (with their masks) are written to the spool file
  // and parsed again on their next use; saving copies their text. Objects
  // that an image handle holds and those of the selected page stay. False
  // without a spool file name, for the selected page or a page that does
  // not exist.
  bool SpoolPage(int32_t PageNumber);

  // Pages handed to the page renderer as the bytes this document saves
  // (DocumentRender.cpp). Page numbers must exist; CropType 1 MediaBox,
  // 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox. Failures answer false (or
  // empty text) with the renderer's reason in RenderError.
  bool RenderPageToStream(int32_t Page, int32_t CropType, const TRenderSettings& Settings, folio::TStream& Target,
                          std::string& RenderError);
  // The page through the Cairo-based renderer, which writes the outputs
  // bitmap to GIF (Options 0 to 6) and answers "Output format not
  // supported" for the others.
  bool RenderPageToCairoStream(int32_t Page, int32_t CropType, const TRenderSettings& Settings, folio::TStream& Target,
                               std::string& RenderError);
  // TIFF outputs make one file of all pages; others one file per page, the
  // page number replacing every "%p" of FileName, or put before its
  // extension when there is none. Each file replaces an old one only when
  // complete.
  bool RenderPagesToFile(int32_t StartPage, int32_t EndPage, int32_t CropType, const TRenderSettings& Settings,
                         const std::u16string& FileName, std::string& RenderError);
  // Page Page's crop box on the recording canvas TargetDC, as
  // TPDFRenderer::RenderPageToCanvas draws it. The Cairo device context is
  // the same canvas and the same renderer, so both hand-offs draw alike.
  bool RenderPageToDC(int32_t Page, const TRenderSettings& Settings, uint32_t TargetDC, int32_t OffsetX,
                      int32_t OffsetY, bool ErasePage, std::string& RenderError);
  bool RenderPageToCairoDC(int32_t Page, const TRenderSettings& Settings, uint32_t TargetDC, int32_t OffsetX,
                           int32_t OffsetY, bool ErasePage, std::string& RenderError) {
    return RenderPageToDC(Page, Settings, TargetDC, OffsetX, OffsetY, ErasePage, RenderError);
  }
  // ExtractOptions as TPDFRenderer::ExtractText, but for the modes above 8,
  // which read the text of no content: none (RenderError set only when the
  // page does not exist).
  std::u16string ExtractText(int32_t Page, int32_t ExtractOptions, const TTextCollectorSetup& Setup,
                             std::string& RenderError);
  // Pages StartPage .. EndPage drawn for printing, each optional-content
  // group shown as it prints (GetPrintOCGList), and printed as one Job by
  // the print service (PrintRenderedPages: Options' low four bits give the
  // page scaling; a job with an output file is written there). The job's
  // id, 1 for a file, 0 with RenderError when nothing was printed.
  int32_t RenderPagesToPrinter(int32_t StartPage, int32_t EndPage, int32_t Options, const TPrintJob& Job,
                               std::string& RenderError);
  // A new list of the images page Page draws, kept in the document's image
  // lists until released; nil with RenderError when it cannot be rendered.
  TPDFImageList* GetImageList(int32_t Page, std::string& RenderError);

  const TTarnwickProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TTarnwickProgressEvent Value) { FOnProgress = std::move(Value); }

  // The table the last save wrote (or the table being read).
  const std::vector<TPDFXRefEntry>& GetXRefTable() const { return XRefTable; }

  // ------------------------------------------------------------------
  // Page operations (DocumentPages.cpp)

  // A page tree over Pages (nil for none) whose content writer comes from
  // ContentWriterFactory, with the document's page finder and its
  // UseUnsafeLayers setting; with Pages, page 1 is selected.
  std::unique_ptr<TPDFPageTree> NewPageTree(TPDFDictionary* Pages);
  TPDFPageTree* PageTree() const { return FPageTree.get(); }
  // Makes the content writer of every page tree the document builds; the
  // content layer installs its painter here. Empty: a plain text writer.
  std::function<std::unique_ptr<class TPDFContentWriter>(TObject* Parent)> ContentWriterFactory;
  // Draws a form field's normal appearance; the content layer installs its
  // generator here beside the painter. Empty: fields get no appearance.
  std::function<bool(TPDFDocument& Doc, TPDFField& Field)> FieldAppearanceWriter;

  // The pages in document order, walked on the tree's dictionaries.
  TPDFDictionary* FirstPage();
  TPDFDictionary* FirstPageFrom(TPDFDictionary* Start);
  TPDFDictionary* NextPage(TPDFDictionary* Start);
  // The number of the page PageRef names; 0 when none.
  int32_t FindPage(const TPDFIndRef* PageRef);
  // Rotate of the current page: set (multiples of 90 only) and read with
  // inheritance.
  bool RotatePage(int32_t PageRotation);
  int32_t PageRotation();
  // Copies inherited Resources, MediaBox, CropBox and Rotate onto every page.
  void FixPageResources();
  bool HasFontResources();
  // The resource categories the pages use, one per line, each ending CR LF.
  std::string GetResourceList();
  // The name tree root stored under Key in the catalog's Names dictionary.
  TPDFDictionary* GetNamesDict(std::string_view Key);
  // Gives every page its own copy of content streams that pages share;
  // false when none is shared or one of them cannot be decoded.
  bool RemoveSharedLayers();
  bool UseUnsafeLayers() const { return FUseUnsafeLayers; }
  void SetUseUnsafeLayers(bool Value);
  // Key's value (reference followed) in Start or its nearest ancestor.
  TPDFObject* GetPageInheritedValue(TPDFDictionary* Start, std::string_view Key);

  // ------------------------------------------------------------------
  // Information and XMP (DocumentInfo.cpp)
  //
  // Keys are dictionary keys without their slash. Operations on the
  // information dictionary make one when the trailer's Info is none.

  // The information dictionary.
  TPDFDictionary* InfoDict();
  // A string's bytes or a stream's decoded data; empty for anything else.
  std::string GetRawInfo(std::string_view Key);
  // The same bytes read as a PDF text string.
  std::u16string GetInfo(std::string_view Key);
  // Stores Value as a literal string whatever Mode says: an existing string
  // is overwritten in place, an existing stream is emptied and replaced.
  void SetRawInfo(std::string_view Key, std::string_view Value, TPDFStorageMode Mode = TPDFStorageMode::smString);
  // Stores Value as a PDF text string; Title, Author, Subject, Keywords,
  // Creator, Producer, CreationDate and ModDate also go into the XMP packet.
  void SetInfo(std::string_view Key, std::u16string_view Value, TPDFStorageMode Mode = TPDFStorageMode::smString);
  // Deletes the entry (a stream value is emptied first); nothing when encrypted.
  void RemoveInfo(std::string_view Key);
  // The keys that are not standard, each in double quotes, separated by
  // commas (GetCatalogKeys keeps a comma after the last one).
  std::string GetInfoKeys();
  std::string GetCatalogKeys();
  std::string GetRawCatalogInfo(std::string_view Key);
  std::u16string GetCatalogInfo(std::string_view Key);
  void SetCatalogInfo(std::string_view Key, std::u16string_view Value, TPDFStorageMode Mode);
  // An empty Value deletes the entry; nothing when encrypted.
  void SetRawCatalogInfo(std::string_view Key, std::string_view Value, TPDFStorageMode Mode);
  // The decoded packet of the catalog's Metadata stream (Type Metadata,
  // Subtype XML), else empty.
  std::string GetMetadata();
  // Stores the packet, uncompressed, as the catalog's Metadata stream;
  // nothing when encrypted.
  void SetMetadata(std::string_view XMPText);
  // The packet object, made on first use from the Metadata stream (a new
  // packet when there is none).
  TVeltranePDFLibraryXMP* NeedXMP();
  // The trailer's ID array, made when ID is no array.
  TPDFArray* GetID();
  // A new ID array: one hexadecimal string, the MD5 digest of the clock
  // text and 16 random bytes, held twice.
  TPDFArray* NewIDArray();
  // Item Part (0 or 1) of the ID as bytes, with Options 1 as upper-case
  // hexadecimal; empty when there is no such string.
  std::string GetDocID(int32_t Part, int32_t Options);
  void SetMarkInfo(bool NewMarkInfo);
  // PDF/A-1b mode: only NewMode 2, and only while the document may still
  // become PDF/A (not after a load); sets the XMP identification.
  bool SetPDFAMode(int32_t NewMode);
  // Appends an sRGB output intent to the catalog's OutputIntents.
  void AddOutputIntent(std::string_view ColorSpace);

  // ------------------------------------------------------------------
  // Catalog settings and page labels (DocumentCatalog.cpp)

  // PageMode is replaced by the mode's name. GetPageMode reads the entry
  // as it stands (a reference is not followed): pmUseNone for anything
  // that is no known name.
  bool SetPageMode(TPDFPageMode NewMode);
  TPDFPageMode GetPageMode();
  // PageLayout is replaced by the layout's name, or removed for plNone;
  // GetPageLayout answers plNone for anything that is no known name.
  bool SetPageLayout(TPDFPageLayout NewLayout);
  TPDFPageLayout GetPageLayout();
  // One entry of the catalog's ViewerPreferences (made when missing; a
  // referenced dictionary is edited in place, keeping its other entries).
  bool SetBoolViewerPreferences(std::string_view Key, bool Value);
  bool SetNameViewerPreferences(std::string_view Key, std::string_view Value);
  bool SetNumberViewerPreferences(std::string_view Key, int32_t Value);
  // The entry (reference followed), nil when absent.
  TPDFObject* GetViewerPreferences(std::string_view Key);
  // MarkInfo's Marked flag; false unless both are there.
  bool IsTaggedPDF();
  // Removes UR and UR3 from the catalog's Perms, and Perms when it is then
  // empty; false without a Perms dictionary.
  bool RemoveUsageRights();

  // Page labels: ranges in the catalog's PageLabels number tree, keyed by
  // the 0-based index of their first page.
  void ClearPageLabels();
  // A range from 1-based page Start with style S (none when empty), the
  // first number Offset (written when positive) and Prefix (written when
  // not empty); a range starting at the same page is replaced. Nothing for
  // a Start below 1.
  void AddPageLabelEntry(int32_t Start, std::string_view Style, int32_t Offset, std::u16string_view Prefix);
  // The label of 1-based Page: the last range starting at or before it
  // decides; a page before every range gets an empty label, a document
  // without PageLabels the page's number.
  std::u16string GetPageLabel(int32_t Page);

  // ------------------------------------------------------------------
  // Destinations and named destinations (DocumentNames.cpp)

  // The root of the catalog's name tree under Key of its Names dictionary
  // ("Dests", "JavaScript", "EmbeddedFiles"), or nil.
  TPDFDictionary* GetNameTreeRoot(std::string_view Key);
  // The same, made when missing: Names a direct dictionary when it is none,
  // the root a direct one holding an empty Names array.
  TPDFDictionary& NameTreeRootForEdit(std::string_view Key);
  // A destination array for TargetPage (a page reference, or a page number
  // for another file) of type 1 XYZ, 2 Fit, 3 FitH, 4 FitV, 5 FitR, 6 FitB,
  // 7 FitBH, 8 FitBV, anything else the page alone; Zoom is a percentage.
  // With CreateReference the array becomes an indirect object.
  TPDFArray* CreateDestination(TPDFObject* TargetPage, int32_t Zoom, int32_t DestType, double Left, double Top,
                               double Right, double Bottom, bool CreateReference);
  // Stores Dest (made indirect) under the name in the Dests name tree; true
  // only when the name was new (an existing one is pointed at Dest).
  bool NewNamedDestination(std::string_view DestName, TPDFArray* Dest);
  // The destination stored under the name (the catalog's old Dests
  // dictionary first), an array or a dictionary with D; nil when none.
  TPDFObject* GetNamedDestination(std::string_view DestName);
  // The first name of the Dests name tree whose value refers to Dest;
  // empty when none.
  std::string GetDestName(TPDFArray* Dest);
  // The destination array of a link annotation (Dest, a named one resolved,
  // or a GoTo/GoToR action's D); nil when none.
  TPDFArray* GetAnnotDest(TPDFIndRef* AnnotRef);
  // The destination array Dest stands for: a reference followed, an array,
  // a dictionary's D array, or a string or name looked up as a named
  // destination (its D when that is a dictionary); nil otherwise.
  TPDFArray* ResolveDestination(TPDFObject* Dest);
  // The 1-based page of a destination, 0 when none: a page reference's
  // number, or a stored 0-based number plus one. Unless Remote (another
  // file's page), a number whose page exists now becomes a reference to it.
  int32_t GetDestPage(TPDFArray* Dest, bool Remote);
  // The page of an action's D; a GoToR action's page is another file's.
  int32_t GetActionDestPage(TPDFDictionary* Action);
  // The 0-based index of the page Ref designates, counted up its Parent
  // chain; 0 when Ref leads to no page under a Kids array.
  int32_t GetPageFromRef(TPDFIndRef* Ref);

  // ------------------------------------------------------------------
  // Outlines (DocumentOutlines.cpp)
  //
  // Items are designated by references to their dictionaries; a nil
  // reference, or one that leads to no dictionary, gives nil, 0, false, an
  // empty text or no change. Count keeps the number of descendants at all
  // levels, its sign the open state: adding adds to every ancestor,
  // removing takes away without ever flipping a sign (an absent Count stays
  // absent). Walks enter each item once, so cycles of a damaged file end.

  // The catalog's Outlines reference; a root typed Outline is retyped
  // Outlines, one typed anything else (or none) is replaced by a new empty
  // root, or, when no object number is left for one, gives nil (the
  // document has no outline). A reference to something that is no
  // dictionary comes back as it is.
  TPDFIndRef* GetOutlineRoot();
  // A new last child of ParentRef (nil: the root) with Dest [P /XYZ 0
  // DestPosition 0], P the page or, beyond the document, the number
  // DestPage - 1; nil when the parent is no dictionary.
  TPDFIndRef* NewOutline(TPDFIndRef* ParentRef, std::u16string_view Title, int32_t DestPage, double DestPosition);
  TPDFIndRef* NewStaticOutline(TPDFIndRef* ParentRef, std::u16string_view Title);
  // Unlinks the item with its children.
  bool RemoveOutline(TPDFIndRef* OutlineRef);
  // Links the item (with its children) before or after SiblingRef; false,
  // the item left outside the tree, without a sibling dictionary. False,
  // changing nothing, when the sibling is the item or lies below it.
  bool MoveOutline(TPDFIndRef* OutlineRef, TPDFIndRef* SiblingRef, bool Before);
  void OpenOutline(TPDFIndRef* OutlineRef);
  void CloseOutline(TPDFIndRef* OutlineRef);
  TPDFIndRef* FirstOutline();
  TPDFIndRef* FirstChildOutline(TPDFIndRef* OutlineRef);
  TPDFIndRef* NextOutline(TPDFIndRef* OutlineRef);
  TPDFIndRef* PrevOutline(TPDFIndRef* OutlineRef);
  // Nil for a top-level item.
  TPDFIndRef* ParentOutline(TPDFIndRef* OutlineRef);
  // Calls Visit for every item in depth-first order with its level (1 for
  // top-level items) until Visit answers false.
  void WalkOutlines(const std::function<bool(TPDFIndRef* Item, int32_t Level)>& Visit);
  int32_t OutlineCount();
  // The Index-th item (1-based) in depth-first order; nil out of range.
  // The order is kept from one call to the next (walking by index costs one
  // walk, not one per item) until OutlinesChanged, a change of the object
  // table or the freeing of any object.
  TPDFIndRef* GetOutlineFromIndex(int32_t Index);
  // Forgets the kept outline order; every change of the items' links calls it.
  void OutlinesChanged() { FOutlineOrder.reset(); }
  std::u16string OutlineTitle(TPDFIndRef* OutlineRef);
  void SetOutlineTitle(TPDFIndRef* OutlineRef, std::u16string_view NewTitle);
  void SetOutlineColor(TPDFIndRef* OutlineRef, double Red, double Green, double Blue);
  // Component 0 red, 1 green, 2 blue (clamped); a one-number C serves all.
  double GetOutlineColor(TPDFIndRef* OutlineRef, int32_t ColorComponent);
  void SetOutlineStyle(TPDFIndRef* OutlineRef, bool Italic, bool Bold);
  bool OutlineIsBold(TPDFIndRef* OutlineRef);
  bool OutlineIsItalic(TPDFIndRef* OutlineRef);
  // Zoom -1 Fit, -2 FitH, 0 to 6400 XYZ, anything else the page alone; the
  // action goes.
  void SetOutlineDest(TPDFIndRef* OutlineRef, int32_t DestPage, double DestPosition, int32_t Zoom);
  // A destination of CreateDestination's DestType; the action goes.
  void SetOutlineDestFull(TPDFIndRef* OutlineRef, int32_t DestPage, int32_t Zoom, int32_t DestType, double Left,
                          double Top, double Right, double Bottom);
  // A GoToR action to page OpenPage of another file (FileName bytes).
  void SetOutlineRemoteDestination(TPDFIndRef* OutlineRef, std::string_view FileName, int32_t OpenPage, int32_t Zoom,
                                   int32_t DestType, double Left, double Top, double Right, double Bottom,
                                   bool NewWindow);
  void SetOutlineNamedDest(TPDFIndRef* OutlineRef, std::string_view DestName);
  // The item's action becomes (or an existing one is turned into) a
  // JavaScript action; Dest goes.
  void SetOutlineJS(TPDFIndRef* OutlineRef, std::u16string_view JavaScript);
  std::u16string GetOutlineJS(TPDFIndRef* OutlineRef);
  void SetOutlineWebLink(TPDFIndRef* OutlineRef, std::string_view Link);
  std::string GetOutlineWebLink(TPDFIndRef* OutlineRef);
  void SetOutlineOpenFile(TPDFIndRef* OutlineRef, std::string_view FileName);
  std::string GetOutlineOpenFile(TPDFIndRef* OutlineRef);
  // 1-based page of the item's destination or GoTo action, 0 when none; a
  // page number stored for a page that now exists becomes a reference.
  int32_t GetOutlinePage(TPDFIndRef* OutlineRef);
  TPDFObject* GetOutlineDest(TPDFIndRef* OutlineRef);
  TPDFDictionary* GetOutlineAction(TPDFIndRef* OutlineRef);
  // Gives the item its own copy of its action (and of the dictionaries the
  // action refers to directly).
  void CloneOutlineAction(TPDFIndRef* OutlineRef);
  // Removes the item's Dest, or its GoTo action, when it leads to one of
  // PageRefs (pages being deleted).
  void UnlinkOutlineFromPageList(TPDFIndRef* OutlineRef, const std::vector<TPDFIndRef*>& PageRefs);
  // A new reference to page Page, or the number Page - 1 when there is no
  // such page (a destination made before its page).
  TPDFObject* OutlinePageTarget(int32_t Page);
  // The item's action dictionary, made a new indirect one when it has none.
  TPDFDictionary& OutlineActionForEdit(TPDFDictionary& Item);

  // ------------------------------------------------------------------
  // Document actions and scripts (DocumentActions.cpp)
  //
  // Scripts are stored as JavaScriptMode says: a text string, or an
  // indirect stream of text-string bytes (Flate-compressed for
  // smCompressedStream). A script that cannot be decoded reads as empty.

  // A new script value: a string, or a reference to a new stream.
  TPDFObject* NewJavaScriptValue(std::u16string_view Text);
  // Rewrites a string or stream script in place (Value followed); false for
  // anything else.
  bool RewriteJavaScriptValue(TPDFObject* Value, std::u16string_view Text);
  // A string or stream script's text (Value followed); empty for anything else.
  std::u16string ReadJavaScriptValue(TPDFObject* Value);

  // The open action is always replaced by a new direct dictionary.
  bool SetOpenActionMenu(std::string_view MenuItem);
  // False for a page outside the document; the page becomes current. Zoom
  // -1 Fit, -2 FitH, 0 to 6400 XYZ at the page's top left as rotated,
  // anything else the page alone.
  bool SetOpenActionDestination(int32_t Page, int32_t Zoom);
  bool SetOpenActionDestinationFull(int32_t Page, int32_t Zoom, int32_t DestType, double Left, double Top, double Right,
                                    double Bottom);
  bool SetOpenActionJavaScript(std::u16string_view JavaScript);
  std::u16string GetOpenActionJavaScript();
  // The D of a GoTo open action, or an open action that is a destination
  // array itself; nil otherwise.
  TPDFArray* GetOpenActionDestination();
  bool RemoveOpenAction();
  // The current page's AA gets an O action running the menu item; false
  // without a current page.
  bool SetPageActionMenu(std::string_view MenuItem);
  // A script under a trigger key (WC, WS, DS, WP, DP) of the catalog's AA.
  bool DocJavaScriptAction(std::string_view ActionType, std::u16string_view JavaScript);
  std::u16string GetDocJavaScript(std::string_view ActionType);
  // Named scripts in the catalog's JavaScript name tree, keyed by the
  // package name as a text string; a second script under a name replaces
  // the first.
  void AddGlobalJavaScript(std::u16string_view PackageName, std::u16string_view JavaScript);
  std::u16string GetGlobalJavaScript(std::u16string_view PackageName);
  int32_t GlobalJavaScriptCount();
  std::u16string GlobalJavaScriptPackageName(int32_t Index);
  // False when nothing was removed.
  bool RemoveGlobalJavaScript(std::u16string_view PackageName);
  void SetBaseURL(std::string_view NewBaseURL);
  std::string GetBaseURL();

  // ------------------------------------------------------------------
  // Attached files (DocumentAttachments.cpp)
  //
  // Files are entries of the catalog's EmbeddedFiles name tree, addressed
  // by the 1-based index of their key. Property tags: 1 file name, 2 MIME
  // type, 3 creation date, 4 modification date, 5 title (and, as a number,
  // the size), 6 the size (numbers only), 7 description.

  // A new file specification embedding the file, Flate-compressed (an
  // empty file uncompressed), with its size, its birth and last-write dates
  // and MIME type; nil when the file cannot be opened. Raises when reading
  // fails after that.
  TPDFIndRef* MakeEmbeddedFileSpec(const std::u16string& FileName, std::string_view MIMEType);
  // False when EmbeddedFile is nil or the title is taken.
  bool AttachFile(std::string_view Title, TPDFIndRef* EmbeddedFile);
  int32_t EmbeddedFileCount();
  TPDFIndRef* GetEmbeddedFile(int32_t Index);
  // The embedded file stream; FileName is cleared first, Title and
  // Description set only when found.
  TPDFStream* GetEmbeddedFileStream(int32_t Index, std::u16string& FileName, std::u16string& Title,
                                    std::u16string& Description);
  std::u16string GetEmbeddedFileStrProperty(int32_t Index, int32_t Tag);
  int32_t GetEmbeddedFileIntProperty(int32_t Index, int32_t Tag);
  // The file's bytes; nothing when the index names no file with an
  // embedded stream or its data cannot be decoded.
  std::optional<std::string> EmbeddedFileContent(int32_t Index);
  // The same, empty for nothing.
  std::string GetEmbeddedFileContentToString(int32_t Index);
  // True when the property changed.
  bool SetEmbeddedFileStrProperty(int32_t Index, int32_t Tag, std::u16string_view NewValue);
  // Each true when something changed: F and UF where present; the title;
  // Desc (added when missing).
  bool SetEmbeddedFileName(int32_t Index, std::u16string_view NewFileName);
  // Whether a file is attached under the title.
  bool FindEmbeddedTitle(std::u16string_view Title);
  // The file moves to the new title's place in the tree; nothing when
  // another file holds that title.
  bool SetEmbeddedTitle(int32_t Index, std::u16string_view NewTitle);
  bool SetEmbeddedDescription(int32_t Index, std::u16string_view NewDescription);
  // Empties the file's data and removes its entry, a specification stored
  // in the tree itself too; false when the index names no entry.
  bool RemoveEmbeddedFile(int32_t Index);

  // ------------------------------------------------------------------
  // Images (pdf/content/DocumentImages.cpp)
  //
  // Defined beside the image class (pdf/content/Image.h).

  // A new image, named "TarnwickIm" and a suffix no other image of the
  // document has, from the image file data of InStream, appended to the
  // image list; nil when the data make no image. Compress 1 makes converted
  // bitmap data Flate-compressed; Options go to the image import, and -1
  // also hands the image the document's ImageGDIPlusSettings.
  TPDFImage* NewImageFromStream(folio::TStream& InStream, int32_t Options, int32_t Compress);
  // A new image holding the metafile Emf (an EMF) as a form XObject of
  // vector content; Options 1 embeds its fonts. Nil when it fails.
  TPDFImage* NewImageFromMetafile(std::span<const uint8_t> Emf, int32_t Options, int32_t Compress);
  // A new compressed image of the WMF or EMF in InStream (read from its
  // start): GeneralOptions 1 rasterises it into a bitmap of its pixel size
  // (itBMP, with the document's ImageGDIPlusSettings), any other value
  // makes a form (itEMF); nil when it fails. The fonts of the form belong to
  // the image (its MadeFonts), not to the document's font list, nor to
  // FLastImageFontList; the image starts without the last conversion's
  // fonts and without the no-embed list, and does not compress the fonts
  // it embeds.
  TPDFImage* NewEMFFromStream(folio::TStream& InStream, int32_t FontOptions, int32_t GeneralOptions);
  int32_t ImageCount() const { return static_cast<int32_t>(FImages.size()); }
  // The image at a 0-based index, nil out of range.
  TPDFImage* Image(int32_t Index) const;
  bool IsImage(const TPDFImage* AImage) const;
  bool IsImageList(const TObject* ImageList) const;
  // Removes the image from the list, which frees it; false when it is not there.
  bool ReleaseImage(const TPDFImage* AImage);
  bool ReleaseImageList(const TObject* ImageList);
  // Registers the image XObjects of a loaded document as document images:
  // Mode1 those the pages' resources reach (forms included), Mode2 every
  // indirect stream of subtype Image. Images already in the list are not
  // added again; the number added.
  int32_t FindImagesMode1(bool FullConvert);
  int32_t FindImagesMode2(bool FullConvert);
  // Registers the image XObject ObjNum GenNum of this document with what
  // its data hold (pdf/content/ImageDecoder.h): JPEG data (itJPEG), fax data
  // as a TIFF file (itTIFF), or the decoded bitmap as a BMP file (itBMP;
  // FullConvert decodes JPEG and fax data too), decoded by the engine or
  // drawn by the page renderer, its fill colour the bitmap's centre colour.
  // Nil when an image of that number is listed already or the object has
  // no size.
  TPDFImage* AddImageFromStream(const TPDFStream& ImageStream, int32_t ObjNum, int32_t GenNum, bool FullConvert);

  // ------------------------------------------------------------------
  // Fonts (pdf/content/DocumentFonts.cpp)
  //
  // Defined beside the font class (pdf/content/Font.h). Each factory makes
  // a font named "TarnwickF" and a suffix no other font of the document
  // has, lets it build itself, and appends it to the font list; where a
  // factory answers nil, a font that failed to build is freed and the list
  // is unchanged. Compressing factories set the font's Compress from
  // FCompressFonts = 1 first.

  TPDFFont* NewStdFont(TPDFStdFont StdFont);
  // An installed TrueType font by name (style suffixes and a code page in
  // braces allowed); compressing; nil on failure.
  TPDFFont* NewTrueTypeFont(std::string_view FontName, bool Embed, bool Force, bool LoadKernPairs);
  TPDFFont* NewTrueTypeFontFromStream(folio::TStream& Source);
  TPDFFont* NewOpenTypeFont(folio::TStream& Source);
  TPDFFont* NewType1Font(const std::u16string& FileName);
  // A Type 3 font of glyph outlines (scaled to 1/1000 em).
  TPDFFont* NewSubsettedFont(std::string_view FontName, int32_t CharSet, std::u16string_view SubsetChars);
  TPDFFont* NewSubsettedTrueTypeFont(std::u16string_view FontName, std::u16string_view SubsetChars, int32_t Options);
  TPDFFont* NewCJKFont(int32_t CJKFontID);
  // A font that Build makes of a new font, named apart from the document's
  // fonts and from Held (metafile forms make theirs so); appended to Held
  // when Build answers true, else freed and nil.
  TPDFFont* NewFontBuiltBy(const std::function<bool(TPDFFont&)>& Build, TPDFOwnedObjectList& Held);
  // A standard font for forms, named by its form name ("Helv" ...; an ID
  // outside 0..13 is Helvetica), registered in the form's default
  // resources; its reference.
  TPDFIndRef* StandardFont(int32_t StandardFontID);
  // Every indirect font dictionary not yet held becomes a font of the list;
  // the number added.
  int32_t FindFonts();
  bool FontExists(int32_t ObjNum, int32_t GenNum) const;
  int32_t GetFontCount() const { return static_cast<int32_t>(FFonts.size()); }
  int32_t FontCount() const { return GetFontCount(); }
  // The font at a 0-based index, nil out of range.
  TPDFFont* GetFont(int32_t Index) const;
  bool IsFont(const TObject* Font) const;
  // Font names that converted images must not embed.
  void SetNoEmbedFontList(const TTarnwickStringList& FontList);
  void ClearNoEmbedFontList() { FNoEmbedFontList.clear(); }

  // Every TrueType font of the pages' and the form's font resources becomes
  // an unembedded Type1 font, named after the standard font its name is an
  // alias of (pdf/content/DocumentText.cpp).
  void ReplaceFonts();
  // The replacement on one font dictionary (resource name to font); the
  // short names are the form's ("Helv").
  void ReplaceTrueTypeFonts(TPDFDictionary* FontDict, bool UseShortNames);

  // ------------------------------------------------------------------
  // Text styles, HTML fonts and tables (pdf/content/DocumentText.cpp)
  //
  // Defined beside the painter, whose text settings a style captures. Each
  // acts on the current page and its painter.

  // Stores the painter's text settings under Style, replacing a style of
  // that name.
  void SaveStyle(std::string_view Style);
  // Puts the settings of Style back on the painter; false when no style has
  // that name (compared byte for byte).
  bool ApplyStyle(std::string_view Style);
  bool RemoveStyle(std::string_view Style);
  int32_t FindStyle(std::string_view Style) const;
  // Four new Helvetica fonts (normal, bold, oblique, bold oblique) as the
  // HTML fonts, once per document.
  void AddDefaultHTMLFonts();
  // Hands the HTML fonts (the default ones when any is missing) and the tag
  // equivalences to the painter and registers the fonts on the page.
  void SetHTMLFonts();
  // Index 1 normal, 2 bold, 3 italic, 4 bold italic; the first call fills
  // every place. FontSet is not used.
  void SetHTMLFont(std::string_view FontSet, int32_t Index, TPDFFont* AFont);
  TPDFFont* GetHTMLFont(int32_t Index) const;
  // Only "EquivalentTag" with a value "tag=equivalent" is taken.
  bool SetHTMLOption(std::string_view OptionName, std::string_view OptionValue);
  // The table layout is a facility this engine does not have: no table is
  // ever made, so these answer their failure values.
  TPDFTable* CreateTable(int32_t RowCount, int32_t ColumnCount);
  TPDFTable* FindTable(const TObject* Table) const;
  double DrawTableRows(TPDFTable* Table, double Left, double Top, double Height, int32_t FirstRow, int32_t LastRow);

  // ------------------------------------------------------------------
  // Interactive form (DocumentForm.cpp)

  // Loads the catalog's AcroForm (a key spelt Acroform is renamed) once;
  // whether the document has a form.
  bool HasFormData();
  // The loaded form, nil before HasFormData or without a form.
  TPDFForm* AcroForm() const { return FAcroForm.get(); }
  // Gives the catalog a new indirect AcroForm with an empty Fields array
  // unless it holds a form dictionary (directly or by reference); the next
  // HasFormData searches again.
  void NewAcroForm();
  // Forget the loaded form and search again; ReloadFormData answers
  // HasFormData.
  bool ReloadFormData();
  void ResetForm();

  // ------------------------------------------------------------------
  // Merging documents and copying pages (DocumentMerge.cpp); capturing
  // pages (pdf/content/DocumentCapture.cpp, beside the captured-page class)

  // Appends every page of Next, whose objects are copied in under their
  // numbers raised above this document's highest; Next's form fields,
  // calculation order and form fonts join this form. Next is consumed and
  // the caller frees it. False, changing neither document, when either has
  // no Pages dictionary or the raised numbers would pass the 32-bit range.
  bool Merge(TPDFDocument& Next);
  // Appends deep copies of the pages PageRanges names in SourceDoc after the
  // last page and deletes the page that was last before (the caller's
  // placeholder); the fields of the copied widgets join this form. A
  // reference to a source page that is not copied becomes null. False,
  // changing nothing, when the range names no page.
  bool CopyPagesFromDoc(TPDFDocument& SourceDoc, std::string_view PageRanges, bool SortList, bool AllowDuplicates);
  // Moves the current page's content into a new form XObject, kept in
  // CapturedPages; Options chooses the box (1 CropBox, 2 BleedBox, 3
  // TrimBox, 4 ArtBox, else MediaBox). Nil when the page has no such box.
  TPDFCapturedPage* CapturePage(int32_t Options);
  bool HasCapturedPage(const TObject* Capture) const;
  // The catalog's Pages entry when it is a reference, else nil.
  TPDFIndRef* GetPagesRef();

  // ------------------------------------------------------------------
  // Optional-content groups (DocumentOptionalContent.cpp). Groups are
  // named by references (OCGRef); arrays hold a group when an item writes
  // as the same reference. Configuration 1 is the default (D), 2 and on the
  // entries of Configs; states are kOcgStateOn, Off and Unchanged.

  // A new group listed in OCGs and at the top of D's Order, shown and
  // printed; nil without a catalog.
  TPDFIndRef* NewOCG(std::u16string_view GroupName);
  int32_t OCGCount();
  // Entry Index (1-based) of OCGs when it is a reference, else nil.
  TPDFIndRef* OCGRef(int32_t Index);
  std::u16string OCGName(TPDFIndRef* OCGRef);
  bool SetOCGName(TPDFIndRef* OCGRef, std::u16string_view NewName);
  bool SetOCGVisible(TPDFIndRef* OCGRef, bool Visible);
  bool GetOCGVisible(TPDFIndRef* OCGRef);
  bool SetOCGPrintable(TPDFIndRef* OCGRef, bool Printable);
  // What SetOCGPrintable wrote: the Print usage is not OFF, and a Print
  // usage application, where there is one, lists the group.
  bool GetOCGPrintable(TPDFIndRef* OCGRef);
  bool SetOCGUsage(TPDFIndRef* OCGRef, std::string_view Key, std::string_view Value);
  bool SetOCGAutoState(TPDFIndRef* OCGRef, std::string_view Key, bool Include);
  bool DeleteOCG(TPDFIndRef* OCGRef);
  TTWKOCGStateList GetViewOCGList();
  TTWKOCGStateList GetPrintOCGList();
  int32_t GetOptionalContentConfigCount();
  TPDFDictionary* GetOptionalContentConfigDict(int32_t ConfigID);
  int32_t GetOptionalContentConfigState(int32_t ConfigID, TPDFIndRef* OCGRef);
  bool SetOptionalContentConfigState(int32_t ConfigID, TPDFIndRef* OCGRef, int32_t NewState);
  bool GetOptionalContentConfigLocked(int32_t ConfigID, TPDFIndRef* OCGRef);
  bool SetOptionalContentConfigLocked(int32_t ConfigID, TPDFIndRef* OCGRef, bool Locked);
  // The configuration's Order flattened; items 1-based, out of range 0,
  // nil or empty.
  int32_t GetOptionalContentConfigOrderCount(int32_t ConfigID);
  TPDFIndRef* GetOptionalContentConfigOrderItemOCG(int32_t ConfigID, int32_t ItemIndex);
  std::u16string GetOptionalContentConfigOrderItemLabel(int32_t ConfigID, int32_t ItemIndex);
  int32_t GetOptionalContentConfigOrderItemLevel(int32_t ConfigID, int32_t ItemIndex);
  int32_t GetOptionalContentConfigOrderItemType(int32_t ConfigID, int32_t ItemIndex);
  // Appends the items of Source, nested arrays one level deeper.
  void BuildOptionalContentConfigOrderArray(TPDFArray* Source, TPDFOCGConfigOrderItems& ItemList, int32_t Level);

  // ------------------------------------------------------------------
  // Graphics states (GraphicsStates.cpp)
  //
  // Each graphics state, colour space, shading and pattern is made once as
  // indirect objects and found again by its key or name (names compared
  // byte for byte). The three graphics-state operations also register the
  // state on the current page and select it in the current content.

  // Constant opacity of TransPer per cent for fill and stroke.
  void AddTransparency(int32_t TransPer);
  void AddBlendMode(TPDFBlendMode BlendMode);
  void AddOverprint(bool StrokingOverprint, bool OtherOverprint, int32_t OverprintMode);
  // A separation colour space whose full tint is the CMYK colour given;
  // false when the name is taken.
  bool AddSeparationColor(std::string_view ColorName, double C, double M, double Y, double K);
  // A copy of the last separation colour of that name; an empty ColorName
  // when there is none.
  TPDFSeparationColor FindSeparation(std::string_view ColorName) const;
  // The colour-space name under Key in Dict (references followed): a name's
  // text, or the Alternate of an ICCBased space; empty for anything else.
  std::string GetColorSpace(TPDFDictionary* Dict, std::string_view Key) const;
  // An axial RGB shading pattern from (StartX, StartY) to (EndX, EndY) in
  // user space, colours 0 to 1; nil when the name is taken.
  TPDFRGBAxialShader* NewRGBAxialShader(std::string_view ShaderName, double StartX, double StartY, double StartRed,
                                        double StartGreen, double StartBlue, double EndX, double EndY, double EndRed,
                                        double EndGreen, double EndBlue, bool Extend);
  bool HasShader(std::string_view ShaderName) const;
  // The last shader of that name, nil when none.
  TPDFShader* FindShader(std::string_view ShaderName) const;
  // A coloured tiling pattern of a form XObject's content, one tile per
  // BBox; nil when the name is taken, or when the XObject has no BBox of
  // non-zero width and height (the name is taken all the same then).
  TPDFTilingPattern* NewTilingPattern(std::string_view TilingPatternName, TPDFStream* XObjectStream);
  bool HasTilingPattern(std::string_view TilingPatternName) const;
  // The last tiling pattern of that name, nil when none.
  TPDFTilingPattern* FindTilingPattern(std::string_view TilingPatternName) const;
  // A new Flate-compressed PostScript XObject holding PS.
  TPDFIndRef* NewPostScriptXObject(std::string_view PS);

  // ------------------------------------------------------------------
  // Security (Encrypt.cpp)
  //
  // The standard security handler (Encrypt.cpp: state, objects and saving;
  // EncryptKeys.cpp: keys and passwords; Fingerprint.cpp). A loaded
  // encrypted document authenticates once and deciphers each object on its
  // first fetch; a save writes the cipher text of the plain objects without
  // changing them in memory. Password bytes are PDFDocEncoding for revisions
  // 2 to 4 and UTF-8 for 5 and 6: EncodePassword (Encrypt.h) makes them.

  // Protects the document with the passwords (bytes), the strength (esStd
  // to esAES256Bit; AES-256 is written as revision 6) and the permissions;
  // an empty owner password takes the user password. False, changing
  // nothing, for another strength, or when present encryption cannot be
  // removed first (no password accepted).
  bool Encrypt(std::string_view Owner, std::string_view User, TPDFEncryptionStrength Strength, TPDFPermissions Perm,
               TPDFExtraPermissions ExtraPerm);
  // Removes the protection: every object plain, no Encrypt entry. False,
  // changing nothing, unless encrypted with a password accepted.
  bool Decrypt();
  // Key length in bits (0 without a readable Encrypt dictionary).
  int32_t EncryptionStrength();
  // 0 without a readable Encrypt dictionary, 1 RC4, 2 AES-128, 3 AES-256.
  int32_t EncryptionAlgorithm();
  bool HasOwnerPassword();
  // Encrypted, and the empty password does not open it as user.
  bool HasUserPassword();
  bool IsUserPassword() const { return FIsUserPassword; }
  bool IsOwnerPassword() const { return FIsOwnerPassword; }
  uint32_t PermissionsKey() const { return PermKey; }

  // Reads the trailer's Encrypt dictionary into FEncryption.
  void ExtractEncryption();
  // PermKey from the two permission sets.
  void ComputePermKey();
  // PermKey, MalformedPermKey and both permission sets from a P value.
  void DecodePermissions(uint32_t P);
  // The file key and the O and U values (and for AES-256 OE, UE and Perms)
  // from FOwnerPassword, FUserPassword, the strength, PermKey and the ID.
  void ComputeKeys();
  void ComputeAES256Keys();
  // The key of one indirect object: empty for the Encrypt dictionary's own.
  std::string GetObjectKey(int32_t ObjNum, int32_t GenNum) const;
  // Encipher or decipher every string and stream inside Obj in place.
  // Decrypting needs an accepted password. Cross-reference streams, and
  // metadata streams when EncryptMetadata is false, are left alone.
  void EncryptObject(std::string_view Key, TPDFObject* Obj);
  void DecryptObject(std::string_view Key, TPDFObject* Obj);
  // Appends the indirect object's text with its strings and streams
  // enciphered, leaving the object as it is: how saving writes objects.
  void OutputEncryptedTo(TPDFIndObj& Record, std::string& Out);
  // Fetches (and so deciphers) every object not held in an object stream,
  // then marks every record as read (FDecrypted false).
  void DecryptAllObjects(bool Recode);
  // The page tree's OnDecrypt: deciphers the object and everything it
  // refers to that is not deciphered yet.
  void DecryptObjectTree(int32_t ObjNum, int32_t GenNum);
  void DecryptReferences(TPDFObject* Obj);

  // Password authentication (EncryptKeys.cpp). Each check reads Password
  // in the encoding of the document's revision; one with a character that
  // encoding lacks matches nothing.
  bool CheckUserPassword(const std::u16string& Password);
  bool CheckOwnerPassword(const std::u16string& Password);
  // Sets FIsUserPassword (tried first) or FIsOwnerPassword, FPassword and
  // IndObjEncKey; both flags false and no key when Password matches neither.
  void Authenticate(const std::u16string& Password);

  // Fingerprints (Fingerprint.cpp): the encryption state as a text token
  // that another, unencrypted document takes over. Empty unless the file
  // key is known (CanDecrypt) and the state can be carried whole.
  std::string EncryptionFingerprint();
  // False, changing nothing, for an encrypted document or a token that is
  // damaged or would make a file its passwords do not open.
  bool EncryptWithFingerprint(std::string_view Fingerprint);
  // Installs the state and writes the Encrypt dictionary.
  void ApplyEncryption(const TPDFEncryption& Encryption);
  // Marks every object to be enciphered when written (the objects stay
  // plain in memory); with Recode each is written back to text.
  void EncryptAllObjects(bool Recode);

private:
  // The byte-level checks behind CheckUserPassword and CheckOwnerPassword.
  bool CheckUserPasswordBytes(const std::string& Password);
  bool CheckOwnerPasswordBytes(const std::string& Password);
  // The shapes of the RC4 and AES-128 file keys to try, the one the
  // dictionary names first (see folio::pdf::RC4KeyShapes).
  std::vector<TRC4KeyShape> RC4KeyShapes() const;
  bool CheckUserPasswordWith(const std::string& Password, const TRC4KeyShape& Shape);
  bool CheckAES256Password(const std::string& Password, bool Owner);
  // FEncryptionStrength from the dictionary's Length and algorithm.
  void SetStrengthFromDictionary();
  // The bytes of the ID's first string (empty when it is none).
  std::string FirstIDBytes();
  // Writes the Encrypt dictionary for the current state as a new indirect
  // object named last in the trailer.
  void InstallEncryptDictionary(TPDFDictionary* Dict);
  // Enciphers or deciphers one string's or stream's bytes.
  std::string CipherBytes(std::string_view Key, std::string_view Bytes, bool Encipher) const;
  // The same for the bytes of a string (String) or of a stream, which the
  // crypt filter Identity leaves as they are.
  std::string CipherObjectBytes(std::string_view Key, std::string_view Bytes, bool Encipher, bool String) const;
  // Streams whose bytes the handler never touches.
  bool IsExemptStream(const TPDFStream& Stream) const;

public:
  // ------------------------------------------------------------------
  // Loading (DocumentLoad.cpp)
  //
  // A loaded document keeps the file's bytes in FSource and parses each
  // object on first use. Unreadable cross-reference data are rebuilt by
  // scanning (FRepaired). On lrWrongPassword and lrError the document is
  // reset to an empty one.

  // Reads the whole file; lrError when it cannot be opened.
  TTWKLoadResult LoadFromFile(const std::u16string& FileName, const std::u16string& Password);
  // Reads the whole stream from its start.
  TTWKLoadResult LoadFromStream(folio::TStream& InStream, const std::u16string& Password);
  TTWKLoadResult LoadFromString(std::string Source, const std::u16string& Password);
  // Parses the document again from its own serialisation; nothing without
  // a spool file name. A serialisation that fails leaves the document as
  // it was and gives lrError.
  TTWKLoadResult Reload();

  // Handlers of the cross-reference reader's events.
  void XRefItem(int32_t O, int64_t N, int32_t G, char T);
  void XRefTrailer(const std::string& Trailer);
  void XRefRead(int64_t Pos);

  bool Linearized() const { return FLinearized; }
  bool Repaired() const { return FRepaired; }
  // What was repaired or read leniently, one line each: by the load, and by
  // the first read of an object whose stream data had to be found by
  // scanning or whose text holds a damaged number.
  const std::vector<std::string>& RepairLog() const { return FRepairLog; }
  // Adds a line to the repair log and marks the document as repaired.
  void NoteRepair(std::string What);
  // Notes Count damaged number tokens (TPDFStructure::DamagedNumbers) read
  // in the part of the file named Where, when there are any: in the repair
  // log alone, since reading a token leniently rebuilds nothing.
  void NoteDamagedNumbers(int64_t Count, std::string_view Where);
  bool NoPagesDict() const { return FNoPagesDict; }

private:
  // 0 loaded, 1 wrong password, 2 error, kNoHeader no header in the first
  // kilobyte. A Headerless source is read from a scan of its objects.
  static constexpr int32_t kNoHeader = 3;
  int32_t ParseSource(const std::u16string& Password, bool Headerless);
  bool ReadHeader();
  void LoadXRef();
  void BuildIndObjList();
  // Empties the document for a load (ClearDocument), keeping nothing of an
  // earlier one: neither its cross-reference data nor its repairs.
  void ResetForLoad();
  // The security handler's password check: sets FIsUserPassword and
  // FIsOwnerPassword for Password.
  void AuthenticateForLoad(const std::u16string& Password);
  // Notes a linearized file and empties its linearization dictionary.
  void CheckLinearization();
  // Checks the password of an encrypted file: 2 opened (or no encryption),
  // 1 wrong password.
  int32_t AuthenticateSource(const std::u16string& Password);
  // Writes the length of the RC4 key that opened the file into its Encrypt
  // dictionary where that says another.
  void StateRC4KeyLength();
  // Replaces a trailer ID that is no pair of strings (or is missing from an
  // encrypted file) by a fresh one that still opens the file.
  void RepairTrailerID();
  // The root's Pages dictionary, nil without one (nothing is made).
  TPDFDictionary* PagesOfRoot() const;
  // Type Pages, or no Type and Kids.
  static bool IsPageTreeNode(const TPDFDictionary& Dict);
  // Whether the source holds the header of object ObjNum GenNum at Pos, as
  // a record reads it.
  bool HeaderAt(int64_t Pos, int32_t ObjNum, int32_t GenNum) const;
  // Moves the table's offsets by the bytes before the header when they
  // count from the header.
  void ShiftForLeadingBytes();
  // Tables that read but whose entries miss their objects, or leave numbers
  // out, take those objects from a scan; true when something changed.
  bool RepairXRefEntries();
  // The object table and trailer from a scan of the whole file.
  void RebuildXRefByScan();
  // Adds the objects of the object streams a rebuild found.
  void RecoverCompressedObjects();
  // Finds the catalog (or a tree without one) by scanning the objects and
  // names it as the trailer's Root; the Pages dictionary, or nil.
  TPDFDictionary* FindPagesByScan();
  // Reading state of the cross-reference handlers.
  bool FXRefTrailerTaken = false;
  // Numbers the section being read lists as free; they hide older
  // sections' entries once the section is done (a classic table's free
  // entries come after its hidden stream's, see TPDFXRefReader::ReadXRef).
  std::vector<int32_t> FXRefPendingFree;
  // Every number a section lists, in use or free.
  std::vector<int32_t> FXRefListed;
  // The table comes from a scan of the whole file, not from its sections.
  bool FRebuiltByScan = false;
  // The outline's items in walk order, kept while the structure's
  // FreedCount stays FOutlineOrderFreed; see GetOutlineFromIndex.
  std::optional<std::vector<TPDFIndRef*>> FOutlineOrder;
  uint64_t FOutlineOrderFreed = 0;
  const std::vector<TPDFIndRef*>& OutlineOrder();

public:
  // ------------------------------------------------------------------
  // The document's state. Public: the loader, the security handler, the
  // resource factories and the facade read and set these directly.

  // Cross-reference data: the table being read and the table every save rebuilds.
  TTWKSortedUniqueIntegerList XRefObjLoaded;
  std::vector<TPDFXRefEntry> XRefTable;
  int32_t XRefTableIndex = 0;
  int64_t FXRefPos = 0;
  std::vector<int64_t> XRefPosList;

  // The document's text and objects.
  std::string FVersion;
  std::string FSource;  // the whole loaded file, empty for a new document
  std::unique_ptr<TPDFStructure> FStructure;
  std::vector<std::unique_ptr<TPDFIndObj>> FIndObjList;  // in the order added
  // Object numbers of FIndObjList sorted ascending, and beside each the
  // list position of its record.
  std::vector<int32_t> FIndObjIndex;
  std::vector<int32_t> FIndObjKey;
  TPDFDictionary* FTrailer = nullptr;
  // One more than the largest object number given out by AddIndObj.
  int32_t FMaxObjNum = 0;
  std::vector<std::unique_ptr<TPDFObjectStream>> FObjectStreams;  // decoded containers
  bool FChanged = false;
  bool FLinearized = false;
  bool FRepaired = false;  // rebuilt by scanning, or repaired otherwise
  std::vector<std::string> FRepairLog;
  bool FNoPagesDict = false;  // no page tree could be built
  std::u16string SourceFileName;
  int64_t SourceFileSize = 0;

  // The spool of recoded objects: its name and, while open, its stream.
  std::u16string FTempFileName;
  std::unique_ptr<TTarnwickWideFileStream> FMainFS;

  // Pages and metadata.
  std::unique_ptr<TPDFPageTree> FPageTree;
  std::unique_ptr<TVeltranePDFLibraryXMP> XMP;
  bool FUserModDate = false;
  int32_t FPDFAMode = 0;
  bool FPDFAModePossible = true;

  // Security handler state.
  TPDFEncryption FEncryption;
  TPDFEncryption FCachedEncryption;
  std::u16string FPassword;
  bool FIsUserPassword = false;
  bool FIsOwnerPassword = false;
  std::string IndObjEncKey;
  std::string EncryptionKey;
  uint32_t PermKey = 0;
  TPDFPermissions FPermissions;
  TPDFExtraPermissions FExtraPermissions;
  TPDFEncryptionStrength FEncryptionStrength = TPDFEncryptionStrength::esStd;
  std::string OwnerKey, UserKey, OwnerEncKey, UserEncKey, PermsKey;
  std::string FOwnerPassword, FUserPassword;  // bytes, see EncodePassword
  bool FUserPasswordBlank = false;
  bool MalformedPermKey = false;

  // Interactive form.
  bool FormSearched = false;
  std::unique_ptr<TPDFForm> FAcroForm;  // nil until HasFormData finds a form
  std::string XFAFormFields;

  // Resources: fonts, images, styles, tables and graphics states. Items are
  // objects of their own concerns' classes.
  int32_t IndexCount = 0;  // counter of resource names
  // Images and captured pages are the content layer's classes; the document
  // holds them through the resource interfaces the page tree uses too.
  std::vector<std::unique_ptr<TPDFImageResource>> FImages;  // each a TPDFImage
  TPDFOwnedObjectList FImageLists;
  TPDFOwnedObjectList FFonts;
  TPDFObjectRefList FLastImageFontList;  // fonts of the last metafile conversion
  TPDFOwnedObjectList FStyles;
  TPDFOwnedObjectList FTables;
  std::vector<std::string> FNoEmbedFontList;
  TPDFOwnedObjectList FTransparencyList;
  TPDFOwnedObjectList FBlendModeList;
  TPDFOwnedObjectList FOverprintList;
  TPDFOwnedObjectList FSeparationColors;
  TPDFOwnedObjectList FShaders;
  TPDFOwnedObjectList FTilingPatterns;
  // Each a TPDFCapturedPage.
  std::vector<std::unique_ptr<TPDFResourceObject>> CapturedPages;
  std::array<TObject*, 4> HTMLFont{};  // normal, bold, italic, bold italic; not owned
  std::vector<std::string> HTMLEquivalentTags;
  bool FHasDefaultHTMLFonts = false;

  // Settings made through the facade.
  double FScale = 1;  // 1 for points
  int32_t FOrigin = 0;
  int32_t FCompressImages = 0;
  int32_t FCompressFonts = 0;
  int32_t FUseExistingFonts = 0;
  TPDFStorageMode FJavaScriptMode = TPDFStorageMode::smString;
  bool FUseUnsafeLayers = false;
  bool FillSet = false;
  std::u16string BreakString = u"\r\n";
  TGDIPlusSettings ImageGDIPlusSettings;
  TTWKExtractionOptions TextExtractOptions;
  TTarnwickProgressEvent FOnProgress;

private:
  friend class TPDFIndObj;

  void InitDocument();
  // Adds a line to the repair log, which holds at most a thousand.
  void LogRepair(std::string What);
  // SaveToStream; SelectPageAgain selects the current page anew afterwards.
  bool WriteFile(folio::TStream& Stream, bool SelectPageAgain, const std::atomic<bool>* Stop = nullptr);
  // The renderer of the hand-offs (DocumentRender.cpp), over the bytes
  // this document saves with the box CropType of pages First .. Last (or
  // drawn for printing); nil with RenderError. The one for the page's own
  // boxes is kept while the document stays as it was saved for it (its
  // structure's change stamp, the password and the keys): a document costs
  // one save however many pages are handed off. Any other is made for the
  // call and held in OneOff.
  TPDFRenderer* HandOffRenderer(int32_t First, int32_t Last, int32_t CropType, bool Printing,
                                std::unique_ptr<TPDFRenderer>& OneOff, std::string& RenderError);
  struct THandOffRenderer;
  struct THandOffRendererDeleter {
    void operator()(THandOffRenderer* Renderer) const;
  };
  std::unique_ptr<THandOffRenderer, THandOffRendererDeleter> FHandOffRenderer;
  // Images (pdf/content/DocumentImages.cpp): a new named image, one with
  // the document's font settings, and its entry into the list.
  std::unique_ptr<TPDFImage> NewNamedImage();
  std::unique_ptr<TPDFImage> PrepareImage(int32_t Compress);
  TPDFImage* KeepImage(std::unique_ptr<TPDFImage> Image);
  // The decoded object stream behind a container number, made on first
  // use; nil when the number names no usable object-stream container.
  TPDFObjectStream* ObjectStreamOf(int32_t ContainerNum);
  // A container's dictionary: Type ObjStm, or, with the Type wrong or
  // missing, direct numbers N (at least 1) and First.
  static bool IsObjectStreamDictionary(const TPDFDictionary& Dict);
  bool OpenSpool();
  void CloseSpool();
  // The spool file's stream when open.
  TPDFObjectSpool FSpool;
  // The largest object number in FIndObjList (0 when empty).
  int32_t FLargestObjNum = 0;
  // Nesting of record parsing (a stream's Length may name another stream).
  int32_t FDecodeDepth = 0;
};

}  // namespace folio::pdf
