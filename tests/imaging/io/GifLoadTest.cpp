// GIF animations through the image I/O component: every frame composed as a
// player shows it, checked against ImageMagick's -coalesce on files gifsicle
// and ImageMagick write (offsets, every disposal method, transparency,
// interlacing, local tables, a frame larger than the screen, 1000 frames),
// and the frame count against gifsicle --info.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "tests/imaging/codecs/ReaderTestSupport.h"

namespace folio::imaging {
namespace {

using folio::test::ReadFileBytes;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;
using namespace test;

int GifsicleFrames(const std::filesystem::path& file) {
  std::istringstream info(MustRun("gifsicle --info " + Q(file)));
  std::string star, name;
  int count = 0;
  info >> star >> name >> count;
  return count;
}

// Every frame of ImageMagick's coalesced animation.
std::vector<TSamples> Coalesced(const std::filesystem::path& file) {
  const std::string pam = MustRun(kConvert + " " + Q(file) + " -coalesce -depth 16 pam:-");
  // Each image is cut out before it is parsed: a thousand frames stay quick.
  std::vector<TSamples> frames;
  for (size_t at = 0; at < pam.size();) {
    const size_t header = pam.find("ENDHDR\n", at);
    if (header == std::string::npos) break;
    std::istringstream fields(pam.substr(at, header - at));
    std::string key;
    size_t width = 0, height = 0, depth = 0, maxval = 0;
    while (fields >> key) {
      if (key == "WIDTH") fields >> width;
      if (key == "HEIGHT") fields >> height;
      if (key == "DEPTH") fields >> depth;
      if (key == "MAXVAL") fields >> maxval;
    }
    const size_t end = header + 7 + width * height * depth * (maxval > 255 ? 2 : 1);
    frames.push_back(ToSamples(ParseNetpbmImage(pam.substr(at, end - at))));
    at = end;
  }
  return frames;
}

// Frame Index composed by the component.
TSamples Composed(const std::filesystem::path& file, int index, TLoad& load) {
  load.Io->Params().SetImageIndex(index);
  load.Watch->Clear();
  load.Io->LoadFromFileGIF(file.u16string());
  EXPECT_FALSE(load.Aborting()) << index;
  load.Watch->ExpectOneFinalReport();
  return ContainerSamples(load.Bitmap());
}

// Equal alpha everywhere and equal colours where the alpha is not 0, over
// the top-left Width x Height.
void ExpectSameComposition(const TSamples& actual, const TSamples& expected, int width, int height,
                           const std::string& what) {
  ASSERT_GE(actual.Width, width) << what;
  ASSERT_GE(actual.Height, height) << what;
  size_t differences = 0;
  std::string first;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto a = actual.Rgba(x, y);
      const auto e = expected.Rgba(x, y);
      const bool same = a[3] == e[3] && (e[3] == 0 || (a[0] == e[0] && a[1] == e[1] && a[2] == e[2]));
      if (!same && differences++ == 0) {
        std::ostringstream where;
        where << "(" << x << "," << y << ") got " << +a[0] << "," << +a[1] << "," << +a[2] << "," << +a[3]
              << " expected " << +e[0] << "," << +e[1] << "," << +e[2] << "," << +e[3];
        first = where.str();
      }
    }
  }
  EXPECT_EQ(differences, 0u) << what << ": first at " << first;
}

class GifComposition : public ::testing::Test {
protected:
  // The frames, made once: red 6x4, blue 3x3, yellow 5x5 with a black centre
  // and bottom row (black becomes transparent), two 7x5 plasmas of about 30
  // colours, green 12x9, and red, blue and green 10x10.
  static void SetUpTestSuite() {
    sources = new TTempDir;
    MustRun("cd " + Q(sources->Path()) + " && " + kConvert +
            " -size 6x4 xc:red -write r.gif +delete -size 3x3 xc:blue -write b.gif +delete"
            " \\( -size 5x5 xc:yellow -fill black -draw 'point 2,2' -draw 'line 0,4 4,4' \\) -write t.gif +delete"
            " -seed 3 -size 7x5 plasma: +dither -colors 200 -write p1.gif +delete"
            " -seed 4 -size 7x5 plasma: +dither -colors 200 -write p2.gif +delete"
            " -size 12x9 xc:lime -write big.gif +delete -size 10x10 xc:red -write ten-red.gif +delete"
            " -size 10x10 xc:blue -write ten-blue.gif +delete -size 10x10 xc:lime -write ten-lime.gif null:");
  }
  static void TearDownTestSuite() {
    delete sources;
    sources = nullptr;
  }
  void SetUp() override {
    REQUIRE_TOOL("gifsicle");
    REQUIRE_TOOL(kConvert);
    MustRun("cp " + Q(sources->Path()) + "/*.gif " + Q(dir.Path()));
  }
  std::filesystem::path Make(const std::string& name, const std::string& gifsicleArguments) {
    MustRun("cd " + Q(dir.Path()) + " && gifsicle " + gifsicleArguments + " -o " + name);
    return dir / name;
  }
  static TTempDir* sources;
  TTempDir dir;
};

TTempDir* GifComposition::sources = nullptr;

// The first frame of each animation has a transparent colour: ImageMagick
// then starts from a transparent screen, as the component always does. Every
// frame has a graphic control of its own (a delay): ImageMagick would
// otherwise dispose of a frame without one as the frame before it asked.
TEST_F(GifComposition, EveryFrameAsImageMagickCoalescesIt) {
  const std::string disposals =
      "-d 3 --disposal none -t '#000000' -p 0,0 t.gif --no-transparent -p 5,0 r.gif --disposal previous -p 2,2 b.gif "
      "--disposal background -t '#000000' -p 1,1 t.gif --no-transparent --disposal asis -p 3,3 t.gif "
      "--disposal previous -p 4,1 p1.gif --disposal none -p 0,4 b.gif --disposal background -p 2,0 p2.gif "
      "-p 5,5 b.gif";
  struct TCase {
    const char* Name;
    std::string Command;  // writes anim.gif
    std::string InfoMustShow;
  };
  const TCase cases[] = {
      {"offsets, disposals, transparency", "gifsicle --loopcount=0 --logical-screen 11x9 " + disposals + " -o anim.gif",
       "disposal previous"},
      {"interlaced", "gifsicle -i --loopcount=0 --logical-screen 11x9 " + disposals + " -o anim.gif", "interlaced"},
      {"local tables",
       kConvert + " -dispose None -page 9x7+0+0 \\( t.gif -transparent black \\) -page +2+2 p1.gif " +
           "-dispose Background -page +1+1 p2.gif -dispose Previous -page +4+0 p1.gif -page +0+3 b.gif " +
           "-dispose None -page +6+4 r.gif -loop 0 anim.gif",
       "local color table"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MustRun("cd " + Q(dir.Path()) + " && " + c.Command);
    const auto file = dir / "anim.gif";
    const std::string info = MustRun("gifsicle --info " + Q(file));
    ASSERT_NE(info.find(c.InfoMustShow), std::string::npos);
    ASSERT_NE(info.find("disposal previous"), std::string::npos);
    const std::vector<TSamples> expected = Coalesced(file);
    ASSERT_EQ(TryCountGifFrames(file.u16string()), GifsicleFrames(file));
    ASSERT_EQ(static_cast<int>(expected.size()), GifsicleFrames(file));
    TLoad load;
    for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
      const TSamples ours = Composed(file, i, load);
      EXPECT_EQ(ours.Width, expected[static_cast<size_t>(i)].Width);
      EXPECT_EQ(ours.Height, expected[static_cast<size_t>(i)].Height);
      ExpectSameComposition(ours, expected[static_cast<size_t>(i)], ours.Width, ours.Height,
                            "frame " + std::to_string(i));
      EXPECT_EQ(load.Params().GetImageCount(), static_cast<int>(expected.size()));
      EXPECT_EQ(load.Params().GetGIF_ImageIndex(), i);
      // The result stands for the whole screen.
      EXPECT_EQ(load.Params().fGIF_XPos, 0);
      EXPECT_EQ(load.Params().fGIF_Action, ioGIF_DrawBackground);
    }
  }
}

// Where no frame has drawn yet the screen is the background colour with
// alpha 0. ImageMagick differs there when the first frame has no
// transparent colour: it paints that area opaque.
TEST_F(GifComposition, UncoveredScreenIsTransparentBackground) {
  const auto file = Make("corners.gif",
                         "--loopcount=0 --logical-screen 20x20 --disposal none -p 0,0 ten-red.gif "
                         "-p 10,0 ten-blue.gif --disposal background -p 0,10 ten-lime.gif");
  const std::vector<TSamples> expected = Coalesced(file);
  ASSERT_EQ(expected.size(), 3u);
  const std::array<uint8_t, 3> background{255, 0, 0};  // gifsicle's table starts with the first frame's red
  struct TCase {
    int Frame;
    int CoveredRight, CoveredBottom;  // frames cover [0, right) x [0, 10) and [0, 10) x [10, bottom)
  };
  const TCase cases[] = {{0, 10, 10}, {1, 20, 10}, {2, 20, 20}};
  TLoad load;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Frame);
    const TSamples ours = Composed(file, c.Frame, load);
    const TSamples& magick = expected[static_cast<size_t>(c.Frame)];
    ASSERT_EQ(ours.Width, 20);
    ASSERT_EQ(ours.Height, 20);
    size_t wrong = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool covered = (y < 10 && x < c.CoveredRight) || (x < 10 && y < c.CoveredBottom);
        const auto a = ours.Rgba(x, y);
        const auto e = magick.Rgba(x, y);
        if (covered) {
          wrong += a != e;
        } else {
          wrong += a[3] != 0 || a[0] != background[0] || a[1] != background[1] || a[2] != background[2];
          wrong += e[3] != 255 || e[0] != background[0] || e[1] != background[1] || e[2] != background[2];
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(load.Params().fGIF_XPos, 0);
    EXPECT_EQ(load.Params().fGIF_YPos, 0);
    EXPECT_EQ(load.Params().fGIF_Action, ioGIF_DrawBackground);
  }
}

// Where each image descriptor of a GIF starts (its 2C byte).
std::vector<size_t> ImageDescriptors(const std::string& gif) {
  const auto byte = [&](size_t At) { return At < gif.size() ? static_cast<uint8_t>(gif[At]) : 0x3B; };
  const auto skipSubBlocks = [&](size_t At) {
    while (At < gif.size() && byte(At) != 0) At += 1 + byte(At);
    return At + 1;
  };
  std::vector<size_t> descriptors;
  size_t at = 13 + ((byte(10) & 0x80) != 0 ? size_t{3} << ((byte(10) & 7) + 1) : 0);
  while (at < gif.size() && byte(at) != 0x3B) {
    if (byte(at) == 0x21) {
      at = skipSubBlocks(at + 2);
    } else {
      descriptors.push_back(at);
      const uint8_t packed = byte(at + 9);
      at = skipSubBlocks(at + 10 + ((packed & 0x80) != 0 ? size_t{3} << ((packed & 7) + 1) : 0) + 1);
    }
  }
  return descriptors;
}

// A frame of no width or no height draws nothing, and the animation goes
// on: the frames after it are composed as ImageMagick composes the same
// animation without it; the empty frame shows the screen as the frame
// before left it and says its own delay. The frames' disposals, the empty
// frame's among them, are as the animation asks.
TEST_F(GifComposition, AFrameWithoutPixelsDrawsNothingAndTheAnimationGoesOn) {
  struct TCase {
    const char* Name;
    std::string First, Middle, Last;  // gifsicle options and frame of each
    size_t EmptySide;                 // offset of the side made 0 in the descriptor: 5 width, 7 height
    bool FirstStays;                  // the first frame stays drawn under the empty one
  };
  const TCase cases[] = {
      {"0 wide", "--disposal none -p 0,0 t.gif", "--disposal none -p 2,2 b.gif", "--disposal none -p 4,3 p1.gif", 5,
       true},
      {"0 high after a frame cleared to the background", "--disposal background -p 1,1 r.gif",
       "--disposal none -p 2,2 b.gif", "--disposal none -p 3,0 p2.gif", 7, false},
      {"0 wide, itself cleared to the background", "--disposal none -p 0,0 big.gif",
       "--disposal background -p 1,1 b.gif", "--disposal none -p 5,4 t.gif", 5, true},
      {"0 high, itself restored to the previous picture", "--disposal none -p 0,0 p1.gif",
       "--disposal previous -p 0,0 big.gif", "--disposal background -p 2,1 r.gif", 7, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string screen = "--loopcount=0 --logical-screen 12x9 -t '#000000' ";
    const auto three = Make("three.gif", screen + "-d 10 " + c.First + " -d 20 " + c.Middle + " -d 30 " + c.Last);
    const auto two = Make("two.gif", screen + "-d 10 " + c.First + " -d 30 " + c.Last);
    std::string bytes = ReadFileBytes(three);
    const std::vector<size_t> descriptors = ImageDescriptors(bytes);
    ASSERT_EQ(descriptors.size(), 3u);
    bytes[descriptors[1] + c.EmptySide] = 0;
    bytes[descriptors[1] + c.EmptySide + 1] = 0;
    const auto file = dir / "empty.gif";
    WriteFileBytes(file, bytes);
    const std::vector<TSamples> expected = Coalesced(two);
    ASSERT_EQ(expected.size(), 2u);
    TLoad load;
    for (const int frame : {0, 1, 2}) {
      SCOPED_TRACE(frame);
      const TSamples ours = Composed(file, frame, load);
      EXPECT_EQ(load.Params().GetImageCount(), 3);
      EXPECT_EQ(load.Params().fGIF_DelayTime, 10 * (frame + 1));
      if (frame == 1 && !c.FirstStays) continue;
      const TSamples& magick = expected[frame == 2 ? 1 : 0];
      ASSERT_EQ(ours.Width, magick.Width);
      ASSERT_EQ(ours.Height, magick.Height);
      ExpectSameComposition(ours, magick, ours.Width, ours.Height, "frame " + std::to_string(frame));
    }
  }
}

// Where the composition departs from ImageMagick on purpose: a frame larger
// than the logical screen enlarges the canvas (ImageMagick cuts the frame to
// the screen); inside the screen the frames agree, and the enlarged part
// that no frame covers is the background colour, opaque.
TEST_F(GifComposition, AFrameLargerThanTheScreenEnlargesTheCanvas) {
  const auto made = Make("large.gif",
                         "--loopcount=0 -t '#000000' -p 0,0 t.gif --no-transparent -p 3,0 r.gif --disposal previous "
                         "-p 2,2 b.gif -p 0,1 big.gif --disposal background -t '#000000' -p 3,3 t.gif");
  std::string bytes = ReadFileBytes(made);
  bytes[6] = 8;  // the logical screen becomes 8 x 8: smaller than the 12 x 9 frame
  bytes[7] = 0;
  bytes[8] = 8;
  bytes[9] = 0;
  const auto file = dir / "small-screen.gif";
  WriteFileBytes(file, bytes);
  const std::vector<TSamples> expected = Coalesced(file);
  ASSERT_EQ(expected.size(), 5u);
  struct TCase {
    int Frame;
    int Width, Height;
  };
  const TCase cases[] = {{0, 8, 8}, {1, 8, 8}, {2, 8, 8}, {3, 12, 9}, {4, 12, 9}};
  TLoad load;
  for (const TCase& c : cases) {
    const TSamples ours = Composed(file, c.Frame, load);
    EXPECT_EQ(expected[static_cast<size_t>(c.Frame)].Width, 8);
    EXPECT_EQ(ours.Width, c.Width) << c.Frame;
    EXPECT_EQ(ours.Height, c.Height) << c.Frame;
    ExpectSameComposition(ours, expected[static_cast<size_t>(c.Frame)], 8, 8, "frame " + std::to_string(c.Frame));
  }
  // Frame 3 lies at (0, 1): the canvas grew to 12 x 9 and its top row beyond
  // the screen is the background colour.
  const TSamples fourth = Composed(file, 3, load);
  const TRGB background = load.Params().fGIF_Background;
  EXPECT_EQ(fourth.Rgba(10, 0), (std::array<uint8_t, 4>{background.r, background.g, background.b, 255}));
  EXPECT_EQ(fourth.Rgba(10, 5), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

// An animation merged by gifsicle, whose compressible frames code on past
// a full table (a deferred clear): every frame is composed.
TEST_F(GifComposition, FramesWithDeferredClearsAreComposed) {
  MustRun("cd " + Q(dir.Path()) + " && " + kConvert +
          " -size 640x480 pattern:checkerboard -write checks.gif +delete pattern:circles -write circles.gif +delete" +
          " pattern:fishscales -write fish.gif null:");
  const auto file = Make("patterns.gif", "--loopcount=0 -d 5 checks.gif circles.gif fish.gif");
  const std::vector<TSamples> expected = Coalesced(file);
  ASSERT_EQ(expected.size(), 3u);
  TLoad load;
  for (int i = 0; i < 3; ++i) {
    const TSamples ours = Composed(file, i, load);
    ExpectSameComposition(ours, expected[static_cast<size_t>(i)], 640, 480, "frame " + std::to_string(i));
  }
}

// Loads of a file's frames on several threads go on from the same kept
// canvas: a frame loaded after a later one took the canvas before it
// composes one frame, not all from the first.
TEST_F(GifComposition, AKeptCanvasServesEveryLaterFrame) {
  std::string arguments = "--loopcount=0 -d 2";
  for (int i = 0; i < 8; ++i) arguments += i % 2 ? " ten-red.gif" : " ten-blue.gif";
  const auto file = Make("eight.gif", arguments);
  const std::vector<TSamples> expected = Coalesced(file);
  ASSERT_EQ(expected.size(), 8u);
  TLoad inOrder;
  for (int i = 0; i < 5; ++i) Composed(file, i, inOrder);
  // The work of loading one frame, and of frame 5 once frame 6 went on
  // from frame 4's canvas (as another thread loading it does).
  const auto spentOn = [&](int Frame) {
    const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
    const TLoadAllowanceScope scope(allowance);
    TLoad alone;
    ExpectSameComposition(Composed(file, Frame, alone), expected[static_cast<size_t>(Frame)], 10, 10,
                          "frame " + std::to_string(Frame));
    return allowance->Spent();
  };
  const int64_t sixth = spentOn(6);
  const int64_t fifth = spentOn(5);
  EXPECT_GT(fifth, 0);
  EXPECT_LT(fifth, sixth);
}

TEST_F(GifComposition, AThousandFrames) {
  // Tiny frames of eight colours wander over a 6 x 5 screen with every
  // disposal; the first one has a transparent colour (see above).
  MustRun("cd " + Q(dir.Path()) + " && " + kConvert +
          " -size 2x2 xc:red -write c0.gif +delete xc:lime -write c1.gif +delete xc:blue -write c2.gif +delete"
          " xc:yellow -write c3.gif +delete xc:cyan -write c4.gif +delete xc:magenta -write c5.gif +delete"
          " xc:white -write c6.gif +delete xc:gray -write c7.gif null:");
  const char* disposals[] = {"none", "asis", "background", "previous"};
  std::string arguments = "--loopcount=0 --logical-screen 6x5 -d 2 -t '#000000' -p 0,0 t.gif --no-transparent";
  for (int i = 0; i < 1000; ++i) {
    arguments += std::string(" --disposal ") + disposals[i % 4] + " -p " + std::to_string(i % 5) + "," +
                 std::to_string(i / 5 % 4) + " c" + std::to_string(i * 3 % 8) + ".gif";
  }
  const auto file = Make("thousand.gif", arguments);
  ASSERT_EQ(GifsicleFrames(file), 1001);
  EXPECT_EQ(TryCountGifFrames(file.u16string()), 1001);
  EXPECT_TRUE(TryIsAnimatedGif(file.u16string()));
  const std::vector<TSamples> expected = Coalesced(file);
  ASSERT_EQ(expected.size(), 1001u);
  // Frames in order, as a run splitting the file loads them (each load goes
  // on from the canvas of the one before), and out of order (composed from
  // the first frame, or from an earlier kept canvas).
  const std::vector<int> order{0, 1, 2, 3, 500, 501, 502, 999, 1000, 3, 998, 0};
  TLoad load;
  for (const int i : order) {
    const TSamples ours = Composed(file, i, load);
    ExpectSameComposition(ours, expected[static_cast<size_t>(i)], expected[static_cast<size_t>(i)].Width,
                          expected[static_cast<size_t>(i)].Height, "frame " + std::to_string(i));
    ASSERT_EQ(load.Params().GetImageCount(), 1001);
    if (HasFailure()) break;
  }
}

// A frame to be restored to the previous picture gives way to what was
// under it before the next frame is drawn, whatever the disposal of the
// frame before it; frames loaded in order (from the kept canvas) and alone
// (composed from the first frame) alike.
TEST_F(GifComposition, RestoreToPreviousPutsBackWhatWasUnder) {
  MustRun("cd " + Q(dir.Path()) + " && " + kConvert +
          " -size 1x1 xc:blue -write b1.gif +delete xc:lime -write g1.gif +delete xc:yellow -write y1.gif null:");
  // The yellow frame with transparent black at (1, 1), reaching past the
  // screen's corner; the red 6 x 4 one with the disposal of the case; 1 x 1
  // frames at (1, 0), (2, 0) and (3, 0); the 3 x 3 blue one over them.
  const auto frames = [](const std::string& First, const std::string& Red) {
    return "-d 3 --disposal " + First + " -t '#000000' -p 1,1 t.gif --no-transparent --disposal " + Red +
           " -p 0,0 r.gif --disposal previous -p 1,0 b1.gif -p 2,0 g1.gif --disposal none -p 3,0 y1.gif -p 1,0 b.gif";
  };
  struct TCase {
    const char* Name;
    std::string Arguments;
    std::array<std::array<uint8_t, 4>, 4> Row;  // the top row of the frame at (3, 0), left to right
  };
  constexpr std::array<uint8_t, 4> red{255, 0, 0, 255}, yellow{255, 255, 0, 255}, clear{0, 0, 0, 0};
  const TCase cases[] = {
      {"previous after none", frames("none", "none"), {red, red, red, yellow}},
      // The red frame goes too: the yellow one never covered the top row.
      {"previous after previous", frames("none", "previous"), {clear, clear, clear, yellow}},
      {"previous after background", frames("none", "background"), {clear, clear, clear, yellow}},
      {"previous first", frames("previous", "none"), {red, red, red, yellow}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = Make("previous.gif", "--loopcount=0 --logical-screen 6x5 " + c.Arguments);
    ASSERT_NE(MustRun("gifsicle --info " + Q(file)).find("disposal previous"), std::string::npos);
    const std::vector<TSamples> expected = Coalesced(file);
    ASSERT_EQ(expected.size(), 6u);
    TLoad inOrder;
    for (int i = 0; i < 6; ++i) {
      const TSamples ours = Composed(file, i, inOrder);
      ExpectSameComposition(ours, expected[static_cast<size_t>(i)], 6, 5, "in order, frame " + std::to_string(i));
      if (i != 4) continue;
      for (int x = 0; x < 4; ++x) {
        const auto want = c.Row[static_cast<size_t>(x)];
        if (want[3] == 0)
          EXPECT_EQ(ours.Rgba(x, 0)[3], 0) << x;
        else
          EXPECT_EQ(ours.Rgba(x, 0), want) << x;
      }
    }
    for (int i = 5; i >= 0; --i) {
      TLoad alone;
      ExpectSameComposition(Composed(file, i, alone), expected[static_cast<size_t>(i)], 6, 5,
                            "alone, frame " + std::to_string(i));
    }
  }
}

// A kept canvas belongs to the file as it was: a file rewritten between two
// frame loads is composed from its own frames.
TEST_F(GifComposition, ARewrittenFileIsComposedAnew) {
  const auto file = Make("changing.gif", "--loopcount=0 --logical-screen 10x10 -p 0,0 ten-red.gif -p 2,2 b.gif");
  TLoad load;
  (void)Composed(file, 0, load);
  // The same size, another first frame: green shows around the blue square.
  const auto other = Make("other.gif", "--loopcount=0 --logical-screen 10x10 -p 0,0 ten-lime.gif -p 2,2 b.gif");
  ASSERT_EQ(std::filesystem::file_size(other), std::filesystem::file_size(file));
  std::filesystem::copy_file(other, file, std::filesystem::copy_options::overwrite_existing);
  const TSamples second = Composed(file, 1, load);
  ExpectSameComposition(second, Coalesced(file).at(1), 10, 10, "rewritten");
  EXPECT_EQ(second.Rgba(7, 7), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(second.Rgba(3, 3), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST(GifLoad, OneFrameIsLoadedAsDecoded) {
  REQUIRE_TOOL(kConvert);
  TTempDir dir;
  const auto file = dir / "bw.gif";
  MustRun(kConvert + " -size 9x5 pattern:checkerboard -monochrome -loop 0 " + Q(file));
  TLoad load;
  const int frames = load.Io->LoadFromFileGIF(file.u16string());
  ASSERT_FALSE(load.Aborting());
  EXPECT_EQ(frames, 1);
  EXPECT_FALSE(load.Bitmap().HasAlphaChannel());
  ExpectSameImage(ContainerSamples(load.Bitmap()), MagickSamples(file, "-colorspace gray"));
  EXPECT_EQ(load.Params().fFileName, file.u16string());
  // A file that is not there fails with its one final report.
  TLoad missing;
  EXPECT_EQ(missing.Io->LoadFromFileGIF((dir / "none.gif").u16string()), 0);
  EXPECT_TRUE(missing.Aborting());
  missing.Watch->ExpectOneFinalReport();
}

// Two one-pixel two-colour frames on a 4096 x 2048 screen: the composed
// canvas (colours and alpha, 4 bytes a pixel) goes back to the frames'
// format at the end, a copy beside it.
TEST(GifLoad, ACanvasRefusedItsConversionIsAFailedLoad) {
  const std::string frame("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
  const std::string file =
      std::string("GIF89a\x00\x10\x00\x08\x80\0\0", 13) + std::string("\0\0\0\xFF\xFF\xFF", 6) + frame + frame + ";";
  constexpr int64_t kCanvasBytes = int64_t{4096} * 2048 * 4;
  for (const int64_t slack : {int64_t{256} << 10, int64_t{16} << 20}) {
    SCOPED_TRACE(slack);
    const auto allowance = std::make_shared<TLoadAllowance>(kCanvasBytes + slack, -1);
    const TLoadAllowanceScope scope(allowance);
    const TLoad load = LoadBytes(file);
    if (slack < kCanvasBytes / 32) {
      // The canvas fits, its copy at one bit a pixel does not.
      EXPECT_TRUE(load.Aborting());
      EXPECT_TRUE(allowance->Refused());
    } else {
      ASSERT_FALSE(load.Aborting());
      EXPECT_EQ(load.Bitmap().GetWidth(), 4096);
      EXPECT_EQ(load.Bitmap().GetHeight(), 2048);
    }
  }
}

}  // namespace
}  // namespace folio::imaging
