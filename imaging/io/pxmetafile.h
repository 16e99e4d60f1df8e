#pragma once
// The image layer's metafile object: a Windows metafile (WMF, file type 9)
// or enhanced metafile (EMF, type 10) held as EMF bytes (a WMF is
// translated when it is read), its size in pixels at 96 per inch and the
// size it is to be drawn at. Drawing it is the metafile player's, which the
// image layer's Qt-facing part installs (SetMetafilePlayer); the layer
// itself has no drawing code.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/progress.h"
#include "platform/Stream.h"

namespace folio::metafile {
struct TEmfHeader;
}

namespace folio::imaging {

// What one drawing of a metafile does. The player spends each record's
// work (its pixels times what a pixel of its operation costs) from the work
// of the picture being read (its allowance, loadallowance.h; the player
// bounds it by the rule where the caller did not: TPictureWorkScope) before
// it draws them, every drawing of the picture alike, and asks between records
// whether to go on: the drawing ends when the allowance refuses the work or
// has refused the picture (it then learns what the picture claimed), or
// when the caller's abort flag is set. Progress goes out as the share of
// the records read or of the allowance's work done, whichever is larger.
//
// A drawing has up to millions of small records, and the allowance is
// asked under its lock: so between records the drawing looks at the abort
// flag and the allowance, and reports, only once the records read or the
// work spent have gone a step past the last look (a step is a
// 1/kLooksPerDrawing share of the records' bytes and of the work limit, at
// most kMaxLookBytes and kMaxLookWork, which a drawing does in a few
// milliseconds), and once more after its last record. A record's own work
// is still refused before it is drawn.
class TMetafileWork {
public:
  static constexpr int64_t kLooksPerDrawing = 1024;
  static constexpr int64_t kMaxLookBytes = int64_t{1} << 16;
  static constexpr int64_t kMaxLookWork = int64_t{1} << 26;

  // Progress (nullptr for none) receives percentages from First to Last and
  // carries the abort flag.
  explicit TMetafileWork(TProgressRec* Progress = nullptr, int First = 0, int Last = 100);

  // Takes Work units (loadallowance.h) about to be done; false ends the
  // drawing.
  bool Spend(int64_t Work);
  // Between records, Done of Total bytes read: false ends the drawing.
  bool Continue(size_t Done, size_t Total) {
    if (!fEnded && Done < fNextLookDone && fSpent < fNextLookSpent) return true;
    return Look(Done, Total);
  }
  // After the last record: false when the drawing was ended, or is to end.
  bool Finish() { return Look(fNextLookDone, fNextLookDone); }
  // Ends the drawing (its surface could not be had).
  void End();
  // The drawing was ended before its last record.
  bool Ended() const { return fEnded; }
  // The work its records asked for.
  int64_t Spent() const { return fSpent; }

private:
  // Looks at the abort flag and the allowance, reports, and sets the next
  // look a step further.
  bool Look(size_t Done, size_t Total);
  void Report(double Share);

  TProgressRec* fProgress;
  const int fFirst, fLast;
  int64_t fSpent = 0;
  bool fEnded = false;
  size_t fNextLookDone = 0;
  int64_t fNextLookSpent = 0;
};

// Receives row Y (0 the top) of a drawn picture: its pixels as 0xffRRGGBB.
using TMetafileRows = std::function<void(int Y, const uint32_t* Pixels)>;

// Draws an EMF over the whole of a surface of Width x Height filled with
// Ground (0x00RRGGBB), its frame stretched to the surface's size, spending
// its work from Work; then gives the surface's rows to Rows, unless the
// drawing ended early (Work.Ended()). A surface the picture's allowance
// refuses ends the drawing.
using TMetafilePlayer = void (*)(std::span<const uint8_t> Emf, int Width, int Height, uint32_t Ground,
                                 TMetafileWork& Work, const TMetafileRows& Rows);

// What the player holds at its peak while it draws an EMF onto a surface
// of Width x Height: the surface and its own temporaries.
using TMetafileDrawingBytes = int64_t (*)(std::span<const uint8_t> Emf, int Width, int Height);

// Installs the player and what it holds (nullptr removes them).
void SetMetafilePlayer(TMetafilePlayer Player, TMetafileDrawingBytes DrawingBytes);
TMetafilePlayer GetMetafilePlayer();
TMetafileDrawingBytes GetMetafileDrawingBytes();

// The most bytes a metafile may have; a larger one is refused.
constexpr int64_t kMaxMetafileBytes = int64_t{1} << 30;

class TPxMetafile {
public:
  // Reads a WMF or EMF from the stream's position to its end: false (and
  // empty) when the bytes are neither, or a plain WMF without a size.
  bool LoadFromStream(folio::TStream& Stream);
  // The same from bytes in memory.
  bool LoadFromBytes(std::span<const uint8_t> Data);

  bool IsEmpty() const { return fEmf.empty(); }
  // The source was an EMF.
  bool IsEnhanced() const { return fEnhanced; }
  std::span<const uint8_t> Emf() const { return fEmf; }
  // The bytes a WMF read holds beside its EMF while it translates them;
  // nothing for an EMF, which is kept as it is read.
  int64_t TranslatedFromBytes() const { return fEnhanced ? 0 : fSourceBytes; }
  // The size to draw at: the picture's own size in pixels until SetSize.
  int64_t Width() const { return fWidth; }
  int64_t Height() const { return fHeight; }
  void SetSize(int64_t NewWidth, int64_t NewHeight) {
    fWidth = NewWidth;
    fHeight = NewHeight;
  }

private:
  // Takes Emf, held by Hold, as the picture its header describes.
  void Keep(std::vector<uint8_t>&& Emf, TAllowanceHold&& Hold, const metafile::TEmfHeader& Header, bool Enhanced);

  std::vector<uint8_t> fEmf;
  // The picture being read (loadallowance.h) holds the EMF bytes.
  TAllowanceHold fEmfHold;
  bool fEnhanced = false;
  int64_t fSourceBytes = 0;
  int64_t fWidth = 0;
  int64_t fHeight = 0;
};

// The parameters-only read of a metafile at the stream's position: type 10
// for an EMF, else 9; 8 bits, 3 samples, the picture's own size, the
// default resolution, no colour map, and what its load holds (drawn at its
// own size, capped, with its transparency). False when the bytes are no
// metafile.
bool ReadMetafileParams(folio::TStream& Stream, TIOParamsVals& Params);

}  // namespace folio::imaging
