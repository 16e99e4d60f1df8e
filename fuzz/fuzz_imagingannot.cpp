// The annotation parser must end every block without reading past it, and
// whatever it keeps must stay within what the block could hold; a copy of
// the marks must equal them, and so must the marks of the block they are
// written as, which is written again unchanged. Each of the three holds its
// pictures within an allowance of its own, as a picture being read does.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/io/imagingannot.h"
#include "imaging/io/pixelutils.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPxImagingAnnot marks;
  {
    const fuzzing::TFuzzAllowance allowance;
    marks.LoadFromStandardBuffer(data, static_cast<int64_t>(size));
  }
  // Every mark needs at least its 164 attribute bytes and a record header.
  if (static_cast<size_t>(marks.ObjectsCount()) * 172 > size) __builtin_trap();
  for (int i = 0; i < marks.ObjectsCount(); ++i) {
    TPxImagingObject& mark = marks.Objects(i);
    if (mark.attrib.uType < 1) __builtin_trap();
    if (static_cast<size_t>(mark.pointsLen) != mark.points.size()) __builtin_trap();
    if (mark.points.size() * 8 > size || mark.text.size() > size) __builtin_trap();
    if (mark.image != nullptr) {
      const TPxPixelFormat format = mark.image->GetPixelFormat();
      if (format != px1g && format != px24RGB) __builtin_trap();
    }
  }
  TPxImagingAnnot copy;
  {
    const fuzzing::TFuzzAllowance allowance;
    copy.Assign(marks);
  }
  if (copy.ObjectsCount() != marks.ObjectsCount()) __builtin_trap();
  for (int i = 0; i < marks.ObjectsCount(); ++i)
    if (copy.Objects(i).points != marks.Objects(i).points || copy.Objects(i).text != marks.Objects(i).text)
      __builtin_trap();
  const std::string written = marks.SaveToStandardBuffer();
  TPxImagingAnnot back;
  {
    const fuzzing::TFuzzAllowance allowance;
    back.LoadFromStandardBuffer(written.data(), static_cast<int64_t>(written.size()));
  }
  if (back.ObjectsCount() != marks.ObjectsCount()) __builtin_trap();
  for (int i = 0; i < marks.ObjectsCount(); ++i)
    if (back.Objects(i).points != marks.Objects(i).points || back.Objects(i).text != marks.Objects(i).text ||
        (back.Objects(i).image == nullptr) != (marks.Objects(i).image == nullptr))
      __builtin_trap();
  if (back.SaveToStandardBuffer() != written) __builtin_trap();
  return 0;
}
