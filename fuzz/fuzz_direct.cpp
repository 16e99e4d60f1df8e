// The direct-access layer on arbitrary files: the reader, the security
// layer with an empty and a guessed password, every object read raw and
// through the cache, the page tree walked, and the whole file rewritten
// (deciphered where the password opens it); then the direct-access
// document over it: field names, the tree counted, pages moved, hidden and
// captured, external streams read below "/", and its update written twice.
// It must end without a crash, a rewrite of a readable file is a complete
// file, and an update written again is the same size.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/direct/SmartSecurity.h"

using namespace folio::pdf;

namespace {

// Every page dictionary under the root, each node once.
int32_t CountPages(TSmartPDFReader& Reader, TPDFObject* Root) {
  int32_t pages = 0;
  std::unordered_set<const TPDFObject*> seen;
  std::vector<TPDFObject*> pending{Root};
  while (!pending.empty()) {
    TPDFObject* node = pending.back();
    pending.pop_back();
    if (node && node->SpyType == 'I') node = Reader.GetCachedObject(static_cast<TPDFIndRef*>(node)->ObjNum);
    auto* dict = dynamic_cast<TPDFDictionary*>(node);
    if (!dict || !seen.insert(dict).second) continue;
    if (dict->DictType() == "Page") ++pages;
    if (auto* kids = dynamic_cast<TPDFArray*>(dict->FindValueByKeyName("Kids"))) {
      for (TPDFObject* kid : kids->Items) pending.push_back(kid);
    }
  }
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  folio::TMemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
  TSmartPDFReader reader(input);
  if (reader.ErrorCode() != TSmartPDFErrorCode::ecNone) {
    if (reader.ObjectCount() != 0) __builtin_trap();
    return 0;
  }
  if (!reader.TrailerDict() || reader.ObjectCount() < 0) __builtin_trap();
  TSmartPDFInfo info(reader, {}, false);
  if (!info.CheckPassword({})) info.SetPassword("user");
  info.GetBasic();
  for (int item = 0; item <= 14; ++item) (void)info.SecurityInfo(item);
  (void)info.GetInfoValue("Title");
  (void)info.GetMetadata();
  CountPages(reader, info.PagesDict());

  folio::TMemoryStream output;
  TSmartPDFWriter writer(output);
  writer.New(reader.Version());
  const bool decipher = info.Encrypted() == TSmartPDFEncrypted::spEncrypted && info.GetCrypt().PasswordAccepted();
  TSmartObjectCopy copy;
  copy.Source = [&](int32_t ObjNum, TPDFStructure& Scratch) {
    reader.GetCachedObject(ObjNum);
    return reader.GetObject(ObjNum, &Scratch);
  };
  copy.GenNum = [&](int32_t ObjNum) { return reader.GetGenNum(ObjNum); };
  copy.Transform = [&](TPDFObject* Obj, int32_t ObjNum, int32_t GenNum) {
    if (decipher && !reader.IsCompact(ObjNum)) info.DecryptObject(Obj, ObjNum, GenNum);
  };
  CopySmartObjects(writer, reader.ObjectCount(), copy);
  reader.FixTrailer();
  writer.AddTrailer(*reader.TrailerDict(), 0, true);
  const std::string& written = output.DataString();
  if (written.rfind("%PDF-", 0) != 0 || written.size() < 6 || written.compare(written.size() - 6, 6, "%%EOF\n") != 0) {
    __builtin_trap();
  }

  TSmartPDFDocument doc(reader);
  doc.SetSmartInfo(&info);
  TTarnwickStringList signatures;
  doc.GetSignatures(signatures);
  for (int32_t i = 0; i < signatures.Count() && i < 10; ++i)
    (void)doc.FindFieldByName(UTF8ToWide(signatures.GetString(i)));
  TTarnwickStringList blank;
  info.GetBlankSignatureNames(blank);
  const int32_t pages = doc.RecountPages();
  if (pages < 0 || (doc.PagesRef() && doc.PagesDict() && pages != doc.PageCount())) __builtin_trap();
  if (pages >= 2) {
    (void)doc.MovePage(doc.FindPage(1), doc.FindPage(pages), false);
    doc.HidePage(doc.FindPage(1));
  }
  if (pages >= 1) (void)doc.CapturePage(doc.FindPage(1), 0);
  (void)doc.EmbedFileStreams(u"/");
  folio::TMemoryStream once, twice;
  TSmartPDFWriter first(once), second(twice);
  if (doc.WriteNewObjects(first) && doc.WriteNewObjects(second) && once.GetSize() != twice.GetSize()) __builtin_trap();
  return 0;
}
