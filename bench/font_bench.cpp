// Making fonts: referenced and embedded TrueType font objects per second,
// and 100-character CJK subsets of Droid Sans Fallback per second, each
// measured beside a peer in the same run: mutool create embedding the same
// TrueType font into a one-page PDF, and fontTools' pyftsubset cutting the
// same subset.
//
// One mutool run per font object is mostly process start, so the fair
// comparison is a whole document: a page with 50 embedded copies of DejaVu
// Sans, compressed and saved, made by the engine and by mutool create (whose
// copies differ in one head field, so that it cannot merge them).
//
//   font_bench [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "pdf/content/Font.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "platform/ByteOrder.h"

using namespace folio::pdf;
using TClock = std::chrono::steady_clock;

namespace {

// Calls Work until Seconds have passed; the rate per second.
double Rate(double Seconds, const std::function<void()>& Work) {
  const auto start = TClock::now();
  int64_t count = 0;
  double elapsed = 0;
  do {
    Work();
    ++count;
    elapsed = std::chrono::duration<double>(TClock::now() - start).count();
  } while (elapsed < Seconds);
  return static_cast<double>(count) / elapsed;
}

double CommandRate(double Seconds, const std::string& Command) {
  return Rate(Seconds, [&Command] {
    if (std::system(Command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", Command.c_str());
  });
}

// 100 distinct common CJK characters.
std::u16string CJKText() {
  std::u16string text;
  for (char16_t ch = 0x4E00; text.size() < 100; ch += 37) text.push_back(ch);
  return text;
}

std::string Utf8(const std::u16string& Text) {
  std::string out;
  for (char16_t c : Text) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "folio_font_bench";
  std::filesystem::create_directories(dir);

  TPDFDocument doc;
  doc.CreateBlank();
  const auto fresh = [&doc] {
    // A new document now and then, so that the font list stays short.
    if (doc.FontCount() > 200) doc.CreateBlank();
  };
  const double referenced = Rate(seconds, [&] {
    fresh();
    if (!doc.NewTrueTypeFont("DejaVu Sans", false, false, true)) std::abort();
  });
  const double embedded = Rate(seconds, [&] {
    fresh();
    if (!doc.NewTrueTypeFont("DejaVu Sans", true, false, true)) std::abort();
  });
  std::ofstream(dir / "page.txt")
      << "%%MediaBox 0 0 300 200\n%%Font F /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
         "BT /F 12 Tf 10 100 Td (Hello) Tj ET\n";
  const double mutool =
      CommandRate(seconds, "mutool create -o " + (dir / "mu.pdf").string() + " " + (dir / "page.txt").string());

  // Fifty embedded fonts on one page, saved.
  constexpr int kCopies = 50;
  const double engineDocuments = Rate(seconds, [&dir] {
    TPDFDocument many;
    many.CreateBlank();
    many.FCompressFonts = 1;
    for (int k = 0; k < kCopies; ++k)
      if (!many.NewTrueTypeFont("DejaVu Sans", true, false, true)) std::abort();
    const std::string pdf = many.SaveToString();
    if (pdf.empty()) std::abort();
    std::ofstream(dir / "engine.pdf", std::ios::binary) << pdf;
  });
  std::string font;
  {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t head = font.find("head");  // its directory entry
  if (font.size() < 12 || head == std::string::npos || head + 12 > font.size()) std::abort();
  const size_t headOffset = folio::LoadBE32(font.data() + head + 8);
  if (headOffset + 12 > font.size()) std::abort();
  std::ofstream page(dir / "many.txt");
  page << "%%MediaBox 0 0 300 200\n";
  for (int k = 0; k < kCopies; ++k) {
    std::string copy = font;
    copy[headOffset + 11] = static_cast<char>(k);  // checkSumAdjustment
    const std::filesystem::path path = dir / ("copy" + std::to_string(k) + ".ttf");
    std::ofstream(path, std::ios::binary) << copy;
    page << "%%Font F" << k << " " << path.string() << "\n";
  }
  page << "BT /F0 12 Tf 10 100 Td (Hello) Tj ET\n";
  page.close();
  const double mutoolDocuments =
      CommandRate(seconds, "mutool create -o " + (dir / "many.pdf").string() + " " + (dir / "many.txt").string());

  const std::u16string cjk = CJKText();
  const double subsets = Rate(seconds, [&] {
    fresh();
    if (!doc.NewSubsettedTrueTypeFont(u"Droid Sans Fallback", cjk, 0)) std::abort();
  });
  std::ofstream(dir / "chars.txt") << Utf8(cjk);
  const double pyftsubset =
      CommandRate(seconds,
                  "/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf "
                  "--text-file=" +
                      (dir / "chars.txt").string() + " --output-file=" + (dir / "sub.ttf").string() + " 2>/dev/null");

  // How much of the font a 10-character subset keeps.
  TPDFFont* ten = doc.NewSubsettedTrueTypeFont(u"Droid Sans Fallback", cjk.substr(0, 10), 0);
  if (!ten) std::abort();
  auto* descendants = dynamic_cast<TPDFArray*>(ten->FontDict()->FindValueByKeyName("DescendantFonts", true));
  auto* descendant = dynamic_cast<TPDFDictionary*>(FollowRef(descendants->GetItem(0)));
  auto* descriptor = dynamic_cast<TPDFDictionary*>(descendant->FindValueByKeyName("FontDescriptor", true));
  const int32_t programSize =
      dynamic_cast<TPDFStream*>(descriptor->FindValueByKeyName("FontFile2", true))->Dictionary()->IntValue("Length1");
  const auto fullSize = std::filesystem::file_size("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf");

  std::printf("referenced TrueType font objects: %.0f/s\n", referenced);
  std::printf("embedded TrueType font objects:   %.0f/s (mutool create embedding it in a PDF: %.1f/s, ratio %.1f)\n",
              embedded, mutool, embedded / mutool);
  std::printf("page with %d embedded fonts, saved: %.2f/s (mutool create: %.2f/s, ratio %.1f)\n", kCopies,
              engineDocuments, mutoolDocuments, engineDocuments / mutoolDocuments);
  std::printf("100-character CJK subsets:        %.1f/s (pyftsubset: %.2f/s, ratio %.1f)\n", subsets, pyftsubset,
              subsets / pyftsubset);
  std::printf("10-character CJK subset program:   %d bytes, %.3f%% of the full font's %ju bytes\n", programSize,
              100.0 * programSize / static_cast<double>(fullSize), static_cast<uintmax_t>(fullSize));
  std::filesystem::remove_all(dir);
  return 0;
}
