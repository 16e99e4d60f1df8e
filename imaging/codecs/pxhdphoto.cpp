// The HD Photo reader over jxrlib: the container check, a bounded memory
// stream for the codec, decoding in bands of macroblock rows and the
// conversion of each pixel format into the container.
#include "imaging/codecs/pxhdphoto.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "imaging/io/bitops.h"
#include "imaging/io/exif.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pxstreams.h"
#include "imaging/io/xmp.h"
#include "platform/ByteOrder.h"
#include "platform/HandleStream.h"

// Last: it defines macros (min, max, ...) that other headers do not expect.
#include <JXRGlue.h>
#undef min
#undef max

namespace folio::imaging {
namespace {

// The tags of the HD Photo container that the check looks at.
constexpr int kTagPixelFormat = 0xBC01;
constexpr int kTagImageOffset = 0xBCC0;
constexpr int kTagImageByteCount = 0xBCC1;
constexpr int kTagAlphaOffset = 0xBCC2;
constexpr int kTagAlphaByteCount = 0xBCC3;
// Directories the codec follows from a directory (EXIF, GPS, interoperability).
constexpr int kSubDirectoryTags[] = {0x8769, 0x8825, 0xA005};
constexpr int kMaxDirectoryDepth = 4;

// The codec decodes macroblock rows of 16 lines; a band holds a whole
// number of them, about a megabyte: the child's band is small beside the
// picture the read holds.
constexpr int kMacroblockLines = 16;
constexpr int64_t kBandBytes = int64_t{1} << 20;
constexpr int64_t kPageBytes = 4096;

// What shared memory of Bytes holds: whole pages.
int64_t InPages(int64_t Bytes) { return AddBytes(Bytes, kPageBytes - 1) / kPageBytes * kPageBytes; }

// ---------------------------------------------------------------------------
// The container check

bool ValueInside(const TTIFFTAG& Entry, int64_t Size) {
  const int64_t bytes = int64_t{Entry.DataNum} * TiffTypeSize(Entry.DataType);
  return bytes <= 4 || (Entry.DataPos <= Size && bytes <= Size - Entry.DataPos);
}

// Every value of the directory at Offset, and of the directories it points
// to, lies inside the file; no directory is met twice.
bool DirectoryInside(folio::TStream& Stream, int64_t Size, uint32_t Offset, int Depth, std::set<uint32_t>& Seen,
                     TTIFFEnv* Loaded) {
  if (Depth > kMaxDirectoryDepth || !Seen.insert(Offset).second) return false;
  if (Offset < 8 || int64_t{Offset} + 2 > Size) return false;
  uint8_t countBytes[2];
  Stream.Seek(Offset, folio::TSeekOrigin::soBeginning);
  if (Stream.Read(countBytes, 2) != 2) return false;
  const int64_t count = folio::LoadLE16(countBytes);
  if (count == 0 || Offset + 2 + 12 * count + 4 > Size) return false;
  TTIFFEnv env;
  env.Intel = true;
  env.Stream = &Stream;
  if (!LoadTiffDirectory(Offset, env) || env.NumTags() != count) return false;
  for (const TTIFFTAG& entry : env.IFD) {
    if (!ValueInside(entry, Size)) return false;
    if (std::find(std::begin(kSubDirectoryTags), std::end(kSubDirectoryTags), entry.IdTag) !=
            std::end(kSubDirectoryTags) &&
        !DirectoryInside(Stream, Size, entry.DataPos, Depth + 1, Seen, nullptr)) {
      return false;
    }
  }
  if (Loaded != nullptr) *Loaded = std::move(env);
  return true;
}

bool PlaneInside(TTIFFEnv& Env, int OffsetTag, int CountTag, int64_t Size, bool Required) {
  const int64_t offset = TiffGetInteger(Env, OffsetTag, -1);
  const int64_t count = TiffGetInteger(Env, CountTag, -1);
  if (offset < 0 && count < 0) return !Required;
  if (offset <= 0 || count <= 0 || offset >= Size) return false;
  // jxrlib writes the end of the alpha plane in place of its byte count;
  // either reading must end inside the file.
  return count <= Size - offset || (OffsetTag == kTagAlphaOffset && count > offset && count <= Size);
}

// The HD Photo header, its first directory with everything it points to,
// and the image and alpha planes lie inside the file.
bool ContainerIsSound(const std::vector<uint8_t>& Data) {
  const auto size = static_cast<int64_t>(Data.size());
  if (size < 16 || Data[0] != 'I' || Data[1] != 'I' || Data[2] != 0xBC) return false;
  TPxMemStream stream(Data.data(), size);
  std::set<uint32_t> seen;
  TTIFFEnv env;
  if (!DirectoryInside(stream, size, folio::LoadLE32(Data.data() + 4), 0, seen, &env)) return false;
  return TiffTagLength(env, kTagPixelFormat) == 16 &&
         PlaneInside(env, kTagImageOffset, kTagImageByteCount, size, true) &&
         PlaneInside(env, kTagAlphaOffset, kTagAlphaByteCount, size, false);
}

// ---------------------------------------------------------------------------
// The codec's stream over the checked bytes

struct TMemoryReader {
  const std::vector<uint8_t>* Data = nullptr;
  size_t Position = 0;
};

TMemoryReader& ReaderOf(WMPStream* Stream) { return *static_cast<TMemoryReader*>(Stream->state.pvObj); }

ERR CloseReader(WMPStream** Stream) {
  *Stream = nullptr;  // the TDecoder owns the stream
  return WMP_errSuccess;
}

Bool ReaderAtEnd(WMPStream* Stream) { return ReaderOf(Stream).Position >= ReaderOf(Stream).Data->size(); }

// Past the end the codec reads zeros: it reads whole packets ahead, also
// beyond a plane that ends with the file.
ERR ReadReader(WMPStream* Stream, void* Buffer, size_t Count) {
  TMemoryReader& reader = ReaderOf(Stream);
  const size_t size = reader.Data->size();
  const size_t available = reader.Position < size ? std::min(Count, size - reader.Position) : 0;
  if (available > 0) std::memcpy(Buffer, reader.Data->data() + reader.Position, available);
  std::memset(static_cast<uint8_t*>(Buffer) + available, 0, Count - available);
  reader.Position += Count;
  return WMP_errSuccess;
}

ERR WriteReader(WMPStream*, const void*, size_t) { return WMP_errFileIO; }

ERR SetReaderPosition(WMPStream* Stream, size_t Position) {
  ReaderOf(Stream).Position = Position;
  return WMP_errSuccess;
}

ERR GetReaderPosition(WMPStream* Stream, size_t* Position) {
  *Position = ReaderOf(Stream).Position;
  return WMP_errSuccess;
}

// ---------------------------------------------------------------------------
// Running the codec apart
//
// jxrlib's entropy decoder reads out of bounds on damaged coded data, which
// no check of the container can rule out. It therefore runs in a child
// process that writes into shared memory: a crash or a hang of the codec is
// a failed read of this file, not the end of the program.

// Anonymous memory shared with a child process.
class TSharedBlock {
public:
  explicit TSharedBlock(int64_t Size) : fSize(static_cast<size_t>(std::max<int64_t>(Size, 1))) {
    void* block = mmap(nullptr, fSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    fBlock = block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
  }
  ~TSharedBlock() {
    if (fBlock != nullptr) munmap(fBlock, fSize);
  }
  TSharedBlock(const TSharedBlock&) = delete;
  TSharedBlock& operator=(const TSharedBlock&) = delete;
  uint8_t* Data() const { return fBlock; }

private:
  size_t fSize;
  uint8_t* fBlock = nullptr;
};

// The first line of a file of /proc, or nothing, read into Buffer (the
// lines read here are far shorter): the read being weighed holds no file
// buffer for it.
std::string_view ProcessFileLine(pid_t Process, const char* Name, std::array<char, 1024>& Buffer) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(Process), Name);
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  const ssize_t got = read(file, Buffer.data(), Buffer.size());
  close(file);
  if (got <= 0) return {};
  const std::string_view text(Buffer.data(), static_cast<size_t>(got));
  return text.substr(0, text.find('\n'));
}

// The child sleeps on a lock: having one thread, it has no thread that
// could ever release it. (A child forked while another thread of the
// program held a lock of an allocator that is not made safe for fork, as
// the sanitizers' are not, inherits it held.) Nothing else the codec does
// sleeps: its data are in memory, its rows go to shared memory.
bool WaitsForEver(pid_t Child) {
  // "PID (NAME) STATE ...": the name may hold anything, the state follows its last ')'.
  std::array<char, 1024> buffer;
  const std::string_view stat = ProcessFileLine(Child, "stat", buffer);
  const size_t name = stat.rfind(')');
  if (name == std::string_view::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') return false;
  // "NUMBER ARGUMENTS ...": the call it sleeps in.
  const std::string_view call = ProcessFileLine(Child, "syscall", buffer);
  long number = -1;
  std::from_chars(call.data(), call.data() + call.size(), number);
  return number == SYS_futex;
}

// Runs Work in a child process; true when it returned true. The child may
// spend CpuSeconds of processor time: a codec that loops for ever is ended
// by what it spends, so a sound file is read whatever else keeps the
// machine busy (and however long the child waits for a processor). A child
// that waits for ever, and one running when *Aborting is set, is killed.
template <class TWork>
bool RunApart(TWork&& Work, int64_t CpuSeconds, const bool* Aborting) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // A fault of the codec ends the child quietly (sanitizers and fuzzers
    // would report it as their own), and so does its time running out.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU}) signal(fault, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // SIGXCPU at the limit, SIGKILL a second later.
    const auto seconds = static_cast<rlim_t>(std::max<int64_t>(CpuSeconds, 1));
    const rlimit cpu{seconds, seconds + 1};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(1);
    bool done = false;
    try {
      done = Work();
    } catch (...) {
      done = false;
    }
    _exit(done ? 0 : 1);
  }
  auto pause = std::chrono::microseconds(50);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0 && errno != EINTR) return false;
    if ((Aborting != nullptr && *Aborting) || WaitsForEver(child)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

// jxrlib decodes tens of megapixels a second of processor time; the child
// may spend two seconds and a microsecond a pixel: only a codec that no
// longer makes progress runs out.
int64_t DecodeCpuSeconds(int64_t Pixels) { return 2 + (Pixels + 999'999) / 1'000'000; }

// ---------------------------------------------------------------------------
// Pixel formats

bool SameFormat(const PKPixelFormatGUID& A, const PKPixelFormatGUID& B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// How a source pixel format reaches the container: the codec's converter
// (when Through is set), then a row conversion into Format.
// rkRgbx and rkRgbx16 take the first three samples of a pixel of 8 or 16
// bits a sample as R, G and B and pass over the others (alpha, or the
// further channels of an n-channel picture).
// rkYcc444, rkYcc422 and rkYcc420 take the codec's YCbCr layouts (Y Cb Cr
// a pixel; Cb Y0 Cr Y1 two pixels across; Y00 Y01 Y10 Y11 Cb Cr two by two).
enum class TRowKind {
  rkCopy,
  rkBlackWhite,
  rkBgrx,
  rkRgbx,
  rkRgb,
  rkRgbx16,
  rkCmyk,
  rkCmyk64,
  rkCmyka,
  rkCmyka80,
  rkYcc444,
  rkYcc422,
  rkYcc420
};

struct TRoute {
  const PKPixelFormatGUID* Source;
  const PKPixelFormatGUID* Through;  // null: the decoder's own layout
  TPxPixelFormat Format;             // of the decoded rows in the container
  TRowKind Kind;
  bool NativeOnly;  // the container keeps Format only in the native layout
  // For a premultiplied float source, its straight layout: the decoded
  // colours are divided by their alpha, then converted from that layout
  // (the codec has no converter of its own for it).
  const PKPixelFormatGUID* Straight = nullptr;
};

// Copies are only made where the container holds exactly the file's
// samples; every other layout becomes px24RGB (or passes through a format
// that the container then converts).
const TRoute kRoutes[] = {
    {&GUID_PKPixelFormatBlackWhite, nullptr, px1g, TRowKind::rkBlackWhite, false},
    {&GUID_PKPixelFormat8bppGray, nullptr, px8g, TRowKind::rkCopy, true},
    {&GUID_PKPixelFormat16bppGray, nullptr, px16g, TRowKind::rkCopy, true},
    {&GUID_PKPixelFormat24bppBGR, nullptr, px24RGB, TRowKind::rkCopy, false},
    {&GUID_PKPixelFormat24bppRGB, nullptr, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat48bppRGB, nullptr, px48RGB, TRowKind::rkCopy, true},
    {&GUID_PKPixelFormat32bppCMYK, nullptr, pxCMYK, TRowKind::rkCmyk, true},
    {&GUID_PKPixelFormat32bppBGR, nullptr, px24RGB, TRowKind::rkBgrx, false},
    {&GUID_PKPixelFormat32bppBGRA, nullptr, px24RGB, TRowKind::rkBgrx, false},
    {&GUID_PKPixelFormat32bppPBGRA, nullptr, px24RGB, TRowKind::rkBgrx, false},
    {&GUID_PKPixelFormat32bppRGB, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat32bppRGBA, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat32bppPRGBA, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat64bppRGBA, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat64bppPRGBA, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat64bppCMYK, nullptr, pxCMYK, TRowKind::rkCmyk64, false},
    {&GUID_PKPixelFormat40bppCMYKAlpha, nullptr, pxCMYK, TRowKind::rkCmyka, false},
    {&GUID_PKPixelFormat80bppCMYKAlpha, nullptr, pxCMYK, TRowKind::rkCmyka80, false},
    // Packed, fixed-point, half and float layouts through the codec's converter.
    {&GUID_PKPixelFormat16bppRGB555, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat16bppRGB565, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat32bppRGB101010, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat48bppRGBFixedPoint, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat96bppRGBFixedPoint, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat128bppRGBFloat, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat48bppRGBHalf, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat32bppRGBE, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat64bppRGBFixedPoint, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat128bppRGBFixedPoint, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat64bppRGBHalf, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat16bppGrayFixedPoint, &GUID_PKPixelFormat8bppGray, px8g, TRowKind::rkCopy, false},
    {&GUID_PKPixelFormat16bppGrayHalf, &GUID_PKPixelFormat8bppGray, px8g, TRowKind::rkCopy, false},
    {&GUID_PKPixelFormat32bppGrayFixedPoint, &GUID_PKPixelFormat8bppGray, px8g, TRowKind::rkCopy, false},
    {&GUID_PKPixelFormat32bppGrayFloat, &GUID_PKPixelFormat8bppGray, px8g, TRowKind::rkCopy, false},
    {&GUID_PKPixelFormat64bppRGBAFixedPoint, &GUID_PKPixelFormat32bppRGBA, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat128bppRGBAFixedPoint, &GUID_PKPixelFormat32bppRGBA, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat128bppRGBAFloat, &GUID_PKPixelFormat32bppRGBA, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat64bppRGBAHalf, &GUID_PKPixelFormat32bppRGBA, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat96bppRGBFloat, &GUID_PKPixelFormat24bppRGB, px24RGB, TRowKind::rkRgb, false},
    {&GUID_PKPixelFormat128bppPRGBAFloat, &GUID_PKPixelFormat32bppRGBA, px24RGB, TRowKind::rkRgbx, false,
     &GUID_PKPixelFormat128bppRGBAFloat},
    // n-channel pictures: their first three channels as R, G and B.
    {&GUID_PKPixelFormat24bpp3Channels, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat32bpp4Channels, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat40bpp5Channels, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat48bpp6Channels, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat56bpp7Channels, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat64bpp8Channels, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat32bpp3ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat40bpp4ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat48bpp5ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat56bpp6ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat64bpp7ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat72bpp8ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx, false},
    {&GUID_PKPixelFormat48bpp3Channels, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat64bpp4Channels, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat80bpp5Channels, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat96bpp6Channels, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat112bpp7Channels, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat128bpp8Channels, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat64bpp3ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat80bpp4ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat96bpp5ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat112bpp6ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat128bpp7ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat144bpp8ChannelsAlpha, nullptr, px24RGB, TRowKind::rkRgbx16, false},
    {&GUID_PKPixelFormat24bppYCC444, nullptr, px24RGB, TRowKind::rkYcc444, false},
    {&GUID_PKPixelFormat16bppYCC422, nullptr, px24RGB, TRowKind::rkYcc422, false},
    {&GUID_PKPixelFormat12bppYCC420, nullptr, px24RGB, TRowKind::rkYcc420, false},
};

const TRoute* RouteOf(const PKPixelFormatGUID& Format) {
  for (const TRoute& route : kRoutes) {
    if (SameFormat(*route.Source, Format)) return &route;
  }
  return nullptr;
}

// The codec's unit of a layout: its bits, and the pixels across and lines
// down it holds (two of each for subsampled chroma).
struct TUnit {
  int Bits = 0;
  int Across = 1;
  int Down = 1;
};

TUnit UnitOf(const PKPixelFormatGUID& Format) {
  PKPixelInfo info{};
  info.pGUIDPixFmt = &Format;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) != WMP_errSuccess) return {};
  TUnit unit{static_cast<int>(info.cbitUnit)};
  if (info.cfColorFormat == YUV_420 || info.cfColorFormat == YUV_422) unit.Across = 2;
  if (info.cfColorFormat == YUV_420) unit.Down = 2;
  return unit;
}

int BitsPerPixelOf(const PKPixelFormatGUID& Format) { return UnitOf(Format).Bits; }

// One pixel of the codec's YCbCr into a container pixel (B, G, R).
void StoreYcc(uint8_t* To, int Y, int Cb, int Cr) {
  TRGB pixel;
  YCbCrToRGB(pixel, Y, Cb, Cr);
  To[0] = pixel.b, To[1] = pixel.g, To[2] = pixel.r;
}

// Divides the colours of a row of 32-bit float R, G, B, A pixels by their
// alpha; a pixel without coverage is black.
void UnpremultiplyRow(uint8_t* Row, int Width) {
  for (int x = 0; x < Width; ++x, Row += 16) {
    float pixel[4];
    std::memcpy(pixel, Row, sizeof pixel);
    for (int c = 0; c < 3; ++c) pixel[c] = pixel[3] > 0 ? pixel[c] / pixel[3] : 0;
    std::memcpy(Row, pixel, sizeof pixel);
  }
}

uint8_t High(const uint8_t* Sample) { return static_cast<uint8_t>(folio::LoadLE16(Sample) >> 8); }

// One decoded row of Step bytes a pixel into a container row of the
// route's format; for two lines a row (YCbCr 4:2:0), its Line (0 or 1).
// The codec gives ink amounts for CMYK; the container keeps 255 minus ink.
void ConvertRow(TRowKind Kind, const uint8_t* From, int Step, int Line, uint8_t* To, int Width, int64_t RowBytes) {
  switch (Kind) {
    case TRowKind::rkCopy:
    case TRowKind::rkBlackWhite:
      std::memcpy(To, From, static_cast<size_t>(RowBytes));
      return;
    case TRowKind::rkRgb:
      for (int x = 0; x < Width; ++x, From += 3, To += 3) To[0] = From[2], To[1] = From[1], To[2] = From[0];
      return;
    case TRowKind::rkBgrx:
      for (int x = 0; x < Width; ++x, From += 4, To += 3) To[0] = From[0], To[1] = From[1], To[2] = From[2];
      return;
    case TRowKind::rkRgbx:
      for (int x = 0; x < Width; ++x, From += Step, To += 3) To[0] = From[2], To[1] = From[1], To[2] = From[0];
      return;
    case TRowKind::rkRgbx16:
      for (int x = 0; x < Width; ++x, From += Step, To += 3)
        To[0] = High(From + 4), To[1] = High(From + 2), To[2] = High(From);
      return;
    case TRowKind::rkCmyk:
    case TRowKind::rkCmyka:
      for (int x = 0, step = Kind == TRowKind::rkCmyk ? 4 : 5; x < Width; ++x, From += step, To += 4) {
        for (int c = 0; c < 4; ++c) To[c] = static_cast<uint8_t>(255 - From[c]);
      }
      return;
    case TRowKind::rkCmyk64:
    case TRowKind::rkCmyka80:
      for (int x = 0, step = Kind == TRowKind::rkCmyk64 ? 8 : 10; x < Width; ++x, From += step, To += 4) {
        for (int c = 0; c < 4; ++c) To[c] = static_cast<uint8_t>(255 - High(From + 2 * c));
      }
      return;
    case TRowKind::rkYcc444:
      for (int x = 0; x < Width; ++x, From += 3, To += 3) StoreYcc(To, From[0], From[1], From[2]);
      return;
    case TRowKind::rkYcc422:
      for (int x = 0; x < Width; ++x, To += 3) {
        const uint8_t* unit = From + x / 2 * 4;
        StoreYcc(To, unit[1 + 2 * (x & 1)], unit[0], unit[2]);
      }
      return;
    case TRowKind::rkYcc420:
      for (int x = 0; x < Width; ++x, To += 3) {
        const uint8_t* unit = From + x / 2 * 6;
        StoreYcc(To, unit[2 * Line + (x & 1)], unit[4], unit[5]);
      }
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// jxrlib's objects of one open file

// The checked file and what the codec said of its header. jxrlib's own
// objects live only in the child processes.
struct TPxWICReader::TDecoder {
  std::vector<uint8_t> Data;
  TAllowanceHold DataHold;  // the picture being read holds the file's bytes
  PKPixelFormatGUID Format{};
  int Width = 0;
  int Height = 0;
  double ResolutionX = 0;
  double ResolutionY = 0;
};

namespace {

// jxrlib's decoder over the checked bytes of one file.
class TCodec {
public:
  explicit TCodec(const std::vector<uint8_t>& Data) {
    fReader.Data = &Data;
    fStream.state.pvObj = &fReader;
    fStream.fMem = FALSE;
    fStream.Close = CloseReader;
    fStream.EOS = ReaderAtEnd;
    fStream.Read = ReadReader;
    fStream.Write = WriteReader;
    fStream.SetPos = SetReaderPosition;
    fStream.GetPos = GetReaderPosition;
    if (PKImageDecode_Create_WMP(&fDecode) != WMP_errSuccess) fDecode = nullptr;
    if (fDecode != nullptr && fDecode->Initialize(fDecode, &fStream) != WMP_errSuccess) {
      fDecode->Release(&fDecode);
      fDecode = nullptr;
    }
  }
  ~TCodec() {
    if (fDecode != nullptr) fDecode->Release(&fDecode);
  }
  TCodec(const TCodec&) = delete;
  TCodec& operator=(const TCodec&) = delete;
  PKImageDecode* Decode() const { return fDecode; }

private:
  TMemoryReader fReader;
  WMPStream fStream{};
  PKImageDecode* fDecode = nullptr;
};

// What the header probe hands back from its child.
struct TProbe {
  PKPixelFormatGUID Format;
  I32 Width;
  I32 Height;
  Float ResolutionX;
  Float ResolutionY;
};

}  // namespace

// ---------------------------------------------------------------------------
// Metadata values

int64_t TPxPropVariant::Integer(uint32_t Index) const {
  const int64_t size = TiffTypeSize(Type);
  if (Index >= Count || (Index + 1) * static_cast<uint64_t>(size) > Bytes.size()) return 0;
  const char* value = Bytes.data() + Index * size;
  switch (Type) {
    case kTiffByte:
      return static_cast<uint8_t>(*value);
    case kTiffSByte:
      return static_cast<int8_t>(*value);
    case kTiffShort:
      return folio::LoadLE16(value);
    case kTiffSShort:
      return static_cast<int16_t>(folio::LoadLE16(value));
    case kTiffLong:
    case kTiffIfd:
      return folio::LoadLE32(value);
    case kTiffSLong:
      return static_cast<int32_t>(folio::LoadLE32(value));
    default:
      return 0;
  }
}

double TPxPropVariant::Rational(uint32_t Index) const {
  if ((Type != kTiffRational && Type != kTiffSRational) || Index >= Count || (Index + 1) * uint64_t{8} > Bytes.size())
    return 0;
  const char* value = Bytes.data() + Index * 8;
  const uint32_t numerator = folio::LoadLE32(value);
  const uint32_t denominator = folio::LoadLE32(value + 4);
  if (denominator == 0) return 0;
  if (Type == kTiffSRational)
    return static_cast<double>(static_cast<int32_t>(numerator)) / static_cast<int32_t>(denominator);
  return static_cast<double>(numerator) / denominator;
}

std::string TPxPropVariant::Text() const {
  if (Type != kTiffAscii) return {};
  return Bytes.substr(0, Bytes.find('\0'));
}

namespace {

// The XMP packet's entry of a directory.
constexpr int kTagXmp = 700;

// What a query path names: the entry tags below "/ifd", then, after "xmp",
// a path into the XMP packet of the last directory; no tags for a path that
// names none.
struct TQueryPath {
  std::vector<int> Tags;
  std::optional<std::string_view> XmpPath;
};

TQueryPath QueryPath(std::string_view Query) {
  TQueryPath path;
  std::vector<int>& tags = path.Tags;
  size_t at = 0;
  bool root = true;
  while (at < Query.size()) {
    if (Query[at] != '/') return {};
    const size_t end = std::min(Query.find('/', at + 1), Query.size());
    const std::string_view part = Query.substr(at + 1, end - at - 1);
    at = end;
    if (!root && part == "xmp") {
      tags.push_back(kTagXmp);
      path.XmpPath = Query.substr(end);
      return path;
    }
    if (root) {
      if (part != "ifd") return {};
      root = false;
    } else if (part == "exif") {
      tags.push_back(0x8769);
    } else if (part == "gps") {
      tags.push_back(0x8825);
    } else if (part == "interop") {
      tags.push_back(0xA005);
    } else {
      constexpr std::string_view prefix = "{ushort=";
      if (part.size() <= prefix.size() + 1 || part.compare(0, prefix.size(), prefix) != 0 || part.back() != '}')
        return {};
      int tag = 0;
      const char* first = part.data() + prefix.size();
      const char* last = part.data() + part.size() - 1;
      const auto [parsed, error] = std::from_chars(first, last, tag);
      if (error != std::errc() || parsed != last || tag < 0 || tag > 0xFFFF) return {};
      tags.push_back(tag);
    }
  }
  return path;
}

}  // namespace

TPxWICReader::TPxWICReader() : fDPIX(DefaultDpiX), fDPIY(DefaultDpiY) {}

TPxWICReader::~TPxWICReader() { Close(); }

bool TPxWICReader::IsAvailable() const { return IsWicAvailable(); }

bool TPxWICReader::Open(folio::TStream& Stream, int FileType) {
  if (!IsAvailable() || FileType != ioHDP) return false;
  fStream = &Stream;
  fDecoder.reset();
  fHaveFrameMetadata = false;
  try {
    fStreamBase = Stream.GetPosition();
    const int64_t size = Stream.GetSize() - fStreamBase;
    if (size <= 0 || size > AllocationCap()) return false;
    auto decoder = std::make_unique<TDecoder>();
    if (!decoder->DataHold.Hold(size)) return false;
    decoder->Data.resize(static_cast<size_t>(size));
    int64_t read = 0;
    for (int64_t got = 1; read < size && got > 0; read += got) {
      got = std::max<int64_t>(Stream.Read(decoder->Data.data() + read, size - read), 0);
    }
    Stream.Seek(fStreamBase, folio::TSeekOrigin::soBeginning);
    if (read != size || !ContainerIsSound(decoder->Data)) return false;
    TSharedBlock shared(sizeof(TProbe));
    if (shared.Data() == nullptr) return false;
    auto* probe = reinterpret_cast<TProbe*>(shared.Data());
    const std::vector<uint8_t>& data = decoder->Data;
    const auto probeHeader = [&data, probe] {
      TCodec codec(data);
      PKImageDecode* decode = codec.Decode();
      return decode != nullptr && decode->GetPixelFormat(decode, &probe->Format) == WMP_errSuccess &&
             decode->GetSize(decode, &probe->Width, &probe->Height) == WMP_errSuccess &&
             decode->GetResolution(decode, &probe->ResolutionX, &probe->ResolutionY) == WMP_errSuccess;
    };
    // Tried twice: a child forked while another thread of the program held
    // an allocator's lock waits on it for ever where the allocator is not
    // made safe for fork (as the sanitizers' are not) and is ended for it,
    // and the header read is cheap. A file that fails it fails it twice.
    const bool probed =
        RunApart(probeHeader, DecodeCpuSeconds(0), nullptr) || RunApart(probeHeader, DecodeCpuSeconds(0), nullptr);
    if (!probed || probe->Width <= 0 || probe->Height <= 0) return false;
    decoder->Format = probe->Format;
    decoder->Width = probe->Width;
    decoder->Height = probe->Height;
    decoder->ResolutionX = probe->ResolutionX;
    decoder->ResolutionY = probe->ResolutionY;
    fDecoder = std::move(decoder);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TPxWICReader::Open(const std::u16string& FileName, int FileType) {
  // A type without a decoder here leaves what is open alone.
  if (!IsAvailable() || FileType != ioHDP) return false;
  Close();
  try {
    fFileStream = std::make_unique<TPxWideFileStream>(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
  } catch (const std::exception&) {
    return false;
  }
  return Open(*fFileStream, FileType);
}

void TPxWICReader::Close() {
  fHaveFrameMetadata = false;
  fDecoder.reset();
  fFileStream.reset();
  fStream = nullptr;
}

int TPxWICReader::FrameCount() const { return IsAvailable() && fDecoder ? 1 : 0; }

bool TPxWICReader::TakeFrame(int FrameIndex) {
  if (!IsAvailable() || !fDecoder || FrameIndex < 0 || FrameIndex >= FrameCount()) return false;
  fDPIX = fDecoder->ResolutionX;
  fDPIY = fDecoder->ResolutionY;
  fFrameWidth = fDecoder->Width;
  fFrameHeight = fDecoder->Height;
  fHaveFrameMetadata = true;
  return true;
}

void TPxWICReader::GetFrame(int FrameIndex, TPxBitmap& DestBitmap, TIOParamsVals* IOParams, bool* Aborting) {
  const auto fail = [Aborting] {
    if (Aborting != nullptr) *Aborting = true;
  };
  if (!TakeFrame(FrameIndex)) {
    fail();
    return;
  }
  const bool native = IOParams == nullptr || IOParams->IsNativePixelFormat;
  // The codec makes no thumbnail of its own: the frame is copied also when
  // one is asked for.
  if (!DecodeFrame(DestBitmap, native, Aborting)) {
    fail();
    return;
  }
  if (IOParams != nullptr) FillParams(*IOParams, DestBitmap.GetPixelFormat());
}

void TPxWICReader::GetFrameParams(int FrameIndex, TIOParamsVals& IOParams, bool* Aborting) {
  const auto fail = [Aborting] {
    if (Aborting != nullptr) *Aborting = true;
  };
  if (!TakeFrame(FrameIndex)) {
    fail();
    return;
  }
  const TPxPixelFormat format = FrameFormat(IOParams.IsNativePixelFormat);
  if (format == pxnull) {
    fail();
    return;
  }
  FillParams(IOParams, format);
}

void TPxWICReader::FillParams(TIOParamsVals& IOParams, TPxPixelFormat Format) {
  try {
    const int64_t position = fStream->GetPosition();
    fStream->Seek(fStreamBase, folio::TSeekOrigin::soBeginning);
    ReadExifFromTiffStream(*fStream, IOParams);
    fStream->Seek(position, folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    // The metadata are optional; the picture stands.
  }
  const int channels = std::max(static_cast<int>(kPxChannelCount[Format]), 1);
  IOParams.fBitsPerSample = kPxBitsPerPixel[Format] / channels;
  IOParams.fSamplesPerPixel = channels;
  IOParams.fOriginalWidth = fFrameWidth;
  IOParams.fOriginalHeight = fFrameHeight;
  IOParams.fWidth = fFrameWidth;
  IOParams.fHeight = fFrameHeight;
  IOParams.SetDpiX(TruncToInt(fDPIX));
  IOParams.SetDpiY(TruncToInt(fDPIY));
  IOParams.fLoadPixelFormat = Format;
  IOParams.fLoadBytes = LoadBytes(Format);
}

TPxPixelFormat TPxWICReader::FrameFormat(bool Native) const {
  const TRoute* route = fDecoder ? RouteOf(fDecoder->Format) : nullptr;
  if (route == nullptr) return pxnull;
  if (route->Format != px24RGB && route->Format != px1g && (!Native || !route->NativeOnly)) return px24RGB;
  return route->Format;
}

TPxPropVariant TPxWICReader::QueryMetadata(const std::string& Query) const {
  TPxPropVariant value;
  const TQueryPath path = QueryPath(Query);
  const std::vector<int>& tags = path.Tags;
  if (!IsAvailable() || !fDecoder || !fHaveFrameMetadata || tags.empty()) return value;
  const std::vector<uint8_t>& data = fDecoder->Data;
  TPxMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  TTIFFEnv env;
  env.Intel = true;
  env.Stream = &stream;
  uint32_t directory = folio::LoadLE32(data.data() + 4);  // the file was checked to hold its header
  for (size_t i = 0; i < tags.size(); ++i) {
    if (!LoadTiffDirectory(directory, env)) return value;
    const int entry = TiffFindTag(env, tags[i]);
    if (entry < 0) return value;
    const TTIFFTAG& found = env.IFD[static_cast<size_t>(entry)];
    if (i + 1 < tags.size()) {
      // A step down: the entry must point to a directory.
      if ((found.DataType != kTiffLong && found.DataType != kTiffIfd) || found.DataNum != 1) return value;
      directory = found.DataPos;
      continue;
    }
    const std::optional<std::string> bytes = TiffGetValueBytes(env, tags[i]);
    if (!bytes) return value;
    if (path.XmpPath) {
      // XMP values answer as text (UTF-8), counted as an ASCII entry is.
      const std::optional<std::string> text = XmpQueryValue(*bytes, *path.XmpPath);
      if (!text) return value;
      value.Type = kTiffAscii;
      value.Count = static_cast<uint32_t>(text->size() + 1);
      value.Bytes = *text + '\0';
      return value;
    }
    value.Type = found.DataType;
    value.Count = found.DataNum;
    value.Bytes = *bytes;
  }
  return value;
}

namespace {

// How the codec's output is decoded: bands of whole macroblock rows,
// BandLines lines at a time, in rows of Stride bytes that hold LinesPerRow
// lines each (a band holds at least one macroblock row and about
// kBandBytes).
struct TBands {
  int64_t Stride = 0;
  int BandLines = 0;
  int LinesPerRow = 1;
  int64_t Bytes() const { return Stride * (BandLines / LinesPerRow); }
};
std::optional<TBands> BandsFor(const TRoute& Route, const PKPixelFormatGUID& Format, int Width, int Height) {
  const TUnit source = UnitOf(Format);
  if (source.Bits <= 0 || Width <= 0 || Height <= 0 ||
      !ImageFitsInMemory(Width, Height, std::max(kPxBitsPerPixel[Route.Format], 24)))
    return std::nullopt;
  // The codec's converter works in place: a band holds the source's rows.
  const int64_t sourceRow = ComputeRowLength((int64_t{Width} + source.Across - 1) / source.Across, source.Bits, 8);
  const int64_t convertedRow =
      Route.Through != nullptr ? ComputeRowLength(Width, BitsPerPixelOf(*Route.Through), 8) : 0;
  TBands bands;
  bands.Stride = (std::max(sourceRow, convertedRow) + 15) / 16 * 16;
  bands.LinesPerRow = source.Down;
  const int64_t macroblockRows = (int64_t{Height} + kMacroblockLines - 1) / kMacroblockLines;
  const int64_t macroblockRowBytes = bands.Stride * kMacroblockLines / bands.LinesPerRow;
  bands.BandLines =
      static_cast<int>(std::clamp<int64_t>(kBandBytes / macroblockRowBytes, 1, macroblockRows) * kMacroblockLines);
  return bands;
}

}  // namespace

int64_t TPxWICReader::LoadBytes(TPxPixelFormat Format) const {
  const TRoute* route = fDecoder ? RouteOf(fDecoder->Format) : nullptr;
  const int width = fDecoder ? fDecoder->Width : 0;
  const int height = fDecoder ? fDecoder->Height : 0;
  const std::optional<TBands> bands =
      route != nullptr ? BandsFor(*route, fDecoder->Format, width, height) : std::nullopt;
  if (!bands) return 0;
  // The header read holds the file's bytes and the probe's shared page
  // beside the read's base and its buffered stream. The load holds, beside
  // the base, the file's bytes and the band the codec decodes (in its
  // child), then the container beside either the shared picture it is
  // copied from or, where the picture is then made 24-bit, its 24-bit form.
  const int64_t file = AllocatedBytes(static_cast<int64_t>(fDecoder->Data.size()));
  const int64_t shared = InPages(MultiplyBytes(ComputeRowLength(width, kPxBitsPerPixel[route->Format], 8), height));
  const int64_t decoded = ContainerBytes(width, height, route->Format);
  const int64_t converted = route->Format != Format ? ContainerBytes(width, height, Format) : 0;
  const int64_t header = AddBytes(ReadBaseBytes(), AddBytes(file, InPages(static_cast<int64_t>(sizeof(TProbe)))));
  const int64_t load = AddBytes(AddBytes(file, bands->Bytes()), AddBytes(decoded, std::max(shared, converted)));
  return std::max(header, AddBytes(UnbufferedReadBaseBytes(), load));
}

bool TPxWICReader::DecodeFrame(TPxBitmap& DestBitmap, bool Native, bool* Aborting) {
  const PKPixelFormatGUID format = fDecoder->Format;
  const TRoute* route = RouteOf(format);
  const int width = fFrameWidth;
  const int height = fFrameHeight;
  if (route == nullptr) return false;
  const std::optional<TBands> bands = BandsFor(*route, format, width, height);
  if (!bands) return false;
  const int64_t rowBytes = ComputeRowLength(width, kPxBitsPerPixel[route->Format], 8);
  if (bands->Stride > AllocationCap() / bands->BandLines || rowBytes > AllocationCap() / height) return false;
  {
    // The child decodes a band at a time into memory of its own and puts
    // its rows, in the container's layout, into the shared picture; the
    // picture being read holds both beside its container.
    TAllowanceHold bandHold;
    TAllowanceHold pictureHold;
    if (!bandHold.Hold(bands->Bytes()) || !pictureHold.Hold(InPages(rowBytes * height))) return false;
    TSharedBlock picture(rowBytes * height);
    uint8_t* pixels = picture.Data();
    if (pixels == nullptr) return false;
    const std::vector<uint8_t>& data = fDecoder->Data;
    const bool decoded = RunApart(
        [&] {
          TCodec codec(data);
          PKImageDecode* decode = codec.Decode();
          if (decode == nullptr) return false;
          PKFormatConverter* converter = nullptr;
          if (route->Through != nullptr) {
            char extension[] = ".tif";
            if (PKCodecFactory_CreateFormatConverter(&converter) != WMP_errSuccess || converter == nullptr)
              return false;  // the child ends: nothing to release
            if (route->Straight != nullptr) {
              decode->WMP.wmiSCP.uAlphaMode = 2;  // the colours need their alpha, planar or interleaved
              if (converter->InitializeConvert(converter, *route->Straight, extension, *route->Through) !=
                  WMP_errSuccess)
                return false;
            } else if (converter->Initialize(converter, decode, extension, *route->Through) != WMP_errSuccess) {
              return false;
            }
          }
          const int step = BitsPerPixelOf(route->Through != nullptr ? *route->Through : format) / 8;
          std::vector<uint8_t> band(static_cast<size_t>(bands->Bytes()));
          const auto stride = static_cast<U32>(bands->Stride);
          for (int top = 0; top < height; top += bands->BandLines) {
            const int lines = std::min(bands->BandLines, height - top);
            const PKRect rect{0, top, width, lines};
            if (route->Straight != nullptr) {
              if (decode->Copy(decode, &rect, band.data(), stride) != WMP_errSuccess) return false;
              for (int y = 0; y < lines; ++y) UnpremultiplyRow(band.data() + y * bands->Stride, width);
              if (converter->Convert(converter, &rect, band.data(), stride) != WMP_errSuccess) return false;
            } else {
              const ERR result = converter != nullptr ? converter->Copy(converter, &rect, band.data(), stride)
                                                      : decode->Copy(decode, &rect, band.data(), stride);
              if (result != WMP_errSuccess) return false;
            }
            for (int y = 0; y < lines; ++y)
              ConvertRow(route->Kind, band.data() + y / bands->LinesPerRow * bands->Stride, step,
                         y % bands->LinesPerRow, pixels + (top + y) * rowBytes, width, rowBytes);
          }
          return true;
        },
        DecodeCpuSeconds(int64_t{width} * height), Aborting);
    if (!decoded || !DestBitmap.Allocate(width, height, route->Format)) return false;
    for (int y = 0; y < height; ++y)
      std::memcpy(DestBitmap.GetScanline(y), pixels + y * rowBytes, static_cast<size_t>(rowBytes));
  }
  // The shared picture is gone before the container is made 24-bit.
  if (DestBitmap.GetPixelFormat() != FrameFormat(Native)) DestBitmap.SetPixelFormat(px24RGB);
  return !DestBitmap.IsEmpty();
}

void ReadHdPhotoStream(folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                       TProgressRec& Progress) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 0);
  {
    bool failed = false;
    bool* aborting = Progress.Aborting != nullptr ? Progress.Aborting : &failed;
    try {
      // A load holds the read's base beside what the reader weighs.
      const std::optional<TAllowanceHold> base = HoldReadBase(ParamsOnly ? 0 : UnbufferedReadBaseBytes());
      TPxWICReader reader;
      if (!base) {
        *aborting = true;
      } else {
        reader.Open(Stream, ioHDP);  // a stream it refuses fails the frame below
        // The parameters come from the headers: a decode only to learn the
        // size would cost what the header claims.
        if (ParamsOnly)
          reader.GetFrameParams(Params.GetImageIndex(), Params, aborting);
        else
          reader.GetFrame(Params.GetImageIndex(), Bitmap, &Params, aborting);
      }
    } catch (const std::exception&) {
      *aborting = true;
    }
  }
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 100);
}

}  // namespace folio::imaging
