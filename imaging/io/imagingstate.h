#pragma once
// The image layer's process-wide state that owns memory or locks: the
// start-up guard, the file-format table, the format-library list and the
// shared colour profiles. One object holds all of it.
//
// The object is made on first use and never destroyed: static objects of any
// unit, whatever order the linker gave their units, may still reach it while
// the process ends (the start-up hook releases the layer from its destructor).
// What it holds lives from the start-up to the shut-down, whose steps release
// it; the object itself stays as an empty shell until the process is gone.
//
// A unit that adds process-wide state owning memory puts it here, not in a
// namespace-scope object of its own, whose destruction at exit would race the
// shut-down.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/io/colorconv.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/icc.h"
#include "imaging/io/toolkitbitmap.h"

namespace folio::imaging {

// The CCITT fax decoders' code trees (tifccitt.cpp).
struct TCcittTrees;

// The shared CMYK profile and the sRGB profile on the other side, each with
// its cached transform towards the other.
struct TSharedCmykProfiles {
  TPxICC Cmyk;
  TPxICC Srgb;
};

struct TImagingState {
  // The start-up guard: set once the start-up has begun, cleared after the
  // shut-down; the users counted by StaticInitialize.
  std::mutex GuardLock;
  bool Started = false;  // guarded by GuardLock
  int Users = 0;         // guarded by GuardLock

  // The file-format table (empty outside the start-up's lifetime) and the
  // format libraries (nullptr outside it).
  TPxFileFormatTable FormatTable;
  std::unique_ptr<std::vector<TPxIOPlugin>> IOPlugins;

  // The shared CMYK profiles: creation and release are serialised by
  // CmykLock; conversions read the published pointer without locking (the
  // transforms keep no per-call state).
  std::mutex CmykLock;
  std::unique_ptr<TSharedCmykProfiles> Cmyk;             // guarded by CmykLock
  bool CmykTried = false;                                // guarded by CmykLock
  std::string CmykProfilePath = kSystemCmykProfilePath;  // guarded by CmykLock
  std::atomic<TSharedCmykProfiles*> CmykReady{nullptr};

  // The CCITT code trees, built at the start-up (or on first use) and
  // released at the shut-down; a decoder holds its own reference meanwhile.
  std::mutex CcittLock;
  std::shared_ptr<const TCcittTrees> Ccitt;  // guarded by CcittLock

  // The factory of the window toolkit's bitmaps, installed by the toolkit's
  // side of the image layer; nullptr without one.
  std::atomic<TPxToolkitBitmapFactory> ToolkitBitmapFactory{nullptr};
};

TImagingState& ImagingState();

}  // namespace folio::imaging
