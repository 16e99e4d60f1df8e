#pragma once
// The content-stream text splitter: one page's content into a graphics part
// and a text part that, drawn one after the other, paint what the content
// painted when text lies above the graphics. Every text object (BT ... ET)
// goes to the text part; painting operators, XObjects, shadings and inline
// images to the graphics part; the state both need (q and Q, matrices,
// colours, line and text state, ExtGStates, clipping paths, marked
// content) to both. Each part is balanced: it opens and closes as many q as
// it needs and ends no text object open, whatever the input does.
#include <cstdint>
#include <string>
#include <string_view>

namespace folio::pdf {

struct TContentSplit {
  std::string Graphics;
  std::string Text;
};

// Options are unused; Content is decoded content-stream text.
TContentSplit SplitContentText(std::string_view Content, int32_t Options = 0);

// How often Operator occurs as an operator in Content (not inside strings,
// names or inline images).
int64_t CountContentOperators(std::string_view Content, std::string_view Operator);

}  // namespace folio::pdf
