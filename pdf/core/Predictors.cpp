/*
 * Turns predictor-coded sample data back into plain samples, for TIFF differencing and for PNG row
 * filters. The work is done a row at a time: the source pulls input until it holds a full row,
 * undoes it in place, then hands it out in pieces of whatever size the caller asks for. The row
 * handed out last is kept, because PNG filters add bytes of the row above. Rows must therefore be
 * undone in order from the first. One whole-buffer function runs that source to its end, while
 * another undoes 8-bit TIFF rows directly in the caller's string.
 */
#include "pdf/core/Predictors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

constexpr int kTIFFRowType = 202;  // a row type of our own: TIFF differencing

bool IsPredictorSampleSize(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// The bytes of one undone row, 0 when Parms name no predictor UndoPredictor
// undoes, and false when the row passes 64 bits.
bool PredictorRowLength(const TPDFFlateParms& Parms, uint64_t& RowLength) {
  RowLength = 0;
  if (Parms.Predictor <= 1 || Parms.Colors < 1 || Parms.Columns < 1 || !IsPredictorSampleSize(Parms.BitsPerComponent))
    return true;
  // Colors × BitsPerComponent fits 64 bits; the row may not.
  const uint64_t bitsPerPixel = uint64_t(Parms.Colors) * uint64_t(Parms.BitsPerComponent);
  uint64_t rowBits;
  if (__builtin_mul_overflow(bitsPerPixel, uint64_t(Parms.Columns), &rowBits)) return false;
  // Rounds up to whole bytes: 3 columns of 3 one-bit colors are 9 bits, so 2 bytes.
  RowLength = rowBits / 8 + (rowBits % 8 != 0);
  return true;
}

// Adds the sample Colors places to the left to each sample of one row of
// Samples samples (Samples × Bits bits, packed from the most significant bit),
// modulo 2^Bits. Bits after the last sample are cleared.
void UndoTIFFRow(uint8_t* row, size_t samples, size_t colors, int bits) {
  if (bits == 8) {
    // Runs left to right so that the sample added is already undone; the first pixel has no left
    // neighbour and stays as stored.
    for (size_t i = colors; i < samples; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    return;
  }
  if (bits == 16) {
    for (size_t i = colors; i < samples; ++i) {
      const unsigned left = folio::LoadBE16(row + 2 * (i - colors));
      const unsigned stored = folio::LoadBE16(row + 2 * i);
      folio::StoreBE16(row + 2 * i, static_cast<uint16_t>(stored + left));
    }
    return;
  }
  const unsigned mask = (1u << bits) - 1;
  // Sample 5 at 2 bits starts at bit 10: byte 1, with a shift of 8 - 2 - 2 = 4.
  auto shiftOf = [bits](size_t index) { return 8 - bits - static_cast<int>((index * bits) & 7); };
  auto byteOf = [bits](size_t index) { return (index * bits) >> 3; };
  for (size_t i = colors; i < samples; ++i) {
    const unsigned left = (row[byteOf(i - colors)] >> shiftOf(i - colors)) & mask;
    uint8_t& target = row[byteOf(i)];
    const int shift = shiftOf(i);
    const unsigned value = (((target >> shift) & mask) + left) & mask;
    target = static_cast<uint8_t>((target & ~(mask << shift)) | (value << shift));
  }
  const size_t usedBits = (samples * bits) & 7;
  // With 3 one-bit samples, 0xFF00 >> 3 ends in 0xE0, which keeps the top three bits.
  if (usedBits != 0) row[byteOf(samples - 1)] &= static_cast<uint8_t>(0xFF00u >> usedBits);
}

// Undoes one PNG-filtered row in place; Above is the undone previous row or nil.
void UndoPNGRow(int type, uint8_t* row, const uint8_t* above, size_t length, size_t bytesPerPixel) {
  switch (type) {
    case 1:
      for (size_t i = bytesPerPixel; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bytesPerPixel]);
      break;
    case 2:
      // Without a row above, its bytes count as zero and the row stands as it is.
      if (above)
        for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      break;
    case 3:
      for (size_t i = 0; i < length; ++i) {
        const unsigned left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
        const unsigned up = above ? above[i] : 0;
        // The sum is halved before it is cut to a byte: 200 and 100 give 150, where an 8-bit sum
        // would wrap to 44 and give 22.
        row[i] = static_cast<uint8_t>(row[i] + (left + up) / 2);
      }
      break;
    case 4:
      for (size_t i = 0; i < length; ++i) {
        const uint8_t left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
        const uint8_t up = above ? above[i] : 0;
        const uint8_t upperLeft = above && i >= bytesPerPixel ? above[i - bytesPerPixel] : 0;
        row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(left, up, upperLeft));
      }
      break;
    // Type 0 and unknown types leave the row unchanged.
    default:
      break;
  }
}

}  // namespace

// Picks the neighbour closest to Left + Above - UpperLeft, with ties going to Left, then Above.
// For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and Above wins.
uint8_t PaethPredictor(uint8_t Left, uint8_t Above, uint8_t UpperLeft) {
  const int p = int{Left} + int{Above} - int{UpperLeft};
  const int pa = std::abs(p - Left), pb = std::abs(p - Above), pc = std::abs(p - UpperLeft);
  if (pa <= pb && pa <= pc) return Left;
  if (pb <= pc) return Above;
  return UpperLeft;
}

// Also true for a row length past 64 bits, so that UndoPredictor gives nothing for such data
// instead of passing it through undecoded.
bool PredictsRows(const TPDFFlateParms& Parms) {
  uint64_t rowLength;
  return !PredictorRowLength(Parms, rowLength) || rowLength > 0;
}

TPredictorSource::TPredictorSource(TByteSource& Input, const TPDFFlateParms& Parms) : FInput(Input), FParms(Parms) {
  if (!PredictorRowLength(Parms, FRowLength)) FRowLength = 0;
  // From predictor 10 on, each row carries a type byte in front: 12 sample bytes make a stride of
  // 13.
  FStride = FRowLength + (Parms.Predictor >= 10 ? 1 : 0);
}

size_t TPredictorSource::Produce(char* Out, size_t Want) {
  // Rows past 64 bits give nothing.
  if (FRowLength == 0) return 0;
  // A PNG row's type byte stays at its start, before the samples.
  const bool png = FParms.Predictor >= 10;
  const size_t skip = png ? 1 : 0;
  size_t given = 0;
  while (given < Want) {
    // FAbove is both the output buffer and the reference for the next row, so it is given out in
    // full before another row replaces it.
    if (FHasAbove && FGivenOfRow < FAbove.size()) {
      const size_t count = std::min(Want - given, FAbove.size() - FGivenOfRow);
      std::copy_n(FAbove.data() + FGivenOfRow, count, Out + given);
      FGivenOfRow += count;
      given += count;
      continue;
    }
    // The next row, read whole: a row the data do not finish is dropped.
    while (FRow.size() < FStride) {
      const std::string_view input = FInput.Peek();
      if (input.empty()) return given;
      // Takes no more than the row still lacks. A partly filled FRow outlives the call, so a later
      // one continues it.
      const size_t count = static_cast<size_t>(std::min<uint64_t>(input.size(), FStride - FRow.size()));
      FRow.append(input.data(), count);
      FInput.Consume(count);
    }
    int type = 0;
    if (png)
      type = static_cast<uint8_t>(FRow[0]);
    else if (FParms.Predictor == 2)
      type = kTIFFRowType;
    auto* row = reinterpret_cast<uint8_t*>(FRow.data()) + skip;
    if (type == kTIFFRowType) {
      UndoTIFFRow(row, size_t(FParms.Columns) * size_t(FParms.Colors), size_t(FParms.Colors), FParms.BitsPerComponent);
    } else {
      const uint64_t bitsPerPixel = uint64_t(FParms.Colors) * uint64_t(FParms.BitsPerComponent);
      const auto* above = FHasAbove ? reinterpret_cast<const uint8_t*>(FAbove.data()) + skip : nullptr;
      // Pixels smaller than a byte count as one byte, so the left neighbour is then the previous
      // byte.
      UndoPNGRow(type, row, above, static_cast<size_t>(FRowLength), static_cast<size_t>((bitsPerPixel + 7) / 8));
    }
    FAbove.swap(FRow);
    // The swap leaves the older row in FRow; unless emptied, it would pass for a full new row.
    FRow.clear();
    FHasAbove = true;
    // Starts after the type byte, which keeps it out of the output.
    FGivenOfRow = skip;
  }
  return given;
}

std::string UndoPredictor(std::string_view Data, const TPDFFlateParms& Parms) {
  if (!PredictsRows(Parms)) return std::string(Data);
  TMemorySource input(Data);
  TPredictorSource rows(input, Parms);
  std::string result;
  ReadWhole(rows, UINT64_MAX, result);
  return result;
}

void UndoTIFFPredictorBytes(std::string& Data, int32_t Columns, int32_t Colors) {
  if (Columns < 1 || Colors < 1) return;
  const uint64_t rowLength = uint64_t(Columns) * uint64_t(Colors);
  const uint64_t rows = Data.size() / rowLength;
  auto* bytes = reinterpret_cast<uint8_t*>(Data.data());
  // Only whole rows are undone: of 10 bytes in rows of 4, the last 2 stay as they are.
  for (uint64_t r = 0; r < rows; ++r) UndoTIFFRow(bytes + r * rowLength, rowLength, size_t(Colors), 8);
}

}  // namespace folio::pdf
