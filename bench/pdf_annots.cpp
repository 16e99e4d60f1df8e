// Annotations as the engine reads them, and the cost of adding many.
//
//   pdf_annots IN.pdf
//     prints one line per annotation: page, subtype, rectangle (left bottom
//     right top) and, for links, the target (URI, page, remote file,
//     launched file, script or destination).
//   pdf_annots --make OUT.pdf [--pages N] [--per-page M]
//     makes N blank pages (default 1000), adds M / 2 web links and M / 2
//     notes with pop-ups to each (default 20, so 20,000 in all) and saves.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/Scripts.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"

using namespace folio::pdf;

namespace {

std::string Number(double Value) { return FloatToStrPrecRef(Value, 4); }

// The target of a link's action or destination, "" for other annotations.
std::string LinkTarget(TPDFDocument& Doc, TPDFDictionary* Annot) {
  if (Annot->StringValue("Subtype") != "Link") return {};
  if (TPDFObject* dest = Annot->FindValueByKeyName("Dest", true)) return "Dest " + dest->Output();
  auto* action = FollowedValue<TPDFDictionary>(Annot, "A");
  if (!action) return "none";
  const std::string kind = action->StringValue("S");
  if (kind == "URI") return "URI " + action->StringValue("URI");
  if (kind == "JavaScript") return "JavaScript " + WideToUTF8(ScriptText(action->FindValueByKeyName("JS")));
  auto* d = FollowedValue<TPDFArray>(action, "D");
  TPDFObject* target = d ? d->GetItem(0) : nullptr;
  if (kind == "GoTo") {
    auto* ref = dynamic_cast<TPDFIndRef*>(target);
    return "GoTo page " + std::to_string(ref ? Doc.FindPage(ref) : 0);
  }
  auto* spec = FollowedValue<TPDFDictionary>(action, "F");
  const std::string file = spec ? WideToUTF8(PDFTextStringToWide(spec->StringValue("UF"))) : action->StringValue("F");
  if (kind == "GoToR") return "GoToR " + file + " page index " + (target ? target->Output() : "?");
  return kind + " " + file;
}

int List(const char* Path) {
  TPDFDocument doc;
  if (doc.LoadFromFile(folio::NativePathToWide(Path), u"") != TTWKLoadResult::lrOkay || !doc.PageTree()) {
    std::fprintf(stderr, "cannot load %s\n", Path);
    return 1;
  }
  TPDFPageTree& tree = *doc.PageTree();
  for (int32_t page = 1; page <= tree.PageCount(); ++page) {
    tree.SetPage(page);
    const TPDFAnnots& annots = tree.Annots();
    for (int32_t i = 0; i < annots.Count(); ++i) {
      TPDFDictionary* annot = annots.Annot(i);
      if (!annot) continue;
      double l = 0, b = 0, r = 0, t = 0;
      std::string line = "page " + std::to_string(page) + " " + annot->StringValue("Subtype");
      if (annots.Rect(i, l, b, r, t))
        line += " [" + Number(l) + " " + Number(b) + " " + Number(r) + " " + Number(t) + "]";
      const std::string target = LinkTarget(doc, annot);
      if (!target.empty()) line += " " + target;
      std::puts(line.c_str());
    }
  }
  return 0;
}

int Make(const char* Path, int Pages, int PerPage) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFPageTree& tree = *doc.PageTree();
  if (Pages > 1) tree.NewPages(2, Pages - 1, 612, 792);
  for (int32_t page = 1; page <= Pages; ++page) {
    tree.SetPage(page);
    for (int i = 0; i < PerPage / 2; ++i) {
      const double y = 780 - i * 36;
      tree.AddLinkToWeb(20, y, 200, 12, "https://example.com/page" + std::to_string(page) + "/" + std::to_string(i), 1);
      tree.AddNoteAnnotation(300, y, 100, 320, y, 200, 100, u"Bench", u"A note", 1, 1, 0, false);
    }
  }
  return doc.SaveToFile(folio::NativePathToWide(Path)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--make") != 0) return List(argv[1]);
  if (argc >= 3 && std::strcmp(argv[1], "--make") == 0) {
    int pages = 1000, perPage = 20;
    for (int i = 3; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--pages") == 0) pages = std::max(1, std::atoi(argv[i + 1]));
      if (std::strcmp(argv[i], "--per-page") == 0) perPage = std::max(2, std::atoi(argv[i + 1]));
    }
    return Make(argv[2], pages, perPage);
  }
  std::fprintf(stderr, "usage: %s IN.pdf | --make OUT.pdf [--pages N] [--per-page M]\n", argv[0]);
  return 2;
}
