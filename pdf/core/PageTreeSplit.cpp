// Separating a page's text from its graphics.
#include "pdf/core/ContentSplitter.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

bool TPDFPageTree::SplitPageText(int32_t Options) {
  if (!CombineLayers()) return false;
  SetLayer(1);
  const TContentSplit split = SplitContentText(ExtractContent(), Options);
  SetContent(split.Graphics);
  if (NewLayer() == 0) return false;
  SetContent(split.Text);
  Compress();
  return true;
}

}  // namespace folio::pdf
