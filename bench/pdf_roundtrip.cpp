// Loading and saving PDF files.
//
//   pdf_roundtrip IN.pdf OUT.pdf        loads IN and saves it as OUT, and
//                                       prints the time of each step
//   pdf_roundtrip --make N FILE         writes a file of N pages, each with
//                                       51 objects (a page, its resources,
//                                       a font, 4 graphics states, 8 forms
//                                       and 36 small content streams)
//   pdf_roundtrip --make-images N MB FILE
//                                       writes a file of N pages, each with
//                                       one image stream, MB megabytes of
//                                       image data in all
//   pdf_roundtrip --versus-qpdf IN... [R]
//                                       runs `pdf_roundtrip IN out` and
//                                       `qpdf IN out` R times each (default
//                                       5), alternating, as processes, and
//                                       prints both medians of time and of
//                                       peak memory and their ratios, for
//                                       each IN in one run
//   pdf_roundtrip --versus-mutool IN... [R]
//                                       the same against `mutool clean IN out`
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchTiming.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "platform/Files.h"

namespace {

using folio::bench::Clock;
using folio::bench::Median;
using folio::bench::SecondsSince;
using folio::pdf::TPDFDocument;

// Prefix followed by Number.
std::string Numbered(const char* Prefix, int Number) {
  std::string text = Prefix;
  text += std::to_string(Number);
  return text;
}

std::u16string Wide(const std::string& path) { return folio::NativePathToWide(path); }

int RoundTrip(const std::string& in, const std::string& out) {
  TPDFDocument doc;
  const auto loadStart = Clock::now();
  const auto result = doc.LoadFromFile(Wide(in), u"");
  const double loadSeconds = SecondsSince(loadStart);
  if (result != folio::pdf::TTWKLoadResult::lrOkay) {
    std::fprintf(stderr, "%s: cannot be loaded (result %d)\n", in.c_str(), static_cast<int>(result));
    return 1;
  }
  const auto saveStart = Clock::now();
  if (!doc.SaveToFile(Wide(out))) {
    std::fprintf(stderr, "%s: cannot be saved\n", out.c_str());
    return 2;
  }
  const double saveSeconds = SecondsSince(saveStart);
  std::printf("%d pages, %d objects%s: load %.3f s, save %.3f s\n", doc.PageCount(), doc.ObjCount(),
              doc.Repaired() ? " (repaired)" : "", loadSeconds, saveSeconds);
  for (const std::string& line : doc.RepairLog()) std::fprintf(stderr, "%s: %s\n", in.c_str(), line.c_str());
  return 0;
}

// A page's worth of objects, registered as indirect objects of Doc.
folio::pdf::TPDFIndRef* MakePage(TPDFDocument& Doc, folio::pdf::TPDFIndRef* Parent, int Page) {
  folio::pdf::TPDFStructure& s = *Doc.Structure();
  const std::string number = std::to_string(Page);
  auto* resources = s.NewDictionary();

  auto* font = s.NewDictionary();
  font->Add("Type", s.NewName("Font"));
  font->Add("Subtype", s.NewName("Type1"));
  font->Add("BaseFont", s.NewName("Helvetica"));
  font->Add("Encoding", s.NewName("WinAnsiEncoding"));
  auto* fonts = s.NewDictionary();
  fonts->Add("F1", Doc.NewObjRef(font));
  resources->Add("Font", fonts);

  auto* states = s.NewDictionary();
  for (int i = 0; i < 4; ++i) {
    auto* state = s.NewDictionary();
    state->Add("Type", s.NewName("ExtGState"));
    state->Add("CA", s.NewNumeric(0.25 * (i + 1)));
    state->Add("ca", s.NewNumeric(0.25 * (i + 1)));
    states->Add(Numbered("GS", i), Doc.NewObjRef(state));
  }
  resources->Add("ExtGState", states);

  auto* forms = s.NewDictionary();
  for (int i = 0; i < 8; ++i) {
    auto* form = s.NewStream("0 0 m 10 10 l S 2 0 0 2 5 5 cm 0 0 m 10 0 l S", i % 2 == 0);
    form->Dictionary()->Add("Type", s.NewName("XObject"));
    form->Dictionary()->Add("Subtype", s.NewName("Form"));
    form->Dictionary()->Add("BBox", s.NewIntArray({0, 0, 20, 20}));
    forms->Add(Numbered("X", i), Doc.NewObjRef(form));
  }
  resources->Add("XObject", forms);

  auto* contents = s.NewArray();
  for (int i = 0; i < 36; ++i) {
    const std::string y = std::to_string(760 - 20 * i);
    std::string text = Numbered("q /GS", i % 4);
    text += " gs BT /F1 9 Tf 36 ";
    text += y;
    text += " Td (Page ";
    text += number;
    text += Numbered(", part ", i);
    text += ") Tj ET 1 0 0 1 ";
    text += std::to_string(400 + (i % 8) * 20);
    text += ' ';
    text += y;
    text += Numbered(" cm /X", i % 8);
    text += " Do Q\n";
    contents->Add(Doc.NewObjRef(s.NewStream(text, i % 3 == 0)));
  }

  auto* page = s.NewDictionary();
  page->Add("Type", s.NewName("Page"));
  page->Add("Parent", Parent);
  page->Add("MediaBox", s.NewIntArray({0, 0, 612, 792}));
  page->Add("Resources", Doc.NewObjRef(resources));
  page->Add("Contents", contents);
  return Doc.NewObjRef(page);
}

int Make(int pages, const std::string& file) {
  const auto start = Clock::now();
  TPDFDocument doc;
  doc.CreateBlank();
  folio::pdf::TPDFDictionary* root = doc.PagesDict();
  auto* kids = dynamic_cast<folio::pdf::TPDFArray*>(root->FindValueByKeyName("Kids"));
  if (!kids || !root->IsIndirect()) return 1;
  // The blank page is replaced by the generated ones.
  kids->Clear();
  doc.ReserveIndObj(pages * 51);
  for (int page = 1; page <= pages; ++page) {
    kids->Add(MakePage(doc, doc.Structure()->NewIndirectRef(root->IndObjNum(), 0), page));
  }
  dynamic_cast<folio::pdf::TPDFNumeric*>(root->FindValueByKeyName("Count"))->SetTo(pages);
  doc.PageTree()->ForgetPages();
  if (!doc.SaveToFile(Wide(file))) {
    std::fprintf(stderr, "%s: cannot be saved\n", file.c_str());
    return 2;
  }
  std::printf("%s: %d pages, %d objects, %lld bytes in %.3f s\n", file.c_str(), pages, doc.ObjCount(),
              static_cast<long long>(std::filesystem::file_size(file)), SecondsSince(start));
  return 0;
}

// Pages that each show one image of random samples, which no filter
// shrinks: the round trip copies them unchanged, as it copies JPEG data.
int MakeImages(int pages, double megabytes, const std::string& file) {
  const auto start = Clock::now();
  TPDFDocument doc;
  doc.CreateBlank();
  folio::pdf::TPDFStructure& s = *doc.Structure();
  folio::pdf::TPDFDictionary* root = doc.PagesDict();
  auto* kids = dynamic_cast<folio::pdf::TPDFArray*>(root->FindValueByKeyName("Kids"));
  if (!kids || !root->IsIndirect()) return 1;
  kids->Clear();
  // Raw RGB samples, 1000 pixels a row.
  const auto rows = static_cast<size_t>(megabytes * 1024 * 1024 / pages / 3000);
  const size_t bytesPerImage = rows * 3000;
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int page = 1; page <= pages; ++page) {
    std::string data(bytesPerImage, '\0');
    for (char& c : data) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    auto* image = s.NewStream(data, false);
    auto* imageDict = image->Dictionary();
    imageDict->Add("Type", s.NewName("XObject"));
    imageDict->Add("Subtype", s.NewName("Image"));
    imageDict->Add("Width", s.NewNumeric(1000));
    imageDict->Add("Height", s.NewNumeric(static_cast<double>(rows)));
    imageDict->Add("ColorSpace", s.NewName("DeviceRGB"));
    imageDict->Add("BitsPerComponent", s.NewNumeric(8));
    auto* resources = s.NewDictionary();
    auto* xobjects = s.NewDictionary();
    xobjects->Add("Im1", doc.NewObjRef(image));
    resources->Add("XObject", xobjects);
    auto* pageDict = s.NewDictionary();
    pageDict->Add("Type", s.NewName("Page"));
    pageDict->Add("Parent", s.NewIndirectRef(root->IndObjNum(), 0));
    pageDict->Add("MediaBox", s.NewIntArray({0, 0, 612, 792}));
    pageDict->Add("Resources", resources);
    pageDict->Add("Contents", doc.NewObjRef(s.NewStream("q 612 0 0 792 0 0 cm /Im1 Do Q", false)));
    kids->Add(doc.NewObjRef(pageDict));
  }
  dynamic_cast<folio::pdf::TPDFNumeric*>(root->FindValueByKeyName("Count"))->SetTo(pages);
  doc.PageTree()->ForgetPages();
  if (!doc.SaveToFile(Wide(file))) {
    std::fprintf(stderr, "%s: cannot be saved\n", file.c_str());
    return 2;
  }
  std::printf("%s: %d pages, %d objects, %lld bytes in %.3f s\n", file.c_str(), pages, doc.ObjCount(),
              static_cast<long long>(std::filesystem::file_size(file)), SecondsSince(start));
  return 0;
}

// What a finished program took: its time in seconds (negative when it
// failed) and its peak resident memory in kilobytes.
struct TProcessCost {
  double Seconds = -1;
  long PeakKilobytes = 0;
};

TProcessCost RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // What stdout still buffers would otherwise be written again by the child.
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    // Neither program's report may disturb the table.
    std::freopen("/dev/null", "w", stdout);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return {};
  const double seconds = SecondsSince(start);
  // qpdf exits 3 for warnings, which still means a written file.
  const bool ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (args[0] == "qpdf" && WEXITSTATUS(status) == 3));
  if (!ok) return {};
  return {seconds, usage.ru_maxrss};
}

// The peer tools, as the command that rewrites IN as OUT.
std::vector<std::string> PeerCommand(const std::string& peer, const std::string& in, const std::string& out) {
  if (peer == "mutool") return {"mutool", "clean", in, out};
  return {"qpdf", in, out};
}

int Versus(const std::string& self, const std::string& peer, const std::string& in, int rounds) {
  std::string folderTemplate = folio::NativeTempFolder() + "pdf_roundtrip.XXXXXX";
  if (!::mkdtemp(folderTemplate.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string ours = folderTemplate + "/ours.pdf";
  const std::string theirs = folderTemplate + "/peer.pdf";
  std::vector<double> ourTimes, peerTimes, ourMemory, peerMemory;
  for (int round = 0; round < rounds; ++round) {
    const TProcessCost our = RunProcess({self, in, ours});
    const TProcessCost their = RunProcess(PeerCommand(peer, in, theirs));
    if (our.Seconds < 0 || their.Seconds < 0) {
      std::fprintf(stderr, "round %d failed (ours %.3f, %s %.3f)\n", round + 1, our.Seconds, peer.c_str(),
                   their.Seconds);
      std::filesystem::remove_all(folderTemplate);
      return 1;
    }
    ourTimes.push_back(our.Seconds);
    peerTimes.push_back(their.Seconds);
    ourMemory.push_back(static_cast<double>(our.PeakKilobytes) / 1024);
    peerMemory.push_back(static_cast<double>(their.PeakKilobytes) / 1024);
  }
  const double ourMedian = Median(ourTimes);
  const double peerMedian = Median(peerTimes);
  const double ourPeak = Median(ourMemory);
  const double peerPeak = Median(peerMemory);
  std::printf(
      "%s, %d rounds (medians): time ours %.3f s, %s %.3f s, ours / %s = %.2f; "
      "peak memory ours %.1f MB, %s %.1f MB, ours / %s = %.2f\n",
      in.c_str(), rounds, ourMedian, peer.c_str(), peerMedian, peer.c_str(), ourMedian / peerMedian, ourPeak,
      peer.c_str(), peerPeak, peer.c_str(), ourPeak / peerPeak);
  std::filesystem::remove_all(folderTemplate);
  return 0;
}

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s IN.pdf OUT.pdf | --make PAGES FILE | --make-images PAGES MEGABYTES FILE |\n"
               "       --versus-qpdf IN.pdf... [ROUNDS] | --versus-mutool IN.pdf... [ROUNDS]\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
    const int pages = std::atoi(argv[2]);
    return pages < 1 ? Usage(argv[0]) : Make(pages, argv[3]);
  }
  if (argc == 5 && std::strcmp(argv[1], "--make-images") == 0) {
    const int pages = std::atoi(argv[2]);
    const double megabytes = std::atof(argv[3]);
    return pages < 1 || megabytes <= 0 ? Usage(argv[0]) : MakeImages(pages, megabytes, argv[4]);
  }
  if (argc >= 3 && (std::strcmp(argv[1], "--versus-qpdf") == 0 || std::strcmp(argv[1], "--versus-mutool") == 0)) {
    // The last argument counts the rounds when it is a number.
    int files = argc - 2;
    int rounds = 5;
    const std::string_view last = argv[argc - 1];
    if (files > 1 && last.find_first_not_of("0123456789") == std::string_view::npos) {
      rounds = std::atoi(argv[argc - 1]);
      --files;
    }
    if (rounds < 1) return Usage(argv[0]);
    // The round trip runs as this very program.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int i = 0; i < files; ++i) {
      if (const int result = Versus(self, argv[1] + std::strlen("--versus-"), argv[2 + i], rounds); result != 0) {
        return result;
      }
    }
    return 0;
  }
  if (argc == 3 && argv[1][0] != '-') return RoundTrip(argv[1], argv[2]);
  return Usage(argv[0]);
}
