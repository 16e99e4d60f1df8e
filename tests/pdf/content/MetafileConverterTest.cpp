// The metafile converter record by record: its coordinate state, the
// operators it writes, and records that must fail alone. Metafiles are
// written by the metafile library's writer on its 96-dpi reference device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <regex>
#include <sstream>

#include "metafile/EmfWriter.h"
#include "pdf/content/Font.h"
#include "pdf/content/Image.h"
#include "pdf/content/Metafile.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"
#include "platform/FontService.h"
#include "tests/support/EmfRecords.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using namespace metafile;

int32_t FrameUnits(int64_t Pixels) { return static_cast<int32_t>((Pixels * 2540 + 48) / 96); }

std::vector<uint8_t> MakeEmf(int32_t Width, int32_t Height, const std::function<void(TEmfWriter&)>& Draw) {
  TEmfWriter out;
  Draw(out);
  return out.Finish({0, 0, Width - 1, Height - 1}, {0, 0, FrameUnits(Width), FrameUnits(Height)}, 8);
}

// A converter on a structure that numbers its objects, with its own lists.
class ConverterTest : public ::testing::Test {
protected:
  ConverterTest() {
    Structure.OnNewIndObj = [this](TObject*, int32_t& ObjNum, int32_t& GenNum, TPDFObject*) {
      ObjNum = ++Objects;
      GenNum = 0;
    };
  }

  // Converts the metafile; the content text.
  std::string Convert(const std::vector<uint8_t>& Emf) {
    Converter = std::make_unique<TPDFMetafile>(&Structure, Fonts, Bitmaps, States, Patterns,
                                               [this](const std::function<bool(TPDFFont&)>& Build) -> TPDFFont* {
                                                 auto font = std::make_unique<TPDFFont>(&Structure, "TarnwickFTest");
                                                 if (!Build(*font)) return nullptr;
                                                 OwnedFonts.push_back(std::move(font));
                                                 return OwnedFonts.back().get();
                                               });
    Converter->Enhanced = Enhanced;
    TPDFStream* stream = Structure.NewStream("", false);
    EXPECT_TRUE(Converter->Process(Emf, *stream));
    return Converter->Content();
  }
  std::string Convert(const std::function<void(TEmfWriter&)>& Draw) { return Convert(MakeEmf(200, 100, Draw)); }

  static int Count(const std::string& Text, const std::string& Line) {
    int n = 0;
    for (size_t at = 0; (at = Text.find(Line, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // The lines of Text that end with the operator Op.
  static std::vector<std::string> LinesOf(const std::string& Text, const std::string& Op) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
      if (line == Op || (line.size() > Op.size() && line.ends_with(" " + Op))) lines.push_back(line);
    return lines;
  }

  TPDFStructure Structure;
  bool Enhanced = true;  // false: the metafile came from a WMF
  int32_t Objects = 0;
  std::vector<TObject*> Fonts;
  std::vector<std::unique_ptr<TPDFFont>> OwnedFonts;
  std::vector<std::unique_ptr<TPDFImage>> Bitmaps;
  std::vector<std::unique_ptr<TPDFResourceObject>> States;
  std::vector<std::unique_ptr<TPDFResourceObject>> Patterns;
  std::unique_ptr<TPDFMetafile> Converter;
};

TEST_F(ConverterTest, TheFrameMapsOntoAThousandUnitsOfTheShorterSide) {
  struct TCase {
    int32_t Width, Height;
    TMetaXForm Pdf;
  };
  // The frame is 2 units wide; the shorter side becomes 1000.
  const double portraitH = 1000.0 * FrameUnits(200) / FrameUnits(100);
  const double landscapeS = 500.0 * FrameUnits(200) / FrameUnits(100);
  for (const TCase& c :
       {TCase{100, 200, {500, 0, 0, -500, 0, portraitH}}, TCase{200, 100, {landscapeS, 0, 0, -landscapeS, 0, 1000}},
        TCase{150, 150, {500, 0, 0, -500, 0, 1000}}}) {
    Convert(MakeEmf(c.Width, c.Height, [](TEmfWriter&) {}));
    const TMetaXForm& x = Converter->Transform().PdfXForm;
    EXPECT_NEAR(x.M11, c.Pdf.M11, 1e-9) << c.Width << "x" << c.Height;
    EXPECT_NEAR(x.M22, c.Pdf.M22, 1e-9);
    EXPECT_NEAR(x.Dy, c.Pdf.Dy, 1e-9);
    // A pixel's corner at the frame's right and bottom edges lands on the
    // box's right and bottom: (W, H) pixels to (1000 W / H or 1000, 0).
    const TMetaXForm& m = Converter->Composed();
    const double shorter = std::min(c.Width, c.Height);
    EXPECT_NEAR(c.Width * m.M11 + m.Dx, 1000.0 * c.Width / shorter, 3);
    EXPECT_NEAR(c.Height * m.M22 + m.Dy, 0, 3);
    EXPECT_NEAR(m.Dy, 1000.0 * c.Height / shorter, 3);
  }
}

TEST_F(ConverterTest, MappingModesSetTheExtentsWithIntegerDivisions) {
  // The reference device: 1920 x 1440 pixels, 508 x 381 mm.
  struct TCase {
    int32_t Mode, WinX, WinY, PortX, PortY;
  };
  for (const TCase& c :
       {TCase{2, 508, 381, 192, -144}, TCase{3, 5080, 3810, 192, -144}, TCase{4, 508, 381, 487, -365},
        TCase{5, 5080, 3810, 487, -365}, TCase{6, 7315, 5486, 487, -365}, TCase{7, 508, 381, 192, -144}}) {
    Convert([&](TEmfWriter& Out) { Out.Record(EMR_SETMAPMODE, {c.Mode}); });
    const TEmfTransform& t = Converter->Transform();
    EXPECT_EQ(t.Mode, c.Mode);
    EXPECT_EQ(t.WinExtX, c.WinX) << c.Mode;
    EXPECT_EQ(t.WinExtY, c.WinY) << c.Mode;
    EXPECT_EQ(t.PortExtX, c.PortX) << c.Mode;
    EXPECT_EQ(t.PortExtY, c.PortY) << c.Mode;
  }
  // Mode 8 keeps the extents set before; the text mode puts back 1s.
  Convert([](TEmfWriter& Out) {
    Out.Record(EMR_SETMAPMODE, {2});
    Out.Record(EMR_SETMAPMODE, {8});
  });
  EXPECT_EQ(Converter->Transform().WinExtX, 508);
}

TEST_F(ConverterTest, ScalingTheWindowExtentActsInModes7And8AndNeverGives0) {
  struct TCase {
    int32_t Mode, XNum, XDenom, Expected;
  };
  for (const TCase& c : {TCase{1, 1, 2, 100}, TCase{8, 1, 2, 50}, TCase{8, 1, 1000, 1}, TCase{7, 3, 2, 150}}) {
    Convert([&](TEmfWriter& Out) {
      Out.Record(EMR_SETMAPMODE, {c.Mode});
      Out.Record(EMR_SETWINDOWEXTEX, {100, 100});
      Out.Record(EMR_SCALEWINDOWEXTEX, {c.XNum, c.XDenom, c.XNum, c.XDenom});
    });
    EXPECT_EQ(Converter->Transform().WinExtX, c.Expected) << c.Mode << " " << c.XNum << "/" << c.XDenom;
    EXPECT_EQ(Converter->Transform().WinExtY, c.Expected);
  }
  // A denominator of 0 stops that record only.
  Convert([](TEmfWriter& Out) {
    Out.Record(EMR_SETMAPMODE, {8});
    Out.Record(EMR_SETWINDOWEXTEX, {100, 100});
    Out.Record(EMR_SCALEWINDOWEXTEX, {1, 0, 1, 0});
    Out.Record(EMR_SETWINDOWORGEX, {7, 9});
  });
  EXPECT_EQ(Converter->Transform().WinExtX, 100);
  EXPECT_EQ(Converter->Transform().WinOrgX, 7);
}

TEST_F(ConverterTest, ModifyWorldTransformModes) {
  const auto xform = [](TEmfWriter& Out, uint32_t Type, float Scale, float Dx) {
    Out.Begin(Type);
    for (float v : {Scale, 0.0f, 0.0f, Scale, Dx, 0.0f}) Out.PutF32(v);
  };
  struct TCase {
    uint32_t Mode;
    double M11, Dx;
  };
  // The world transform is a scale of 2 with a shift of 10; the record's a
  // scale of 3 with a shift of 5.
  for (const TCase& c : {TCase{1, 1, 0}, TCase{2, 6, 20}, TCase{3, 6, 35}, TCase{4, 3, 5}, TCase{5, 2, 10}}) {
    Convert([&](TEmfWriter& Out) {
      xform(Out, EMR_SETWORLDTRANSFORM, 2, 10);
      Out.End();
      xform(Out, EMR_MODIFYWORLDTRANSFORM, 3, 5);
      Out.Put32(c.Mode);
      Out.End();
    });
    EXPECT_DOUBLE_EQ(Converter->Transform().TransXForm.M11, c.M11) << c.Mode;
    EXPECT_DOUBLE_EQ(Converter->Transform().TransXForm.Dx, c.Dx) << c.Mode;
  }
}

TEST_F(ConverterTest, RestoreDCClosesTheClipLevelsOpenedAfterTheSave) {
  const auto region = [](TEmfWriter& Out, uint32_t Mode) {
    Out.Begin(EMR_EXTSELECTCLIPRGN);
    Out.Put32(48);  // one rectangle
    Out.Put32(Mode);
    for (int32_t v : {32, 1, 1, 16, 0, 0, 10, 10}) Out.PutI32(v);
    Out.PutRect({0, 0, 10, 10});
    Out.End();
  };
  // Relative (-1) and absolute (1, the first save) restores alike.
  for (int32_t which : {-1, 1}) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      Out.Record(EMR_SETWINDOWEXTEX, {10, 10});
      Out.Record(EMR_SAVEDC, {});
      Out.Record(EMR_SETMAPMODE, {8});
      Out.Record(EMR_SETWINDOWEXTEX, {20, 20});
      region(Out, 1);
      region(Out, 1);
      Out.Record(EMR_RESTOREDC, {which});
      Out.Record(EMR_RESTOREDC, {which});  // nothing saved any more
    });
    EXPECT_EQ(Count(content, "\nq\n"), 3) << content;
    EXPECT_EQ(Count(content, "\nQ\n"), 3) << content;
    EXPECT_EQ(Converter->StateCounter(), 0);
    EXPECT_EQ(Converter->Transform().WinExtX, 10);
    EXPECT_EQ(Converter->Transform().Mode, 1);
  }
  // Two saves and a restore of 2 back to the second: one level stays open
  // until the end, where the converter closes it.
  const std::string nested = Convert([&](TEmfWriter& Out) {
    Out.Record(EMR_SAVEDC, {});
    Out.Record(EMR_SAVEDC, {});
    region(Out, 5);
    Out.Record(EMR_RESTOREDC, {2});
  });
  EXPECT_EQ(Count(nested, "\nq\n"), Count(nested, "\nQ\n"));
  // Saves left open with clip levels under them are all closed at the end.
  const std::string open = Convert([&](TEmfWriter& Out) {
    Out.Record(EMR_SAVEDC, {});
    Out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 10, 10});
    Out.Record(EMR_SAVEDC, {});
    Out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 5, 5});
  });
  EXPECT_EQ(Count(open, "\nq\n"), 4) << open;
  EXPECT_EQ(Count(open, "\nQ\n"), 4) << open;
}

TEST_F(ConverterTest, IntersectClipRectNarrowsTheClipFurther) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Record(EMR_INTERSECTCLIPRECT, {0, 0, 100, 100});
    Out.Record(EMR_INTERSECTCLIPRECT, {50, 50, 150, 150});
  });
  // Two nested clips, both in force: nothing is reset between them.
  EXPECT_EQ(LinesOf(content, "n").size(), 2u) << content;
  EXPECT_EQ(Count(content, "W n"), 2);
  EXPECT_EQ(Count(content.substr(0, content.rfind("W n")), "\nQ\n"), 0) << content;
}

// A region record: Type, the fields between the bounds and the region
// (its size is put first), then the region of Rects.
void RegionRecord(TEmfWriter& Out, uint32_t Type, std::initializer_list<int32_t> Fields,
                  const std::vector<TEmfRect>& Rects) {
  Out.Begin(Type);
  if (Type != EMR_EXTSELECTCLIPRGN) Out.PutRect({});
  Out.Put32(32 + 16 * static_cast<uint32_t>(Rects.size()));
  for (int32_t v : Fields) Out.PutI32(v);
  for (int32_t v : {32, 1, static_cast<int32_t>(Rects.size()), 16 * static_cast<int32_t>(Rects.size()), 0, 0, 0, 0})
    Out.PutI32(v);
  for (const TEmfRect& r : Rects) Out.PutRect(r);
  Out.End();
}

// The subpaths that the lines "x y m" and "x y l" of Content draw.
std::vector<std::vector<std::pair<double, double>>> Subpaths(const std::string& Content) {
  std::vector<std::vector<std::pair<double, double>>> paths;
  std::istringstream in(Content);
  for (std::string line; std::getline(in, line);) {
    double x = 0, y = 0;
    char op = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %c", &x, &y, &op) != 3 || line.size() < 2 || line[line.size() - 2] != ' ')
      continue;
    if (op == 'm') paths.emplace_back();
    if ((op == 'm' || op == 'l') && !paths.empty()) paths.back().emplace_back(x, y);
  }
  return paths;
}

// A clip region is in the reference device's pixels, whatever the window,
// viewport and world transform say: it lands where the device's pixels
// lie on the form.
TEST_F(ConverterTest, ClipRegionsAreInTheDevicesPixels) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Record(EMR_SETMAPMODE, {8});
    Out.Record(EMR_SETWINDOWORGEX, {100, 50});
    Out.Record(EMR_SETWINDOWEXTEX, {200, 200});
    Out.Record(EMR_SETVIEWPORTEXTEX, {100, 100});
    Out.Record(EMR_SETVIEWPORTORGEX, {10, 0});
    RegionRecord(Out, EMR_EXTSELECTCLIPRGN, {5}, {{20, 30, 60, 70}});
  });
  const TEmfTransform& t = Converter->Transform();
  const TMetaXForm device = Combine(t.InitXform, t.PdfXForm);
  const auto paths = Subpaths(content);
  ASSERT_EQ(paths.size(), 1u) << content;
  ASSERT_EQ(paths[0].size(), 4u) << content;
  const std::pair<int, int> corners[] = {{20, 30}, {60, 30}, {60, 70}, {20, 70}};
  for (size_t i = 0; i < 4; ++i) {
    const auto [x, y] = corners[i];
    EXPECT_NEAR(paths[0][i].first, x * device.M11 + device.Dx, 0.01) << content;
    EXPECT_NEAR(paths[0][i].second, y * device.M22 + device.Dy, 0.01) << content;
  }
  EXPECT_EQ(Count(content, "W n"), 1) << content;
}

// A region's rectangle of four zeros is skipped: beside others it adds
// nothing to the clip, alone it sets none (a copy still removes the clip
// in force first).
TEST_F(ConverterTest, AllZeroRegionRectanglesAreSkipped) {
  const struct {
    int32_t Mode;
    std::vector<TEmfRect> Rects;
    size_t Subpaths;
    int Clips;  // "W n" and "W* n"
  } cases[] = {
      {5, {{0, 0, 0, 0}}, 0, 0},
      {5, {{0, 0, 0, 0}, {20, 30, 60, 70}}, 1, 1},
      {1, {{0, 0, 0, 0}, {20, 30, 60, 70}, {0, 0, 0, 0}}, 1, 1},
      {2, {{20, 30, 60, 70}, {0, 0, 0, 0}}, 1, 1},
  };
  for (const auto& c : cases) {
    const std::string content =
        Convert([&](TEmfWriter& Out) { RegionRecord(Out, EMR_EXTSELECTCLIPRGN, {c.Mode}, c.Rects); });
    EXPECT_EQ(Subpaths(content).size(), c.Subpaths) << "mode " << c.Mode << "\n" << content;
    EXPECT_EQ(Count(content, "W n") + Count(content, "W* n"), c.Clips) << "mode " << c.Mode << "\n" << content;
  }
}

// Painted, framed and inverted regions are in logical units. A frame (3
// across, 2 down) is the region less what lies that far inside it all
// round: for an L, not the edge where its two rectangles meet.
TEST_F(ConverterTest, RegionsArePaintedFramedAndInverted) {
  struct TCase {
    uint32_t Type;
    std::vector<TEmfRect> Rects;
    double Area;  // of the fill, logical units
  };
  const std::vector<TEmfRect> l = {{10, 10, 40, 20}, {10, 20, 30, 40}};
  const TCase cases[] = {
      {EMR_PAINTRGN, {{10, 10, 40, 30}}, 600},
      {EMR_INVERTRGN, {{10, 10, 40, 30}}, 600},
      {EMR_FRAMERGN, {{10, 10, 40, 30}}, 600 - 24 * 16},
      {EMR_FRAMERGN, l, 700 - (24 * 6 + 14 * 26 - 14 * 6)},
  };
  for (const TCase& c : cases) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      Out.Record(EMR_SETWINDOWORGEX, {-5, 0});  // logical units: 5 pixels right
      Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});
      Out.Record(EMR_SELECTOBJECT, {1});
      if (c.Type == EMR_FRAMERGN)
        RegionRecord(Out, c.Type, {1, 3, 2}, c.Rects);
      else
        RegionRecord(Out, c.Type, {}, c.Rects);
    });
    const TMetaXForm& m = Converter->Composed();
    const TMetaXForm device = Combine(Converter->Transform().InitXform, Converter->Transform().PdfXForm);
    double area = 0, left = 1e9;
    for (const auto& path : Subpaths(content)) {
      for (size_t i = 0; i < path.size(); ++i) {
        const auto& [x0, y0] = path[i];
        const auto& [x1, y1] = path[(i + 1) % path.size()];
        area += (x0 * y1 - x1 * y0) / 2;
        left = std::min(left, (x0 - device.Dx) / device.M11);
      }
    }
    // An inversion fills twice: white multiplied in (unpainted paper made
    // white), then white by difference.
    const double fills = c.Type == EMR_INVERTRGN ? 2 : 1;
    EXPECT_NEAR(std::fabs(area / (m.M11 * m.M22)), fills * c.Area, 0.5) << c.Type << "\n" << content;
    EXPECT_NEAR(left, 15, 0.01) << c.Type;
    if (c.Type == EMR_INVERTRGN) {
      EXPECT_NE(content.find("1 1 1 rg"), std::string::npos) << content;
      ASSERT_EQ(States.size(), 2u);
      const auto* multiply = dynamic_cast<TEMFGraphicState*>(States[0].get());
      const auto* difference = dynamic_cast<TEMFGraphicState*>(States[1].get());
      ASSERT_TRUE(multiply && difference);
      EXPECT_LT(content.find("/" + multiply->GSName + " gs"), content.find("/" + difference->GSName + " gs"));
      EXPECT_EQ(multiply->FuncName, "BlendMultiply");
      EXPECT_EQ(difference->FuncName, "BlendDifference");
    } else {
      EXPECT_NE(content.find("1 0 0 rg"), std::string::npos) << content;
    }
  }
}

// EMR_FILLRGN selects its brush and keeps it selected; with the null brush
// the region is not painted, and the brush's selection still holds after.
TEST_F(ConverterTest, ARegionFilledWithTheNullBrushIsNotPainted) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 1, 0x0000FF, 0});  // BS_NULL
    RegionRecord(Out, EMR_FILLRGN, {1}, {{10, 10, 40, 30}});
    Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
    Out.Record(EMR_RECTANGLE, {50, 50, 60, 60});
  });
  EXPECT_TRUE(Subpaths(content).empty()) << content;
  EXPECT_EQ(LinesOf(content, "f").size(), 0u) << content;
}

// EMR_OFFSETCLIPRGN moves the clip by a logical offset: a clip of 10..30
// moved by (20, 5) clips to 30..50 across and 15..35 down.
TEST_F(ConverterTest, OffsettingTheClipMovesIt) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Record(EMR_INTERSECTCLIPRECT, {10, 10, 30, 30});
    Out.Record(EMR_OFFSETCLIPRGN, {20, 5});
  });
  const TMetaXForm& m = Converter->Composed();
  const auto paths = Subpaths(content);
  ASSERT_EQ(paths.size(), 2u) << content;
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const auto& [x, y] : paths.back()) {
    left = std::min(left, (x - m.Dx) / m.M11);
    right = std::max(right, (x - m.Dx) / m.M11);
    top = std::min(top, (y - m.Dy) / m.M22);
    bottom = std::max(bottom, (y - m.Dy) / m.M22);
  }
  EXPECT_NEAR(left, 30, 0.01);
  EXPECT_NEAR(right, 50, 0.01);
  EXPECT_NEAR(top, 15, 0.01);
  EXPECT_NEAR(bottom, 35, 0.01);
  // The first clip's level closed before the moved one opened.
  EXPECT_LT(content.find("\nQ\n"), content.rfind("W"));
}

// A palette index names an entry of the palette selected; with none
// selected, one of the static colours.
TEST_F(ConverterTest, PaletteIndexesNameEntriesOfTheSelectedPalette) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x01000001, 0});
    Out.Record(EMR_SELECTOBJECT, {1});
    Out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
    Out.Record(EMR_CREATEPALETTE, {2, 0x00020300, 0x000000, 0x00FF0000});  // black, blue
    Out.Record(EMR_SELECTPALETTE, {2});
    Out.Record(EMR_CREATEBRUSHINDIRECT, {3, 0, 0x01000001, 0});
    Out.Record(EMR_SELECTOBJECT, {3});
    Out.Record(EMR_RECTANGLE, {20, 0, 30, 10});
    Out.Record(EMR_SETPALETTEENTRIES, {2, 1, 1, 0x0000FF00});  // entry 1 green
    Out.Record(EMR_CREATEBRUSHINDIRECT, {4, 0, 0x01000001, 0});
    Out.Record(EMR_SELECTOBJECT, {4});
    Out.Record(EMR_RECTANGLE, {40, 0, 50, 10});
  });
  const size_t first = content.find("0.502 0 0 rg"), second = content.find("0 0 1 rg"),
               third = content.find("0 1 0 rg");
  EXPECT_NE(first, std::string::npos) << content;
  EXPECT_NE(second, std::string::npos) << content;
  EXPECT_NE(third, std::string::npos) << content;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// Pens dash as GDI's do: a pen of a pixel or less in device pixels (18 6
// for dashes), a wider one of EMR_CREATEPEN solid, a geometric extended
// pen in its widths, and a user style in logical units.
TEST_F(ConverterTest, PensDashInDevicePixelsOrInTheirWidths) {
  // Round and square ends (PS_ENDCAP_ROUND is 0) shorten each dash of a
  // geometric pen by a width and the caps make it up (a dot becomes a dash
  // of next to no length); flat ends do not. Pens of a pixel end flat.
  constexpr uint32_t kGeometric = 0x00010000, kFlat = 0x200, kSquare = 0x100;
  struct TCase {
    const char* Name;
    bool Extended;
    uint32_t Style;
    int32_t Width;
    std::vector<int32_t> Entries;
    std::vector<double> Pixels;  // the dash array in device pixels
    int Cap;                     // the PDF line cap
  };
  const TCase cases[] = {
      {"hairline dash", false, 1, 0, {}, {18, 6}, 0},
      {"wide dash", false, 1, 5, {}, {}, 1},
      {"hairline dash-dot-dot", true, 4, 1, {}, {9, 3, 3, 3, 3, 3}, 0},
      {"geometric dot", true, kGeometric | 2, 4, {}, {0.004, 8}, 1},
      {"geometric flat dot", true, kGeometric | kFlat | 2, 4, {}, {4, 4}, 0},
      {"geometric dash-dot", true, kGeometric | 3, 2, {}, {4, 4, 0.002, 4}, 1},
      {"geometric square dash", true, kGeometric | kSquare | 1, 2, {}, {4, 4}, 2},
      {"alternate", true, 8, 1, {}, {1, 1}, 0},
      {"geometric user style", true, kGeometric | 7, 3, {6, 2, 4}, {6, 2, 4, 6, 2, 4}, 1},
  };
  for (const TCase& c : cases) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      if (c.Extended) {
        Out.Begin(EMR_EXTCREATEPEN);
        Out.Put32(1);
        for (uint32_t v : {0u, 0u, 0u, 0u}) Out.Put32(v);  // no brush bitmap
        Out.Put32(c.Style);
        Out.Put32(static_cast<uint32_t>(c.Width));
        Out.Put32(0);  // BS_SOLID
        Out.Put32(0x0000FF);
        Out.Put32(0);
        Out.Put32(static_cast<uint32_t>(c.Entries.size()));
        for (int32_t e : c.Entries) Out.PutI32(e);
        Out.End();
      } else {
        Out.Record(EMR_CREATEPEN, {1, static_cast<int32_t>(c.Style), c.Width, 0, 0x0000FF});
      }
      Out.Record(EMR_SELECTOBJECT, {1});
      Out.Record(EMR_SETBKMODE, {1});
      Out.Record(EMR_MOVETOEX, {10, 10});
      Out.Record(EMR_LINETO, {150, 10});
    });
    const TEmfTransform& t = Converter->Transform();
    const double pixel = std::fabs(t.InitXform.M11 * t.PdfXForm.M11);
    const std::vector<std::string> dashes = LinesOf(content, "d");
    ASSERT_FALSE(dashes.empty()) << c.Name << "\n" << content;
    std::istringstream array(dashes.back().substr(1, dashes.back().find(']') - 1));
    std::vector<double> lengths;
    for (double v = 0; array >> v;) lengths.push_back(v / pixel);
    ASSERT_EQ(lengths.size(), c.Pixels.size()) << c.Name << ": " << dashes.back();
    for (size_t i = 0; i < lengths.size(); ++i) EXPECT_NEAR(lengths[i], c.Pixels[i], 0.01) << c.Name;
    const std::vector<std::string> styles = LinesOf(content, "j");
    ASSERT_FALSE(styles.empty()) << c.Name;
    EXPECT_NE(styles.back().find(" " + std::to_string(c.Cap) + " J "), std::string::npos)
        << c.Name << ": " << styles.back();
  }
}

// A pixel is a square three logical units wide: (10, 20) in red paints
// (9, 19) to (12, 22), and the fill colour is as it was after it.
TEST_F(ConverterTest, APixelIsASquareOfThreeUnits) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Record(EMR_SETPIXELV, {10, 20, 0x0000FF});
    Out.Record(EMR_RECTANGLE, {50, 50, 60, 60});
  });
  const TMetaXForm& m = Converter->Composed();
  const std::vector<std::string> squares = LinesOf(content, "re");
  ASSERT_FALSE(squares.empty()) << content;
  double x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(squares[0].c_str(), "%lf %lf %lf %lf re", &x, &y, &w, &h), 4);
  EXPECT_NEAR((x - m.Dx) / m.M11, 9, 1e-3);
  EXPECT_NEAR((x + w - m.Dx) / m.M11, 12, 1e-3);
  EXPECT_NEAR((y + h - m.Dy) / m.M22, 19, 1e-3);
  EXPECT_NEAR((y - m.Dy) / m.M22, 22, 1e-3);
  const size_t red = content.find("1 0 0 rg");
  ASSERT_NE(red, std::string::npos) << content;
  // The white brush fills the rectangle after it.
  EXPECT_NE(content.find("1 1 1 rg", red), std::string::npos) << content;
}

TEST_F(ConverterTest, ColourValuesResolveSystemColours) {
  struct TCase {
    uint32_t Value;
    const char* Fill;
  };
  for (const TCase& c : {TCase{0x0100000F, "1 1 0 rg"}, TCase{0x01000014, "0.0784 0 0 rg"},
                         TCase{0x020000FF, "1 0 0 rg"}, TCase{0x00FF0000, "0 0 1 rg"}}) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, static_cast<int32_t>(c.Value), 0});
      Out.Record(EMR_SELECTOBJECT, {1});
      Out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
    });
    EXPECT_NE(content.find(c.Fill), std::string::npos) << std::hex << c.Value << "\n" << content;
  }
}

// Records the format defines otherwise than a plain reading of their names
// suggests: each as the format has it.
TEST_F(ConverterTest, LinesAreStrokedOnlyAndPolygonsFilled) {
  const auto poly = [](TEmfWriter& Out, uint32_t Type, std::initializer_list<int32_t> XY) {
    Out.Begin(Type);
    Out.PutRect({});
    Out.Put32(static_cast<uint32_t>(XY.size() / 2));
    for (int32_t v : XY) Out.PutI32(v);
    Out.End();
  };
  struct TCase {
    uint32_t Type;
    const char* Paint;  // the last path operator
    bool Closed;
  };
  for (const TCase& c :
       {TCase{EMR_POLYLINE, "S", false}, TCase{EMR_POLYGON, "B*", true}, TCase{EMR_POLYBEZIER, "S", false},
        TCase{EMR_POLYLINETO, "S", false}, TCase{EMR_POLYBEZIERTO, "S", false}}) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      Out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0xFF, 0});
      Out.Record(EMR_SELECTOBJECT, {1});
      Out.Record(EMR_MOVETOEX, {50, 50});
      poly(Out, c.Type, {0, 0, 10, 0, 10, 10, 0, 10});
    });
    const auto paints = LinesOf(content, c.Paint);
    EXPECT_EQ(paints.size(), 1u) << c.Type << "\n" << content;
    EXPECT_EQ(Count(content, "\nh\n") > 0, c.Closed) << c.Type << "\n" << content;
    // The "to" records start at the current position.
    if (c.Type == EMR_POLYLINETO || c.Type == EMR_POLYBEZIERTO) {
      const TMetaXForm& m = Converter->Composed();
      double x = 0, y = 0;
      ASSERT_EQ(std::sscanf(LinesOf(content, "m").at(0).c_str(), "%lf %lf", &x, &y), 2);
      EXPECT_NEAR(x, 50 * m.M11 + m.Dx, 1e-3);
      EXPECT_NEAR(y, 50 * m.M22 + m.Dy, 1e-3);
    }
  }
}

TEST_F(ConverterTest, NullPenAndNullBrushPaintNothingOfTheirKind) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});  // null pen
    Out.Begin(EMR_POLYPOLYLINE16);
    Out.PutRect({});
    Out.Put32(1);
    Out.Put32(2);
    Out.Put32(2);
    for (int16_t v : {0, 0, 20, 20}) Out.Put16(static_cast<uint16_t>(v));
    Out.End();
    Out.Record(EMR_BEGINPATH, {});
    Out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
    Out.Record(EMR_ENDPATH, {});
    Out.Record(EMR_STROKEANDFILLPATH, {0, 0, 10, 10});
  });
  EXPECT_TRUE(LinesOf(content, "S").empty()) << content;
  EXPECT_EQ(LinesOf(content, "f*").size() + LinesOf(content, "f").size(), 1u) << content;
}

TEST_F(ConverterTest, PolyPolygonsOf16BitPointsCutHolesLikeThe32BitOnes) {
  for (bool small : {false, true}) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      Out.Record(EMR_BEGINPATH, {});
      Out.Record(EMR_ENDPATH, {});
      Out.Begin(small ? EMR_POLYPOLYGON16 : EMR_POLYPOLYGON);
      Out.PutRect({});
      Out.Put32(2);
      Out.Put32(8);
      Out.Put32(4);
      Out.Put32(4);
      for (int32_t v : {0, 0, 40, 0, 40, 40, 0, 40, 10, 10, 30, 10, 30, 30, 10, 30}) {
        if (small)
          Out.Put16(static_cast<uint16_t>(v));
        else
          Out.PutI32(v);
      }
      Out.End();
    });
    // One path of two closed figures, filled by the even-odd rule.
    EXPECT_EQ(LinesOf(content, "B*").size(), 1u) << content;
    EXPECT_EQ(LinesOf(content, "m").size(), 2u) << content;
  }
}

TEST_F(ConverterTest, ArcsTurnTheWayTheArcDirectionSays) {
  // A quarter from the right (3 o'clock) to the top (12): counter-clockwise
  // it is the upper right quarter, clockwise the other three.
  for (int32_t direction : {1, 2}) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      Out.Record(EMR_SETARCDIRECTION, {direction});
      Out.Record(EMR_PIE, {0, 0, 100, 100, 100, 50, 50, 0});
    });
    const int curves = static_cast<int>(LinesOf(content, "c").size());
    EXPECT_EQ(curves, direction == 1 ? 1 : 3) << content;
  }
}

TEST_F(ConverterTest, AHeaderWithoutFrameOrDeviceSizeDrawsWithoutItsTransform) {
  for (const auto& field : {std::pair<size_t, uint32_t>{72, 0}, {80, 0}}) {
    std::vector<uint8_t> emf = MakeEmf(200, 100, [](TEmfWriter& Out) { Out.Record(EMR_RECTANGLE, {0, 0, 10, 10}); });
    for (int i = 0; i < 4; ++i) emf[field.first + i] = 0;
    const std::string content = Convert(emf);
    EXPECT_EQ(Converter->Transform().InitXform, TMetaXForm{});
    EXPECT_EQ(LinesOf(content, "B").size(), 1u) << content;
  }
}

TEST_F(ConverterTest, ARecordWhoseCountPassesItsSizeIsSkipped) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Begin(EMR_POLYLINE);
    Out.PutRect({});
    Out.Put32(0x80000000u);  // points far beyond the record
    Out.PutI32(0);
    Out.PutI32(0);
    Out.End();
    Out.Begin(EMR_GRADIENTFILL);
    Out.PutRect({});
    Out.Put32(1u << 30);  // vertices
    Out.Put32(1);
    Out.Put32(2);
    Out.End();
    Out.Record(EMR_EXTCREATEFONTINDIRECTW, {1, -10});  // a font record cut short
    Out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
  });
  EXPECT_EQ(LinesOf(content, "B").size(), 1u) << content;
  EXPECT_TRUE(LinesOf(content, "S").empty()) << content;
}

TEST_F(ConverterTest, GradientRectanglesAreLinesOfTheInterpolatedColours) {
  const auto gradient = [](TEmfWriter& Out, int32_t Width, uint16_t Right) {
    Out.Begin(EMR_GRADIENTFILL);
    Out.PutRect({});
    Out.Put32(2);
    Out.Put32(1);
    Out.Put32(0);  // horizontal
    for (int32_t v : {0, 0}) Out.PutI32(v);
    for (uint16_t c : {0, 0, 0, 0}) Out.Put16(c);
    for (int32_t v : {Width, 10}) Out.PutI32(v);
    for (uint16_t c : {Right, Right, Right, uint16_t{0}}) Out.Put16(c);
    Out.Put32(0);
    Out.Put32(1);
    Out.End();
  };
  const std::string lines = Convert([&](TEmfWriter& Out) { gradient(Out, 4, 0xFF00); });
  const auto strokes = LinesOf(lines, "S");
  ASSERT_EQ(strokes.size(), 4u) << lines;
  // Black to white over four lines: 0, 1/4, 2/4 and 3/4 of 255 (over 255).
  for (const char* grey : {"0 0 0 RG", "0.25 0.25 0.25 RG", "0.5 0.5 0.5 RG", "0.75 0.75 0.75 RG"})
    EXPECT_NE(lines.find(grey), std::string::npos) << grey << "\n" << lines;
  // The lines stand at x = 0, 1, 2 and 3, from y 0 to 10, two units wide.
  const TMetaXForm& m = Converter->Composed();
  for (int i = 0; i < 4; ++i) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(strokes[i].c_str(), "%lf %lf m %lf %lf l S", &x0, &y0, &x1, &y1), 4) << strokes[i];
    EXPECT_NEAR((x0 - m.Dx) / m.M11, i, 1e-3) << strokes[i];
    EXPECT_NEAR(x1, x0, 1e-9);
    EXPECT_NEAR((y0 - m.Dy) / m.M22, 0, 1e-3);
    EXPECT_NEAR((y1 - m.Dy) / m.M22, 10, 1e-3);
  }
  EXPECT_NE(lines.find(FloatToStrPrec(std::fabs(2 * m.M22), 4) + " w"), std::string::npos) << lines;
  // A gradient millions of units wide is one shading, not millions of lines.
  const std::string wide = Convert([&](TEmfWriter& Out) { gradient(Out, 1 << 30, 0xFF00); });
  EXPECT_TRUE(LinesOf(wide, "S").empty());
  EXPECT_EQ(Patterns.size(), 1u);
  EXPECT_LT(wide.size(), 2000u);
}

// A gradient record of a few vertices and many elements that all name
// them: each element alone paints a few thousand lines or squares, together
// they would make gigabytes. What one conversion's gradients write is
// bounded (a budget of lines and squares, then of shadings): under 12 MiB.
// A triangle is painted in rows of squares three units wide about each
// point of a scan down its edges: (0, 0), (10, 0), (0, 10) gives the rows
// y = 1 to 9, the row at y = k with squares at x = 0 to 10 - k.
TEST_F(ConverterTest, GradientTrianglesAreRowsOfSquares) {
  const std::string content = Convert([](TEmfWriter& Out) {
    Out.Begin(EMR_GRADIENTFILL);
    Out.PutRect({});
    Out.Put32(3);
    Out.Put32(1);
    Out.Put32(2);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{10, 0}, std::pair{0, 10}}) {
      Out.PutI32(x);
      Out.PutI32(y);
      for (uint16_t c : {uint16_t(0xFF00), uint16_t(0), uint16_t(0), uint16_t(0)}) Out.Put16(c);
    }
    for (uint32_t v : {0u, 1u, 2u}) Out.Put32(v);
    Out.End();
  });
  const TMetaXForm& m = Converter->Composed();
  std::map<int, std::vector<int>> rows;  // logical y of the square's centre: the x of its centres
  for (const std::string& line : LinesOf(content, "re")) {
    double x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf re", &x, &y, &w, &h), 4) << line;
    EXPECT_NEAR(w, 3 * m.M11, 1e-3) << line;
    EXPECT_NEAR(std::fabs(h), 3 * std::fabs(m.M22), 1e-3) << line;
    // The rectangle's top-left corner is one unit up and left of the point.
    const double left = (x - m.Dx) / m.M11, top = (y + h - m.Dy) / m.M22;
    rows[static_cast<int>(std::lround(top + 1))].push_back(static_cast<int>(std::lround(left + 1)));
  }
  ASSERT_EQ(rows.size(), 9u) << content;
  for (const auto& [y, xs] : rows) {
    std::vector<int> expected(static_cast<size_t>(11 - y));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(xs, expected) << "row " << y;
  }
  EXPECT_NE(content.find("1 0 0 rg"), std::string::npos);
}

TEST_F(ConverterTest, GradientElementsReusingTheirVerticesMakeBoundedContent) {
  struct TCase {
    uint32_t Mode;
    std::vector<std::pair<int32_t, int32_t>> Vertices;
  };
  const TCase cases[] = {
      {0, {{0, 0}, {2000, 50}}},          // 2000 lines an element
      {2, {{0, 0}, {200, 0}, {0, 200}}},  // some 20 000 squares an element
  };
  constexpr uint32_t kElements = 3000;
  for (const TCase& c : cases) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      Out.Begin(EMR_GRADIENTFILL);
      Out.PutRect({});
      Out.Put32(static_cast<uint32_t>(c.Vertices.size()));
      Out.Put32(kElements);
      Out.Put32(c.Mode);
      uint16_t shade = 0;
      for (const auto& [x, y] : c.Vertices) {
        Out.PutI32(x);
        Out.PutI32(y);
        for (uint16_t channel : {shade, uint16_t(0xFF00 - shade), uint16_t(0x8000), uint16_t(0)}) Out.Put16(channel);
        shade = 0xFF00;
      }
      for (uint32_t e = 0; e < kElements; ++e)
        for (uint32_t v = 0; v < c.Vertices.size(); ++v) Out.Put32(v);
      Out.End();
    });
    EXPECT_LT(content.size(), 12u << 20) << "mode " << c.Mode;
    // The budget is spent on painting before anything is left out.
    EXPECT_GT(content.size(), 1u << 20) << "mode " << c.Mode;
  }
}

// Past the conversion's lines, squares and shadings (64 elements of 2048
// lines spend every line, 4100 more every shading), a gradient element is
// one fill of its mean colour: a rectangle one "re", a triangle one path of
// its corners. A one-colour element is one fill whatever is left, and a
// one-colour triangle too large for squares takes no shading.
TEST_F(ConverterTest, PastTheBudgetsAGradientElementIsOneFillOfItsMeanColour) {
  struct TVertex {
    int32_t X, Y;
    uint16_t Red, Green, Blue;
  };
  const struct {
    const char* What;
    uint32_t Spending;  // elements before the last: 64 of 2048 lines, then shadings
    uint32_t Mode;
    std::vector<TVertex> Last;
    const char* Fill;
    size_t Patterns;
  } cases[] = {
      {"one-colour rectangle past the lines", 64, 0, {{10, 10, 0xFF00, 0, 0}, {30, 40, 0xFF00, 0, 0}}, "1 0 0 rg", 0},
      {"one-colour rectangle past both",
       64 + 4100,
       0,
       {{10, 10, 0xFF00, 0, 0}, {30, 40, 0xFF00, 0, 0}},
       "1 0 0 rg",
       4096},
      {"two-colour rectangle past both",
       64 + 4100,
       1,
       {{10, 10, 0xFF00, 0, 0}, {30, 40, 0, 0, 0xFF00}},
       "0.5 0 0.5 rg",
       4096},
      {"one-colour triangle past both",
       64 + 4100,
       2,
       {{10, 10, 0, 0xFF00, 0}, {30, 10, 0, 0xFF00, 0}, {10, 40, 0, 0xFF00, 0}},
       "0 1 0 rg",
       4096},
      {"three-colour triangle past both",
       64 + 4100,
       2,
       {{10, 10, 0xFF00, 0, 0}, {30, 10, 0, 0xFF00, 0}, {10, 40, 0, 0, 0xFF00}},
       "0.3333 0.3333 0.3333 rg",
       4096},
      {"one-colour triangle too large for squares",
       0,
       2,
       {{10, 10, 0, 0xFF00, 0}, {3010, 10, 0, 0xFF00, 0}, {10, 3010, 0, 0xFF00, 0}},
       "0 1 0 rg",
       0},
  };
  const auto put = [](TEmfWriter& Out, const TVertex& V) {
    Out.PutI32(V.X);
    Out.PutI32(V.Y);
    for (uint16_t channel : {V.Red, V.Green, V.Blue, uint16_t{0}}) Out.Put16(channel);
  };
  for (const auto& c : cases) {
    Patterns.clear();
    const std::string content = Convert([&](TEmfWriter& Out) {
      // Horizontal gradients from black: to white over 2048 units (as many
      // lines), then to white over 3000 units (a shading each).
      Out.Begin(EMR_GRADIENTFILL);
      Out.PutRect({});
      Out.Put32(3);
      Out.Put32(c.Spending);
      Out.Put32(0);
      put(Out, {0, 0, 0, 0, 0});
      put(Out, {2048, 50, 0xFF00, 0xFF00, 0xFF00});
      put(Out, {3000, 50, 0xFF00, 0xFF00, 0xFF00});
      for (uint32_t e = 0; e < c.Spending; ++e) {
        Out.Put32(0);
        Out.Put32(e < 64 ? 1 : 2);
      }
      Out.End();
      Out.Begin(EMR_GRADIENTFILL);
      Out.PutRect({});
      Out.Put32(static_cast<uint32_t>(c.Last.size()));
      Out.Put32(1);
      Out.Put32(c.Mode);
      for (const TVertex& v : c.Last) put(Out, v);
      for (uint32_t v = 0; v < c.Last.size(); ++v) Out.Put32(v);
      Out.End();
    });
    EXPECT_EQ(Patterns.size(), c.Patterns) << c.What;
    // The last element, filled last.
    const size_t fill = content.rfind(c.Fill);
    ASSERT_NE(fill, std::string::npos) << c.What;
    const std::string last = content.substr(fill);
    EXPECT_EQ(Count(last, " rg"), 1) << c.What << "\n" << last;
    const TMetaXForm& m = Converter->Composed();
    const auto x = [&](double X) { return X * m.M11 + m.Dx; };
    const auto y = [&](double Y) { return Y * m.M22 + m.Dy; };
    double a = 0, b = 0, w = 0, h = 0;
    if (c.Mode != 2) {
      const std::vector<std::string> fills = LinesOf(last, "re");
      ASSERT_EQ(fills.size(), 1u) << c.What << "\n" << last;
      ASSERT_EQ(std::sscanf(fills[0].c_str(), "%lf %lf %lf %lf", &a, &b, &w, &h), 4) << fills[0];
      EXPECT_NEAR(a, x(10), 0.01) << fills[0];
      EXPECT_NEAR(b, y(40), 0.01) << fills[0];  // its bottom
      EXPECT_NEAR(w, 20 * m.M11, 0.01) << fills[0];
      EXPECT_NEAR(h, -30 * m.M22, 0.01) << fills[0];
      continue;
    }
    const std::vector<std::string> corners[] = {LinesOf(last, "m"), LinesOf(last, "l")};
    ASSERT_EQ(corners[0].size(), 1u) << c.What << "\n" << last;
    ASSERT_EQ(corners[1].size(), 2u) << c.What << "\n" << last;
    EXPECT_EQ(LinesOf(last, "f").size(), 1u) << c.What << "\n" << last;
    const std::string* lines[] = {&corners[0][0], &corners[1][0], &corners[1][1]};
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(std::sscanf(lines[i]->c_str(), "%lf %lf", &a, &b), 2) << *lines[i];
      EXPECT_NEAR(a, x(c.Last[i].X), 0.01) << c.What << ": " << *lines[i];
      EXPECT_NEAR(b, y(c.Last[i].Y), 0.01) << c.What << ": " << *lines[i];
    }
  }
}

TEST_F(ConverterTest, APatternOfPaletteIndexesPaintsInEachPaletteWithinABound) {
  // A 256 x 256 pattern brush of palette indexes (DIB_PAL_COLORS) paints in
  // the palette as it is at each fill: every change of an entry makes a
  // pattern of the new colours, until the patterns made again pass the
  // conversion's share (some 4 million pixels); later fills keep the last.
  constexpr uint32_t kFills = 300;
  const std::string content = Convert([&](TEmfWriter& Out) {
    Out.Begin(EMR_CREATEPALETTE);
    Out.Put32(1);
    Out.Put16(0x300);
    Out.Put16(2);
    Out.Put32(0);
    Out.Put32(0xFFFFFF);
    Out.End();
    Out.Record(EMR_SELECTPALETTE, {1});
    Out.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
    for (uint32_t v : {2u, 1u, 32u, 44u, 76u, 256u * 32u}) Out.Put32(v);
    for (uint32_t v : {40u, 256u, 256u, 0x10001u, 0u, 0u, 0u, 0u, 0u, 0u}) Out.Put32(v);  // 1 bit
    Out.Put16(0);
    Out.Put16(1);
    for (uint32_t row = 0; row < 256; ++row)
      for (int i = 0; i < 8; ++i) Out.Put32(0x00FF00FF);
    Out.End();
    Out.Record(EMR_SELECTOBJECT, {2});
    for (uint32_t i = 0; i < kFills; ++i) {
      Out.Record(EMR_SETPALETTEENTRIES, {1, 0, 1, static_cast<int32_t>(i)});
      Out.Record(EMR_RECTANGLE, {0, 0, 50, 50});
    }
  });
  EXPECT_GT(Patterns.size(), 16u);
  EXPECT_LE(Patterns.size(), 1u + (4u << 20) / (256u * 256u));
  EXPECT_EQ(static_cast<uint32_t>(Count(content, "/Pattern cs")), kFills);
}

TEST_F(ConverterTest, HostileRecordsDrawWhatTheyCanAndLeaveTheRestAlone) {
  const std::string content = Convert([](TEmfWriter& Out) {
    // A gradient triangle 2^30 units wide, red to blue: one shading, not
    // 2^60 squares.
    Out.Begin(EMR_GRADIENTFILL);
    Out.PutRect({});
    Out.Put32(3);
    Out.Put32(1);
    Out.Put32(2);
    for (int32_t x : {0, 1 << 30, 0}) {
      Out.PutI32(x);
      Out.PutI32(x == 0 ? 0 : 50);
      const uint16_t red = x == 0 ? 0xFF00 : 0;
      for (uint16_t c : {red, uint16_t{0}, static_cast<uint16_t>(0xFF00 - red), uint16_t{0}}) Out.Put16(c);
    }
    for (uint32_t v : {0u, 1u, 2u}) Out.Put32(v);
    Out.End();
    // A face name of 32 characters without its terminator, then text in it.
    Out.Begin(EMR_EXTCREATEFONTINDIRECTW);
    Out.Put32(1);
    for (int32_t v : {-20, 0, 0, 0, 400}) Out.PutI32(v);
    for (int i = 0; i < 8; ++i) Out.Put8(0);
    Out.PutUtf16(std::u16string(32, u'Q'));
    Out.End();
    Out.Record(EMR_SELECTOBJECT, {1});
    Out.TextOut(5, 5, u"Unterminated");
    // A blit whose bitmap lies past the record's end.
    Out.Begin(EMR_STRETCHDIBITS);
    Out.PutRect({});
    for (int32_t v : {0, 0, 0, 0, 4, 4}) Out.PutI32(v);
    for (uint32_t v : {80u, 40u, 4000u, 48u, 0u, 0x00CC0020u}) Out.Put32(v);
    Out.PutI32(4);
    Out.PutI32(4);
    Out.End();
    Out.Record(EMR_RECTANGLE, {0, 0, 10, 10});
  });
  EXPECT_EQ(Patterns.size(), 1u);
  EXPECT_TRUE(Bitmaps.empty());
  // The unknown face falls back to Arial.
  ASSERT_FALSE(Fonts.empty());
  EXPECT_EQ(dynamic_cast<TPDFFont*>(Fonts[0])->FontName(), "Arial");
  EXPECT_NE(content.find("Tj"), std::string::npos) << content;
  EXPECT_EQ(LinesOf(content, "B").size(), 1u) << content;
  EXPECT_LT(content.size(), 4000u);
}

// The y of the first text position the content sets ("1 0 0 1 x y Tm").
double FirstTextY(const std::string& Content) {
  std::smatch match;
  if (!std::regex_search(Content, match, std::regex(R"(1 0 0 1 ([-0-9.]+) ([-0-9.]+) Tm)"))) return NAN;
  return std::stod(match[2]);
}

TEST_F(ConverterTest, AnsiTextWhosePointIsItsBoundsCornerHangsFromIt) {
  const auto draw = [&](uint32_t Align, int32_t Left, int32_t Top) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      folio::test::FontRecord(Out, 1, -20, u"Arial");
      Out.Record(EMR_SELECTOBJECT, {1});
      Out.Record(EMR_SETTEXTALIGN, {static_cast<int32_t>(Align)});
      folio::test::ExtTextOutRecord(Out, 10, 40, u"Hang", 0, true, {Left, Top, Left + 100, Top + 30});
    });
    EXPECT_NE(content.find("Tj"), std::string::npos) << content;
    return FirstTextY(content);
  };
  // With baseline alignment a point at the bounds' corner is the cell's
  // top: the text hangs from it as with top alignment, the font box's top
  // (above the ascent) on the point.
  const double baseline = draw(24, 0, 0), hanging = draw(24, 10, 40), top = draw(0, 0, 0);
  ASSERT_FALSE(Fonts.empty());
  const auto* font = dynamic_cast<TPDFFont*>(Fonts.back());
  const double size = 20 * std::fabs(Converter->Composed().M11);
  EXPECT_DOUBLE_EQ(hanging, top);
  EXPECT_GE(baseline - hanging, font->Ascent() * size / 1000);
  EXPECT_LE(baseline - hanging, 1.2 * size);
  // Top alignment places the cell's top there in either case.
  EXPECT_DOUBLE_EQ(draw(0, 10, 40), draw(0, 0, 0));
}

// EMR_EXTTEXTOUTW of Text at (X, Y) with Options, the box Box and the
// advances Dx (none when empty).
void TextRecord(TEmfWriter& Out, int32_t X, int32_t Y, std::u16string_view Text, uint32_t Options, const TEmfRect& Box,
                const std::vector<int32_t>& Dx) {
  const uint32_t dxAt = 76 + ((static_cast<uint32_t>(Text.size()) * 2 + 3) & ~3u);
  Out.Begin(EMR_EXTTEXTOUTW);
  Out.PutRect({});
  Out.Put32(1);
  Out.PutF32(1);
  Out.PutF32(1);
  Out.PutI32(X);
  Out.PutI32(Y);
  Out.Put32(static_cast<uint32_t>(Text.size()));
  Out.Put32(76);
  Out.Put32(Options);
  Out.PutRect(Box);
  Out.Put32(Dx.empty() ? 0 : dxAt);
  Out.PutUtf16(Text);
  while (Out.RecordOffset() < dxAt) Out.Put8(0);
  for (int32_t d : Dx) Out.PutI32(d);
  Out.End();
}

// Under a window whose units are half a pixel across and one down, a
// font's height is measured down the y axis and the text's advances along
// the x axis; a metafile that came from a WMF keeps its advances too.
TEST_F(ConverterTest, TextHeightsRunDownAndAdvancesAcross) {
  for (const bool enhanced : {true, false}) {
    Enhanced = enhanced;
    const std::string content = Convert([](TEmfWriter& Out) {
      Out.Record(EMR_SETMAPMODE, {8});
      Out.Record(EMR_SETWINDOWEXTEX, {400, 100});
      Out.Record(EMR_SETVIEWPORTEXTEX, {200, 100});
      folio::test::FontRecord(Out, 1, -20, u"Arial");
      Out.Record(EMR_SELECTOBJECT, {1});
      Out.Record(EMR_SETTEXTALIGN, {24});
      TextRecord(Out, 10, 50, u"AB", 0, {}, {60, 60});
    });
    const TMetaXForm& m = Converter->Composed();
    std::smatch size;
    ASSERT_TRUE(std::regex_search(content, size, std::regex(R"(([0-9.]+) Tf)"))) << content;
    EXPECT_NEAR(std::stod(size[1]), 20 * std::fabs(m.M22), 0.01) << content;
    // The second character moved on from the first by its advance.
    std::smatch step;
    ASSERT_TRUE(std::regex_search(content, step, std::regex(R"(([-0-9.]+) 0 Td\s*\(B\)Tj)"))) << content;
    EXPECT_NEAR(std::stod(step[1]), 60 * std::fabs(m.M11), 0.01) << enhanced;
  }
}

// ETO_OPAQUE fills the text's box with the background colour, also with
// no characters; ETO_CLIPPED clips the characters to it.
TEST_F(ConverterTest, OpaqueTextFillsItsBoxAndClippedTextStaysInIt) {
  const std::string content = Convert([](TEmfWriter& Out) {
    folio::test::FontRecord(Out, 1, -20, u"Arial");
    Out.Record(EMR_SELECTOBJECT, {1});
    Out.Record(EMR_SETBKCOLOR, {0x0000FF});
    TextRecord(Out, 0, 0, u"", 2, {10, 10, 60, 40}, {});
    TextRecord(Out, 70, 30, u"Clipped", 4, {70, 10, 90, 40}, {});
  });
  const TMetaXForm& m = Converter->Composed();
  const auto paths = Subpaths(content);
  ASSERT_EQ(paths.size(), 2u) << content;
  const size_t fill = content.find("1 0 0 rg"), clip = content.find("W n"), text = content.find("Tj");
  EXPECT_NE(fill, std::string::npos) << content;
  EXPECT_LT(fill, clip);
  EXPECT_LT(clip, text);
  // The clip's left and right edges at x 70 and 90.
  double left = 1e9, right = -1e9;
  for (const auto& [x, y] : paths[1]) {
    left = std::min(left, (x - m.Dx) / m.M11);
    right = std::max(right, (x - m.Dx) / m.M11);
  }
  EXPECT_NEAR(left, 70, 0.01);
  EXPECT_NEAR(right, 90, 0.01);
  EXPECT_EQ(Count(content.substr(text), "\nQ\n"), 1) << content;
}

// A logical font's style found as a family of its own ("Fol Vu Bold",
// DejaVu Sans Bold renamed and installed here) is taken before the face
// itself; a face installed under neither name is Arial.
TEST_F(ConverterTest, AStyleInstalledAsAFamilyOfItsOwnIsTakenFirst) {
  folio::test::TTempDir dir;
  const std::string path = (dir / "folvubold.ttf").string();
  folio::test::WriteFileBytes(path, folio::test::RenamedFont(folio::test::ReadFileBytes(folio::test::kDejaVuSansBold),
                                                             "DejaVu Sans", "Fol Vu Bold"));
  ASSERT_TRUE(folio::RegisterFontFile(path));
  struct TCase {
    int32_t Weight;
    bool Italic;
    const char* Name;
  };
  const TCase cases[] = {
      {700, false, "Fol Vu Bold [Bold]"},
      {700, true, "Fol Vu Bold [BoldItalic]"},
      {400, true, "Arial [Italic]"},
      {400, false, "Arial"},
  };
  for (const TCase& c : cases) {
    Fonts.clear();
    Convert([&](TEmfWriter& Out) {
      Out.Begin(EMR_EXTCREATEFONTINDIRECTW);
      Out.Put32(1);
      for (int32_t v : {-20, 0, 0, 0, c.Weight}) Out.PutI32(v);
      Out.Put8(c.Italic ? 1 : 0);
      for (int i = 0; i < 7; ++i) Out.Put8(0);
      std::u16string face = u"Fol Vu";
      face.resize(32, u'\0');
      Out.PutUtf16(face);
      Out.End();
    });
    ASSERT_EQ(Fonts.size(), 1u) << c.Name;
    EXPECT_EQ(dynamic_cast<TPDFFont*>(Fonts[0])->FontName(), c.Name);
  }
}

TEST_F(ConverterTest, TextInAPathBracketBecomesItsGlyphOutlines) {
  struct TCase {
    uint32_t Ends;  // the record that uses the path
    const char* Op;
  };
  for (const TCase& c : {TCase{EMR_FILLPATH, "f*"}, TCase{EMR_STROKEPATH, "S"}, TCase{EMR_SELECTCLIPPATH, "W* n"}}) {
    const std::string content = Convert([&](TEmfWriter& Out) {
      folio::test::FontRecord(Out, 1, -40, u"Arial");
      Out.Record(EMR_SELECTOBJECT, {1});
      Out.Record(EMR_BEGINPATH, {});
      Out.TextOut(10, 10, u"Os");
      Out.Record(EMR_RECTANGLE, {100, 10, 150, 60});
      Out.Record(EMR_ENDPATH, {});
      if (c.Ends == EMR_SELECTCLIPPATH)
        Out.Record(c.Ends, {5});
      else
        Out.Record(c.Ends, {0, 0, 0, 0});
    });
    EXPECT_EQ(content.find("BT"), std::string::npos) << content;
    // The O's two contours, the s's one and the rectangle: one path.
    EXPECT_GE(LinesOf(content, "m").size(), 4u) << content;
    EXPECT_GE(LinesOf(content, "c").size(), 8u) << content;
    EXPECT_EQ(Count(content, c.Op), 1) << content;
  }
  // Outside a bracket the same text is text.
  const std::string text = Convert([](TEmfWriter& Out) { Out.TextOut(10, 10, u"Os"); });
  EXPECT_NE(text.find("Tj"), std::string::npos) << text;
}

}  // namespace
}  // namespace folio::pdf::test
