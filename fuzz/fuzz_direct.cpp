// The direct-access layer on arbitrary files: the reader, the security
// layer with an empty and a guessed password, every object read raw and
// through the cache, the page tree walked, and the whole file rewritten
// (deciphered where the password opens it); then the direct-access
// document over it: field names, the tree counted, a page numbered, the
// pages listed and their attributes fixed, pages moved, hidden and
// captured, external streams read below "/", and its update written twice.
// It must end without a crash, an object's text read from the file is the
// file's own from just after a header of that object (wherever the header
// was found; never another object's) and reads the same again after every
// other object was read, a number whose object was not found is known to
// have none, a rewrite of a readable file is a complete file (refused only
// where the file holds an object no reader reads), the recount of the page
// tree gives the pages a walk of the tree finds and the count asked before
// it, the last page's number is the count in a plain tree and never above
// it, a new object's number is above the file's or one that holds no
// object, and an update written again is the same size.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/core/Structure.h"
#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartDocument.h"
#include "pdf/direct/SmartSecurity.h"

using namespace folio::pdf;

namespace {

// The pages under a page-tree root as qpdf's walk lists them: a kid that
// is a dictionary with "Kids" is a node, any other dictionary (referenced
// or direct) a page. The tree is plain when nothing in it allows another
// count: no object reached twice (a shared node, a page listed twice, a
// cycle) and no node near the depth at which walks give up.
struct TWalkedTree {
  int64_t Pages = 0;
  bool Plain = true;
};

TWalkedTree WalkPageTree(const std::function<TPDFObject*(int32_t)>& ObjectOf, TPDFDictionary* Root,
                         int32_t RootNumber) {
  TWalkedTree tree;
  std::unordered_set<int32_t> seen{RootNumber};
  std::vector<std::pair<TPDFDictionary*, int>> pending{{Root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    TPDFObject* kids = node->FindValueByKeyName("Kids");
    if (const TPDFIndRef* ref = AsRef(kids)) kids = ObjectOf(ref->ObjNum);
    auto* list = dynamic_cast<TPDFArray*>(kids);
    if (!list) continue;
    for (TPDFObject* kid : list->Items) {
      const TPDFIndRef* ref = AsRef(kid);
      if (ref && !seen.insert(ref->ObjNum).second) {
        tree.Plain = false;
        continue;
      }
      auto* dict = dynamic_cast<TPDFDictionary*>(ref ? ObjectOf(ref->ObjNum) : kid);
      if (!dict) continue;
      const TPDFObject* inner = dict->FindValueByKeyName("Kids");
      if (inner && inner->SpyType != '0') {
        if (depth + 2 >= TSmartPDFDocument::kMaxTreeDepth) tree.Plain = false;
        pending.emplace_back(dict, depth + 1);
      } else {
        ++tree.Pages;
      }
    }
  }
  return tree;
}

// Where the token before position I of Bytes may end, past white space
// and comments: a comment runs from a "%" to the end of its line, and the
// line may hold other "%"s before it (within an earlier comment, or where
// a read started in the middle of the line).
std::vector<size_t> TokenEndsBefore(std::string_view Bytes, size_t I) {
  std::vector<size_t> ends;
  std::vector<size_t> pending{I};
  while (!pending.empty()) {
    size_t i = pending.back();
    pending.pop_back();
    while (i > 0 && IsPDFWhitespace(Bytes[i - 1])) --i;
    if (std::find(ends.begin(), ends.end(), i) != ends.end()) continue;
    ends.push_back(i);
    const size_t lineEnd = i == 0 ? std::string_view::npos : Bytes.find_last_of("\r\n", i - 1);
    for (size_t comment = Bytes.find('%', lineEnd == std::string_view::npos ? 0 : lineEnd + 1); comment < i;
         comment = Bytes.find('%', comment + 1)) {
      pending.push_back(comment);
    }
  }
  return ends;
}

// The digits that end at End of Bytes.
std::string_view DigitsBefore(std::string_view Bytes, size_t End) {
  size_t start = End;
  while (start > 0 && IsDecimalDigit(Bytes[start - 1])) --start;
  return Bytes.substr(start, End - start);
}

// Whether Text stands in Bytes right after a header "N G obj" (white
// space and comments between its parts) whose number N ends with the
// digits of ObjNum.
bool FollowsHeaderOf(std::string_view Bytes, std::string_view Text, int32_t ObjNum) {
  const std::string number = std::to_string(ObjNum);
  for (size_t at = Bytes.find(Text); at != std::string_view::npos; at = Bytes.find(Text, at + 1)) {
    if (at < 3 || Bytes.substr(at - 3, 3) != "obj") continue;
    for (const size_t generationEnd : TokenEndsBefore(Bytes, at - 3)) {
      const std::string_view generation = DigitsBefore(Bytes, generationEnd);
      if (generation.empty()) continue;
      for (const size_t numberEnd : TokenEndsBefore(Bytes, generationEnd - generation.size())) {
        // An entry may name the header from inside a longer number ("1 0
        // obj" in "41 0 obj"), as qpdf reads it too.
        if (DigitsBefore(Bytes, numberEnd).ends_with(number)) return true;
      }
    }
  }
  return false;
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
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  for (int32_t n = 1; n <= reader.ObjectCount() && n <= 64; ++n) {
    texts.emplace_back();
    if (reader.IsCompact(n)) continue;
    texts.back() = reader.GetObjectSource(n);
    const std::string& text = texts.back();
    if (!text.empty() && !FollowsHeaderOf(bytes, text, n)) __builtin_trap();
    if (reader.Holds(n) && text.empty() != reader.CannotBeRead(n)) __builtin_trap();
  }
  TSmartPDFInfo info(reader, {}, false);
  if (!info.CheckPassword({})) info.SetPassword("user");
  info.GetBasic();
  for (int item = 0; item <= 14; ++item) (void)info.SecurityInfo(item);
  (void)info.GetInfoValue("Title");
  (void)info.GetMetadata();
  if (info.PagesDict())
    WalkPageTree([&](int32_t ObjNum) { return reader.GetCachedObject(ObjNum); }, info.PagesDict(), 0);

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
  copy.Count = reader.ObjectCount();
  copy.Reader = &reader;
  // A copy refused holds an object lost to it.
  const std::vector<int32_t> numbers = reader.ObjectNumbers();
  if (!CopySmartObjects(writer, numbers, copy) &&
      std::none_of(numbers.begin(), numbers.end(), [&](int32_t Number) { return reader.IsLost(Number); })) {
    __builtin_trap();
  }
  // An object reads alike whatever was read before it.
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto n = static_cast<int32_t>(i + 1);
    if (!reader.IsCompact(n) && reader.GetObjectSource(n) != texts[i]) __builtin_trap();
  }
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
  // The recount finds as many pages as the walk in a plain tree.
  TWalkedTree walked;
  if (doc.PagesRef() && doc.PagesDict()) {
    walked =
        WalkPageTree([&](int32_t ObjNum) { return doc.GetObject(ObjNum); }, doc.PagesDict(), doc.PagesRef()->ObjNum);
  }
  // The count asked before the recount is the recount's, whatever the
  // root's Count claims.
  const int32_t counted = doc.TreePageCount();
  const int32_t pages = doc.RecountPages();
  if (pages < 0 || (walked.Plain && pages != walked.Pages)) __builtin_trap();
  if (counted != pages) __builtin_trap();
  // A new object takes a number above every number the file names, or,
  // past the highest number a table holds, one that holds no object.
  const TSmartPDFReader::TNewNumber next = doc.NewObjectNumber();
  if (next.ObjNum <= reader.ObjectCount() && reader.ObjectCount() < TSmartPDFReader::kMaxObjectNumber) __builtin_trap();
  if (next.ObjNum <= TSmartPDFReader::kMaxObjectNumber && (reader.Holds(next.ObjNum) || doc.IsListed(next.ObjNum))) {
    __builtin_trap();
  }
  // The last page's number is the count in a plain tree, and never above
  // it; it, the page list and the attributes fixed on every page cost what
  // the tree holds, whatever it claims.
  if (const TPDFIndRef* last = pages >= 1 ? doc.FindPage(pages) : nullptr) {
    const int32_t number = doc.PageNumberOf(last);
    if (number < 0 || number > pages || (walked.Plain && number != pages)) __builtin_trap();
  }
  TPDFPageInfoList list;
  doc.GetPageInfo(list);
  doc.FixPages();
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
