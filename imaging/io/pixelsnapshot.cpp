// The pixel container's snapshot: the whole container, fields, palette,
// rows and alpha channel, in a buffer or stream ("TPxBITMAPRAW", all
// integers little-endian); and a digest of its pixels.
#include <nettle/md2.h>
#include <nettle/md4.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/pixelutils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace folio::imaging {
namespace {

// Turns a pixel container into one flat run of bytes and back, and reduces its rows to a hex
// digest. The layout runs signature, a 32-bit zero, palette, fixed fields, rows, an alpha flag
// and, if that is set, the alpha rows and their full flag. Saving, loading and the size
// calculation each spell out this layout by hand, so a change to one has to be made in the others.
// The writer and reader helpers hide whether a buffer or a stream is behind them. Loading checks
// the header first and changes the container afterwards, while the digest shares none of the
// layout.
constexpr char kSignature[] = "TPxBITMAPRAW";
// Leaves out the terminating zero of the literal, which is not part of the data.
constexpr int64_t kSignatureSize = 12;
constexpr int kMaxPaletteEntries = 256;

// Writes to a buffer (advancing) or to a stream.
class TSnapshotWriter {
public:
  TSnapshotWriter(uint8_t* Buffer, folio::TStream* Stream) : fBuffer(Buffer), fStream(Stream) {}
  // There is no bounds check here: a buffer must already have room for what is written. When both
  // targets are given, the buffer wins and the stream stays untouched.
  void Bytes(const void* Data, size_t Count) {
    if (Count == 0) return;
    if (fBuffer) {
      std::memcpy(fBuffer, Data, Count);
      fBuffer += Count;
    } else if (fStream) {
      fStream->WriteBuffer(Data, static_cast<int64_t>(Count));
    }
  }
  template <typename T>
  void Value(T V) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &V, sizeof(T));  // the x86-64 target stores little-endian
    Bytes(bytes, sizeof(T));
  }
  // A stream grows ahead of a large block, once.
  void Reserve(int64_t Count) {
    if (fBuffer || !fStream) return;
    try {
      const int64_t wanted = fStream->GetPosition() + Count;
      if (fStream->GetSize() < wanted) {
        const int64_t position = fStream->GetPosition();
        fStream->SetSize(wanted);
        // Writing has to go on where it stopped, so the position is restored after the resize. At
        // position 100 with Count 15000, a shorter stream grows to 15100 and the next write still
        // lands at 100.
        fStream->Seek(position, TSeekOrigin::soBeginning);
      }
    } catch (const std::exception&) {
      // Growing is only a hint; the writes themselves report failure.
    }
  }

private:
  uint8_t* fBuffer;
  folio::TStream* fStream;
};

// Reads from a bounded buffer or a stream; false when the data end early.
class TSnapshotReader {
public:
  TSnapshotReader(const uint8_t* Buffer, int64_t Size, folio::TStream* Stream)
      : fBuffer(Buffer), fSize(Size), fStream(Stream) {}
  bool Bytes(void* Data, int64_t Count) {
    // An empty palette arrives here with a count of zero and perhaps a null pointer; it succeeds
    // without touching either.
    if (Count <= 0) return true;
    if (fBuffer) {
      // Comparing with what is left, rather than adding Count to the position, cannot overflow. A
      // failed read leaves the position where it was.
      if (Count > fSize - fPosition) return false;
      std::memcpy(Data, fBuffer + fPosition, static_cast<size_t>(Count));
      fPosition += Count;
      return true;
    }
    // A short read counts as failure; the rest is not asked for again.
    return fStream && fStream->Read(Data, Count) == Count;
  }
  template <typename T>
  bool Value(T& V) {
    uint8_t bytes[sizeof(T)];
    if (!Bytes(bytes, sizeof(T))) return false;
    std::memcpy(&V, bytes, sizeof(T));
    return true;
  }
  // Bytes still to come; -1 when unknown.
  int64_t Remaining() const {
    if (fBuffer) return fSize - fPosition;
    if (!fStream) return 0;
    try {
      return fStream->GetSize() - fStream->GetPosition();
    } catch (const std::exception&) {
      return -1;
    }
  }

private:
  const uint8_t* fBuffer;
  int64_t fSize;
  folio::TStream* fStream;
  int64_t fPosition = 0;
};

// Holds the fixed fields between reading and checking, so that bad data can be refused with the
// container unchanged. They take 55 bytes in the data but more in memory because of padding, which
// is why they are read one by one and not as a block.
struct TSnapshotFields {
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t PixelFormat = 0;
  uint8_t Full = 0;
  int32_t PaletteUsed = 0;
  double BlackValue = 0;
  double WhiteValue = 0;
  int32_t ChannelOffset[4] = {0, 0, 0, 0};
  uint8_t EnableChannelOffset = 0;
  int32_t Contrast = 0;
  int32_t BitAlignment = 0;
};

bool ReadFields(TSnapshotReader& In, TSnapshotFields& F) {
  bool ok = In.Value(F.Width) && In.Value(F.Height) && In.Value(F.PixelFormat) && In.Value(F.Full) &&
            In.Value(F.PaletteUsed) && In.Value(F.BlackValue) && In.Value(F.WhiteValue);
  // After a failure the remaining turns read nothing, because ok is tested first.
  for (int32_t& offset : F.ChannelOffset) ok = ok && In.Value(offset);
  return ok && In.Value(F.EnableChannelOffset) && In.Value(F.Contrast) && In.Value(F.BitAlignment);
}

// Room for the state of any of the digest algorithms.
union THashContext {
  md2_ctx Md2;
  md4_ctx Md4;
  md5_ctx Md5;
  sha1_ctx Sha1;
  sha256_ctx Sha256;
  sha512_ctx Sha512;
};

// A digest algorithm of nettle: its digest size and its three steps.
struct THashAlgorithm {
  size_t DigestSize;
  void (*Init)(void*);
  void (*Update)(void*, size_t, const uint8_t*);
  void (*Digest)(void*, size_t, uint8_t*);
};

// The nettle functions are template arguments, so the lambdas capture nothing and convert to plain
// function pointers. They cast the untyped state back to the algorithm's own type, and the
// assertion makes sure that this type fits the shared union.
template <typename TContext, void (*InitF)(TContext*), void (*UpdateF)(TContext*, size_t, const uint8_t*),
          void (*DigestF)(TContext*, size_t, uint8_t*)>
THashAlgorithm MakeAlgorithm(size_t DigestSize) {
  static_assert(sizeof(TContext) <= sizeof(THashContext));
  return THashAlgorithm{DigestSize, [](void* c) { InitF(static_cast<TContext*>(c)); },
                        [](void* c, size_t n, const uint8_t* d) { UpdateF(static_cast<TContext*>(c), n, d); },
                        [](void* c, size_t n, uint8_t* d) { DigestF(static_cast<TContext*>(c), n, d); }};
}

// The algorithms by their cryptographic-service identifiers.
bool AlgorithmOf(int Id, THashAlgorithm& Algorithm) {
  switch (Id) {
    case 0x8001:
      Algorithm = MakeAlgorithm<md2_ctx, md2_init, md2_update, md2_digest>(MD2_DIGEST_SIZE);
      return true;
    case 0x8002:
      Algorithm = MakeAlgorithm<md4_ctx, md4_init, md4_update, md4_digest>(MD4_DIGEST_SIZE);
      return true;
    case 0x8003:
      Algorithm = MakeAlgorithm<md5_ctx, md5_init, md5_update, md5_digest>(MD5_DIGEST_SIZE);
      return true;
    case 0x8004:
      Algorithm = MakeAlgorithm<sha1_ctx, sha1_init, sha1_update, sha1_digest>(SHA1_DIGEST_SIZE);
      return true;
    case 0x800C:
      Algorithm = MakeAlgorithm<sha256_ctx, sha256_init, sha256_update, sha256_digest>(SHA256_DIGEST_SIZE);
      return true;
    case 0x800D:
      // SHA-384 has the state and update step of SHA-512 in nettle; it differs in its starting
      // values and in the shorter digest.
      Algorithm = MakeAlgorithm<sha384_ctx, sha384_init, sha512_update, sha384_digest>(SHA384_DIGEST_SIZE);
      return true;
    case 0x800E:
      Algorithm = MakeAlgorithm<sha512_ctx, sha512_init, sha512_update, sha512_digest>(SHA512_DIGEST_SIZE);
      return true;
    default:
      return false;
  }
}

}  // namespace

int64_t TPxBitmap::CalcRAWSize() {
  // The 76 bytes are 12 for the signature, 4 for the zero, 4 for the palette length, 55 for the
  // fixed fields and 1 for the alpha flag. Palette entries take 3 bytes each. A new field in the
  // snapshot must be added here too, or a buffer of this size will be overrun.
  int64_t size = 76 + 3 * int64_t{GetPaletteLength()} + int64_t{GetRowLen()} * GetHeight();
  // The extra byte is the alpha channel's own full flag, written after its rows.
  if (fAlphaChannel) size += int64_t{fAlphaChannel->GetRowLen()} * fAlphaChannel->GetHeight() + 1;
  return size;
}

void TPxBitmap::SaveRAWToBufferOrStream(uint8_t* Buffer, folio::TStream* Stream) {
  if (!Buffer && !Stream) return;
  SyncWithToolkit();
  TSnapshotWriter out(Buffer, Stream);
  out.Bytes(kSignature, kSignatureSize);
  // The loader reads this as a version and accepts any value that is not negative.
  out.Value<int32_t>(0);
  out.Value<int32_t>(fRGBPaletteLen);
  out.Bytes(fRGBPalette.get(), static_cast<size_t>(fRGBPaletteLen) * 3);
  out.Value<int32_t>(fWidth);
  out.Value<int32_t>(fHeight);
  // The explicit type fixes the width in the data; deduced from the member, it would change with
  // the member's declaration.
  out.Value<uint8_t>(fPixelFormat);
  out.Value<uint8_t>(fFull ? 1 : 0);
  out.Value<int32_t>(fPaletteUsed);
  out.Value<double>(fBlackValue);
  out.Value<double>(fWhiteValue);
  for (const int32_t offset : fChannelOffset) out.Value<int32_t>(offset);
  out.Value<uint8_t>(fEnableChannelOffset ? 1 : 0);
  out.Value<int32_t>(fContrast);
  out.Value<int32_t>(fBitAlignment);
  // Called after the header, so the count covers just the rows that follow. For a buffer it does
  // nothing.
  out.Reserve(int64_t{fRowLen} * fHeight);
  {
    const TPxAccessScope readOnly(*this, pxdRead);
    for (int y = 0; y < fHeight && !IsEmpty(); ++y) out.Bytes(GetScanline(y), static_cast<size_t>(fRowLen));
  }
  out.Value<uint8_t>(fAlphaChannel ? 1 : 0);
  if (!fAlphaChannel) return;
  TPxBitmap& alpha = *fAlphaChannel;
  out.Reserve(int64_t{alpha.fRowLen} * alpha.fHeight);
  {
    const TPxAccessScope readOnly(alpha, pxdRead);
    for (int y = 0; y < alpha.fHeight && !alpha.IsEmpty(); ++y)
      out.Bytes(alpha.GetScanline(y), static_cast<size_t>(alpha.fRowLen));
  }
  out.Value<uint8_t>(alpha.fFull ? 1 : 0);
}

bool TPxBitmap::LoadRAWFromBufferOrStream(const uint8_t* Buffer, int64_t BufferSize, folio::TStream* Stream) {
  if (!Buffer && !Stream) return false;
  // A negative size becomes zero, so the signature read fails. With a buffer present the stream is
  // ignored.
  TSnapshotReader in(Buffer, Buffer ? std::max<int64_t>(BufferSize, 0) : 0, Stream);
  char signature[kSignatureSize];
  int32_t version = 0;
  int32_t paletteLength = 0;
  if (!in.Bytes(signature, kSignatureSize) || std::memcmp(signature, kSignature, kSignatureSize) != 0) return false;
  if (!in.Value(version) || version < 0) return false;
  // The limit is checked before the length is used to size the vector.
  if (!in.Value(paletteLength) || paletteLength < 0 || paletteLength > kMaxPaletteEntries) return false;
  std::vector<TRGB> palette(static_cast<size_t>(paletteLength));
  if (!in.Bytes(palette.data(), int64_t{paletteLength} * 3)) return false;
  TSnapshotFields fields;
  if (!ReadFields(in, fields)) return false;
  // Every field from the data is checked before the container changes.
  if (fields.PixelFormat == pxnull || fields.PixelFormat >= kPxPixelFormatCount || fields.Width <= 0 ||
      fields.Height <= 0 || fields.BitAlignment <= 0 || fields.BitAlignment % 8 != 0)
    return false;
  const auto format = static_cast<TPxPixelFormat>(fields.PixelFormat);
  // The rows as the writer laid them out.
  const int64_t rowLen = ComputeRowLength(fields.Width, kPxBitsPerPixel[format], fields.BitAlignment);
  // Limits the row length before it sizes the row buffer and enters the multiplication below.
  if (rowLen <= 0 || rowLen > kMaxRowLength) return false;
  // The snapshot stores no dimensions for the alpha channel. Its row length is derived from the
  // picture's width at 8 bits per pixel, aligned to 32 bits: width 10 gives 12 bytes.
  const int64_t alphaRowLen = ComputeRowLength(fields.Width, 8, 32);
  const int64_t remaining = in.Remaining();
  // Refuses a header that promises more rows than the data hold, before memory is allocated for
  // them. The added 1 is the alpha flag: 50 rows of 300 bytes need 15001 bytes. When the remaining
  // length is unknown (-1) the test is skipped, and the reads below detect a short end.
  if (remaining >= 0 && (rowLen * fields.Height + 1 > remaining)) return false;

  SetBitAlignment(fields.BitAlignment);
  // From here on the container is being changed, so a later false return leaves it partly loaded.
  if (!Allocate(fields.Width, fields.Height, format)) return false;
  fFull = fields.Full != 0;
  fPaletteUsed = fields.PaletteUsed;
  fBlackValue = fields.BlackValue;
  fWhiteValue = fields.WhiteValue;
  std::copy(std::begin(fields.ChannelOffset), std::end(fields.ChannelOffset), fChannelOffset);
  fEnableChannelOffset = fields.EnableChannelOffset != 0;
  fContrast = fields.Contrast;
  // The container may have fewer entries than the data, or none when its format has no palette;
  // the surplus is dropped.
  const int entries = std::min(paletteLength, fRGBPaletteLen);
  std::copy_n(palette.data(), entries, fRGBPalette.get());
  // Hands the copied colours to a toolkit bitmap, which keeps its own palette; elsewhere this does
  // nothing.
  RefreshToolkitPalette();
  std::vector<uint8_t> row(static_cast<size_t>(rowLen));
  {
    const TPxAccessScope writeOnly(*this, pxdWrite);
    for (int y = 0; y < fHeight; ++y) {
      // A whole stored row is consumed even if less of it is kept, so that the next read starts at
      // the next row.
      if (!in.Bytes(row.data(), rowLen)) return false;
      // Stored and allocated rows can differ in padding, since a toolkit bitmap aligns to 32 bits
      // whatever the snapshot says. An 8-bit row of width 10 stored with 8-bit alignment has 10
      // bytes and goes into a row of 12.
      std::memcpy(GetScanline(y), row.data(), static_cast<size_t>(std::min<int64_t>(rowLen, fRowLen)));
    }
  }
  uint8_t hasAlpha = 0;
  if (!in.Value(hasAlpha)) return false;
  // Any value but 1 means no alpha channel, and one left from before the load is removed.
  if (hasAlpha != 1) {
    RemoveAlphaChannel(false, 0);
    return true;
  }
  TPxBitmap* alpha = AlphaTarget();
  // Without a separate alpha container the load still succeeds, and the stored alpha rows stay
  // unread.
  if (alpha == this || !alpha) return true;
  std::vector<uint8_t> alphaRow(static_cast<size_t>(alphaRowLen));
  {
    const TPxAccessScope writeOnly(*alpha, pxdWrite);
    for (int y = 0; y < alpha->fHeight; ++y) {
      if (!in.Bytes(alphaRow.data(), alphaRowLen)) return false;
      std::memcpy(alpha->GetScanline(y), alphaRow.data(),
                  static_cast<size_t>(std::min<int64_t>(alphaRowLen, alpha->fRowLen)));
    }
  }
  uint8_t alphaFull = 0;
  if (!in.Value(alphaFull)) return false;
  alpha->fFull = alphaFull != 0;
  return true;
}

std::string TPxBitmap::GetHash(int AlgorithmId) {
  THashAlgorithm algorithm{};
  // An unknown identifier throws before any pixel is read.
  if (!AlgorithmOf(AlgorithmId, algorithm)) throw Exception("Unable to create Crypto Hash");
  THashContext context;
  void* state = &context;
  algorithm.Init(state);
  SyncWithToolkit();
  if (!IsEmpty()) {
    const TPxAccessScope readOnly(*this, pxdRead);
    // Rows enter from the highest index down to 0, and reversing this would change the digest.
    // Their full length is used, so padding bytes count as well.
    for (int row = fHeight - 1; row >= 0; --row) {
      algorithm.Update(state, static_cast<size_t>(fRowLen), GetRow(row));
      FreeRow(row);
    }
  }
  // The palette follows the rows, so two px8p pictures with equal indices but different colours
  // get different digests. Dimensions, format and alpha channel are not fed in.
  if (fPixelFormat == px8p && fRGBPalette)
    algorithm.Update(state, static_cast<size_t>(fRGBPaletteLen) * 3,
                     reinterpret_cast<const uint8_t*>(fRGBPalette.get()));
  std::vector<uint8_t> digest(algorithm.DigestSize);
  algorithm.Digest(state, digest.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Each byte gives two lower-case digits, high half first: 0xA7 becomes "a7", and a 16-byte MD5
  // digest gives 32 characters.
  for (const uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

}  // namespace folio::imaging
