#pragma once
// The decoder of lossless JPEG (ITU-T T.81 process 14: Huffman-coded
// differences of a predictor, frame marker SOF3), as DICOM stores it.
#include <cstdint>
#include <span>

#include "imaging/io/pixeltypes.h"
#include "platform/Stream.h"

namespace folio::imaging {

// What the frame header says.
struct TLosslessJpegFrame {
  bool Lossless = false;   // the frame marker was SOF3
  int Precision = 0;       // bits per sample
  int Lines = 0;           // Y
  int SamplesPerLine = 0;  // X
  int Components = 0;      // Nf
};

// Decodes the frame held in the next Length bytes of Stream, line after
// line, components interleaved: into Out8 when the precision is 8 bits,
// into Out16 otherwise (each must hold Lines x SamplesPerLine x Components
// samples; an empty span is a missing output). Progress goes to OnProgress
// as the percentage of the data consumed. A frame that is not lossless
// returns true and writes nothing. False for damaged data: too short, a
// marker or segment out of place, a bad Huffman table or code, a second
// scan, no Huffman table, a restart marker missing, or a missing or too
// small output. Frame (when given) receives the frame header.
bool DecodeLosslessJpeg(TStream& Stream, std::span<uint16_t> Out16, std::span<uint8_t> Out8,
                        const TPxProgressEvent& OnProgress, void* Sender, int64_t Length,
                        TLosslessJpegFrame* Frame = nullptr);

}  // namespace folio::imaging
