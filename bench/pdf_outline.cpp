// What a reader of a whole document uses, as the engine reads it.
//
//   pdf_outline IN                 prints the outline (one line per item:
//                                  level, title as UTF-8, page number or
//                                  0, open or closed), then each named
//                                  destination with its page, each page's
//                                  label, and each attached file's title
//                                  and size
//   pdf_outline --attach OUT FILE...  attaches every FILE to a blank
//                                  document under its name and saves OUT
//   pdf_outline --detach IN DIR    writes every attached file of IN to DIR
//                                  under its title
//
// Exit codes: 0 done, 1 a file that cannot be loaded, attached or written,
// 2 wrong arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace {

using folio::pdf::TPDFArray;
using folio::pdf::TPDFDictionary;
using folio::pdf::TPDFDocument;
using folio::pdf::TPDFIndRef;
using folio::pdf::TPDFNameTree;
using folio::pdf::TPDFObject;
using folio::pdf::WideToUTF8;

int Fail(const std::string& Message) {
  std::fprintf(stderr, "pdf_outline: %s\n", Message.c_str());
  return 1;
}

bool Load(TPDFDocument& Doc, const std::string& Path) {
  return Doc.LoadFromFile(folio::NativePathToWide(Path), u"") == folio::pdf::TTWKLoadResult::lrOkay;
}

// The 1-based page of a named destination; 0 when it leads to none.
int32_t DestinationPage(TPDFDocument& Doc, const std::string& Name) {
  TPDFObject* dest = Doc.GetNamedDestination(Name);
  if (auto* dict = dynamic_cast<TPDFDictionary*>(dest)) dest = dict->FindValueByKeyName("D", true);
  const auto* array = dynamic_cast<TPDFArray*>(dest);
  auto* page = array ? dynamic_cast<TPDFIndRef*>(array->GetItem(0)) : nullptr;
  return page ? Doc.GetPageFromRef(page) + 1 : 0;
}

int Print(const std::string& Path) {
  TPDFDocument doc;
  if (!Load(doc, Path)) return Fail("cannot load " + Path);
  doc.WalkOutlines([&](TPDFIndRef* Item, int32_t Level) {
    const auto* item = dynamic_cast<const TPDFDictionary*>(Item->Obj());
    const double count = folio::pdf::NumberValue(item->FindValueByKeyName("Count", true));
    std::printf("%d %s %d %s\n", Level, WideToUTF8(doc.OutlineTitle(Item)).c_str(), doc.GetOutlinePage(Item),
                count < 0 ? "closed" : "open");
    return true;
  });
  if (TPDFDictionary* root = doc.GetNameTreeRoot("Dests")) {
    const TPDFNameTree tree(doc.Structure(), root);
    for (int32_t i = 1; i <= tree.KeyCount(); ++i) {
      const std::string name = tree.KeyName(i);
      std::printf("dest %s %d\n", name.c_str(), DestinationPage(doc, name));
    }
  }
  for (int32_t page = 1; page <= doc.PageCount(); ++page)
    std::printf("label %d %s\n", page, WideToUTF8(doc.GetPageLabel(page)).c_str());
  for (int32_t index = 1; index <= doc.EmbeddedFileCount(); ++index)
    std::printf("file %s %zu\n", WideToUTF8(doc.GetEmbeddedFileStrProperty(index, 5)).c_str(),
                doc.GetEmbeddedFileContentToString(index).size());
  return 0;
}

int Attach(const std::string& Out, const std::vector<std::string>& Files) {
  TPDFDocument doc;
  doc.CreateBlank();
  for (const std::string& file : Files) {
    const std::string title = file.substr(file.rfind('/') + 1);
    TPDFIndRef* spec = doc.MakeEmbeddedFileSpec(folio::NativePathToWide(file), "application/octet-stream");
    if (!spec || !doc.AttachFile(title, spec)) return Fail("cannot attach " + file);
  }
  return doc.SaveToFile(folio::NativePathToWide(Out)) ? 0 : Fail("cannot write " + Out);
}

int Detach(const std::string& In, const std::string& Dir) {
  TPDFDocument doc;
  if (!Load(doc, In)) return Fail("cannot load " + In);
  for (int32_t index = 1; index <= doc.EmbeddedFileCount(); ++index) {
    const std::string title = WideToUTF8(doc.GetEmbeddedFileStrProperty(index, 5));
    if (title.empty() || title.find('/') != std::string::npos) return Fail("unusable title " + title);
    try {
      folio::TWideFileStream out(folio::NativePathToWide(Dir + "/" + title), folio::fmCreate);
      out.WriteString(doc.GetEmbeddedFileContentToString(index));
    } catch (const std::exception& error) {
      return Fail(error.what());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0].rfind("--", 0) != 0) return Print(args[0]);
  if (args.size() >= 2 && args[0] == "--attach") return Attach(args[1], {args.begin() + 2, args.end()});
  if (args.size() == 3 && args[0] == "--detach") return Detach(args[1], args[2]);
  std::fprintf(stderr, "usage: pdf_outline IN | --attach OUT FILE... | --detach IN DIR\n");
  return 2;
}
