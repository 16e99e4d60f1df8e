#pragma once
// Tells whether text that reads as an object header near a misplaced
// cross-reference entry is one: read forward from where an object begins,
// text inside a string, a stream's data or a comment is no header.
#include <cstdint>
#include <vector>

#include "platform/Stream.h"

namespace folio::pdf {

// For each of Candidates (ascending positions, none before From), whether
// it starts a token outside every string, stream's data and comment of the
// objects the file holds from From on. The bytes from From up to the last
// candidate are read once: a stream's data are passed over by their direct
// Length where "endstream" follows it, else up to the first "endstream".
// Size is the stream's size.
std::vector<bool> HeadersStandFree(folio::TStream& Stream, int64_t Size, int64_t From,
                                   const std::vector<int64_t>& Candidates);

}  // namespace folio::pdf
