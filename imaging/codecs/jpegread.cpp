// The JPEG reader: the source manager that feeds libjpeg from a stream, the
// stream probes, ReadJpegStream and the metadata it takes from the markers.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/jpeglibglue.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/exif.h"
#include "imaging/io/icc.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/markers.h"
#include "imaging/io/numutils.h"
#include "imaging/io/orientation.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {

using jpegglue::JpegTry;
using jpegglue::kJpegBufferSize;
using jpegglue::TJpegErrorMgr;

// What a decompression holds beside the library's own record; outside the
// file's anonymous namespace, as the strip decoder keeps one between calls.
namespace jpegglue {

// The library's progress monitor followed by the scans already weighed
// (standard layout: the library hands back &Pub).
struct TJpegMonitor {
  jpeg_progress_mgr Pub;
  int ScansWeighed = 0;
};

// The library's source manager followed by our fields (standard layout: the
// library hands back &pub).
struct TJpegSource {
  jpeg_source_mgr pub;
  TStream* Stream;
  bool StartOfFile;
  bool* Aborting;
  JOCTET Buffer[kJpegBufferSize];
};

struct TJpegDecompression;

}  // namespace jpegglue

using jpegglue::TJpegDecompression;
using jpegglue::TJpegMonitor;
using jpegglue::TJpegSource;

namespace {

// How far from the caller's position the start of image may lie.
constexpr int kJpegStartScanLimit = 150;
// The work of decoding one 8 x 8 block of a scan, in fills of a pixel
// (imaging/io/loadallowance.h): every scan goes over every block of its
// components, whatever the file holds for them and at any scale. Measured
// with callgrind, a scan whose blocks hold nothing (1,000 empty scans over
// a 1024 x 1024 picture) took 93 instructions a block, 248 fills; what
// the data of a scan with something to decode add grows with those data.
constexpr int64_t kScanBlockWork = 248;
// The work of a pixel of the output pass, in fills, where the data pay
// for none of it: dequantizing, the inverse DCT, upsampling and colour
// conversion of blocks that hold nothing (a claimed size decoded as
// zeros). Measured with callgrind over 1024 x 1024 pictures: 17.6
// instructions a pixel from the blocks of a single scan (47 fills), 26.2
// from the coefficients a file of several scans keeps (70 fills).
constexpr int64_t kSingleScanPixelWork = 47;
constexpr int64_t kMultiScanPixelWork = 70;

// Weighs each scan's blocks against the allowance of the picture being
// read as the scan starts (the library calls this while it reads the
// scans): however many scans a file holds, their work ends at what the
// picture's size and data allow.
void WatchScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto& monitor = *reinterpret_cast<TJpegMonitor*>(cinfo->progress);
  bool refused = false;
  while (!refused && monitor.ScansWeighed < info->input_scan_number) {
    ++monitor.ScansWeighed;
    int64_t blocks = 0;
    for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
      const jpeg_component_info* component = info->cur_comp_info[i];
      if (component != nullptr) blocks += int64_t{component->width_in_blocks} * component->height_in_blocks;
    }
    refused = !SpendLoadWork(blocks * kScanBlockWork);
  }
  if (refused) {
    cinfo->err->msg_code = -1;
    cinfo->err->error_exit(cinfo);
  }
}

// ---------------------------------------------------------------------------
// Source manager

TJpegSource& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<TJpegSource*>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo).StartOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  TJpegSource& source = SourceOf(cinfo);
  int64_t got = 0;
  try {
    got = source.Stream->Read(source.Buffer, kJpegBufferSize);
  } catch (...) {
    // A failing stream ends the data like its end does.
    got = 0;
  }
  if (got <= 0) {
    // Nothing at all to read is a failure; later, an end-of-image marker
    // lets the library finish the image with a warning.
    if (source.StartOfFile && source.Aborting != nullptr) *source.Aborting = true;
    source.Buffer[0] = 0xFF;
    source.Buffer[1] = JPEG_EOI;
    got = 2;
  }
  source.pub.next_input_byte = source.Buffer;
  source.pub.bytes_in_buffer = static_cast<size_t>(got);
  source.StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  TJpegSource& source = SourceOf(cinfo);
  auto remaining = static_cast<size_t>(num_bytes);
  while (remaining > source.pub.bytes_in_buffer) {
    remaining -= source.pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  source.pub.next_input_byte += remaining;
  source.pub.bytes_in_buffer -= remaining;
}

void TermSource(j_decompress_ptr) {}

// Points the decompressor at Stream, creating the source manager on first
// use and keeping it (and its buffer) for a later stream.
void AttachJpegSource(jpeg_decompress_struct& cinfo, TStream& Stream, bool* Aborting,
                      std::unique_ptr<TJpegSource>& Holder) {
  if (!Holder) Holder = std::make_unique<TJpegSource>();
  TJpegSource& source = *Holder;
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.bytes_in_buffer = 0;
  source.pub.next_input_byte = nullptr;
  source.Stream = &Stream;
  source.Aborting = Aborting;
  cinfo.src = &source.pub;
}

// ---------------------------------------------------------------------------
// Marker walks over a stream (ICC assembly, stream length)

uint8_t ReadByteOr(TPxBufferedReadStream& In, bool& Ended) {
  uint8_t value = 0;
  if (In.Read(&value, 1) != 1) Ended = true;
  return value;
}

// The next marker code after an FF (fill bytes FF skipped); Ended at the end.
uint8_t ReadMarkerCode(TPxBufferedReadStream& In, bool& Ended) {
  uint8_t code = ReadByteOr(In, Ended);
  while (!Ended && code == 0xFF) code = ReadByteOr(In, Ended);
  return code;
}

// A segment's big-endian length; 0 at the end of the stream.
int ReadSegmentLength(TPxBufferedReadStream& In, bool& Ended) {
  const uint8_t bytes[2] = {ReadByteOr(In, Ended), ReadByteOr(In, Ended)};
  return Ended ? 0 : LoadBE16(bytes);
}

bool IsStartOfFrame(uint8_t Code) {
  return Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC;
}

// Restores a stream's position when it goes out of scope.
class TPositionKeeper {
public:
  explicit TPositionKeeper(TStream& Stream) : fStream(Stream), fPosition(Stream.GetPosition()) {}
  ~TPositionKeeper() {
    try {
      fStream.Seek(fPosition, TSeekOrigin::soBeginning);
    } catch (...) {
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;
  int64_t Position() const { return fPosition; }

private:
  TStream& fStream;
  int64_t fPosition;
};

// ---------------------------------------------------------------------------
// Reader steps

// The denominator of the library's scaling for Params' scale choice.
int ScaleDenominator(const TIOParamsVals& Params, JDIMENSION ImageWidth, JDIMENSION ImageHeight) {
  switch (Params.fJPEG_Scale) {
    case ioJPEG_HALF:
      return 2;
    case ioJPEG_QUARTER:
      return 4;
    case ioJPEG_EIGHTH:
      return 8;
    case ioJPEG_AUTOCALC:
      if (Params.fWidth > 0 && Params.fHeight > 0) {
        // The smallest reduction that still covers the requested size.
        for (int shift = 3; shift > 0; --shift) {
          if (static_cast<int64_t>(ImageWidth >> shift) >= Params.fWidth &&
              static_cast<int64_t>(ImageHeight >> shift) >= Params.fHeight)
            return 1 << shift;
        }
      }
      return 1;
    default:
      return 1;
  }
}

J_DCT_METHOD DctMethodOf(TIOJPEGDctMethod Method) {
  switch (Method) {
    case ioJPEG_IFAST:
      return JDCT_IFAST;
    case ioJPEG_FLOAT:
      return JDCT_FLOAT;
    default:
      return JDCT_ISLOW;
  }
}

// The resolution of the JFIF header: dots per inch or per centimetre (unit 0
// is an aspect ratio, taken as it is); other units leave the DPI.
void ApplyJfifDensity(const jpeg_decompress_struct& cinfo, TIOParamsVals& Params) {
  switch (cinfo.density_unit) {
    case 0:
    case 1:
      Params.SetDpiX(cinfo.X_density);
      Params.SetDpiY(cinfo.Y_density);
      break;
    case 2:
      Params.SetDpiX(TruncToInt(cinfo.X_density * 2.54L));
      Params.SetDpiY(TruncToInt(cinfo.Y_density * 2.54L));
      break;
    default:
      break;
  }
}

// The metadata walks over the markers: IPTC from APP13, EXIF and XMP from
// APP1. Decoded is the picture this read decoded (nullptr when none), which
// the EXIF orientation turns upright when the record asks for it.
void ReadMarkerMetadata(TIOParamsVals& Params, TPxBitmap* Decoded) {
  TPxMarkerList& markers = Params.fJPEG_MarkerList;
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) != kMarkerAPP13) continue;
    const std::string& data = markers.MarkerData(i);
    if (Params.fIPTC_Info.LoadFromStandardBuffer(data.data(), static_cast<int64_t>(data.size()))) break;
  }
  const int jfifDpiX = Params.GetDpiX();
  const int jfifDpiY = Params.GetDpiY();
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) != kMarkerAPP1 || !ExifFromBuffer(markers.MarkerData(i), Params)) continue;
    if (jfifDpiX == 1 && jfifDpiY == 1) {
      // No resolution in the JFIF header: the EXIF one, which the EXIF
      // parser already turned into dots per inch.
      Params.SetDpiX(TruncToInt(Params.GetEXIF_XResolution()));
      Params.SetDpiY(TruncToInt(Params.GetEXIF_YResolution()));
    } else {
      // The JFIF resolution wins and becomes the EXIF one as well.
      Params.SetDpiX(jfifDpiX);
      Params.SetDpiY(jfifDpiY);
    }
    // Turned upright, the picture stands as orientation 1 says (the TIFF
    // reader does the same with its own flag).
    if (Decoded != nullptr && Params.fJPEG_EnableAdjustOrientation)
      AdjustDecodedOrientation(*Decoded, nullptr, Params.GetEXIF_Orientation(), Params);
    break;
  }
  for (int i = 0; i < markers.Count(); ++i) {
    if (markers.MarkerType(i) == kMarkerAPP1 && LoadXmpFromMarker(markers.MarkerData(i), Params)) break;
  }
}

}  // namespace

// Everything one decompression holds; its destructor releases what the
// normal path did not.
struct jpegglue::TJpegDecompression {
  TJpegErrorMgr Err;
  TJpegMonitor Monitor{{WatchScans, 0, 0, 0, 0}};
  jpeg_decompress_struct Info{};
  std::unique_ptr<TJpegSource> Source;
  // What the library allocates for the decode, held from the allowance of
  // the picture being read until it is destroyed; and, for a JPEG file's
  // own read, what its metadata hold (MetadataBytes).
  TAllowanceHold Library;
  TAllowanceHold Metadata;
  bool Created = false;

  TJpegDecompression() = default;
  TJpegDecompression(const TJpegDecompression&) = delete;
  TJpegDecompression& operator=(const TJpegDecompression&) = delete;
  ~TJpegDecompression() { Destroy(); }
  void Destroy() {
    if (Created) jpeg_destroy_decompress(&Info);
    Created = false;
    Library.Release();
    Metadata.Release();
  }
};

namespace {

// Copies the markers the library saved into the marker list, in stream
// order, leaving out the first APP0 (the JFIF header).
void CollectSavedMarkers(const jpeg_decompress_struct& cinfo, TPxMarkerList& Markers) {
  Markers.Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    Markers.AddMarker(marker->marker,
                      std::string_view(reinterpret_cast<const char*>(marker->data), marker->data_length));
  }
}

void RemoveMarkers(TPxMarkerList& Markers, uint8_t Code) {
  for (int i = Markers.Count() - 1; i >= 0; --i) {
    if (Markers.MarkerType(i) == Code) Markers.DeleteMarker(i);
  }
}

// The library keeps every coefficient of the image (a block of 64 16-bit
// values per 8 x 8 samples of each component, whole MCUs) when the file
// needs several passes: progressive, or its first scan lacks components.
// The header read has set up the components' sizes in blocks.
int64_t WholeImageCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
  int64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    const auto roundUp = [](int64_t Value, int64_t Multiple) {
      return Multiple > 0 ? (Value + Multiple - 1) / Multiple * Multiple : Value;
    };
    blocks += roundUp(component.width_in_blocks, component.h_samp_factor) *
              roundUp(component.height_in_blocks, component.v_samp_factor);
  }
  return blocks * static_cast<int64_t>(DCTSIZE2 * sizeof(JCOEF));
}

// Fills Params from the frame header and the JFIF header, and tells the
// library how to decode: output colour space, DCT method and scale.
void TakeHeader(jpeg_decompress_struct& cinfo, TIOParamsVals& Params, bool RawComponents) {
  Params.SetImageCount(1);
  Params.fBitsPerSample = 8;
  J_COLOR_SPACE outSpace = cinfo.jpeg_color_space;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      Params.fJPEG_ColorSpace = ioJPEG_GRAYLEV;
      Params.fSamplesPerPixel = 1;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      Params.fJPEG_ColorSpace = cinfo.jpeg_color_space == JCS_RGB ? ioJPEG_RGB : ioJPEG_YCbCr;
      Params.fSamplesPerPixel = 3;
      // The library writes the container's blue, green, red order itself.
      outSpace = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      Params.fJPEG_ColorSpace = cinfo.jpeg_color_space == JCS_CMYK ? ioJPEG_CMYK : ioJPEG_YCbCrK;
      Params.fSamplesPerPixel = 4;
      outSpace = JCS_CMYK;
      break;
    default:
      break;
  }
  // Raw components: the library passes the samples through unconverted.
  if (RawComponents) outSpace = cinfo.jpeg_color_space == JCS_RGB ? JCS_RGB : JCS_YCbCr;
  cinfo.out_color_space = outSpace;
  cinfo.dct_method = DctMethodOf(Params.fJPEG_DCTMethod);
  ApplyJfifDensity(cinfo, Params);
  Params.FreeColorMap();
  Params.fJPEG_Progressive = cinfo.progressive_mode != 0;
  Params.fOriginalWidth = static_cast<int>(cinfo.image_width);
  Params.fOriginalHeight = static_cast<int>(cinfo.image_height);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(ScaleDenominator(Params, cinfo.image_width, cinfo.image_height));
  Params.fJPEG_Scale_Used = static_cast<int>(cinfo.scale_denom);
}

// The container's pixel format for the library's output; pxnull for an
// output no row of the container can take.
TPxPixelFormat ContainerFormat(J_COLOR_SPACE OutSpace, bool NativePixelFormat) {
  switch (OutSpace) {
    case JCS_GRAYSCALE:
      return NativePixelFormat ? px8g : px24RGB;
    case JCS_CMYK:
      return NativePixelFormat ? pxCMYK : px24RGB;
    case JCS_RGB:
    case JCS_EXT_BGR:
    case JCS_YCbCr:
      return px24RGB;
    default:
      return pxnull;
  }
}

// The rows decoding at 1/Reduction of the size allocates, from the
// components' sampling, as the library sizes them: each component's main
// buffer (its blocks' width at the component's block side, a row group of
// its vertical sampling for each row of the smallest block side, two more
// groups for the context rows of vertical upsampling), an upsampling row
// group of the output width for each component not at full size, a spare
// output row and the reader's own row of four bytes a pixel; beside each
// row array its allocation's bookkeeping.
int64_t LibraryRowBytes(const jpeg_decompress_struct& cinfo, int Reduction) {
  constexpr int64_t kArrayBookkeeping = 64;
  const int64_t smallest = std::max(1, DCTSIZE / std::max(1, Reduction));
  const int64_t maxH = std::max(1, cinfo.max_h_samp_factor);
  const int64_t maxV = std::max(1, cinfo.max_v_samp_factor);
  const int64_t imageWidth = cinfo.image_width;
  const int64_t outputWidth = (imageWidth * smallest + DCTSIZE - 1) / DCTSIZE;
  bool context = false;
  for (int ci = 0; ci < cinfo.num_components; ++ci) context |= cinfo.comp_info[ci].v_samp_factor < maxV;
  int64_t bytes = AddBytes(MultiplyBytes(outputWidth, 8), 2 * kArrayBookkeeping);
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    const int64_t h = std::max(1, cinfo.comp_info[ci].h_samp_factor);
    const int64_t v = std::max(1, cinfo.comp_info[ci].v_samp_factor);
    // A component sampled less than the most is decoded at a larger block
    // side, up to a whole block, where the sampling divides evenly.
    int64_t side = smallest;
    while (side < DCTSIZE && (maxH * smallest) % (h * side * 2) == 0 && (maxV * smallest) % (v * side * 2) == 0)
      side *= 2;
    const int64_t widthInBlocks = (imageWidth * h + maxH * DCTSIZE - 1) / (maxH * DCTSIZE);
    const int64_t group = std::max<int64_t>(1, v * side / smallest);
    const int64_t rows = context ? group * (smallest + 2) : v * side;
    bytes = AddBytes(bytes, AddBytes(MultiplyBytes(widthInBlocks * side, rows), kArrayBookkeeping));
    if (h * side / smallest != maxH || v * side / smallest != maxV) {
      const int64_t upsampledWidth = (outputWidth + maxH - 1) / maxH * maxH;
      bytes = AddBytes(bytes, AddBytes(MultiplyBytes(upsampledWidth, maxV), kArrayBookkeeping));
    }
  }
  return bytes;
}

// What the library allocates to decode at 1/Reduction of the size: the
// coefficients of a file read in several passes (at any scale) and its rows.
int64_t LibraryBytes(const jpeg_decompress_struct& cinfo, int Reduction) {
  return AddBytes(WholeImageCoefficientBytes(cinfo), LibraryRowBytes(cinfo, Reduction));
}

// The library's pools of small objects, whatever the picture: its first
// pools (16,000 bytes for the image, 1,600 for the decoder's lifetime),
// the 5,000 bytes of slack of each pool made after them and the MCU's
// blocks (ten of 128 bytes); beside them the derived Huffman tables, about
// 1,400 bytes each.
constexpr int64_t kJpegLibraryPoolBytes = 16000 + 1600 + 5000 + 10 * 128;
constexpr int64_t kJpegDerivedTableBytes = 1400;
// The most derived tables a decode makes: a DC and an AC one for each of
// four tables in sequential mode, one for each of the four in progressive.
constexpr int kJpegMostDerivedTables = 8;

// What a decoder holds beside its derived tables, whatever the picture: the
// library's pools, the source manager and the decompressor's own state.
int64_t JpegDecoderBytesBeside() {
  return kJpegLibraryPoolBytes + static_cast<int64_t>(sizeof(TJpegSource) + sizeof(jpegglue::TJpegDecompression));
}

// The derived tables decoding the file whose header cinfo holds makes: a
// sequential file whose first scan holds every component has no other
// scan, and the tables its components name are all it derives; any other
// file may derive up to the most.
int JpegDerivedTables(const jpeg_decompress_struct& cinfo) {
  if (cinfo.progressive_mode || cinfo.arith_code || cinfo.comps_in_scan != cinfo.num_components)
    return kJpegMostDerivedTables;
  std::bitset<NUM_HUFF_TBLS> dc;
  std::bitset<NUM_HUFF_TBLS> ac;
  for (int i = 0; i < cinfo.comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* component = cinfo.cur_comp_info[i];
    if (component == nullptr) return kJpegMostDerivedTables;
    dc.set(static_cast<size_t>(component->dc_tbl_no) % NUM_HUFF_TBLS);
    ac.set(static_cast<size_t>(component->ac_tbl_no) % NUM_HUFF_TBLS);
  }
  return static_cast<int>(dc.count() + ac.count());
}

// What a JPEG file's read holds besides the picture and the library's rows,
// at any scale: the read's base, the library's pools, the source manager
// with its buffer, the markers the library saved (and their copies in the
// marker list, whose XMP and IPTC records are copied again), and the
// embedded ICC profile assembled from them (its chunks, then its bytes and
// the colour engine's copy).
int64_t MetadataBytes(const jpeg_decompress_struct& cinfo, TIOParamsVals& Params) {
  int64_t markers = 0;
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next)
    markers = AddBytes(markers, marker->data_length);
  const int64_t profile = Params.HasInputICCProfile() ? Params.InputICCProfile().RawLength() : 0;
  const int64_t tables = int64_t{JpegDerivedTables(cinfo)} * kJpegDerivedTableBytes;
  const int64_t base = AddBytes(ReadBaseBytes(), AddBytes(JpegDecoderBytesBeside(), tables));
  return AddBytes(base, MultiplyBytes(3, AddBytes(markers, profile)));
}

// What decoding the file whose header cinfo holds at 1/Reduction of its size
// holds: the container in Format, the library's buffers and Metadata bytes.
int64_t LoadBytesAt(const jpeg_decompress_struct& cinfo, int Reduction, TPxPixelFormat Format, int64_t Metadata) {
  // The library rounds a reduced side up.
  const int64_t width = (int64_t{cinfo.image_width} + Reduction - 1) / Reduction;
  const int64_t height = (int64_t{cinfo.image_height} + Reduction - 1) / Reduction;
  return AddBytes(AddBytes(ContainerBytes(width, height, Format), LibraryBytes(cinfo, Reduction)), Metadata);
}

// Notes in Params what decoding holds at the scale the record asks and at
// each reduction.
void NoteLoadBytes(const jpeg_decompress_struct& cinfo, TIOParamsVals& Params, TPxPixelFormat Format,
                   int64_t Metadata) {
  Params.fLoadPixelFormat = Format;
  if (Format == pxnull) return;
  Params.fLoadBytes = LoadBytesAt(cinfo, static_cast<int>(cinfo.scale_denom), Format, Metadata);
  constexpr int kReductions[] = {2, 4, 8};
  for (size_t i = 0; i < Params.fJPEG_ReducedLoadBytes.size(); ++i)
    Params.fJPEG_ReducedLoadBytes[i] = LoadBytesAt(cinfo, kReductions[i], Format, Metadata);
}

// Decodes up to MaxRows rows into the allocated container, reporting
// progress; the rows stored. A failure sets the abort flag.
int DecodeRows(TJpegDecompression& Jpeg, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool IccPath,
               bool InvertCMYK, int MaxRows, bool* Aborting) {
  jpeg_decompress_struct& cinfo = Jpeg.Info;
  const J_COLOR_SPACE outSpace = cinfo.out_color_space;
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  const int width = static_cast<int>(cinfo.output_width);
  // Rows the container cannot take as the library delivers them go
  // through this buffer.
  std::vector<uint8_t> rowBuffer(static_cast<size_t>(width) * 4);
  const bool direct = (outSpace == JCS_GRAYSCALE && format == px8g) || (outSpace == JCS_EXT_BGR && !IccPath) ||
                      outSpace == JCS_RGB || outSpace == JCS_YCbCr || (outSpace == JCS_CMYK && format == pxCMYK);
  const int64_t rowWork =
      int64_t{width} * (jpeg_has_multiple_scans(&cinfo) ? kMultiScanPixelWork : kSingleScanPixelWork);
  int rows = 0;
  BeginProgressSteps(Progress, static_cast<int>(cinfo.output_height));
  try {
    while (cinfo.output_scanline < cinfo.output_height && rows < MaxRows) {
      if (!SpendLoadWork(rowWork)) {
        *Aborting = true;
        break;
      }
      uint8_t* line = Bitmap.GetScanline(rows);
      JSAMPROW target = direct ? line : rowBuffer.data();
      JDIMENSION got = 0;
      if (!JpegTry(Jpeg.Err, [&] { got = jpeg_read_scanlines(&cinfo, &target, 1); })) {
        *Aborting = true;
        break;
      }
      if (got == 0) break;
      switch (outSpace) {
        case JCS_GRAYSCALE:
          if (format != px8g) {
            for (int x = width - 1; x >= 0; --x) std::memset(line + 3 * x, rowBuffer[static_cast<size_t>(x)], 3);
          }
          break;
        case JCS_EXT_BGR:
          if (IccPath) ConvertPixelRowHook(rowBuffer.data(), rlBGR, line, &Params, width, rlBGR);
          break;
        case JCS_RGB:
          SwapRedBlueRow(line, width);
          break;
        case JCS_CMYK:
          if (*Aborting) break;
          if (InvertCMYK) InvertBytes(target, width * 4);
          if (format != pxCMYK) ConvertPixelRowHook(rowBuffer.data(), rlCMYK, line, &Params, width, rlBGR);
          break;
        default:
          break;
      }
      rows += static_cast<int>(got);
      Progress.val += static_cast<int>(got);
      ReportProgress(Progress);
      if (*Aborting) break;
    }
  } catch (...) {
    // A failing container or progress callback ends the decode.
    *Aborting = true;
  }
  if (rows < MaxRows) *Aborting = true;
  return rows;
}
}  // namespace

int64_t JpegDecoderBaseBytes() { return JpegDecoderBytesBeside() + kJpegMostDerivedTables * kJpegDerivedTableBytes; }

// ---------------------------------------------------------------------------
// Stream probes

int64_t FindJpegStart(TStream& Stream, bool Scan) {
  TPositionKeeper keeper(Stream);
  // Every candidate position needs its three bytes.
  std::array<uint8_t, kJpegStartScanLimit + 2> bytes{};
  const int64_t wanted = Scan ? static_cast<int64_t>(bytes.size()) : 3;
  const int64_t got = std::max<int64_t>(Stream.Read(bytes.data(), wanted), 0);
  for (int64_t i = 0; i + 3 <= got; ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF) return Scan ? keeper.Position() + i : 0;
    if (!Scan) break;
  }
  return -1;
}

void ReadJpegIccProfile(TStream& Stream, TIOParamsVals& Params) {
  constexpr size_t kChunkHeader = 14;  // "ICC_PROFILE", 0, sequence number, chunk count
  TPositionKeeper keeper(Stream);
  std::vector<std::string> chunks;  // by sequence number - 1; empty where none was read
  {
    TPxBufferedReadStream in(Stream, 8192, false);
    int chunksRead = 0;
    bool ended = false;
    while (!ended) {
      if (ReadByteOr(in, ended) != 0xFF || ended) continue;
      const uint8_t code = ReadMarkerCode(in, ended);
      if (ended || code < 0xC0 || (code >= 0xD0 && code <= 0xD8)) continue;
      if (code == 0xD9 || IsStartOfFrame(code)) break;
      const int length = ReadSegmentLength(in, ended);
      if (ended || length < 2) break;  // damaged: nothing reliable follows
      if (code != kMarkerAPP2) {
        in.Seek(length - 2, TSeekOrigin::soCurrent);
        continue;
      }
      std::string block(static_cast<size_t>(length - 2), '\0');
      if (in.Read(block.data(), length - 2) != length - 2) break;
      if (!IsICCProfileChunk(block) || block.size() < kChunkHeader) continue;
      const int sequence = static_cast<uint8_t>(block[12]);
      const int total = static_cast<uint8_t>(block[13]);
      if (sequence < 1) continue;
      if (chunks.size() < static_cast<size_t>(sequence)) chunks.resize(static_cast<size_t>(sequence));
      chunks[static_cast<size_t>(sequence - 1)] = block.substr(kChunkHeader);
      if (++chunksRead == total) break;
    }
  }
  std::string profile;
  for (const std::string& chunk : chunks) profile += chunk;
  if (!profile.empty()) Params.InputICCProfile().LoadFromBuffer(profile.data(), static_cast<int64_t>(profile.size()));
}

int64_t JpegStreamLength(TStream& Stream) {
  TPositionKeeper keeper(Stream);
  const int64_t size = Stream.GetSize();
  TPxBufferedReadStream in(Stream, 8192, false);
  bool ended = false;
  while (!ended) {
    if (ReadByteOr(in, ended) != 0xFF || ended) continue;
    const uint8_t code = ReadMarkerCode(in, ended);
    if (ended) break;
    if (code == 0xD9) break;
    if (code >= 0xC0 && code <= 0xFE && !(code >= 0xD0 && code <= 0xD8)) {
      const int length = ReadSegmentLength(in, ended);
      if (ended || length < 2) break;
      in.Seek(length - 2, TSeekOrigin::soCurrent);
    }
  }
  return std::min(in.GetPosition(), size) - keeper.Position();
}

// ---------------------------------------------------------------------------
// Reader

namespace {

// Creates the library's decompressor of Jpeg, its errors reported through
// Aborting; false when the library cannot.
bool CreateDecompression(TJpegDecompression& Jpeg, bool* Aborting) {
  jpegglue::InitJpegErrorMgr(Jpeg.Err, Aborting);
  Jpeg.Info.err = &Jpeg.Err.pub;
  Jpeg.Created = JpegTry(Jpeg.Err, [&] { jpeg_create_decompress(&Jpeg.Info); });
  Jpeg.Info.progress = &Jpeg.Monitor.Pub;
  return Jpeg.Created;
}

// ReadJpegStream's read of the datastream at InputStream's position with
// the decompressor of Jpeg (created here when it is not yet). Keep: the
// decompressor stays for the next datastream, with the tables it holds
// (the library keeps them between datastreams); otherwise it is destroyed.
int DecodeJpegDatastream(TJpegDecompression& jpeg, bool Keep, TStream& InputStream, TStream* TablesStream,
                         TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool HeaderOnly,
                         bool RawComponents, bool ReadMetadata, bool InvertCMYK, bool DropAppliedProfile, bool ReadICC,
                         int MaxRows, bool NativePixelFormat) {
  int rows = 0;
  // Failures are seen through the abort flag, also when the caller keeps none.
  bool ownAbortFlag = false;
  bool* aborting = Progress.Aborting != nullptr ? Progress.Aborting : &ownAbortFlag;

  Params.fJPEG_WarningTot = 0;
  Params.fJPEG_WarningCode = 0;
  Params.fJPEG_WarningText.clear();
  Params.fJPEG_DamageText.clear();
  Params.fLoadBytes = 0;
  Params.fLoadPixelFormat = pxnull;
  Params.fJPEG_ReducedLoadBytes = {};
  const int64_t start = FindJpegStart(InputStream, true);
  if (start < 0) {
    *aborting = true;
    return 0;
  }
  InputStream.Seek(start, TSeekOrigin::soBeginning);
  if (ReadICC) ReadJpegIccProfile(InputStream, Params);
  const bool iccPath = Params.HasInputICCProfile() && ApplyInputProfiles;

  jpeg_decompress_struct& cinfo = jpeg.Info;
  if (!jpeg.Created) {
    CreateDecompression(jpeg, aborting);
  } else {
    jpeg.Err.Aborting = aborting;
    jpeg.Monitor.ScansWeighed = 0;
  }
  bool tablesFailed = false;

  // The steps up to the decoded rows; a failure leaves through the abort
  // flag to the clean-up below.
  [&] {
    if (!jpeg.Created || *aborting) return;
    if (TablesStream != nullptr && TablesStream != &InputStream) {
      AttachJpegSource(cinfo, *TablesStream, aborting, jpeg.Source);
      if (!JpegTry(jpeg.Err, [&] { jpeg_read_header(&cinfo, FALSE); })) {
        tablesFailed = true;
        return;
      }
    }
    AttachJpegSource(cinfo, InputStream, aborting, jpeg.Source);
    if (*aborting) return;
    const bool header = JpegTry(jpeg.Err, [&] {
      jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
      for (int app = 0; app < 16; ++app) jpeg_save_markers(&cinfo, JPEG_APP0 + app, 0xFFFF);
      jpeg_read_header(&cinfo, TRUE);
    });
    if (!header || *aborting) {
      *aborting = true;
      return;
    }
    TakeHeader(cinfo, Params, RawComponents);
    const int64_t metadata = MetadataBytes(cinfo, Params);
    NoteLoadBytes(cinfo, Params, ContainerFormat(cinfo.out_color_space, NativePixelFormat), metadata);
    if (HeaderOnly) {
      Params.fWidth = static_cast<int>(cinfo.image_width);
      Params.fHeight = static_cast<int>(cinfo.image_height);
      return;
    }
    // The scans and rows are bounded by the picture's own size and data
    // also for a caller that gives no allowance.
    const TPictureWorkScope work(int64_t{cinfo.image_width} * cinfo.image_height,
                                 std::max<int64_t>(InputStream.GetSize() - start, 0));
    // The library's buffers, weighed before it is asked for them, and a
    // JPEG file's metadata (the data a file of another kind carries take
    // theirs from its reader's weight).
    if (!JpegTry(jpeg.Err, [&] { jpeg_calc_output_dimensions(&cinfo); }) ||
        !jpeg.Library.Hold(LibraryBytes(cinfo, static_cast<int>(cinfo.scale_denom))) ||
        (ReadMetadata && !jpeg.Metadata.Hold(metadata))) {
      *aborting = true;
      return;
    }
    if (!JpegTry(jpeg.Err, [&] { jpeg_start_decompress(&cinfo); }) || *aborting) {
      *aborting = true;
      return;
    }
    Params.fWidth = static_cast<int>(cinfo.output_width);
    Params.fHeight = static_cast<int>(cinfo.output_height);
    const TPxPixelFormat format = ContainerFormat(cinfo.out_color_space, NativePixelFormat);
    // A colour space without a conversion would leave the pixels undefined.
    if (format == pxnull || !Bitmap.Allocate(Params.fWidth, Params.fHeight, format)) {
      *aborting = true;
      return;
    }
    rows = DecodeRows(jpeg, Bitmap, Params, Progress, iccPath, InvertCMYK, MaxRows < 0 ? Bitmap.GetHeight() : MaxRows,
                      aborting);
  }();

  // Clean-up, on every path.
  CollectSavedMarkers(cinfo, Params.fJPEG_MarkerList);
  if (DropAppliedProfile && iccPath && Params.InputICCProfile().IsTransforming()) {
    Params.InputICCProfile().FreeTransform();
    RemoveMarkers(Params.fJPEG_MarkerList, kMarkerAPP2);
  }
  if (jpeg.Created && !*aborting && !HeaderOnly) {
    jpeg.Err.Aborting = nullptr;
    JpegTry(jpeg.Err, [&] { jpeg_finish_decompress(&cinfo); });
  }
  if (Keep) {
    // Back to the start, the tables kept; the library's buffers go.
    if (jpeg.Created) jpeg_abort_decompress(&cinfo);
    jpeg.Library.Release();
  } else {
    jpeg.Destroy();
  }
  if (jpeg.Err.pub.num_warnings > 0) {
    Params.fJPEG_WarningTot = static_cast<int>(jpeg.Err.pub.num_warnings);
    Params.fJPEG_WarningCode = jpeg.Err.pub.msg_code;
    Params.fJPEG_WarningText = jpegglue::FirstWarningText(jpeg.Err);
    Params.fJPEG_DamageText = jpegglue::FirstDamageText(jpeg.Err);
  }
  if (!Keep) jpeg.Source.reset();
  if (ReadMetadata) ReadMarkerMetadata(Params, rows > 0 ? &Bitmap : nullptr);
  if (tablesFailed) throw EPxJpegException(JpegMessageText(jpeg.Err.pub.msg_code));
  return rows;
}

}  // namespace

int ReadJpegStream(TStream& InputStream, TStream* TablesStream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                   TProgressRec& Progress, bool HeaderOnly, bool RawComponents, bool ReadMetadata, bool InvertCMYK,
                   bool DropAppliedProfile, bool ReadICC, int MaxRows, bool NativePixelFormat) {
  if (Params.GetJPEG_GetExifThumbnail()) {
    // The EXIF thumbnail instead of the image, when the file has one: the
    // only read that decodes it, weighed as it holds it and its copy.
    const int64_t start = InputStream.GetPosition();
    if (Params.EXIF_Bitmap() != nullptr) Params.EXIF_Bitmap()->FreeImage(true);
    Params.SetJPEG_GetExifThumbnail(false);
    const int width = Params.fWidth;
    const int height = Params.fHeight;
    ReadJpegStream(InputStream, TablesStream, Bitmap, Params, Progress, true, RawComponents, true, InvertCMYK,
                   DropAppliedProfile, false, -1, NativePixelFormat);
    Params.SetJPEG_GetExifThumbnail(true);
    InputStream.Seek(start, TSeekOrigin::soBeginning);
    int64_t weight = 0;
    if (ReadExifThumbnail(Params, &weight)) {
      TPxBitmap& thumbnail = *Params.EXIF_Bitmap();
      // Its read, then the thumbnail and its copy.
      Params.fLoadPixelFormat = thumbnail.GetPixelFormat();
      Params.fLoadBytes = std::max(weight, MultiplyBytes(2, ContainerBytes(thumbnail.GetWidth(), thumbnail.GetHeight(),
                                                                           Params.fLoadPixelFormat)));
      Params.fJPEG_ReducedLoadBytes = {};
      Bitmap.Assign(thumbnail);
      return 0;
    }
    Params.fWidth = width;
    Params.fHeight = height;
  }

  TJpegDecompression jpeg;
  return DecodeJpegDatastream(jpeg, false, InputStream, TablesStream, Bitmap, Params, Progress, HeaderOnly,
                              RawComponents, ReadMetadata, InvertCMYK, DropAppliedProfile, ReadICC, MaxRows,
                              NativePixelFormat);
}

TJpegStripDecoder::TJpegStripDecoder() : fJpeg(std::make_unique<TJpegDecompression>()) {}

TJpegStripDecoder::~TJpegStripDecoder() = default;

bool TJpegStripDecoder::LoadTables(TStream& Tables, TProgressRec& Progress) {
  bool ownAbortFlag = false;
  bool* aborting = Progress.Aborting != nullptr ? Progress.Aborting : &ownAbortFlag;
  TJpegDecompression& jpeg = *fJpeg;
  if (!jpeg.Created && !CreateDecompression(jpeg, aborting)) return false;
  jpeg.Err.Aborting = aborting;
  AttachJpegSource(jpeg.Info, Tables, aborting, jpeg.Source);
  const bool read = JpegTry(jpeg.Err, [&] { jpeg_read_header(&jpeg.Info, FALSE); });
  jpeg_abort_decompress(&jpeg.Info);
  if (!read) *aborting = true;
  return read && !*aborting;
}

int TJpegStripDecoder::Decode(TStream& InputStream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                              bool RawComponents, bool InvertCMYK, bool DropAppliedProfile, bool ReadICC, int MaxRows,
                              bool NativePixelFormat) {
  return DecodeJpegDatastream(*fJpeg, true, InputStream, nullptr, Bitmap, Params, Progress, false, RawComponents, false,
                              InvertCMYK, DropAppliedProfile, ReadICC, MaxRows, NativePixelFormat);
}

int ReadJpegForLoad(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    bool ParamsOnly) {
  return ReadJpegStream(Stream, nullptr, Bitmap, Params, Progress, ParamsOnly, false, true, false, true, true, -1,
                        Params.IsNativePixelFormat);
}

}  // namespace folio::imaging
