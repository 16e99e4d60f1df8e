// The metafile import, measured: "make" writes a picture of 20 000 filled
// polygons and 2000 text runs as an EMF and as a placeable WMF; "draw"
// imports one of them at a given width (the height keeps the aspect ratio)
// and writes the pixels as a PPM, as the peer tools write theirs. "frame"
// writes the EMF alone on a frame of the given size in millimetres, which
// sets the size it is drawn at when nothing asks for another (a large frame
// is drawn at the image layer's cap). "work" imports a file as a run does
// (its own size, capped, with its transparency) under no limit and prints
// the work its drawing did a pixel (loadallowance.h) beside what the rule
// allows it.
//
//   metafile_bench make OUT.emf OUT.wmf
//   metafile_bench frame OUT.emf WIDTH_MM HEIGHT_MM
//   metafile_bench draw FILE WIDTH OUT.ppm
//   metafile_bench work FILE
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "imaging/qt/qtmetafile.h"
#include "metafile/EmfWriter.h"

namespace {

using namespace folio::metafile;

constexpr int kWidth = 1000, kHeight = 750;
constexpr int kPolygons = 20000, kTexts = 2000;

struct TShape {
  std::vector<std::pair<int, int>> Points;
  uint32_t Color;
};

std::vector<TShape> Shapes() {
  std::mt19937 random(7);
  std::vector<TShape> shapes;
  for (int i = 0; i < kPolygons; ++i) {
    const int cx = static_cast<int>(random() % kWidth), cy = static_cast<int>(random() % kHeight);
    TShape shape{{}, static_cast<uint32_t>(random() & 0xFFFFFF)};
    const int corners = 3 + static_cast<int>(random() % 4);
    for (int k = 0; k < corners; ++k)
      shape.Points.emplace_back(cx + static_cast<int>(random() % 41) - 20, cy + static_cast<int>(random() % 41) - 20);
    shapes.push_back(shape);
  }
  return shapes;
}

const std::string kText = "Folioforge 2026";
const std::u16string kWideText = u"Folioforge 2026";

// Frame: the picture's frame in hundredths of a millimetre; {} for its own
// size at 96 pixels per inch.
std::vector<uint8_t> MakeEmf(const std::vector<TShape>& Shapes, TEmfRect Frame = {}) {
  TEmfWriter out;
  out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});  // no outlines
  for (const TShape& shape : Shapes) {
    out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, static_cast<int32_t>(shape.Color), 0});
    out.Record(EMR_SELECTOBJECT, {1});
    out.Begin(EMR_POLYGON16);
    out.PutRect({});
    out.Put32(static_cast<uint32_t>(shape.Points.size()));
    for (auto [x, y] : shape.Points) {
      out.Put16(static_cast<uint16_t>(x));
      out.Put16(static_cast<uint16_t>(y));
    }
    out.End();
    out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 0)});
    out.Record(EMR_DELETEOBJECT, {1});
  }
  out.CreateFont(2, -14, 400, u"Arial");
  out.Record(EMR_SELECTOBJECT, {2});
  out.Record(EMR_SETBKMODE, {1});
  for (int i = 0; i < kTexts; ++i) {
    out.TextOut((i * 97) % (kWidth - 100), 14 + (i * 13) % (kHeight - 20), kWideText);
  }
  if (Frame.Right == 0) Frame = {0, 0, kWidth * 2540 / 96, kHeight * 2540 / 96};
  return out.Finish({0, 0, kWidth - 1, kHeight - 1}, Frame, 3);
}

// A WMF of the same picture, at 96 units per inch.
std::vector<uint8_t> MakeWmf(const std::vector<TShape>& Shapes) {
  std::string records;
  size_t largest = 0;  // the header gives the longest record (libwmf needs it)
  const auto put16 = [](std::string& To, int V) {
    To.push_back(static_cast<char>(V & 0xFF));
    To.push_back(static_cast<char>((V >> 8) & 0xFF));
  };
  const auto record = [&](int Function, const std::vector<int>& Words, const std::string& Tail = {}) {
    std::string params;
    for (int w : Words) put16(params, w);
    params += Tail;
    if (params.size() % 2) params.push_back('\0');
    const size_t words = 3 + params.size() / 2;
    largest = std::max(largest, words);
    put16(records, static_cast<int>(words & 0xFFFF));
    put16(records, static_cast<int>(words >> 16));
    put16(records, Function);
    records += params;
  };
  record(0x020C, {kHeight, kWidth});  // the window extent
  record(0x02FA, {5, 0, 0, 0, 0});    // a null pen in slot 0
  record(0x012D, {0});
  for (const TShape& shape : Shapes) {
    record(0x02FC, {0, static_cast<int>(shape.Color & 0xFFFF), static_cast<int>(shape.Color >> 16), 0});
    record(0x012D, {1});
    std::vector<int> points = {static_cast<int>(shape.Points.size())};
    for (auto [x, y] : shape.Points) {
      points.push_back(x);
      points.push_back(y);
    }
    record(0x0324, points);
    record(0x01F0, {1});
  }
  std::string font;
  for (int v : {-14, 0, 0, 0, 400, 0, 0, 0, 0}) put16(font, v);
  font += "Arial";
  font.push_back('\0');
  record(0x02FB, {}, font);
  record(0x012D, {1});
  record(0x0102, {1});
  for (int i = 0; i < kTexts; ++i)
    record(0x0521, {static_cast<int>(kText.size())},
           kText + std::string(kText.size() % 2, '\0') +
               std::string(1, static_cast<char>(((14 + (i * 13) % (kHeight - 20)) & 0xFF))) +
               std::string(1, static_cast<char>((14 + (i * 13) % (kHeight - 20)) >> 8)) +
               std::string(1, static_cast<char>(((i * 97) % (kWidth - 100)) & 0xFF)) +
               std::string(1, static_cast<char>(((i * 97) % (kWidth - 100)) >> 8)));
  record(0x0000, {});
  std::string file;
  for (int v : {0xCDD7, 0x9AC6, 0, 0, 0, kWidth, kHeight, 96, 0, 0, 0}) put16(file, v);
  for (int v : {1, 9, 0x300}) put16(file, v);
  const size_t total = 9 + records.size() / 2;
  put16(file, static_cast<int>(total & 0xFFFF));
  put16(file, static_cast<int>(total >> 16));
  put16(file, 2);  // object slots
  put16(file, static_cast<int>(largest & 0xFFFF));
  put16(file, static_cast<int>(largest >> 16));
  put16(file, 0);
  file += records;
  return std::vector<uint8_t>(file.begin(), file.end());
}

// A component that draws metafiles on white into Bitmap.
std::unique_ptr<folio::imaging::TImageIO> WhiteGroundIO(folio::imaging::TPxBitmap& Bitmap) {
  folio::imaging::UseQtMetafilePlayer();
  std::unique_ptr<folio::imaging::TImageIO> io = folio::imaging::TImageIO::CreateFromBitmap(Bitmap);
  io->SetBackground(0xFFFFFF);
  return io;
}

void Write(const char* Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace folio::imaging;
  if (argc == 4 && std::string(argv[1]) == "make") {
    const std::vector<TShape> shapes = Shapes();
    Write(argv[2], MakeEmf(shapes));
    Write(argv[3], MakeWmf(shapes));
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "frame") {
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (width < 1 || height < 1 || width > 20000 || height > 20000) return 2;
    Write(argv[2], MakeEmf(Shapes(), {0, 0, width * 100, height * 100}));
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "draw") {
    TPxBitmap bitmap;
    const std::unique_ptr<TImageIO> io = WhiteGroundIO(bitmap);
    const std::string path = argv[2];
    io->ImportMetafile(std::u16string(path.begin(), path.end()), std::atoi(argv[3]), -1, false);
    if (io->GetAborting()) return 1;
    std::ofstream out(argv[4], std::ios::binary);
    out << "P6\n" << bitmap.GetWidth() << " " << bitmap.GetHeight() << "\n255\n";
    std::vector<char> row(static_cast<size_t>(bitmap.GetWidth()) * 3);
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
      const uint8_t* p = bitmap.GetScanline(y);
      for (int x = 0; x < bitmap.GetWidth(); ++x) {
        row[3 * x] = static_cast<char>(p[3 * x + 2]);
        row[3 * x + 1] = static_cast<char>(p[3 * x + 1]);
        row[3 * x + 2] = static_cast<char>(p[3 * x]);
      }
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "work") {
    TPxBitmap bitmap;
    const std::unique_ptr<TImageIO> io = WhiteGroundIO(bitmap);
    const std::string path = argv[2];
    const auto allowance = std::make_shared<TLoadAllowance>(-1, kManyBytes);
    {
      const TLoadAllowanceScope scope(allowance);
      io->LoadFromFileFormat(std::u16string(path.begin(), path.end()), ioEMF);
    }
    if (io->GetAborting() || bitmap.IsEmpty()) return 1;
    const double pixels = static_cast<double>(bitmap.GetWidth()) * bitmap.GetHeight();
    std::printf("%s %dx%d: work %.1f a pixel, the rule allows %.1f\n", argv[2], bitmap.GetWidth(), bitmap.GetHeight(),
                static_cast<double>(allowance->Spent()) / pixels,
                static_cast<double>(PictureWorkLimit(static_cast<int64_t>(pixels),
                                                     static_cast<int64_t>(std::filesystem::file_size(path)))) /
                    pixels);
    return 0;
  }
  std::fprintf(
      stderr,
      "usage: metafile_bench make OUT.emf OUT.wmf | frame OUT.emf WIDTH_MM HEIGHT_MM | draw FILE WIDTH OUT.ppm "
      "| work FILE\n");
  return 2;
}
