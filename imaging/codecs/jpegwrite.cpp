// The JPEG writer: the destination manager that hands libjpeg's output to a
// stream, and WriteJpegStream.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/jpeglibglue.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/markers.h"
#include "imaging/io/numutils.h"

namespace folio::imaging {

using jpegglue::JpegTry;
using jpegglue::kJpegBufferSize;
using jpegglue::TJpegErrorMgr;

namespace {

// The library's destination manager followed by our fields (standard
// layout: the library hands back &pub).
struct TJpegDestination {
  jpeg_destination_mgr pub;
  TStream* Stream;
  bool* Aborting;
  JOCTET Buffer[kJpegBufferSize];
};

TJpegDestination& DestinationOf(j_compress_ptr cinfo) { return *reinterpret_cast<TJpegDestination*>(cinfo->dest); }

// Writes Count bytes of the buffer; a stream that takes fewer (or fails)
// sets the abort flag, and the bytes it did not take are lost.
void WriteOut(TJpegDestination& Destination, size_t Count) {
  int64_t written = 0;
  try {
    written = Destination.Stream->Write(Destination.Buffer, static_cast<int64_t>(Count));
  } catch (...) {
    written = 0;
  }
  if (written < static_cast<int64_t>(Count) && Destination.Aborting != nullptr) *Destination.Aborting = true;
}

void InitDestination(j_compress_ptr cinfo) {
  TJpegDestination& destination = DestinationOf(cinfo);
  destination.pub.next_output_byte = destination.Buffer;
  destination.pub.free_in_buffer = kJpegBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  TJpegDestination& destination = DestinationOf(cinfo);
  WriteOut(destination, kJpegBufferSize);
  destination.pub.next_output_byte = destination.Buffer;
  destination.pub.free_in_buffer = kJpegBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  TJpegDestination& destination = DestinationOf(cinfo);
  const size_t pending = kJpegBufferSize - destination.pub.free_in_buffer;
  if (pending > 0) WriteOut(destination, pending);
}

void AttachJpegDestination(jpeg_compress_struct& cinfo, TStream& Stream, bool* Aborting,
                           std::unique_ptr<TJpegDestination>& Holder) {
  if (!Holder) Holder = std::make_unique<TJpegDestination>();
  TJpegDestination& destination = *Holder;
  destination.pub.init_destination = InitDestination;
  destination.pub.empty_output_buffer = EmptyOutputBuffer;
  destination.pub.term_destination = TermDestination;
  destination.Stream = &Stream;
  destination.Aborting = Aborting;
  cinfo.dest = &destination.pub;
}

// The compression object, destroyed on every path.
struct TJpegCompression {
  TJpegErrorMgr Err;
  jpeg_compress_struct Info{};
  bool Created = false;

  TJpegCompression() = default;
  TJpegCompression(const TJpegCompression&) = delete;
  TJpegCompression& operator=(const TJpegCompression&) = delete;
  ~TJpegCompression() {
    if (Created) jpeg_destroy_compress(&Info);
  }
};

struct TColorSetup {
  int InputComponents;
  J_COLOR_SPACE InputSpace;
  J_COLOR_SPACE JpegSpace;
};

// Rows reach the library in the container's blue, green, red order (its
// converters take that order), or as CMYK for the four-component spaces.
TColorSetup ColorSetupOf(TIOJPEGColorspace Space) {
  switch (Space) {
    case ioJPEG_GRAYLEV:
      return {3, JCS_EXT_BGR, JCS_GRAYSCALE};
    case ioJPEG_YCbCr:
      return {3, JCS_EXT_BGR, JCS_YCbCr};
    case ioJPEG_CMYK:
      return {4, JCS_CMYK, JCS_CMYK};
    case ioJPEG_YCbCrK:
      return {4, JCS_CMYK, JCS_YCCK};
    default:
      return {3, JCS_EXT_BGR, JCS_RGB};
  }
}

// The ICC colour space signature that describes data written in Space.
std::string_view ProfileSpaceOf(J_COLOR_SPACE Space) {
  switch (Space) {
    case JCS_GRAYSCALE:
      return "GRAY";
    case JCS_CMYK:
    case JCS_YCCK:
      return "CMYK";
    default:
      return "RGB ";
  }
}

// Whether the ICC profile carried in the list's APP2 chunks describes data
// of Space. Its colour space stands at offset 16 of the profile, in the chunk
// with sequence number 1; a profile without that chunk cannot be checked.
bool IccProfileFits(const TPxMarkerList& Markers, J_COLOR_SPACE Space) {
  constexpr size_t kChunkHeader = 14;  // "ICC_PROFILE", 0, sequence number, chunk count
  constexpr size_t kSpaceOffset = kChunkHeader + 16;
  for (int i = 0; i < Markers.Count(); ++i) {
    const std::string& data = Markers.MarkerData(i);
    if (Markers.MarkerType(i) != kMarkerAPP2 || !IsICCProfileChunk(data) || data[12] != 1) continue;
    return data.size() >= kSpaceOffset + 4 && std::string_view(data).substr(kSpaceOffset, 4) == ProfileSpaceOf(Space);
  }
  return false;
}

UINT16 DensityOf(int Dpi, int Default) { return static_cast<UINT16>((Dpi == 0 ? Default : Dpi) & 0xFFFF); }

}  // namespace

void WriteJpegStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  bool ownAbortFlag = false;
  bool* aborting = Progress.Aborting != nullptr ? Progress.Aborting : &ownAbortFlag;
  if (Bitmap.GetWidth() == 0 || Bitmap.GetHeight() == 0) {
    *aborting = true;
    return;
  }

  // Released last, after the library object.
  std::unique_ptr<TJpegDestination> destination;
  // The caller's bitmap is never changed: other formats go through a copy.
  std::unique_ptr<TPxBitmap> workCopy;
  TPxBitmap* work = &Bitmap;
  if (Bitmap.GetPixelFormat() != px24RGB) {
    workCopy = TPxBitmap::CreateCopyOf(Bitmap);
    workCopy->SetPixelFormat(px24RGB);
    work = workCopy.get();
    if (work->IsEmpty()) {
      *aborting = true;
      return;
    }
  }
  TPxAccessScope readOnly(*work, pxdRead);

  TJpegCompression jpeg;
  jpeg_compress_struct& cinfo = jpeg.Info;
  jpegglue::InitJpegErrorMgr(jpeg.Err, aborting);
  cinfo.err = &jpeg.Err.pub;
  const auto fail = [&] { throw EPxJpegException(JpegMessageText(jpeg.Err.pub.msg_code)); };
  jpeg.Created = JpegTry(jpeg.Err, [&] { jpeg_create_compress(&cinfo); });
  if (!jpeg.Created) fail();
  AttachJpegDestination(cinfo, Stream, aborting, destination);
  if (*aborting) return;

  const TColorSetup color = ColorSetupOf(Params.fJPEG_ColorSpace);
  const int width = work->GetWidth();
  const int height = work->GetHeight();
  // Sorted before the library starts: the list is written in this order.
  TPxMarkerList& markers = Params.fJPEG_MarkerList;
  markers.Sort();

  const bool started = JpegTry(jpeg.Err, [&] {
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = color.InputComponents;
    cinfo.in_color_space = color.InputSpace;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, color.JpegSpace);
    cinfo.density_unit = 1;
    cinfo.X_density = DensityOf(Params.GetDpiX(), DefaultDpiX);
    cinfo.Y_density = DensityOf(Params.GetDpiY(), DefaultDpiY);
    switch (Params.fJPEG_DCTMethod) {
      case ioJPEG_IFAST:
        cinfo.dct_method = JDCT_IFAST;
        break;
      case ioJPEG_FLOAT:
        cinfo.dct_method = JDCT_FLOAT;
        break;
      default:
        cinfo.dct_method = JDCT_ISLOW;
        break;
    }
    cinfo.optimize_coding = Params.fJPEG_OptimalHuffman ? TRUE : FALSE;
    cinfo.smoothing_factor = ClampInt(Params.fJPEG_Smooth, 0, 100);
    jpeg_set_quality(&cinfo, Params.fJPEG_Quality, TRUE);
    if (Params.fJPEG_ColorSpace == ioJPEG_YCbCr) {
      int horizontal = cinfo.comp_info[0].h_samp_factor;
      int vertical = cinfo.comp_info[0].v_samp_factor;
      switch (Params.fJPEG_CromaSubsampling) {
        case ioJPEG_MEDIUM:
          horizontal = 2, vertical = 1;
          break;
        case ioJPEG_HIGH:
          horizontal = 2, vertical = 2;
          break;
        case ioJPEG_NONE:
          horizontal = 1, vertical = 1;
          break;
        default:
          break;
      }
      cinfo.comp_info[0].h_samp_factor = horizontal;
      cinfo.comp_info[0].v_samp_factor = vertical;
      for (int i = 1; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    }
    if (Params.fJPEG_ColorSpace == ioJPEG_CMYK) cinfo.write_JFIF_header = TRUE;
    if (Params.fJPEG_Progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // The library wrote its own markers (JFIF, Adobe); the list's follow,
    // without its Adobe markers, and without an ICC profile that describes
    // other data than what is written (a CMYK file's profile once its pixels
    // became RGB).
    const bool iccFits = IccProfileFits(markers, color.JpegSpace);
    for (int i = 0; i < markers.Count(); ++i) {
      const uint8_t code = markers.MarkerType(i);
      const std::string& data = markers.MarkerData(i);
      if (code == kMarkerAPP14 || static_cast<int64_t>(data.size()) > kMaxMarkerPayload) continue;
      if (code == kMarkerAPP2 && IsICCProfileChunk(data) && !iccFits) continue;
      jpeg_write_marker(&cinfo, code, reinterpret_cast<const JOCTET*>(data.data()), static_cast<unsigned>(data.size()));
    }
  });
  if (!started) fail();

  BeginProgressSteps(Progress, height);
  std::vector<uint8_t> cmykRow(color.InputComponents == 4 ? static_cast<size_t>(width) * 4 : 0);
  while (cinfo.next_scanline < cinfo.image_height) {
    uint8_t* line = work->GetScanline(static_cast<int>(cinfo.next_scanline));
    JSAMPROW row = line;
    if (!cmykRow.empty()) {
      ConvertPixelRowHook(line, rlBGR, cmykRow.data(), nullptr, width, rlCMYK);
      row = cmykRow.data();
    }
    if (!JpegTry(jpeg.Err, [&] { jpeg_write_scanlines(&cinfo, &row, 1); })) fail();
    ++Progress.val;
    ReportProgress(Progress);
    if (*aborting) break;
  }
  if (!*aborting && !JpegTry(jpeg.Err, [&] { jpeg_finish_compress(&cinfo); })) fail();
}

}  // namespace folio::imaging
