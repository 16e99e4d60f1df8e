// The facade's pages: the page list, page size, boxes and rotation, the
// content streams of the selected page, and captured pages.
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string_view>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// Carries out page work on the selected document: adding, deleting, moving and copying pages,
// setting boxes and rotation, editing content streams, and reusing captured pages. Methods reach
// the selected page through Tree(), convert the caller's units to points, and draw through
// Painter(). Changes that renumber or rebuild pages are followed by ForgetPages or a fresh
// SelectPage, so that later calls do not work on an outdated page. FChosenStreams records
// documents whose content stream was picked by the caller; adding or cloning pages clears that
// record.
constexpr int32_t kMaxNewPages = 99999;
// The limit of one InsertPages call. A larger count is refused, not cut down.
constexpr int32_t kMaxInsertedPages = 9999;

// Box types 1 to 5.
constexpr std::array<std::string_view, 5> kBoxNames = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// An unknown type gives an empty name, which callers test for to refuse the call. Type 3 reads
// index 2, "BleedBox".
std::string_view BoxName(int32_t BoxType) {
  return BoxType >= 1 && BoxType <= 5 ? kBoxNames[static_cast<size_t>(BoxType - 1)] : std::string_view();
}

// Shared by the page and captured page groups: 1 and 2 name a space, and any other value gives an
// empty name that makes both callers answer 0.
std::string_view GroupColorSpace(int32_t CS) {
  return CS == 1 ? std::string_view("DeviceRGB") : CS == 2 ? std::string_view("DeviceCMYK") : std::string_view();
}

struct TPaperSize {
  std::string_view Name;
  double Width;  // millimetres
  double Height;
};

// Names must be upper case, because SetPageSize compares them with an upper-cased name. Sizes are
// upright except LEDGER, which is wider than tall and gets its own rule there. B4 and ISOB4 are
// different papers: 257 by 364 against 250 by 353.
constexpr TPaperSize kPaperSizes[] = {
    {"LETTER", 215.9, 279.4},
    {"LEGAL", 215.9, 355.6},
    {"STATEMENT", 139.7, 215.9},
    {"TABLOID", 279.4, 431.8},
    {"LEDGER", 431.8, 279.4},
    {"EXECUTIVE", 190.5, 254},
    {"FOLIO", 210, 330},
    {"A0", 841, 1189},
    {"A1", 594, 841},
    {"A2", 420, 594},
    {"A3", 297, 420},
    {"A4", 210, 297},
    {"A5", 148, 210},
    {"A6", 105, 148},
    {"A7", 74, 105},
    {"A8", 52, 74},
    {"A9", 37, 52},
    {"A10", 26, 37},
    {"B0", 1030, 1456},
    {"B1", 728, 1030},
    {"B2", 515, 728},
    {"B3", 364, 515},
    {"B4", 257, 364},
    {"B5", 182, 257},
    {"B6", 128, 182},
    {"B7", 91, 128},
    {"B8", 64, 91},
    {"B9", 45, 64},
    {"B10", 32, 45},
    {"ISOB0", 1000, 1414},
    {"ISOB1", 707, 1000},
    {"ISOB2", 500, 707},
    {"ISOB3", 353, 500},
    {"ISOB4", 250, 353},
    {"ISOB5", 176, 250},
    {"ISOB6", 125, 176},
    {"ISOB7", 88, 125},
    {"ISOB8", 62, 88},
    {"ISOB9", 44, 62},
    {"ISOB10", 31, 44},
    {"C0", 917, 1297},
    {"C1", 648, 917},
    {"C2", 458, 648},
    {"C3", 324, 458},
    {"C4", 229, 324},
    {"C5", 162, 229},
    {"C6", 114, 162},
    {"C7", 81, 114},
    {"DL", 110, 220},
};

// An inch is 25.4 millimetres and 72 points, so the 210 of an A4 width becomes about 595.28.
double MillimetresToPoints(double Millimetres) { return Millimetres / 25.4 * 72; }

// Counts the "q" and "Q" operators of content text, skipping strings,
// comments and inline image data, and answers the " Q" suffix that closes
// every "q" left open.
std::string BalancingSuffix(std::string_view Text) {
  // Signed, because a surplus "Q" takes it below zero; the loop at the end then adds nothing.
  int64_t open = 0;
  size_t i = 0;
  const size_t n = Text.size();
  auto isRegular = [](char c) { return !IsPDFWhitespace(c) && !IsPDFDelimiter(c); };
  while (i < n) {
    const char c = Text[i];
    if (IsPDFWhitespace(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && Text[i] != '\n' && Text[i] != '\r') ++i;
    } else if (c == '(') {
      // Parentheses may nest inside a string: "(a(q)b)" runs through depths 1, 2, 1, 0, and the q
      // inside is passed over.
      int depth = 0;
      for (; i < n; ++i) {
        if (Text[i] == '\\') {
          // Skips the escaped character, so "\)" does not close the string.
          ++i;
        } else if (Text[i] == '(') {
          ++depth;
        } else if (Text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '<' && i + 1 < n && Text[i + 1] != '<') {
      while (i < n && Text[i] != '>') ++i;
      // Steps over the '>'. Where none was found, i ends beyond n and the outer loop stops.
      ++i;
    } else if (!isRegular(c)) {
      ++i;
    } else {
      const size_t start = i;
      while (i < n && isRegular(Text[i])) ++i;
      // Operators are compared as whole tokens, so a q within a longer word does not count.
      const std::string_view token = Text.substr(start, i - start);
      if (token == "q") {
        ++open;
      } else if (token == "Q") {
        --open;
      } else if (token == "ID") {
        // Inline image data run to "EI" standing alone.
        ++i;
        // "EI" ends the data when white space stands before it and white space or the end of the
        // text after it. The same two bytes inside a longer run of data are passed over.
        while (i + 1 < n && !(Text[i] == 'E' && Text[i + 1] == 'I' && (i == 0 || IsPDFWhitespace(Text[i - 1])) &&
                              (i + 2 >= n || IsPDFWhitespace(Text[i + 2]))))
          ++i;
        // Steps over "EI". When the data have no end, this carries i past n and the scan finishes.
        i += 2;
      }
    }
  }
  std::string suffix;
  // Three "q" and one "Q" leave open at 2 and give " Q Q".
  for (int64_t k = 0; k < open; ++k) suffix.append(" Q");
  return suffix;
}

// A four-entry rectangle array's coordinates, in order.
bool RectangleOf(TPDFArray* Rect, double& Left, double& Bottom, double& Right, double& Top) {
  if (!Rect || Rect->Count() != 4) return false;
  // The values are gathered here first, so a refused array leaves the caller's four variables as
  // they were.
  double v[4];
  for (int32_t k = 0; k < 4; ++k) {
    v[k] = NumberValue(Rect->GetItem(k));
    if (std::isnan(v[k])) return false;
  }
  // The two corners may come in either order: [100 50 20 10] gives left 20, bottom 10, right 100
  // and top 50.
  Left = std::min(v[0], v[2]);
  Right = std::max(v[0], v[2]);
  Bottom = std::min(v[1], v[3]);
  Top = std::max(v[1], v[3]);
  return true;
}

// The first four entries of an appearance stream's six-entry Matrix turned
// by the page rotation r.
void RotateAppearanceMatrix(TPDFStream* Stream, int32_t r) {
  // Null is expected: callers pass the result of a cast straight in.
  if (!Stream) return;
  auto* matrix = FollowedValue<TPDFArray>(Stream->Dictionary(), "Matrix");
  if (!matrix || matrix->Count() != 6) return;
  static constexpr std::array<std::array<double, 4>, 4> kTurns = {
      {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}}};
  // r has to be 0, 90, 180 or 270, as it picks one of four rows: 270 takes row 3. NormalizePage
  // brings the rotation into that range beforehand.
  const auto& turn = kTurns[static_cast<size_t>(r / 90)];
  // The first four values are set outright, not multiplied with what stood there. The last two,
  // the translation, keep their values, and an entry that is no number is passed over.
  for (int32_t k = 0; k < 4; ++k)
    if (auto* number = dynamic_cast<TPDFNumeric*>(matrix->GetItem(k))) number->SetTo(turn[static_cast<size_t>(k)]);
}

}  // namespace

// -------------------------------------------------------------- page list

int32_t TTarnwick::PageCount() {
  return Trap([&]() -> int32_t { return Tree().PageCount(); }, 0);
}

int32_t TTarnwick::AddPagesAt(int32_t StartPage, int32_t Count) {
  // Each page takes two numbers (its dictionary and its first layer): where
  // they are not left, no page is added, rather than a tree that counts
  // pages it does not hold.
  if (!FSelDoc->ObjectNumberLeft(2 * int64_t{Count})) return 0;
  return Trap(
      [&] {
        TPDFPageTree& tree = Tree();
        const int32_t before = tree.PageCount();
        // New pages take the size of the page selected now, so it is read before the tree changes.
        const double width = tree.PageWidth();
        const double height = tree.PageHeight();
        // With 5 pages, positions 1 to 6 are valid and 6 appends. Another position adds nothing,
        // and the count test at the end then answers 0.
        if (StartPage >= 1 && StartPage <= before + 1) tree.NewPages(StartPage, Count, width, height);
        // The new pages have no stream picked by the caller, so the document's mark, which
        // EditableContentStream looks at, is dropped.
        FChosenStreams.erase(FSelDoc);
        // New pages start at 12 points.
        ReapplySelectedFont(0);
        // Success is judged by counting again: the new total is answered if exactly Count pages
        // came in, otherwise 0.
        return tree.PageCount() == before + Count ? tree.PageCount() : 0;
      },
      0);
}

int32_t TTarnwick::NewPage() {
  return Trap([&]() -> int32_t { return AddPagesAt(PageCount() + 1, 1); }, 0);
}

int32_t TTarnwick::NewPages(int32_t PageCount) {
  return Trap(
      [&]() -> int32_t {
        if (PageCount < 1 || PageCount > kMaxNewPages) return 0;
        // Two numbers for each page, the same reckoning as in AddPagesAt, set aside in one go for
        // what may be a long run.
        FSelDoc->ReserveIndObj(PageCount * 2);
        // The parameter hides the method of the same name, so the method needs "this->".
        return AddPagesAt(this->PageCount() + 1, PageCount);
      },
      0);
}

int32_t TTarnwick::InsertPages(int32_t StartPage, int32_t PageCount) {
  return Trap(
      [&]() -> int32_t {
        if (PageCount < 1 || PageCount > kMaxInsertedPages) return 0;
        // StartPage is not checked here; AddPagesAt does that against the current count.
        return AddPagesAt(StartPage, PageCount);
      },
      0);
}

int32_t TTarnwick::SpoolPage(int32_t PageNumber) {
  return Trap(
      [&] {
        // The temporary file is chosen at the first spooled page and kept for the document's later
        // ones. If it cannot be set up, nothing is spooled.
        if (!FSelDoc->HasTempFile()) {
          const std::string name = GenerateUniqueName(
              "spool", [&](const std::string& Name) { return WideFileExists(FTempPath + UTF8ToWide(Name) + u".tmp"); });
          if (!FSelDoc->SetTempFileName(FTempPath + UTF8ToWide(name) + u".tmp")) return 0;
        }
        return FSelDoc->SpoolPage(PageNumber) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::DeletePages(int32_t StartPage, int32_t PageCount) {
  return Trap(
      [&]() -> int32_t {
        const int32_t n = this->PageCount();
        if (PageCount <= 0 || StartPage < 1 || StartPage > n) return 0;
        // A range that runs past the end is cut: with 5 pages, start 4 and count 10 become count
        // 2. The sum is 64 bits wide so that a huge count cannot overflow it.
        if (int64_t{StartPage} + PageCount - 1 > n) PageCount = n - StartPage + 1;
        // The last page always stays.
        if (StartPage == 1 && PageCount == n) PageCount = n - 1;
        // Catches the document of one page, where keeping the last page has just brought the count
        // down to 0.
        if (PageCount <= 0) return 0;
        return Trap(
            [&] {
              TPDFPageTree& tree = Tree();
              // The references are gathered before the deletion, because afterwards the same page
              // numbers lead to other pages. They are needed below to find the bookmarks
              // concerned.
              std::vector<TPDFIndRef*> deleted;
              for (int32_t page = StartPage; page < StartPage + PageCount; ++page)
                if (TPDFIndRef* ref = tree.CreatePageRef(page)) deleted.push_back(ref);
              tree.DeletePages(StartPage, PageCount);
              const int32_t result = tree.PageCount() == n - PageCount ? tree.PageCount() : 0;
              // Page numbers have shifted, so what the tree remembers goes before a page is
              // selected again. The selection ends on page 1, whichever page was selected before.
              tree.ForgetPages();
              SelectPage(1);
              // Bookmarks that led to the deleted pages lose their destinations; a
              // document without outline gets none.
              if (FSelDoc->RootDict()->FindIndexByKeyName("Outlines") >= 0) {
                // Items are collected first and unlinked afterwards, so the outline is not changed
                // while it is being walked.
                std::vector<TPDFIndRef*> items;
                FSelDoc->WalkOutlines([&](TPDFIndRef* Item, int32_t) {
                  items.push_back(Item);
                  return true;
                });
                for (TPDFIndRef* item : items) FSelDoc->UnlinkOutlineFromPageList(item, deleted);
              }
              return result;
            },
            0);
      },
      0);
}

int32_t TTarnwick::ClonePages(int32_t StartPage, int32_t EndPage, int32_t RepeatCount) {
  // A range outside the document is refused here, where DeletePages would cut it to fit.
  if (StartPage < 1 || StartPage > EndPage || EndPage > PageCount()) return 0;
  return Trap(
      [&] {
        Tree().ClonePages(StartPage, EndPage, RepeatCount);
        FChosenStreams.erase(FSelDoc);
        ReapplySelectedFont(0);
        return 1;
      },
      0);
}

int32_t TTarnwick::MovePage(int32_t NewPosition) {
  return Trap(
      [&]() -> int32_t {
        const int32_t selected = SelectedPage();
        // A move to the page's present place counts as refused and answers 0.
        if (NewPosition == selected || NewPosition < 1 || NewPosition > PageCount()) return 0;
        Tree().MovePage(selected, NewPosition);
        Tree().ForgetPages();
        // The selection stays with the number, not with the moved page: after moving page 2 to 5,
        // page 2 is selected, which is the former page 3.
        SelectPage(selected);
        return 1;
      },
      0);
}

int32_t TTarnwick::HidePage() {
  return Trap(
      [&]() -> int32_t {
        // At least one page has to remain, so the only page cannot be hidden.
        if (PageCount() < 2) return 0;
        int32_t p = SelectedPage();
        SelectPage(p);
        Tree().HidePage();
        Tree().ForgetPages();
        // Hiding the last page leaves its number beyond the end: page 5 of 5 becomes a selection
        // of page 4.
        if (p > PageCount()) p = PageCount();
        SelectPage(std::max(p, 1));
        return 1;
      },
      0);
}

int32_t TTarnwick::ExtractRange(const std::string& RangeText, bool RemoveSource) {
  // NewDocument changes the selected document, so the source is kept both as a pointer, to copy
  // from, and as an id, to return to or remove.
  TPDFDocument* source = FSelDoc;
  const TTarnwickID sourceID = IDForObject(source);
  const TTarnwickID scratchID = NewDocument();
  if (scratchID == 0) return 0;
  int32_t result = 0;
  const bool copied = Trap([&] { return FSelDoc->CopyPagesFromDoc(*source, RangeText, false, true); }, false);
  if (copied) {
    // The copy is saved and loaded again, so that it holds only what its
    // pages reach, numbered afresh.
    const std::string file = SaveToString();
    // An empty save counts as a failed load. After a successful load the source is not selected
    // again, so the caller goes on in the extracted document.
    result = file.empty() ? 0 : LoadFromString(file, u"");
    if (result == 0) SelectDocument(sourceID);
    // The source goes last, once the new document has loaded, so a failure at an earlier step
    // cannot lose it.
    if (result == 1 && RemoveSource) RemoveDocument(sourceID);
  } else {
    FLastErrorCode = teRangeNamesNoPage;
    SelectDocument(sourceID);
  }
  // The scratch document is needed no more on either path: its pages live on in the loaded copy,
  // or nothing was copied.
  RemoveDocument(scratchID);
  return result;
}

int32_t TTarnwick::ExtractPages(int32_t StartPage, int32_t PageCount) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        const int32_t n = this->PageCount();
        // A start beyond the end moves to the last page. With 10 pages, start 8 and count 5 then
        // become count 3 and the range "8-10".
        if (StartPage > n) StartPage = n;
        if (int64_t{StartPage} + PageCount - 1 > n) PageCount = n - StartPage + 1;
        std::string range = std::to_string(StartPage);
        range.append("-").append(std::to_string(int64_t{StartPage} + PageCount - 1));
        // The source document is removed on success, so the extracted pages take its place.
        // ExtractPageRanges passes false and keeps it.
        return ExtractRange(range, true);
      },
      0);
}

int32_t TTarnwick::ExtractPageRanges(const std::u16string& RangeList) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        return ExtractRange(folio::WideToAnsiLossy(RangeList), false);
      },
      0);
}

int32_t TTarnwick::CopyPagesFrom(TTarnwickID DocumentID, const std::u16string& RangeList, bool SortList,
                                 bool AllowDuplicates) {
  const int32_t previous = SelectedPage();
  TPDFDocument* other = DocumentForID(DocumentID);
  // Copying from the selected document itself is refused, as is an unknown id, before the page
  // below is added.
  if (!other || other == FSelDoc) return 0;
  // A page is added at the end before copying, and taken out again below if the copy fails.
  if (NewPage() == 0) return 0;
  const bool copied = Trap(
      [&] { return FSelDoc->CopyPagesFromDoc(*other, folio::WideToAnsiLossy(RangeList), SortList, AllowDuplicates); },
      false);
  if (copied) {
    Tree().ForgetPages();
    // The former page is selected again, held within the current count in case that number no
    // longer exists.
    SelectPage(std::min(previous, PageCount()));
    return 1;
  }
  FLastErrorCode = teRangeNamesNoPage;
  // Undoes the page added above. This relies on the added page still being the selected one.
  DeletePages(SelectedPage(), 1);
  SelectPage(previous);
  return 0;
}

int32_t TTarnwick::CopyPageRanges(TTarnwickID DocumentID, const std::u16string& RangeList) {
  return Trap([&]() -> int32_t { return CopyPagesFrom(DocumentID, RangeList, false, true); }, 0);
}

int32_t TTarnwick::CopyPageRangesEx(TTarnwickID DocumentID, const std::u16string& RangeList, int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        // Options 1 sorts the list and drops repeated pages. Any other value keeps the caller's
        // order and repeats, just as CopyPageRanges does.
        return Options == 1 ? CopyPagesFrom(DocumentID, RangeList, true, false)
                            : CopyPagesFrom(DocumentID, RangeList, false, true);
      },
      0);
}

// ------------------------------------------------------ size, boxes, turn

double TTarnwick::PageWidth() {
  return Trap([&]() -> double { return FromPointsLength(Tree().PageWidth()); }, 0.0);
}

double TTarnwick::PageHeight() {
  return Trap([&]() -> double { return FromPointsLength(Tree().PageHeight()); }, 0.0);
}

// Reads the size back and compares exactly, so true means the tree took both values unchanged.
bool TTarnwick::SetPageSizeInPoints(double Width, double Height) {
  TPDFPageTree& tree = Tree();
  tree.SetPageWidth(Width);
  tree.SetPageHeight(Height);
  return tree.PageWidth() == Width && tree.PageHeight() == Height;
}

int32_t TTarnwick::SetPageDimensions(double NewPageWidth, double NewPageHeight) {
  return Trap(
      [&]() -> int32_t {
        TPDFPageTree& tree = Tree();
        // Kept so that a size the tree did not take in full can be undone below.
        const double oldWidth = tree.PageWidth();
        const double oldHeight = tree.PageHeight();
        const double width = ToPointsLength(NewPageWidth);
        const double height = ToPointsLength(NewPageHeight);
        // A size that is no finite number would write an unreadable box.
        if (std::isfinite(width) && std::isfinite(height) && SetPageSizeInPoints(width, height)) return 1;
        SetPageSizeInPoints(oldWidth, oldHeight);
        return 0;
      },
      0);
}

int32_t TTarnwick::SetPageSize(const std::u16string& PaperName) {
  return Trap(
      [&]() -> int32_t {
        // Upper case and code page text are the form of the table's names, so "a4" finds "A4".
        std::string name = UpperCaseAnsi(folio::WideToAnsiLossy(PaperName));
        bool landscape = false;
        if (const size_t at = name.find("LANDSCAPE"); at != std::string::npos) {
          // Removes the nine letters of the word, and trimming takes the gap they leave: "A4
          // LANDSCAPE" becomes "A4 " and then "A4".
          name.erase(at, 9);
          name = TrimAnsi(name);
          landscape = true;
        }
        // LEDGER is listed wide already; swapping its sides would stand it upright.
        if (name == "LEDGER") landscape = false;
        int32_t result = 0;
        for (const TPaperSize& paper : kPaperSizes) {
          if (paper.Name != name) continue;
          // Landscape swaps the sides: A4 becomes 297 by 210. A name that is not in the table
          // leaves the page size alone and answers 0.
          const double width = landscape ? paper.Height : paper.Width;
          const double height = landscape ? paper.Width : paper.Height;
          SetPageSizeInPoints(MillimetresToPoints(width), MillimetresToPoints(height));
          result = 1;
        }
        return result;
      },
      0);
}

int32_t TTarnwick::SetCropBox(double Left, double Top, double Width, double Height) {
  return Trap(
      [&]() -> int32_t {
        // Left and top are positions and width and height are lengths, so the two pairs are
        // converted by different functions.
        Tree().SetCropBox(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetPageBox(int32_t BoxType, double Left, double Top, double Width, double Height) {
  return Trap(
      [&]() -> int32_t {
        const std::string_view box = BoxName(BoxType);
        if (box.empty()) return 0;
        Tree().SetPageBoxProperties(box, ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width),
                                    ToPointsLength(Height));
        return 1;
      },
      0);
}

double TTarnwick::GetPageBox(int32_t BoxType, int32_t Dimension) {
  return Trap(
      [&]() -> double {
        const std::string_view box = BoxName(BoxType);
        // Dimension is cast to TPDFDimension below, so it is held to 0 to 5 first.
        if (box.empty() || Dimension < 0 || Dimension > 5) return 0;
        const auto dimension = static_cast<TPDFDimension>(Dimension);
        const double points = Tree().PageBoxProperties(box, dimension);
        // Horizontal and vertical positions are converted back each in their own way. The default
        // branch takes width and height, which are plain lengths.
        switch (dimension) {
          case TPDFDimension::pdLeft:
          case TPDFDimension::pdRight:
            return FromPointsX(points);
          case TPDFDimension::pdTop:
          case TPDFDimension::pdBottom:
            return FromPointsY(points);
          default:
            return FromPointsLength(points);
        }
      },
      0.0);
}

int32_t TTarnwick::HasPageBox(int32_t BoxType) {
  return Trap(
      [&]() -> int32_t {
        const std::string_view box = BoxName(BoxType);
        return box.empty() ? 0 : Tree().HasPageBox(box);
      },
      0);
}

int32_t TTarnwick::PageRotation() {
  return Trap([&]() -> int32_t { return FSelDoc->PageRotation(); }, 0);
}

int32_t TTarnwick::RotatePage(int32_t PageRotation) {
  return Trap([&]() -> int32_t { return FSelDoc->RotatePage(PageRotation) ? 1 : 0; }, 0);
}

// Works in points throughout, so that the translation is right in any
// measurement unit.
int32_t TTarnwick::NormalizePage(int32_t NormalizeOptions) {
  return Trap(
      [&]() -> int32_t {
        if (NormalizeOptions < 0 || NormalizeOptions > 3) return 0;
        // The two new content streams need numbers: without them the page
        // is left as it is.
        if (!FSelDoc->ObjectNumberLeft(2)) return 0;
        TPDFPageTree& tree = Tree();
        // The crop box is read first, because all five boxes are overwritten further down and the
        // matrix and annotations still need the old values.
        const double L = tree.PageBoxProperties("CropBox", TPDFDimension::pdLeft);
        const double B = tree.PageBoxProperties("CropBox", TPDFDimension::pdBottom);
        const double W = tree.PageBoxProperties("CropBox", TPDFDimension::pdWidth);
        const double H = tree.PageBoxProperties("CropBox", TPDFDimension::pdHeight);
        // Brings the rotation to 0, 90, 180 or 270: 450 becomes 90, while -90 stays -90 in the
        // division and becomes 270 on the next line.
        int32_t r = (FSelDoc->PageRotation() / 90) % 4 * 90;
        if (r < 0) r += 360;
        // A quarter turn swaps the sides: a box of 612 by 792 turned by 90 becomes 792 by 612.
        const double newWidth = r == 90 || r == 270 ? H : W;
        const double newHeight = r == 90 || r == 270 ? W : H;
        // Options 1 and 3 have the lowest bit set and ask for balancing. The text is read before
        // the two wrapping streams are added, so their own q and Q are not counted.
        const std::string suffix = (NormalizeOptions & 1) ? BalancingSuffix(GetPageContentToString()) : std::string();

        // The turn is drawn by the matrix from here on, so the page's own rotation must go, or the
        // page would be turned twice.
        FSelDoc->RotatePage(0);
        // The five boxes all become the whole new page with its lower left corner at 0, 0; earlier
        // differences between them are not kept.
        for (std::string_view box : kBoxNames) tree.SetPageBoxProperties(box, 0, newHeight, newWidth, newHeight);
        constexpr int32_t kDecimals = 4;
        auto number = [](double value) { return FloatToStrPrecRef(value, kDecimals); };
        std::string matrix;
        if (r == 90) {
          // For a crop box 612 wide this is "0 -1 1 0 0 612 cm", which takes a point x, y to y,
          // 612 - x. The upper left corner 0, 792 lands at 792, 612, the upper right of the new
          // page.
          matrix.append("0 -1 1 0 0 ").append(number(newHeight)).append(" cm ");
        } else if (r == 180) {
          matrix.append("-1 0 0 -1 ").append(number(newWidth)).append(" ").append(number(newHeight)).append(" cm ");
        } else if (r == 270) {
          matrix.append("0 1 -1 0 ").append(number(newWidth)).append(" 0 cm ");
        }
        // Written last but applied to coordinates first: it moves the crop box corner to the
        // origin, which the turn above it takes for granted.
        matrix.append("1 0 0 1 ").append(number(-L)).append(" ").append(number(-B)).append(" cm");

        std::string opening = "q ";
        opening.append(matrix).append(" ");
        // The stream is added at the end and filled there, then moved to the front, so that its q
        // and matrix come before the existing content.
        NewContentStream();
        SetContentStreamFromString(opening);
        MoveContentStream(ContentStreamCount(), 1);
        NewContentStream();
        // The first Q answers the q of the opening stream or, if the content leaves some open, the
        // innermost of those; the suffix supplies the rest.
        std::string closing = " Q ";
        closing.append(suffix);
        SetContentStreamFromString(closing);

        TPDFDictionary* page = tree.ThisPage();
        if (auto* annots = page ? FollowedValue<TPDFArray>(page, "Annots") : nullptr) {
          for (int32_t k = 0; k < annots->Count(); ++k) {
            auto* annot = dynamic_cast<TPDFDictionary*>(FollowRef(annots->GetItem(k)));
            // Entries that lead to no dictionary are passed over.
            if (!annot) continue;
            auto* rect = FollowedValue<TPDFArray>(annot, "Rect");
            double l = 0, b = 0, rr = 0, t = 0;
            if (RectangleOf(rect, l, b, rr, t)) {
              double v[4] = {l - L, b - B, rr - L, t - B};
              if (r == 90) {
                // Follows the same turn as the matrix. With W 612 and the corner at 0, 0, a Rect
                // of 100 200 150 220 gives 220, 512, 200, 462, which is put in order below as 200
                // 462 220 512.
                v[0] = t - B, v[1] = W - (l - L), v[2] = b - B, v[3] = W - (rr - L);
              } else if (r == 180) {
                v[0] = L + W - rr, v[1] = B + H - t, v[2] = L + W - l, v[3] = B + H - b;
              } else if (r == 270) {
                v[0] = H - (b - B), v[1] = rr - L, v[2] = H - (t - B), v[3] = l - L;
              }
              // Written in order, left below right and bottom below top.
              const double left = std::min(v[0], v[2]), right = std::max(v[0], v[2]);
              const double bottom = std::min(v[1], v[3]), top = std::max(v[1], v[3]);
              annot->PurgeKey("Rect");
              annot->Add("Rect", FSelDoc->Structure()->NewDoubleArray({left, bottom, right, top}));
            }
            // An annotation with an MK entry has its new Rect by now but skips the appearance turn
            // below.
            if (annot->FindIndexByKeyName("MK") >= 0) continue;
            auto* appearance = FollowedValue<TPDFDictionary>(annot, "AP");
            if (!appearance) continue;
            // The normal appearance may be a single stream or a dictionary with one stream for
            // each state, so both forms are handled.
            TPDFObject* normal = appearance->FindValueByKeyName("N", true);
            if (auto* stream = dynamic_cast<TPDFStream*>(normal)) {
              RotateAppearanceMatrix(stream, r);
            } else if (auto* states = dynamic_cast<TPDFDictionary*>(normal)) {
              for (int32_t e = 0; e < states->Count(); ++e)
                RotateAppearanceMatrix(dynamic_cast<TPDFStream*>(FollowRef(states->GetEntry(e).Value)), r);
            }
          }
        }
        // Fields are turned by the same angle after the page and its annotations. The form data
        // are read again last, so that they show the finished state.
        TurnPageFields(r);
        FSelDoc->ReloadFormData();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetPageTransparencyGroup(int32_t CS, int32_t Isolate, int32_t Knockout) {
  return Trap(
      [&]() -> int32_t {
        const std::string_view space = GroupColorSpace(CS);
        if (space.empty()) return 0;
        // The two flags count as on for 1 alone.
        Tree().SetPageTransparencyGroup(space, Isolate == 1, Knockout == 1);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetPageThumbnail() {
  return Trap(
      [&]() -> int32_t {
        // The page points to its thumbnail by reference, so an image without one cannot serve.
        if (!FSelImage || !FSelImage->IndRef()) return 0;
        Tree().SetThumb(FSelImage->IndRef());
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetPageColorSpaces(int32_t Options) {
  return Trap([&]() -> std::u16string { return folio::AnsiToWide(Tree().FindColorSpaces(Options)); }, std::u16string());
}

// -------------------------------------------------------- content streams

int32_t TTarnwick::ContentStreamCount() {
  return Trap([&]() -> int32_t { return Tree().LayerCount(); }, 0);
}

int32_t TTarnwick::SelectContentStream(int32_t NewIndex) {
  return Trap(
      [&]() -> int32_t {
        TPDFPageTree& tree = Tree();
        const bool inRange = NewIndex >= 1 && NewIndex <= tree.LayerCount();
        // The text size is read before the switch, so that the selected font can be set again at
        // the same size in the other stream.
        const double size = Painter().TextSize();
        tree.SetLayer(NewIndex);
        // Marks the document as having a stream picked by the caller. EditableContentStream
        // answers 0 for as long as the mark stands.
        FChosenStreams.insert(FSelDoc);
        ReapplySelectedFont(size);
        return inRange ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::NewContentStream() {
  return Trap(
      [&]() -> int32_t {
        const double size = Painter().TextSize();
        const int32_t number = Tree().NewLayer();
        // A refused stream leaves the mark and the font as they were.
        if (number == 0) return 0;
        FChosenStreams.insert(FSelDoc);
        ReapplySelectedFont(size);
        return number;
      },
      0);
}

int32_t TTarnwick::DeleteContentStream() {
  return Trap(
      [&]() -> int32_t {
        TPDFPageTree& tree = Tree();
        // The page keeps at least one content stream.
        if (tree.LayerCount() < 2) return 0;
        return tree.DeleteLayer() ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::MoveContentStream(int32_t FromPosition, int32_t ToPosition) {
  return Trap([&]() -> int32_t { return Tree().MoveLayer(FromPosition, ToPosition) ? 1 : 0; }, 0);
}

int32_t TTarnwick::CombineContentStreams() {
  return Trap(
      [&]() -> int32_t {
        if (!Tree().CombineLayers()) return 0;
        // The streams the selection was built on have been merged, so the page is selected afresh.
        SelectPage(SelectedPage());
        return 1;
      },
      0);
}

int32_t TTarnwick::EditableContentStream() {
  return Trap(
      [&]() -> int32_t {
        TPDFPageTree& tree = Tree();
        // Holds when the caller has picked no stream and the last one is selected.
        return !FChosenStreams.contains(FSelDoc) && tree.Layer() == tree.LayerCount() ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::ContentStreamSafe() {
  return Trap([&]() -> int32_t { return Tree().TarnwickLayer() ? 1 : 0; }, 0);
}

int32_t TTarnwick::UseUnsafeContentStreams(int32_t SafetyLevel) {
  return Trap(
      [&]() -> int32_t {
        if (SafetyLevel < 0 || SafetyLevel > 1) return 0;
        FSelDoc->SetUseUnsafeLayers(SafetyLevel == 1);
        TPDFPageTree& tree = Tree();
        // Drops a last stream that is selected and empty, provided the page has another one.
        if (tree.LayerCount() > 1 && tree.Layer() == tree.LayerCount() && tree.ExtractContent().empty())
          DeleteContentStream();
        return 1;
      },
      0);
}

int32_t TTarnwick::RemoveSharedContentStreams() {
  return Trap(
      [&]() -> int32_t {
        if (FSelDoc->Encrypted() != TPDFEncrypted::peDecrypted) return 0;
        // Pending content is written out first, so that the document works on the page as it now
        // stands.
        Tree().FlushLayer();
        const bool removed = FSelDoc->RemoveSharedLayers();
        SelectPage(SelectedPage());
        return removed ? 1 : 0;
      },
      0);
}

std::string TTarnwick::GetContentStreamToString() {
  return Trap([&]() -> std::string { return Tree().ExtractContent(); }, std::string());
}

int32_t TTarnwick::SetContentStreamFromString(const std::string& Source) {
  return Trap(
      [&]() -> int32_t {
        // The tree and the painter each take the text. Updating one alone would leave them working
        // from different content.
        Tree().SetContent(Source);
        Painter().SetSource(Source);
        return 1;
      },
      0);
}

// Read without changing the selection: choosing another stream would make
// the layer still to be made.
std::string TTarnwick::GetPageContentToString() {
  return Trap(
      [&]() -> std::string {
        FLastErrorCode = teNone;
        TPDFPageTree& tree = Tree();
        // Text still held by the tree must reach the page's streams first, because the loop below
        // reads those.
        tree.FlushLayer();
        std::string joined;
        int32_t taken = 0;
        if (TPDFDictionary* page = tree.ThisPage()) {
          if (auto* list = FollowedValue<TPDFArray>(page, "Contents")) {
            for (int32_t k = 0; k < list->Count(); ++k) {
              auto* stream = dynamic_cast<TPDFStream*>(FollowRef(list->GetItem(k)));
              std::string text;
              if (stream) stream->TryGetDecodedStream(text);
              // A space goes between streams, so that the last word of one and the first of the
              // next do not run together: "q" and "Q" give "q Q". An entry that is no stream still
              // takes its place as empty text.
              if (taken++ > 0) joined.push_back(' ');
              joined.append(text);
            }
          }
        }
        // The layer still to be made counts as an empty stream.
        for (; taken < tree.LayerCount(); ++taken)
          if (taken > 0) joined.push_back(' ');
        return joined;
      },
      std::string());
}

int32_t TTarnwick::SetPageContentFromString(const std::string& Source) {
  return Trap(
      [&]() -> int32_t {
        // Layers that cannot be combined (data that do not decode) give way all
        // the same: the page shows Source alone, not Source over what it showed.
        if (!CombineContentStreams()) {
          TPDFPageTree& tree = Tree();
          // Deletes from the last stream downwards until one is left, whose text is then replaced.
          // The break keeps a refused deletion from looping for ever.
          while (tree.LayerCount() > 1) {
            tree.SetLayer(tree.LayerCount());
            if (!tree.DeleteLayer()) break;
          }
        }
        return SetContentStreamFromString(Source);
      },
      0);
}

int32_t TTarnwick::EncapsulateContentStream() {
  return Trap(
      [&]() -> int32_t {
        std::string text = "q ";
        text.append(Tree().ExtractContent()).append(" Q ");
        if (!SetContentStreamFromString(text)) return 0;
        // The added Q ends whatever settings the text had made, so the painter has to state its
        // own again for the next drawing.
        Painter().ChangeAll();
        return 1;
      },
      0);
}

int32_t TTarnwick::BalanceContentStream() {
  return Trap(
      [&]() -> int32_t {
        const std::string content = Tree().ExtractContent();
        std::string text = "q ";
        // The suffix is reckoned from the content without the new pair. "q q Q" leaves one open
        // and becomes "q q q Q Q  Q", three of each.
        text.append(content).append(" Q ").append(BalancingSuffix(content));
        if (!SetContentStreamFromString(text)) return 0;
        Painter().ChangeAll();
        return 1;
      },
      0);
}

// One pass from left to right: a search goes on after the text just put in,
// so a NewValue that holds Tag cannot make it loop.
int32_t TTarnwick::ReplaceTag(const std::u16string& Tag, const std::u16string& NewValue) {
  return Trap(
      [&]() -> int32_t {
        std::string content = GetPageContentToString();
        const std::string tag = folio::WideToAnsiLossy(Tag);
        const std::string value = folio::WideToAnsiLossy(NewValue);
        int32_t count = 0;
        // An empty tag would match at every position, so it is left out and counts as 0
        // replacements.
        if (!tag.empty()) {
          size_t from = 0;
          while ((from = content.find(tag, from)) != std::string::npos) {
            content.replace(from, tag.size(), value);
            from += value.size();
            ++count;
          }
        }
        // The joined text is written back even when nothing matched, so the page's separate
        // streams are merged in that case too.
        return SetPageContentFromString(content) ? count : 0;
      },
      0);
}

int32_t TTarnwick::BeginPageUpdate() {
  return Trap(
      [&]() -> int32_t {
        Painter().BeginUpdate();
        return 1;
      },
      0);
}

int32_t TTarnwick::EndPageUpdate() {
  return Trap(
      [&]() -> int32_t {
        Painter().EndUpdate();
        return 1;
      },
      0);
}

int32_t TTarnwick::CompressContent() {
  return Trap(
      [&]() -> int32_t {
        // The number is noted before compressing so that the same page can be selected afresh
        // afterwards.
        const int32_t page = SelectedPage();
        FSelDoc->Compress();
        SelectPage(page);
        return 1;
      },
      0);
}

int32_t TTarnwick::CompressPage() {
  return Trap(
      [&]() -> int32_t {
        FSelDoc->CompressPage(SelectedPage());
        SelectPage(SelectedPage());
        return 1;
      },
      0);
}

// --------------------------------------------------------- captured pages

TTarnwickID TTarnwick::CapturePage(int32_t Page) { return CapturePageEx(Page, 0); }

TTarnwickID TTarnwick::CapturePageEx(int32_t Page, int32_t Options) {
  return Trap(
      [&]() -> TTarnwickID {
        const int32_t count = PageCount();
        // The captured page is taken out of the page list by HidePage, which needs a second page
        // to remain.
        if (count < 2 || Page < 1 || Page > count) return 0;
        SelectPage(Page);
        // An inner Trap turns a failed capture into null, and the id at the end becomes 0.
        TPDFCapturedPage* captured = Trap([&] { return FSelDoc->CapturePage(Options); }, nullptr);
        HidePage();
        return captured ? IDForObject(captured, FSelDoc) : 0;
      },
      0);
}

int32_t TTarnwick::DrawCapturedPage(TTarnwickID CaptureID, double Left, double Top, double Width, double Height) {
  return Trap(
      [&]() -> int32_t {
        TPDFCapturedPage* captured = CapturedPageForID(CaptureID);
        if (!captured) return 0;
        // The page has to know the capture under its name before the content drawn next refers to
        // it.
        Tree().UseXObject(captured->XObjectName, captured->XObject);
        Painter().DrawXObject(*captured, ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width),
                              ToPointsLength(Height));
        return 1;
      },
      0);
}

int32_t TTarnwick::DrawRotatedCapturedPage(TTarnwickID CaptureID, double Left, double Bottom, double Width,
                                           double Height, double Angle) {
  return Trap(
      [&]() -> int32_t {
        TPDFCapturedPage* captured = CapturedPageForID(CaptureID);
        if (!captured) return 0;
        Tree().UseXObject(captured->XObjectName, captured->XObject);
        // The capture's original size goes along with the wanted one, as the drawing is given by
        // name alone. The position is the lower edge here, where DrawCapturedPage takes the top.
        Painter().DrawXObjectAngle(captured->XObjectName, ToPointsX(Left), ToPointsY(Bottom), ToPointsLength(Width),
                                   ToPointsLength(Height), captured->OriginalWidth, captured->OriginalHeight, Angle);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetCapturedPageTransparencyGroup(TTarnwickID CaptureID, int32_t CS, int32_t Isolate,
                                                    int32_t Knockout) {
  return Trap(
      [&]() -> int32_t {
        TPDFCapturedPage* captured = CapturedPageForID(CaptureID);
        const std::string_view space = GroupColorSpace(CS);
        // Both an unknown capture and a colour space other than 1 or 2 are refused before the
        // capture is changed.
        if (!captured || space.empty()) return 0;
        captured->SetTransparencyGroup(space, Isolate == 1, Knockout == 1);
        return 1;
      },
      0);
}

int32_t TTarnwick::NewTilingPatternFromCapturedPage(const std::u16string& PatternName, TTarnwickID CaptureID) {
  return Trap(
      [&]() -> int32_t {
        TPDFCapturedPage* captured = CapturedPageForID(CaptureID);
        if (!captured || !captured->XObject) return 0;
        return Trap(
            [&] {
              auto* stream = dynamic_cast<TPDFStream*>(captured->XObject->Obj());
              if (!stream) return 0;
              const std::string name = folio::WideToAnsiLossy(PatternName);
              // A name already in use keeps its pattern: no new one is made from this capture, and
              // the answer tells whether the existing one has its CS.
              if (const TPDFTilingPattern* existing = FSelDoc->FindTilingPattern(name)) return existing->CS ? 1 : 0;
              const TPDFTilingPattern* pattern = FSelDoc->NewTilingPattern(name, stream);
              return pattern && pattern->CS ? 1 : 0;
            },
            0);
      },
      0);
}

}  // namespace folio::pdf
