// The facade's text splitting: the selected page's text objects into a
// content stream of their own, after one holding the rest.
#include "pdf/api/Tarnwick.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

int32_t TTarnwick::SplitPageText(int32_t Options) {
  return Trap(
      [&] {
        const bool split = Tree().SplitPageText(Options);
        // The painter takes up the page's new streams.
        SelectPage(SelectedPage());
        return split ? 1 : 0;
      },
      0);
}

}  // namespace folio::pdf
