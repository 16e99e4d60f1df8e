#pragma once
// Start-up and shut-down of the image layer: the process-wide values and
// tables it keeps (the file-format table, gray weights, default resolution,
// container and colour switches, ...) are set once, before the first use,
// and released when the last user has gone.
//
// StaticInitialize runs the start-up steps on its first call and counts
// every call; StaticFinalize counts a release and runs the shut-down steps
// when the count returns to 0. A program that links the format table gets
// one start at load time and the matching release at exit (the container
// unit's hook), so explicit calls are needed only to bracket work of its own.
#include <array>
#include <cstdint>

namespace folio::imaging {

// The vector objects of the view classes are stored in a TIFF page under
// this private tag.
inline int VectorObjectsTiffTag = 40101;
// Neither side of an imported metafile exceeds this many pixels.
inline int MetafileSizeCap = 8000;
// Whether read buffers count positions from where they were put over their
// stream (TIFF and HD Photo tests, TIFF, DICOM and RAW loads).
inline bool DefaultUseRelativePosition = false;
// T[i] = round(64 - 64 * cos(pi * i / 255)), halves to even: the rendering's
// cosine ramp.
inline std::array<uint8_t, 256> CosineRamp{};

void StaticInitialize();
void StaticFinalize();
// The number of users counted by StaticInitialize; 0 before start-up and
// after shut-down.
int StaticInitializeCount();

// The parts of the start-up and shut-down that belong to the image I/O and
// pixel-container units.
void InitImageIOUnit();
void FinalizeImageIOUnit();
void InitContainerUnit();
void FinalizeContainerUnit();

}  // namespace folio::imaging
