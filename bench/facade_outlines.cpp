// Builds a large outline through the facade: 10,000 items in three levels
// (100 chapters of 9 sections of 10 points, each with a destination on one
// of 100 pages), walks every item with GetOutlineID and saves.
//
//   facade_outlines OUT     writes OUT; prints the item count and the sum
//                           of the destination pages the walk found
//
// Exit codes: 0 done, 1 a failure of the facade, 2 wrong arguments.
#include <cstdio>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: facade_outlines OUT\n");
    return 2;
  }
  folio::pdf::TVeltranePDFLibrary0912 pdf;
  constexpr int32_t kPages = 100;
  if (pdf.NewPages(kPages - 1) != kPages) return 1;
  int32_t made = 0;
  const auto page = [&] { return made % kPages + 1; };
  for (int32_t chapter = 1; chapter <= 100; ++chapter) {
    const auto chapterID =
        pdf.NewOutline(0, u"Chapter " + folio::pdf::UTF8ToWide(std::to_string(chapter)), page(), 700);
    ++made;
    for (int32_t section = 1; section <= 9; ++section) {
      const auto sectionID = pdf.NewOutline(chapterID, u"Section", page(), 500);
      ++made;
      for (int32_t point = 1; point <= 10; ++point, ++made)
        if (pdf.NewOutline(sectionID, u"Point", page(), 300) == 0) return 1;
    }
  }
  const int32_t count = pdf.OutlineCount();
  int64_t pages = 0;
  for (int32_t index = 1; index <= count; ++index) pages += pdf.GetOutlinePage(pdf.GetOutlineID(index));
  if (pdf.SaveToFile(folio::NativePathToWide(argv[1])) != 1) return 1;
  std::printf("%d items, page sum %lld\n", count, static_cast<long long>(pages));
  return 0;
}
