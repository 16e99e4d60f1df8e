#pragma once
// The content-stream text splitter: one page's content into a graphics part
// and a text part that, drawn one after the other, paint what the content
// painted when text lies above the graphics. Every text object (BT ... ET)
// goes to the text part; painting operators, XObjects, shadings and inline
// images to the graphics part; the state both need (q and Q, matrices,
// colours, line and text state, ExtGStates, clipping paths, marked
// content) to both. Each part is balanced: it opens and closes as many q as
// it needs and ends no text object open, whatever the input does.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A matrix [a b c d e f] as content streams write them.
using TContentMatrix = std::array<double, 6>;

// An image or form the content draws: the matrix in force then, and the
// XObject's resource name (Do) or an empty name and the pixel size its
// header gives (an inline image; 0 where it gives none).
struct TContentDraw {
  TContentMatrix Matrix{};
  std::string XObjectName;
  int32_t InlineWidth = 0;
  int32_t InlineHeight = 0;
};

// The Do and BI operators of Content in drawing order, each with the matrix
// that Start, q, Q and cm make of it by then (text objects left aside).
std::vector<TContentDraw> ContentDraws(std::string_view Content, const TContentMatrix& Start);

// A then B: the matrix cm A gives under the current matrix B.
TContentMatrix ConcatMatrix(const TContentMatrix& A, const TContentMatrix& B);

}  // namespace folio::pdf
