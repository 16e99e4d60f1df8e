// The JPEG 2000 reader: the stream adapter for OpenJPEG, the choice of
// components by colour space, the mapping of sub-sampled components onto the
// image grid and the conversion of samples into 8-bit pixels.
#include "imaging/codecs/pxj2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "imaging/codecs/pxj2000layout.h"
#include "imaging/codecs/pxj2000packets.h"
#include "imaging/io/bitops.h"
#include "imaging/io/contenttests.h"
#include "imaging/io/loadallowance.h"

namespace folio::imaging {
namespace {

// Above this many threads OpenJPEG's code-block jobs stop paying off; below
// this many pixels starting the threads costs more than they save, and
// below code blocks of this many samples handing each block to a thread
// costs more than decoding it (many times more for 4 x 4 blocks).
constexpr int kMaxDecodeThreads = 8;
constexpr int64_t kThreadedDecodePixels = int64_t{1} << 20;
constexpr int64_t kThreadedCodeBlockSamples = 32 * 32;
// The least tile-part a tile has in its code stream: the start-of-tile
// marker segment and the start-of-data marker.
constexpr int64_t kLeastTilePartBytes = 14;

// ---------------------------------------------------------------------------
// Stream adapter: OpenJPEG reads the caller's stream from the position at
// entry, which counts as offset 0.

struct TJ2kSource {
  TStream* Stream = nullptr;
  int64_t Start = 0;
  int64_t Size = 0;  // bytes from Start to the end
};

OPJ_SIZE_T ReadSource(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* source = static_cast<TJ2kSource*>(User);
  int64_t got = 0;
  try {
    got = source->Stream->Read(Buffer, static_cast<int64_t>(Count));
  } catch (const std::exception&) {
    got = 0;
  }
  return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_BOOL SeekSource(OPJ_OFF_T Offset, void* User) {
  auto* source = static_cast<TJ2kSource*>(User);
  if (Offset < 0 || Offset > source->Size) return OPJ_FALSE;
  try {
    source->Stream->Seek(source->Start + Offset, TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    return OPJ_FALSE;
  }
  return OPJ_TRUE;
}

OPJ_OFF_T SkipSource(OPJ_OFF_T Count, void* User) {
  auto* source = static_cast<TJ2kSource*>(User);
  try {
    const int64_t position = source->Stream->GetPosition() - source->Start;
    const int64_t target = std::clamp<int64_t>(position + Count, 0, source->Size);
    source->Stream->Seek(source->Start + target, TSeekOrigin::soBeginning);
    return target - position;
  } catch (const std::exception&) {
    return -1;
  }
}

void Quiet(const char*, void*) {}

struct TCodecRelease {
  void operator()(opj_codec_t* Codec) const { opj_destroy_codec(Codec); }
};
struct TStreamRelease {
  void operator()(opj_stream_t* Stream) const { opj_stream_destroy(Stream); }
};
struct TImageRelease {
  void operator()(opj_image_t* Image) const { opj_image_destroy(Image); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecRelease>;
using TOpjStreamPtr = std::unique_ptr<opj_stream_t, TStreamRelease>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageRelease>;

// ---------------------------------------------------------------------------

enum class TJ2kSpace { Gray, RGB, YCbCr };

// The colour space family; false for one that is not decoded (CMYK, e-sYCC).
bool ColourSpaceOf(const opj_image_t& Image, TJ2kSpace& Space) {
  switch (Image.color_space) {
    case OPJ_CLRSPC_GRAY:
      Space = TJ2kSpace::Gray;
      return true;
    case OPJ_CLRSPC_SRGB:
      Space = TJ2kSpace::RGB;
      return true;
    case OPJ_CLRSPC_SYCC:
      Space = TJ2kSpace::YCbCr;
      return true;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      // A code stream, or a file whose colour is given by an ICC profile.
      Space = Image.numcomps >= 3 ? TJ2kSpace::RGB : TJ2kSpace::Gray;
      return true;
    default:
      return false;
  }
}

// The component of colour type k: the k-th component that is not an
// opacity channel; Default when there is none.
int ComponentOfType(const opj_image_t& Image, int k, int Default) {
  int seen = 0;
  for (OPJ_UINT32 i = 0; i < Image.numcomps; ++i) {
    if (Image.comps[i].alpha != 0) continue;
    if (seen++ == k) return static_cast<int>(i);
  }
  return Default;
}

// The YCbCr tables, indexed by a chroma byte.
struct TYCbCrTables {
  std::array<int, 256> CrToR{};
  std::array<int, 256> CbToB{};
  std::array<int, 256> CrToG{};
  std::array<int, 256> CbToG{};
  TYCbCrTables() {
    for (int c = 0; c < 256; ++c) {
      const float d = static_cast<float>(c - 128);
      CrToR[c] = static_cast<int>(std::nearbyint(1.402f * d));
      CbToB[c] = static_cast<int>(std::nearbyint(1.772f * d));
      CrToG[c] = -static_cast<int>(std::nearbyint(0.714136f * d));
      CbToG[c] = -static_cast<int>(std::nearbyint(0.344136f * d));
    }
  }
};
const TYCbCrTables& YCbCrTables() {
  static const TYCbCrTables tables;
  return tables;
}

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One used component: its samples, its maps from image columns and rows, and
// the shift that leaves a sample's top eight bits.
struct TUsedComponent {
  const OPJ_INT32* Data = nullptr;
  int Width = 0;
  std::vector<int> Columns;
  std::vector<int> Rows;
  int Shift = 0;  // positive: right, negative: left

  uint8_t TopByte(int x, int y) const {
    const auto sample = static_cast<uint32_t>(Data[static_cast<size_t>(Rows[y]) * Width + Columns[x]]);
    return static_cast<uint8_t>(Shift >= 0 ? sample >> Shift : sample << -Shift);
  }
};

// Maps image column (row) i to the component sample that covers its
// reference-grid position; positions outside the component give sample 0.
std::vector<int> MapAxis(int Count, OPJ_UINT32 ImageOrigin, OPJ_UINT32 Step, OPJ_UINT32 ComponentOrigin,
                         OPJ_UINT32 ComponentSize) {
  std::vector<int> map(static_cast<size_t>(Count));
  const int64_t step = std::max<OPJ_UINT32>(Step, 1);
  for (int i = 0; i < Count; ++i) {
    const int64_t v = (int64_t{ImageOrigin} + i) / step - ComponentOrigin;
    map[static_cast<size_t>(i)] = v < 0 || v >= ComponentSize ? 0 : static_cast<int>(v);
  }
  return map;
}

TUsedComponent UseComponent(const opj_image_t& Image, int Index, int Width, int Height) {
  const opj_image_comp_t& comp = Image.comps[Index];
  TUsedComponent used;
  used.Data = comp.data;
  used.Width = static_cast<int>(comp.w);
  used.Columns = MapAxis(Width, Image.x0, comp.dx, comp.x0, comp.w);
  used.Rows = MapAxis(Height, Image.y0, comp.dy, comp.y0, comp.h);
  // (sample << (32 - precision)) >> 24, for 1..31 bits.
  used.Shift = static_cast<int>(std::clamp<OPJ_UINT32>(comp.prec, 1, 31)) - 8;
  return used;
}

bool ComponentsUsable(const opj_image_t& Image);

// The threads that decode the picture Weight describes.
int DecodeThreadsFor(const TJ2kWeight& Weight) {
  return Weight.Width * Weight.Height >= kThreadedDecodePixels &&
                 Weight.SmallestCodeBlock >= kThreadedCodeBlockSamples && opj_has_thread_support()
             ? std::clamp(opj_get_num_cpus(), 1, kMaxDecodeThreads)
             : 1;
}

// What the picture holds once the decoder is gone: the decoded image and
// the maps from the picture's columns and rows onto those of each of the
// (at most three) components used.
int64_t DecodedBytes(const TJ2kWeight& Weight) {
  constexpr int64_t kMapRecordBytes = 32;
  // The image's record and its components' beside their samples.
  const int64_t image = J2kHeapBytes(sizeof(opj_image_t)) +
                        J2kHeapBytes(MultiplyBytes(Weight.Components, int64_t{sizeof(opj_image_comp_t)}));
  return AddBytes(Weight.SampleBytes + image,
                  3 * (2 * kMapRecordBytes + (Weight.Width + Weight.Height) * int64_t{sizeof(int)}));
}

// Reads the headers of the JP2 file or code stream at Source's start into
// Weight (Jp2: whether it is a JP2 file); false for a tile grid the code
// stream cannot hold or a corner past what the decoder takes.
bool WeighJ2k(TJ2kSource& Source, bool Jp2, TJ2kWeight& Weight) {
  return WeighJ2kDecode(*Source.Stream, Source.Start, Jp2, Weight) && Weight.CornerDecodable &&
         Weight.Tiles <= Weight.CodeStreamBytes / kLeastTilePartBytes;
}

// One decoder over the stream from its start: the codec, OpenJPEG's stream
// and the image whose header has been read.
struct TJ2kSession {
  TCodecPtr Codec;
  TOpjStreamPtr Input;
  TImagePtr Image;
  // What the decoder holds (the tiles' coding parameters from the headers
  // on, then all its decoding holds, then the decoded samples), held from
  // the allowance of the picture being read (loadallowance.h) while it
  // holds them.
  TAllowanceHold Base;  // the read's, beside all the decoder holds
  TAllowanceHold TileParameters;
  TAllowanceHold Decoder;

  bool Open(TJ2kSource& Source, bool Jp2, int Threads) {
    Image.reset();
    Codec.reset();
    Input.reset(opj_stream_create(static_cast<OPJ_SIZE_T>(kJ2kReadChunk), OPJ_TRUE));
    Codec.reset(opj_create_decompress(Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!Input || !Codec || !SeekSource(0, &Source)) return false;
    opj_stream_set_user_data(Input.get(), &Source, nullptr);
    opj_stream_set_user_data_length(Input.get(), static_cast<OPJ_UINT64>(Source.Size));
    opj_stream_set_read_function(Input.get(), ReadSource);
    opj_stream_set_seek_function(Input.get(), SeekSource);
    opj_stream_set_skip_function(Input.get(), SkipSource);
    opj_set_error_handler(Codec.get(), Quiet, nullptr);
    opj_set_warning_handler(Codec.get(), Quiet, nullptr);
    opj_set_info_handler(Codec.get(), Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(Codec.get(), &parameters)) return false;
    if (Threads > 1 && !opj_codec_set_threads(Codec.get(), Threads)) return false;
    opj_image_t* image = nullptr;
    const bool header = opj_read_header(Input.get(), Codec.get(), &image);
    Image.reset(image);
    return header && Image && Image->numcomps > 0 && Image->x1 > Image->x0 && Image->y1 > Image->y0;
  }

  bool Decode() {
    return opj_decode(Codec.get(), Input.get(), Image.get()) && opj_end_decompress(Codec.get(), Input.get()) &&
           ComponentsUsable(*Image);
  }

  // Ends the decoder, keeping the image it decoded: DecodedBytes are what
  // the image and its maps hold.
  void EndDecoder(int64_t DecodedBytes) {
    Codec.reset();
    Input.reset();
    TileParameters.Release();
    Decoder.Hold(DecodedBytes);
  }
};

bool ComponentsUsable(const opj_image_t& Image) {
  for (OPJ_UINT32 i = 0; i < Image.numcomps; ++i) {
    const opj_image_comp_t& comp = Image.comps[i];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0) return false;
  }
  return true;
}

// What reading the picture Weight describes holds at its peak: all the
// decoder holds with the threads it is given (the tiles' coding parameters
// with it), or then the decoded samples beside the picture in the
// container's Format.
int64_t LoadBytesOf(const TJ2kWeight& Weight, TPxPixelFormat Format) {
  const int64_t decoding = AddBytes(Weight.TileParameterBytes(), Weight.DecodeBytesWith(DecodeThreadsFor(Weight)));
  // The container's pixels are one block, with room to align its rows and
  // the allocator's header: whole pages for a picture of any size.
  constexpr int64_t kContainerBlockExtra = 128 + 16;
  const int64_t container =
      J2kHeapBytes(AddBytes(ContainerBytes(Weight.Width, Weight.Height, Format), kContainerBlockExtra));
  return AddBytes(ReadBaseBytes(), std::max(decoding, AddBytes(DecodedBytes(Weight), container)));
}

// Reads the headers (Preview) or decodes the whole image at the stream's
// position into Session, what the decoder holds weighed into Weight first;
// false for a stream that is no JPEG 2000, damaged
// data and pictures too large to hold.
bool DecodeJ2k(TStream& Stream, TJ2kSource& Source, TJ2kSession& Session, bool Preview, TJ2kWeight& Weight) {
  const bool jp2 = IsJp2Stream(Stream);
  if (!jp2 && !IsJ2kStream(Stream)) return false;
  Source.Stream = &Stream;
  Source.Start = Stream.GetPosition();
  Source.Size = std::max<int64_t>(Stream.GetSize() - Source.Start, 0);
  // What the decoder will hold is weighed from the headers before it is
  // asked: every tile has a tile-part in the code stream, so a grid the
  // stream cannot hold is damaged; the tiles' coding parameters are held
  // from the header read on.
  if (!Preview && !Session.Base.Hold(ReadBaseBytes())) return false;
  if (!WeighJ2k(Source, jp2, Weight) || !Session.TileParameters.Hold(Weight.TileParameterBytes())) return false;
  if (!Session.Open(Source, jp2, 1)) return false;
  const opj_image_t& header = *Session.Image;
  // The decoder holds every component as 32-bit samples: refuse sizes that
  // cannot be held before it allocates them. Sides of up to 2^32 - 1 are
  // compared by division, their products could pass 64 bits.
  int64_t room = PhysicalMemoryCap();
  const auto take = [&room](int64_t Width, int64_t Height, int64_t BytesPerSample) {
    if (Width < 0 || Height < 0 || (Width > 0 && Height > room / BytesPerSample / Width)) return false;
    room -= Width * Height * BytesPerSample;
    return true;
  };
  for (OPJ_UINT32 i = 0; i < header.numcomps; ++i) {
    if (!take(header.comps[i].w, header.comps[i].h, 4)) return false;
  }
  const int64_t width = int64_t{header.x1} - header.x0;
  const int64_t height = int64_t{header.y1} - header.y0;
  if (width > INT32_MAX || height > INT32_MAX || !take(width, height, 3)) return false;
  if (Preview) return true;
  // A large picture is decoded by several threads; they are given before
  // the header is read, so it reads it again with them.
  const int threads = DecodeThreadsFor(Weight);
  if (!Session.Decoder.Hold(Weight.DecodeBytesWith(threads)) ||
      !SpendLoadWork(AddBytes(Weight.Samples, Weight.PacketWork)) ||
      (threads > 1 && !Session.Open(Source, jp2, threads)) || !Session.Decode()) {
    return false;
  }
  Session.EndDecoder(DecodedBytes(Weight));
  return true;
}

}  // namespace

void ReadJ2kStream(TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview) {
  try {
    TJ2kSource source;
    TJ2kSession session;
    TJ2kWeight weight;
    if (!DecodeJ2k(Stream, source, session, Preview, weight)) {
      SetAborting(Progress);
      return;
    }
    const int64_t width64 = int64_t{session.Image->x1} - session.Image->x0;
    const int64_t height64 = int64_t{session.Image->y1} - session.Image->y0;
    const opj_image_t* image = session.Image.get();

    const int width = static_cast<int>(width64);
    const int height = static_cast<int>(height64);
    Params.SetImageCount(1);
    TJ2kSpace space;
    if (!ColourSpaceOf(*image, space)) {
      SetAborting(Progress);
      return;
    }
    int d = 0;
    int e = 0;
    int f = 0;
    if (space == TJ2kSpace::Gray) {
      d = ComponentOfType(*image, 0, 0);
      Params.fSamplesPerPixel = 1;
    } else {
      const int fallback = space == TJ2kSpace::RGB ? 1 : 0;
      d = ComponentOfType(*image, 0, 0);
      e = ComponentOfType(*image, 1, fallback);
      f = ComponentOfType(*image, 2, 2 * fallback);
      Params.fSamplesPerPixel = 3;
    }
    Params.fBitsPerSample = static_cast<int>(image->comps[d].prec);
    Params.SetDpiX(DefaultDpiX);
    Params.SetDpiY(DefaultDpiY);
    Params.FreeColorMap();
    Params.fWidth = Params.fOriginalWidth = width;
    Params.fHeight = Params.fOriginalHeight = height;
    // A second component (opacity) counts for nothing; from three on, the
    // first three colour components are the picture.
    const int used = image->numcomps >= 3 ? 3 : 1;
    const bool bilevel = used == 1 && Params.fBitsPerSample == 1 && Params.fSamplesPerPixel == 1;
    Params.fLoadPixelFormat = bilevel ? px1g : px24RGB;
    Params.fLoadBytes = LoadBytesOf(weight, Params.fLoadPixelFormat);
    if (Preview) return;

    if (used == 3 && space == TJ2kSpace::Gray) {
      // Three components declared gray: shown as their colours.
      d = 0;
      e = 1;
      f = 2;
    }
    if (!Bitmap.Allocate(width, height, bilevel ? px1g : px24RGB)) {
      SetAborting(Progress);
      return;
    }
    BeginProgressSteps(Progress, height);
    const TUsedComponent cd = UseComponent(*image, d, width, height);
    TUsedComponent ce;
    TUsedComponent cf;
    if (used == 3) {
      ce = UseComponent(*image, e, width, height);
      cf = UseComponent(*image, f, width, height);
    }
    const TYCbCrTables& tables = YCbCrTables();
    const bool ycc = space == TJ2kSpace::YCbCr;
    for (int y = 0; y < height; ++y) {
      uint8_t* row = Bitmap.GetScanline(y);
      if (bilevel) {
        std::memset(row, 0, static_cast<size_t>((width + 7) / 8));
        for (int x = 0; x < width; ++x) {
          if (cd.TopByte(x, y) != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
      } else if (used == 1) {
        for (int x = 0; x < width; ++x) std::memset(row + 3 * static_cast<size_t>(x), cd.TopByte(x, y), 3);
      } else {
        for (int x = 0; x < width; ++x) {
          const int t0 = cd.TopByte(x, y);
          const int t1 = ce.TopByte(x, y);
          const int t2 = cf.TopByte(x, y);
          uint8_t* p = row + 3 * static_cast<size_t>(x);
          if (ycc) {
            p[2] = ClampByte(t0 + tables.CrToR[t2]);
            p[1] = ClampByte(t0 + tables.CbToG[t1] + tables.CrToG[t2]);
            p[0] = ClampByte(t0 + tables.CbToB[t1]);
          } else {
            p[0] = static_cast<uint8_t>(t2);
            p[1] = static_cast<uint8_t>(t1);
            p[2] = static_cast<uint8_t>(t0);
          }
        }
      }
      Progress.val = y;
      ReportProgress(Progress);
      if (IsAborting(Progress)) break;
    }
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

void ReadJ2kStreamGray16(TStream& Stream, TPxBitmap& Bitmap, TProgressRec& Progress) {
  try {
    TJ2kSource source;
    TJ2kSession session;
    TJ2kWeight weight;
    if (!DecodeJ2k(Stream, source, session, false, weight)) {
      SetAborting(Progress);
      return;
    }
    const opj_image_t& image = *session.Image;
    const int width = static_cast<int>(image.x1 - image.x0);
    const int height = static_cast<int>(image.y1 - image.y0);
    if (!Bitmap.Allocate(width, height, px16g)) {
      SetAborting(Progress);
      return;
    }
    const TUsedComponent gray = UseComponent(image, 0, width, height);
    BeginProgressSteps(Progress, height);
    for (int y = 0; y < height && !IsAborting(Progress); ++y) {
      auto* row = reinterpret_cast<uint16_t*>(Bitmap.GetScanline(y));
      for (int x = 0; x < width; ++x)
        row[x] = static_cast<uint16_t>(gray.Data[static_cast<size_t>(gray.Rows[y]) * gray.Width + gray.Columns[x]]);
      Progress.val = y;
      ReportProgress(Progress);
    }
  } catch (const std::exception&) {
    SetAborting(Progress);
  }
}

}  // namespace folio::imaging
