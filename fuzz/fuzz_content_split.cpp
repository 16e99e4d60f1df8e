// The content-stream text splitter must answer every content, and both of
// its parts must be balanced: as many q as Q, as many BT as ET, and no
// text object in the graphics part. The walk of the images it draws lists
// every inline image and no more XObjects than there are Do operators.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/ContentSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using folio::pdf::CountContentOperators;
  const std::string_view content(reinterpret_cast<const char*>(Data), Size);
  const folio::pdf::TContentSplit split = folio::pdf::SplitContentText(content);
  for (const std::string* part : {&split.Graphics, &split.Text})
    if (CountContentOperators(*part, "q") != CountContentOperators(*part, "Q")) __builtin_trap();
  if (CountContentOperators(split.Text, "BT") != CountContentOperators(split.Text, "ET")) __builtin_trap();
  if (CountContentOperators(split.Graphics, "BT") != 0) __builtin_trap();
  const auto draws = folio::pdf::ContentDraws(content, {1, 0, 0, 1, 0, 0});
  const auto inlineImages =
      std::count_if(draws.begin(), draws.end(), [](const auto& draw) { return draw.XObjectName.empty(); });
  if (inlineImages != CountContentOperators(content, "BI")) __builtin_trap();
  if (static_cast<int64_t>(draws.size()) - inlineImages > CountContentOperators(content, "Do")) __builtin_trap();
  return 0;
}
