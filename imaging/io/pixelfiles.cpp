// The pixel container's loads and saves through a temporary image I/O
// component working on the container.
#include <memory>

#include "imaging/io/imageio.h"
#include "imaging/io/pixelutils.h"

namespace folio::imaging {
namespace {

// A component on Bitmap with a copy of IOParams.
std::unique_ptr<TImageIO> ComponentOn(TPxBitmap& Bitmap, TIOParamsVals* IOParams) {
  auto io = TImageIO::CreateFromBitmap(Bitmap);
  if (IOParams) io->AssignParams(*IOParams);
  return io;
}

}  // namespace

TPxBitmap::TPxBitmap(const std::u16string& FileName, TIOParamsVals* IOParams) : TPxBitmap() {
  Read(FileName, IOParams);
}

bool TPxBitmap::Read(const std::u16string& FileName, TIOParamsVals* IOParams) {
  auto io = ComponentOn(*this, IOParams);
  io->LoadFromFile(FileName);
  if (IOParams) IOParams->Assign(io->Params());
  return io->GetAborting();
}

bool TPxBitmap::Read(folio::TStream& Stream, TIOParamsVals* IOParams) {
  auto io = ComponentOn(*this, IOParams);
  io->LoadFromStream(Stream);
  if (IOParams) IOParams->Assign(io->Params());
  return io->GetAborting();
}

bool TPxBitmap::Write(const std::u16string& FileName, TIOParamsVals* IOParams) {
  auto io = ComponentOn(*this, IOParams);
  io->SaveToFile(FileName);
  return io->GetAborting();
}

bool TPxBitmap::Write(folio::TStream& Stream, int FileType, TIOParamsVals* IOParams) {
  auto io = ComponentOn(*this, IOParams);
  io->SaveToStream(Stream, FileType);
  return io->GetAborting();
}

}  // namespace folio::imaging
