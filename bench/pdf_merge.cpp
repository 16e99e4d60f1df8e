// Merging PDF files through the facade.
//
//   pdf_merge OUT IN...         loads every IN, merges them in order into
//                               the first (MergeDocument) and saves OUT;
//                               exits 1 with a message on a file it cannot
//                               load or merge, and prints the time taken
//   pdf_merge --make FILE JPEG  writes a 10-page file: on each page a line
//                               of text in an embedded TrueType font and
//                               the JPEG
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/api/Tarnwick.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace {

using folio::pdf::TTarnwick;
using folio::pdf::TTarnwickID;

std::u16string Wide(const std::string& Path) { return folio::NativePathToWide(Path); }

int Fail(const std::string& Message) {
  std::fprintf(stderr, "pdf_merge: %s\n", Message.c_str());
  return 1;
}

int Make(const std::string& File, const std::string& Jpeg) {
  TTarnwick pdf;
  const TTarnwickID font = pdf.AddTrueTypeFont(u"DejaVu Sans", 1);
  if (font == 0 || pdf.SelectFont(font) == 0) return Fail("no TrueType font to embed");
  const TTarnwickID image = pdf.AddImageFromFile(Wide(Jpeg), 0);
  if (image == 0) return Fail("cannot read the picture " + Jpeg);
  pdf.SetTextSize(14);
  for (int page = 1; page <= 10; ++page) {
    if (page > 1) pdf.NewPage();
    pdf.DrawText(40, 60, u"Page " + folio::AnsiToWide(std::to_string(page)) + u" of a merged file");
    pdf.SelectImage(image);
    pdf.DrawImage(40, 100, 400, 300);
  }
  if (pdf.SaveToFile(Wide(File)) != 1) return Fail("cannot write " + File);
  return 0;
}

int Merge(const std::string& Out, const std::vector<std::string>& Inputs) {
  const auto start = std::chrono::steady_clock::now();
  TTarnwick pdf;
  std::vector<TTarnwickID> documents;
  for (const std::string& input : Inputs) {
    if (pdf.LoadFromFile(Wide(input), u"") != 1) return Fail("cannot load " + input);
    documents.push_back(pdf.SelectedDocument());
  }
  pdf.SelectDocument(documents.front());
  for (size_t i = 1; i < documents.size(); ++i)
    if (pdf.MergeDocument(documents[i]) != 1) return Fail("cannot merge " + Inputs[i]);
  if (pdf.SaveToFile(Wide(Out)) != 1) return Fail("cannot write " + Out);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu files, %d pages merged in %.3f s\n", Inputs.size(), pdf.PageCount(), seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--make") return Make(args[1], args[2]);
  if (args.size() >= 2 && args[0].rfind("--", 0) != 0) return Merge(args[0], {args.begin() + 1, args.end()});
  std::fprintf(stderr, "usage: pdf_merge OUT IN...\n       pdf_merge --make FILE JPEG\n");
  return 2;
}
