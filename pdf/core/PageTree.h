#pragma once
// The page tree navigator of one document: finds pages by 1-based number
// under the root Pages dictionary, keeps the current page with its content
// streams ("layers") and the writer that draws into the current layer, and
// changes the tree's shape (insertion, deletion, moves, copies), the pages'
// resources and boxes.
//
// The tree owns only its content writer. Every PDF object belongs to the
// structure of the root Pages dictionary; new indirect objects are numbered
// through the structure's OnNewIndObj event and references resolve through
// its OnIndObjLookup event.
//
// Split by concern: navigation and page size (PageTree.cpp), walks shared by
// the operations (PageTreeWalk.cpp), insertion, deletion, moves and copies
// (PageTreeEdit.cpp), resources (PageTreeResources.cpp), layers
// (PageTreeLayers.cpp), boxes and inherited attributes (PageTreeBoxes.cpp),
// links, page scripts and the annotation list (PageTreeLinks.cpp), the
// other annotations, geospatial entries and viewports (PageTreeAnnots.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/Annots.h"
#include "pdf/core/ContentWriter.h"
#include "pdf/core/Structure.h"
#include "platform/Stream.h"

namespace folio::pdf {

class TPDFField;

using TPDFPageAccessEvent = std::function<void(TPDFDictionary* Page)>;
using TPDFDecryptEvent = std::function<void(int32_t ObjNum, int32_t GenNum)>;
using TPDFDeleteObjEvent = std::function<void(int32_t ObjNum, int32_t GenNum)>;
using TFindPageEvent = std::function<int32_t(TPDFIndRef* PageRef)>;

// A Kids entry and the Pages node whose Kids holds it.
struct TPageNode {
  TPDFIndRef* Page = nullptr;  // nil for a page given directly in Kids
  TPDFDictionary* Parent = nullptr;
};

// Page trees nested deeper than this are not followed, and walks up Parent
// entries stop after this many steps; damaged files with cycles end there.
constexpr int kMaxPageTreeDepth = 256;

// Stored bytes above which a selected page's last layer gets a successor.
constexpr size_t kMaxLayerBytes = 500000;

// Value itself, or the object a reference points at (nil when it points at
// nothing).
TPDFObject* FollowRef(TPDFObject* Value);
// Key's value in Dict with a reference followed, when it is of kind T.
template <typename T>
T* FollowedValue(const TPDFDictionary* Dict, std::string_view Key) {
  return Dict ? dynamic_cast<T*>(Dict->FindValueByKeyName(Key, true)) : nullptr;
}
// Removes Key and, when Value is given, stores Value under it (at the end).
inline void ReplaceEntry(TPDFDictionary& Dict, std::string_view Key, TPDFObject* Value) {
  Dict.DeleteEntryByKeyName(Key);
  if (Value) Dict.Add(Key, Value);
}
// A number's value; NaN for anything else.
double NumberValue(const TPDFObject* Value);
// Start and its ancestors through Parent entries (references followed while
// they lead to dictionaries), nearest first, each once, at most
// kMaxPageTreeDepth + 1 of them.
std::vector<TPDFDictionary*> PageAncestorChain(TPDFDictionary* Start);
// The Count of a Pages node, a reference followed, to the nearest integer;
// 0 when it is no number or negative.
int32_t NodeCount(const TPDFDictionary* Node);
// Calls Visit for every page dictionary under Root in document order, with
// the Kids item that names it and the node whose Kids hold it. Only nodes
// typed "Pages" are entered, each once, and only dictionaries typed "Page"
// count.
using TPageVisitor = std::function<void(TPDFObject* Item, TPDFDictionary* Page, TPDFDictionary* Parent)>;
void ForEachPage(TPDFDictionary* Root, const TPageVisitor& Visit);
// The same pages as Kids entries (nil for a page given directly) with their
// nodes.
std::vector<TPageNode> CollectPageNodes(TPDFDictionary* Root);
// The stream carries the mark of the layers the engine makes (LC /vTWK).
bool IsEngineLayer(const TPDFStream* Stream);
// The array Page's Contents names through a reference; nil for any other
// Contents.
TPDFArray* ReferredContentsArray(const TPDFDictionary& Page);
// Every reference among Page's Contents entries: the entry itself, or the
// items of its array (direct or referred to).
std::vector<TPDFIndRef*> ContentsReferences(const TPDFDictionary& Page);
// When Page's Contents is a reference to an array, Page gets a direct
// array of the same items in its place, so that layers added to or taken
// from it change this page alone; the array referred to stays for the
// pages that still name it. Answers the page's own array, nil (and
// nothing changed) when Contents is no reference to an array.
TPDFArray* OwnContentsArray(TPDFDictionary& Page);
// Repairs the tree under Root as a file gave it: every node's Count becomes
// the number of pages it holds; a Kids entry that closes a loop, names a
// node twice or is no dictionary (a number, a name) is removed; a reference
// to nothing becomes a blank 612 x 792 page, as the page lookup makes it; a
// page listed twice gets a copy for its second place; direct entries become
// indirect objects; pages get Type /Page, and pages and nodes a Parent
// naming the node that holds them. Answers whether anything changed.
// OnPageChecked sees each page once it is checked and may release it: the
// repair keeps no pointer to a checked page.
bool RepairPageTree(TPDFDictionary* Root, const std::function<void(TPDFDictionary*)>& OnPageChecked = {});
// Registers Obj as a new indirect object of its structure and answers a new
// reference to it; nil when the structure has no OnNewIndObj handler.
// With ForOneEntry the reference is made for the one entry it is put in
// (TPDFStructure::NewEntryRef).
TPDFIndRef* NewIndirectObject(TPDFObject* Obj, bool ForOneEntry = false);
// A new reference to an indirect object; nil for a direct one.
TPDFIndRef* NewRefTo(const TPDFObject* Obj);
// The same, for the one entry it is put in (TPDFStructure::NewEntryRef).
TPDFIndRef* NewEntryRefTo(const TPDFObject* Obj);

class TPDFPageTree : public TObject {
public:
  // With APages, page 1 is selected. WriterFactory makes the content writer;
  // an empty one gives a plain TPDFContentWriter.
  explicit TPDFPageTree(TPDFDictionary* APages, const TPDFContentWriterFactory& WriterFactory = {},
                        bool AUseUnsafeLayers = false);
  ~TPDFPageTree() override;
  TPDFPageTree(const TPDFPageTree&) = delete;
  TPDFPageTree& operator=(const TPDFPageTree&) = delete;

  // -------------------------------------------------------- navigation

  // The root's Count (0 without root, for no number or a negative value).
  int32_t GetPageCount();
  int32_t PageCount() { return GetPageCount(); }
  // Locates page PageNum, repairing Kids entries that point at nothing.
  TPDFDictionary* GetPage(int32_t PageNum);
  // Selects a page and prepares its layers; a number outside the document
  // selects the current page again.
  void SetPage(int32_t Value);
  int32_t Page() const { return FPage; }
  TPDFDictionary* ThisPage() const { return FPageDict; }
  // Empties the page cache.
  void ForgetPages() { FKnownPages.clear(); }
  // Forgets how many Contents entries name each content stream, so that
  // they are counted again on next need: for changes of pages' Contents or
  // of the set of pages made around the tree (merging, copying, repairing
  // the tree, replacing objects).
  void ContentsChanged() {
    FStreamUses.clear();
    FStreamUsesKnown = false;
  }
  // The root's Kids array, or nil.
  TPDFArray* KidsArray() const;
  // Stores the number as the root's Count when that is a number.
  void SetPageCount(int32_t NewPageCount);
  // The page number of a reference, 0 when no page has it.
  int32_t FindPage(const TPDFIndRef* PageRef);
  // A reference to the current page: the same object while that page stays
  // selected and its structure frees nothing, so that entries made one
  // after another on a page (fields, annotations) share it instead of each
  // adding one more object for the document's life. Nil when none.
  TPDFIndRef* PageRef();
  // A new reference to page PageNum; nil when none.
  TPDFIndRef* CreatePageRef(int32_t PageNum);
  // The Kids entry of page PageNumber itself (not a copy); nil when none.
  TPDFIndRef* GetPageRef(int32_t PageNumber);

  // Size of the current page in points, from its (inherited) MediaBox;
  // setting one rewrites the page's own MediaBox and CropBox at origin 0 0.
  double GetPageWidth();
  double GetPageHeight();
  double PageWidth() { return GetPageWidth(); }
  double PageHeight() { return GetPageHeight(); }
  void SetPageWidth(double Value);
  void SetPageHeight(double Value);

  void SetThumb(TPDFIndRef* ImageRef);
  // Raises OnDecrypt with the numbers of the Kids entry last visited.
  void Decrypt();

  // The writer draws into the current layer. Its text reaches the layer's
  // stream lazily: at every operation of the tree and whenever FlushLayer
  // is called, so code that reads or writes a page's content streams
  // directly (saving, capturing or merging pages) calls FlushLayer first.
  //
  // The layer a selection adds to draw into (the page has no Contents, or
  // its last stream may not be drawn into) is made lazily too: it counts as
  // the current, last layer at once, but its stream and Contents entry are
  // made only when something is drawn (then at the next FlushLayer) or when
  // a layer operation needs it to exist. A page that is only looked at
  // keeps its objects as they are.
  TPDFContentWriter* Painter() const { return FPainter.get(); }
  void FlushLayer();
  TPDFStructure* Structure() const { return FStructure; }
  TPDFDictionary* PagesDict() const { return FPagesDict; }
  // The current layer is loaded into the writer.
  bool CanDraw() const { return FCanDraw; }
  bool UseUnsafeLayers() const { return FUseUnsafeLayers; }
  void SetUseUnsafeLayers(bool Value) { FUseUnsafeLayers = Value; }

  TPDFPageAccessEvent OnPageAccess;
  TPDFDecryptEvent OnDecrypt;
  TPDFDeleteObjEvent OnDeleteObj;
  TFindPageEvent OnFindPage;

  // ------------------------------------ insertion, deletion, moves, copies

  // Inserts blank pages so that the first becomes page StartPos, then
  // selects page StartPos.
  void NewPages(int32_t StartPos, int32_t PageCount, double NewPageWidth, double NewPageHeight);
  // Takes pages StartPage .. StartPage + PageCount - 1 out of the tree,
  // emptying their content and the stream resources only they use. Callers
  // then empty the page cache and select another page.
  void DeletePages(int32_t StartPage, int32_t PageCount);
  void RemoveUnsharedResources(int32_t StartPage, int32_t PageCount);
  void MovePage(int32_t OldPosition, int32_t NewPosition);
  // Takes the current page out of the tree; it stays selected.
  void HidePage();
  // Appends RepeatCount copies of pages StartPage .. EndPage; selects the
  // first copy.
  void ClonePages(int32_t StartPage, int32_t EndPage, int32_t RepeatCount);

  // ------------------------------------------------------------ resources

  // The current page's resource dictionary (possibly an ancestor's).
  TPDFDictionary* GetResources();
  TPDFDictionary* Resources() { return GetResources(); }
  void UseFont(const TPDFResourceObject& Font);
  void UseImage(const TPDFImageResource& Image);
  // Into Resources, or the current page's resources when nil.
  void UseGS(std::string_view GSName, TPDFIndRef* GS, TPDFDictionary* Resources = nullptr);
  void UseXObject(std::string_view XOName, TPDFIndRef* XObjectRef);
  void UseColorSpace(std::string_view CSName, TPDFIndRef* CS);
  void UsePattern(std::string_view CSName, TPDFIndRef* CS);
  void UseShading(std::string_view CSName, TPDFIndRef* CS);
  // Registers an optional-content group; its generated name, empty when the
  // page has no resources.
  std::string UseOCG(TPDFIndRef* OCGRef);
  bool ReplaceImage(const TPDFImageResource& OriginalImage, TPDFImageResource& NewImage);
  std::string FindColorSpaces(int32_t Options);

  // --------------------------------------------------------------- layers

  // The layer to be made on first drawing counts.
  int32_t GetLayerCount() const { return static_cast<int32_t>(FPageContent.size()) + (FPendingLayer ? 1 : 0); }
  int32_t LayerCount() const { return GetLayerCount(); }
  int32_t Layer() const { return FLayer; }
  void SetLayer(int32_t Value);
  int32_t NewLayer();
  bool MoveLayer(int32_t FromPos, int32_t ToPos);
  bool DeleteLayer();
  bool CombineLayers();
  std::string ExtractContent();
  void SetContent(std::string_view S);
  void Compress();
  // Combines the layers and splits them into a graphics layer (layer 1)
  // and a new text layer after it (PageTreeSplit.cpp), then compresses the
  // page; false when the layers cannot be combined.
  bool SplitPageText(int32_t Options);
  // The current layer is one the engine made (the layer still to be made
  // counts as one).
  bool TarnwickLayer() const;
  void SetPageTransparencyGroup(std::string_view CS, bool IsolateFlag, bool KnockoutFlag);

  // ---------------------------------------------------------------- links

  // Link annotations on the current page over the box whose upper-left
  // corner is (X, Y) in points; bit 0 of Options draws a border. Nothing
  // happens without a current page or a way to number new objects.
  void AddLinkToWeb(double X, double Y, double W, double H, std::string_view Link, int32_t Options);
  // To page Page (nothing when it does not exist), its point at height
  // Position shown at the top of the window.
  void AddLinkToPage(double X, double Y, double W, double H, int32_t Page, double Position, int32_t Options);
  // Runs JavaScript: stored as a text string (AsString), else as a stream,
  // Flate-compressed when Compress.
  void AddLinkToJavaScript(double X, double Y, double W, double H, std::u16string_view JavaScript, int32_t Options,
                           bool AsString, bool Compress);
  // Opens page Page (1-based) of another PDF file at height Position.
  void AddLinkToFile(double X, double Y, double W, double H, std::u16string_view FileName, int32_t Page,
                     double Position, bool NewWindow, int32_t Options);
  // Launches a file; bit 1 of Options opens it in a new window.
  void AddLinkToLocalFile(double X, double Y, double W, double H, std::u16string_view FileName, int32_t Options);
  // To the destination Dest (a reference when it is an indirect object,
  // else a copy); nothing without one.
  void AddLinkToDestination(double X, double Y, double W, double H, TPDFArray* Dest, int32_t Options);
  // The page's script for trigger ActionType ("O" opened, "C" closed).
  void PageActionJavaScript(std::string_view ActionType, std::u16string_view JavaScript, bool AsString, bool Compress);
  std::u16string GetPageJavaScript(std::string_view ActionType);

  // Form-field widgets in the current page's Annots, by written reference.
  void UseField(const TPDFField& Field);
  void ReleaseField(const TPDFField& Field);
  void ReleaseFieldFromPage(const TPDFField& Field, const TPDFIndRef* PageRef);
  // Takes entry Index (0-based) out of Annots (the key when it is the last
  // one); the annotation object stays. False without a list or out of range.
  bool DeleteAnnotation(int32_t Index);
  // Removes references to dictionaries typed other than Annot and to
  // annotations without a Rect array. Answers false whether or not it removed
  // anything.
  bool CheckPageAnnots();
  // The current page's annotation list.
  const TPDFAnnots& Annots() const { return FAnnots; }

  // ---------------------------------------------------------- annotations
  // Rectangles are normalised unless said otherwise; (X, Y) is the upper-left
  // corner in points.

  // A sticky note at (X, Y) with icon AnnotType (0..6; 100 and more: the
  // same icons without a modification date) and its pop-up.
  void AddNoteAnnotation(double X, double Y, int32_t AnnotType, double PopupX, double PopupY, double PopupWidth,
                         double PopupHeight, std::u16string_view Title, std::u16string_view Contents, double ColorR,
                         double ColorG, double ColorB, bool Open);
  // A rubber stamp named by StampType (0..13); its Rect is left, top, right,
  // bottom. False without a page to add it to.
  bool AddStampAnnotation(double X, double Y, double Width, double Height, int32_t StampType, std::u16string_view Title,
                          std::u16string_view Contents, double ColorR, double ColorG, double ColorB, int32_t Options);
  // Highlight, underline, squiggly or strike-out for MarkupType 1..4.
  void AddTextMarkupAnnotation(double X, double Y, double W, double H, int32_t MarkupType);
  // An attached file: EFS is its file specification. IconType 0, 3, 4, 5 use
  // a viewer icon; 1 (a diskette), 6 (a white square) and others draw their
  // own appearance at opacity 1 - Transparency / 100. Rect is left, top,
  // right, bottom.
  void AddLinkToEmbeddedFile(double X, double Y, double W, double H, TPDFIndRef* EFS, std::u16string_view Title,
                             std::u16string_view Contents, int32_t IconType, int32_t Transparency);
  // Rich media holding what Source yields from its position on. A read
  // error of Source raises to the caller.
  void AddSVGAnnotation(double X, double Y, double W, double H, folio::TStream& Source, std::string_view Title,
                        int32_t Options);
  void AddSWFAnnotation(double X, double Y, double W, double H, folio::TStream& Source, std::u16string_view Title,
                        std::string_view FileNameString, int32_t Options);
  void AddU3DAnnotation(double X, double Y, double W, double H, folio::TStream& Source, std::string_view Title,
                        int32_t Options);

  // The page's geospatial dictionaries (LGIDict), 0-based.
  bool AddLGIDict(std::string_view DictContent);
  bool DeleteLGIDict(int32_t Index);
  std::string GetLGIDictContent(int32_t Index);
  int32_t GetLGIDictCount();
  // The page's viewports (VP), 0-based.
  int32_t GetViewPortCount();
  TPDFDictionary* GetViewPort(int32_t Index);

  // ------------------------------------------------ boxes and inheritance

  // Key's raw value in Dict or its nearest ancestor (through Parent
  // references), else nil.
  static TPDFObject* FindInheritedValue(TPDFDictionary* Dict, std::string_view Key);
  // 1 own box, 2 inherited box, 0 none.
  int32_t HasPageBox(std::string_view BoxName);
  double PageBoxProperties(std::string_view BoxName, TPDFDimension Dimension);
  void SetPageBoxProperties(std::string_view BoxName, double Left, double Top, double Width, double Height);
  void SetCropBox(double Left, double Top, double Width, double Height);
  // Makes inherited attributes the current page's own.
  void CloneResources(bool AllBoxes);

private:
  // Navigation.
  TPDFDictionary* WalkKids(TPDFArray* Kids, TPDFDictionary* Node, int32_t PageNum, int32_t& Counter, int Depth,
                           std::unordered_set<const TPDFObject*>& Visited);
  TPDFDictionary* RepairKidsEntry(TPDFArray* Kids, int32_t Index, TPDFDictionary* Node);
  TPDFDictionary* CachedPage(int32_t PageNum) const;
  void LoadDefaultPageSize();
  double PageBoxExtent(bool Width);
  void SetPageSize(double Width, double Height);
  void PainterChanged();
  void LoadLayerText(const std::string& Text);

  // Editing.
  TPDFArray* FindPageParent(int32_t PageNum, TPDFDictionary*& Parent, int32_t& Index);
  TPDFArray* FindPageParentIn(TPDFArray* Kids, TPDFDictionary* Node, int32_t PageNum, int32_t& Counter, int Depth,
                              std::unordered_set<const TPDFObject*>& Visited, TPDFDictionary*& Parent, int32_t& Index);
  static void AdjustPageCounts(TPDFDictionary* Node, int32_t Delta);
  TPDFDictionary* NewPageDict(TPDFDictionary* Parent, double Width, double Height);
  // Appends one copy of a page; the number of the object its Contents entry
  // shares with the source page goes to SharedEntries.
  void ClonePage(int32_t PageNum, std::vector<int32_t>& SharedEntries);

  // Links: appends a link annotation with the action (or destination
  // entry) Action to the page's Annots array, making the array when needed.
  void AddLinkAnnotation(double X, double Y, double W, double H, int32_t Options, std::string_view ActionKey,
                         TPDFObject* Action);
  // A page is selected and new objects can be numbered.
  bool CanAddAnnotation() const;
  // Locates the current page again; false when it cannot be found.
  bool RelocateCurrentPage();
  // The current page's Annots array (a reference followed); a value of
  // another kind is replaced by a new direct array, which the list accessor
  // attaches to.
  TPDFArray* PrepareAnnots();
  // Registers Annot as a new indirect object and appends a reference to it
  // to Annots; the reference, nil when it could not be numbered.
  TPDFIndRef* AppendAnnotation(TPDFArray* Annots, TPDFDictionary* Annot);
  // Removes Field's and its kids' references from Annots.
  static void ReleaseFieldFrom(TPDFArray* Annots, const TPDFField& Field);
  // A new file specification dictionary << /UF text /F ANSI bytes >>.
  TPDFDictionary* NewFileSpecification(std::u16string_view FileName);
  // A new appearance dictionary << /N form >> whose form draws nothing over
  // a W x H box: rich media that viewers play still has an appearance.
  TPDFDictionary* NewEmptyAppearance(double W, double H);
  // A new stream holding the rest of Source, Flate-compressed.
  TPDFStream* NewCompressedStreamFrom(folio::TStream& Source);

  // Resources.
  TPDFDictionary* ResourceCategory(TPDFDictionary* Resources, std::string_view Category);
  void UseResource(TPDFDictionary* Resources, std::string_view Category, std::string_view Name, TPDFIndRef* Ref);
  void UseImageAt(const TPDFImageResource& Image, int Depth);

  // Layers.
  // A new empty engine layer made an indirect object; Ref is set to the
  // reference for the one Contents entry it goes in. Nil when no new
  // object can be numbered.
  TPDFStream* NewLayerStream(TPDFIndRef*& Ref);
  TPDFArray* ContentsArray() const;
  // The current page's Contents array for a change of its entries: one
  // reached through a reference may be named by other pages too, so the
  // page first gets its own (OwnContentsArray).
  TPDFArray* ContentsArrayToChange();
  // Makes the stream and Contents entry of the pending layer; false when
  // that is impossible (no numbering of new objects, a Contents entry of
  // another kind), which leaves the layer unloaded (CanDraw false). True
  // when nothing was pending.
  bool MaterialisePendingLayer();
  // Makes the current layer pending: empty, loaded, last.
  void StartPendingLayer();
  // The stream of the current layer; nil when none, or when it is pending.
  TPDFStream* CurrentLayerStream() const;
  // Whether more than one Contents entry of the pages (this page's own
  // included) names Stream: drawing into it, or emptying it, would change
  // what the other entries show too.
  bool IsSharedStream(const TPDFStream* Stream);
  // Counts the uses (FStreamUses) unless they are known.
  void CountStreamUses();
  // Adds Delta to the uses of object ObjNum, or of the object Item names
  // when it is a reference, while the uses are known.
  void CountUse(int32_t ObjNum, int32_t Delta);
  void CountUse(const TPDFObject* Item, int32_t Delta);

  int32_t PageObjNum = 0;
  int32_t PageGenNum = 0;
  double DefaultPageWidth = 612;
  double DefaultPageHeight = 792;
  TPDFIndRef* FPagePointer = nullptr;
  TPDFArray* FPagePointerArray = nullptr;
  // What PageRef last answered, and the structure's FreedCount then: while
  // that count stays, the reference is alive.
  TPDFIndRef* FPageRef = nullptr;
  uint64_t FPageRefFreed = 0;
  int32_t FLayer = 0;
  TPDFStructure* FStructure = nullptr;
  TPDFDictionary* FPagesDict = nullptr;
  int32_t FPage = 0;
  TPDFDictionary* FParentNode = nullptr;
  TPDFDictionary* FPageDict = nullptr;
  std::vector<TPDFStream*> FPageContent;
  std::unique_ptr<TPDFContentWriter> FPainter;
  bool FCanDraw = false;
  // The writer changed since its text was last stored into the layer.
  bool FWriterChanged = false;
  // The current layer is the last one, still to be made (FLayer is then
  // FPageContent.size() + 1).
  bool FPendingLayer = false;
  double FPageWidth = 0;
  double FPageHeight = 0;
  bool FUseUnsafeLayers = false;
  bool LayersCombined = false;
  bool GotPageWidth = false;
  bool GotPageHeight = false;
  // Page cache by page number; sparse, because a damaged Count may be huge.
  std::unordered_map<int32_t, TPDFDictionary*> FKnownPages;
  int32_t FKnownPageCount = 0;
  // How many Contents entries of the pages name each object, by number: a
  // page's own entries, and the items of a Contents array it names through
  // a reference once for each page naming the array. Counted by one walk
  // over the pages on first need (FStreamUsesKnown), then kept in step by
  // the tree's own changes of Contents; ContentsChanged forgets them. A
  // page whose last layer is shared gets a layer of its own when selected:
  // drawing into the shared one would show on every page naming it.
  std::unordered_map<int32_t, int32_t> FStreamUses;
  bool FStreamUsesKnown = false;
  TPDFAnnots FAnnots;
};

}  // namespace folio::pdf
