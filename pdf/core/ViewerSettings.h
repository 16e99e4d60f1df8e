#pragma once
namespace folio::pdf {

// How a viewer opens the document: the catalog's PageMode and PageLayout.
enum class TPDFPageMode { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen, pmUseOC, pmUseAttachments };
enum class TPDFPageLayout {
  plSinglePage,
  plOneColumn,
  plTwoColumnLeft,
  plTwoColumnRight,
  plTwoPageLeft,
  plTwoPageRight,
  plNone,
};

}  // namespace folio::pdf
