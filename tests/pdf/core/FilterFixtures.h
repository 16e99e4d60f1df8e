#pragma once
// Fixtures of the stream filter tests: small PDF files built around encoded
// data, what qpdf decodes from them, zlib called directly, the forward
// predictors, and the pieces of TIFF and PNG files the tests read.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/Predictors.h"
#include "tests/pdf/core/LZWEncoder.h"
#include "tests/support/TestSupport.h"

namespace folio::test {

// One stream object: its dictionary entries except Length, and its raw data.
struct TStreamFixture {
  std::string Dict;
  std::string Data;
};

// A PDF file with an empty page tree and the given streams as objects 3, 4,
// and so on.
inline std::string BuildPdfWithStreams(const std::vector<TStreamFixture>& streams) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (const TStreamFixture& s : streams) bodies.push_back(HandMadeStream(s.Dict, s.Data));
  return HandMadePDF(bodies, {}, "1.5");
}

// What qpdf reports about object N of a file; the test fails when qpdf does.
inline std::string QpdfStreamData(const std::filesystem::path& file, int objNum, bool filtered) {
  const TRunResult run = RunCommand("qpdf --show-object=" + std::to_string(objNum) +
                                    (filtered ? " --filtered-stream-data " : " --raw-stream-data ") +
                                    ShellQuote(file.string()) + " 2>/dev/null");
  EXPECT_EQ(run.ExitCode, 0) << "qpdf could not decode object " << objNum;
  return run.Output;
}

// The dictionary text of stream object N as qpdf writes it.
inline std::string QpdfStreamDict(const std::filesystem::path& file, int objNum) {
  const TRunResult run =
      RunCommand("qpdf --show-object=" + std::to_string(objNum) + " " + ShellQuote(file.string()) + " 2>/dev/null");
  EXPECT_EQ(run.ExitCode, 0);
  const size_t start = run.Output.find("<<");
  return start == std::string::npos ? std::string() : run.Output.substr(start);
}

// Equal bytes; a failure tells the sizes and the first difference instead
// of printing both.
inline ::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                       << ", first difference at " << i;
}

// zlib called directly: compress2 and uncompress, the independent way round.
inline std::string ZlibCompress(std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
  return ZlibDeflated(data, level);
}

// How a zlib stream of some data ends amiss.
enum class TZlibEnd {
  WrongCheckValue,  // the last byte of its Adler-32 changed
  NoCheckValue,     // the data whole, their Adler-32 missing
  CutInHalf,        // its first half only
  JunkAfterTheEnd,  // bytes that are no zlib data after its end
};

// The zlib stream of Data ending as End says.
inline std::string ZlibEndingAmiss(std::string_view Data, TZlibEnd End) {
  std::string packed = ZlibCompress(Data);
  switch (End) {
    case TZlibEnd::WrongCheckValue:
      packed.back() = static_cast<char>(packed.back() ^ 0x55);
      break;
    case TZlibEnd::NoCheckValue:
      packed.resize(packed.size() - 4);
      break;
    case TZlibEnd::CutInHalf:
      packed.resize(packed.size() / 2);
      break;
    case TZlibEnd::JunkAfterTheEnd:
      packed += "\nbytes after the end of the zlib data\n";
      break;
  }
  return packed;
}

// A zlib stream of A and B with a full flush between them, so that A's bytes
// are complete at a known offset (Split) of the stream.
inline std::string DeflateInTwoParts(std::string_view a, std::string_view b, size_t& split) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
  std::string out(deflateBound(&zs, a.size() + b.size()) + 64, '\0');
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(a.data()));
  zs.avail_in = static_cast<uInt>(a.size());
  EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
  split = zs.total_out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data()));
  zs.avail_in = static_cast<uInt>(b.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A zlib stream of Head and then ZeroMiB mebibytes of zero bytes, made in
// the time Head and two mebibytes take: after a full flush the compressor
// starts afresh, so every further mebibyte of zeros is the same block.
inline std::string FlateWithZeroTail(std::string_view head, size_t zeroMiB) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
  const std::string zeros(size_t{1} << 20, '\0');
  auto flushed = [&zs](std::string_view data, int flush) {
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(out.size() - zs.avail_out);
    return out;
  };
  std::string out = flushed(head, Z_FULL_FLUSH);
  if (zeroMiB > 0) out += flushed(zeros, Z_FULL_FLUSH);
  if (zeroMiB > 1) {
    const std::string block = flushed(zeros, Z_FULL_FLUSH);
    for (size_t i = 1; i < zeroMiB; ++i) out += block;
  }
  deflateEnd(&zs);
  // An empty last block, then the checksum of what the stream holds: zeros
  // leave Adler-32's first sum at 1 and add 1 a byte to the second.
  out += std::string("\x03\x00", 2);
  const uint64_t zeroCount = uint64_t{zeroMiB} << 20;
  const uLong zerosSum = static_cast<uLong>((zeroCount % 65521) << 16 | 1);
  const uLong sum =
      adler32_combine(adler32(1, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size())), zerosSum,
                      static_cast<z_off_t>(zeroCount));
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((sum >> shift) & 0xFF);
  return out;
}

// LZW data whose codes, after the literal codes Literals, are all ones to
// the end of Size bytes. A code past the table reads as the entry being
// defined, so every code adds a string one byte longer than the one before:
// the output grows with the square of the input until the table is full,
// then by thousands of bytes a code. It is the literals and a run of the
// last one; behind 0x00 and 0x7F, a run of 0xFF is such data again.
inline std::string LZWRunawayCodes(const std::vector<uint8_t>& literals, size_t size) {
  std::string out(size, '\xFF');
  size_t bit = 0;
  for (const uint8_t literal : literals) {
    // Nine bits a code, the most significant first.
    for (int i = 8; i >= 0; --i, ++bit)
      if (((literal >> i) & 1) == 0 && bit / 8 < size) out[bit / 8] &= static_cast<char>(~(0x80 >> (bit % 8)));
  }
  return out;
}

// Inflates a complete zlib stream; fails the test on any zlib error.
inline std::string ZlibUncompress(std::string_view data, size_t expectedSize) {
  uLongf size = expectedSize + 1;
  std::string out(size, '\0');
  const int rc =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
  EXPECT_EQ(rc, Z_OK);
  out.resize(size);
  return out;
}

// ASCII85 text of Bytes with its end mark, four zero bytes as 'z'.
inline std::string ASCII85Encode(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    if (n == 4 && value == 0) {
      out += 'z';
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    out.append(group, n + 1);
  }
  return out + "~>";
}

// Deterministic test bytes: random, or runs of repeated text that compress.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

inline std::string CompressibleBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"stream ",       "endobj\n",        "0 0 612 792 re f\n",
                                       "BT /F1 12 Tf ", "(Hello) Tj ET\n", "q 1 0 0 1 ",
                                       "Q\n",           "\x01\x02\x03",    "\xFF\xFE"};
  std::string out;
  while (out.size() < n) {
    if (rng() % 7 == 0)
      out += static_cast<char>(rng() & 0xFF);
    else
      out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
  }
  out.resize(n);
  return out;
}

// The strips of the first image of a TIFF file, in file order.
inline std::vector<std::string> TIFFStrips(const std::string& file) {
  std::vector<std::string> strips;
  if (file.size() < 8) return strips;
  const bool big = file[0] == 'M';
  auto u16 = [&](size_t at) -> uint32_t {
    if (at + 2 > file.size()) return 0;
    const auto a = static_cast<uint8_t>(file[at]), b = static_cast<uint8_t>(file[at + 1]);
    return big ? (a << 8 | b) : (b << 8 | a);
  };
  auto u32 = [&](size_t at) -> uint32_t { return big ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at)); };
  const uint32_t ifd = u32(4);
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    const uint32_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
    if (tag != 273 && tag != 279) continue;
    const uint32_t size = type == 3 ? 2 : 4;
    const size_t values = count * size <= 4 ? entry + 8 : u32(entry + 8);
    auto& list = tag == 273 ? offsets : counts;
    for (uint32_t k = 0; k < count; ++k) list.push_back(size == 2 ? u16(values + 2 * k) : u32(values + 4 * k));
  }
  for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) strips.push_back(file.substr(offsets[i], counts[i]));
  return strips;
}

// The concatenated IDAT data of a PNG file and its header fields.
struct TPNGData {
  uint32_t Width = 0, Height = 0;
  int BitDepth = 0, ColorType = -1;
  std::string IDAT;
};

inline TPNGData ReadPNG(const std::string& file) {
  TPNGData png;
  auto u32 = [&](size_t at) {
    return uint32_t(static_cast<uint8_t>(file[at])) << 24 | uint32_t(static_cast<uint8_t>(file[at + 1])) << 16 |
           uint32_t(static_cast<uint8_t>(file[at + 2])) << 8 | uint32_t(static_cast<uint8_t>(file[at + 3]));
  };
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const uint32_t length = u32(pos);
    const std::string type = file.substr(pos + 4, 4);
    if (pos + 12 + length > file.size()) break;
    if (type == "IHDR") {
      png.Width = u32(pos + 8);
      png.Height = u32(pos + 12);
      png.BitDepth = static_cast<uint8_t>(file[pos + 16]);
      png.ColorType = static_cast<uint8_t>(file[pos + 17]);
    } else if (type == "IDAT") {
      png.IDAT += file.substr(pos + 8, length);
    }
    pos += 12 + length;
  }
  return png;
}

// Samples of Bits bits packed from the most significant bit, each row
// padded to whole bytes; 16-bit samples big-endian.
inline std::string PackSamples(const std::vector<uint16_t>& samples, int bits, size_t samplesPerRow) {
  std::string out;
  for (size_t rowStart = 0; rowStart < samples.size(); rowStart += samplesPerRow) {
    uint32_t acc = 0;
    int count = 0;
    for (size_t i = rowStart; i < rowStart + samplesPerRow && i < samples.size(); ++i) {
      acc = (acc << bits) | samples[i];
      count += bits;
      while (count >= 8) {
        out += static_cast<char>((acc >> (count - 8)) & 0xFF);
        count -= 8;
      }
    }
    if (count > 0) out += static_cast<char>((acc << (8 - count)) & 0xFF);
  }
  return out;
}

// TIFF horizontal differencing: each sample minus the sample of the same
// component one pixel to the left, modulo 2^Bits.
inline std::vector<uint16_t> TIFFDifferences(const std::vector<uint16_t>& samples, int bits, size_t samplesPerRow,
                                             size_t colors) {
  std::vector<uint16_t> out(samples);
  const uint32_t mask = (1u << bits) - 1;
  for (size_t i = 0; i < samples.size(); ++i)
    if (i % samplesPerRow >= colors) out[i] = static_cast<uint16_t>((samples[i] - samples[i - colors]) & mask);
  return out;
}

// Sets the decoders' output cap for one test and restores it after.
class TLimitGuard {
public:
  explicit TLimitGuard(uint64_t limit) : FOld(folio::pdf::DecodedSizeLimit()) {
    folio::pdf::SetDecodedSizeLimit(limit);
  }
  ~TLimitGuard() { folio::pdf::SetDecodedSizeLimit(FOld); }

private:
  uint64_t FOld;
};

}  // namespace folio::test
