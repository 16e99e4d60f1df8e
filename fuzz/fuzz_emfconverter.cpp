// The engine's metafile converter over any bytes, taken as an EMF and as a
// WMF: a form is made or the import answers false, and every form's content
// closes each graphics state it saves.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/Font.h"
#include "pdf/content/Image.h"
#include "pdf/core/Structure.h"
#include "platform/Stream.h"

using namespace folio::pdf;

namespace {

// The form's content balances its q and Q lines.
void CheckBalanced(const TPDFImage& Image) {
  auto* dict = Image.ImageDictionary();
  if (!dict) return;
  TPDFStream* stream = nullptr;
  if (Image.IndRef()) stream = dynamic_cast<TPDFStream*>(Image.IndRef()->Obj());
  if (!stream) __builtin_trap();
  // The lines are read in place: a gradient's content runs to megabytes.
  const std::string content = stream->GetDecodedStream();
  int depth = 0;
  for (size_t at = 0; at < content.size();) {
    const size_t end = std::min(content.find('\n', at), content.size());
    const std::string_view line(content.data() + at, end - at);
    if (line == "q") ++depth;
    if (line == "Q" && --depth < 0) __builtin_trap();
    at = end + 1;
  }
  if (depth != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFStructure structure;
  std::vector<TPDFObject*> objects;
  structure.OnNewIndObj = [&objects](TObject*, int32_t& ObjNum, int32_t& GenNum, TPDFObject* Obj) {
    objects.push_back(Obj);
    ObjNum = static_cast<int32_t>(objects.size());
    GenNum = 0;
  };
  structure.OnIndObjLookup = [&objects](TObject*, int32_t ObjNum, int32_t, TPDFObject*& Obj) {
    if (ObjNum >= 1 && static_cast<size_t>(ObjNum) <= objects.size()) Obj = objects[static_cast<size_t>(ObjNum) - 1];
  };
  std::vector<std::unique_ptr<TPDFFont>> fonts;
  for (int option : {0, 1}) {
    TPDFImage image(&structure, "TarnwickImFuzz");
    image.SetCompress(1);
    image.FontMaker = [&](const std::function<bool(TPDFFont&)>& Build) -> TPDFFont* {
      auto font = std::make_unique<TPDFFont>(&structure, "TarnwickF" + std::to_string(fonts.size()));
      if (!Build(*font)) return nullptr;
      fonts.push_back(std::move(font));
      return fonts.back().get();
    };
    folio::TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    const TPDFImageType kind = image.ImageType();
    if (image.NewEMFFromStream(stream, option, 0)) {
      // A form keeps the kind its image had.
      if (image.ImageType() != kind || image.Width() < 1 || image.Height() < 1) __builtin_trap();
      CheckBalanced(image);
    }
  }
  return 0;
}
