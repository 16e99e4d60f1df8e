// The option of the drivers that read one frame of a picture: "--frame N"
// before their other arguments.
#pragma once

#include <cstdlib>
#include <cstring>

namespace folio::bench {

// N of a leading "--frame N" (0 without one); Next becomes the index of the
// first argument after it.
inline int TakeFrameOption(int argc, char** argv, int& Next) {
  Next = 1;
  if (argc < 3 || std::strcmp(argv[1], "--frame") != 0) return 0;
  Next = 3;
  return std::atoi(argv[2]);
}

}  // namespace folio::bench
