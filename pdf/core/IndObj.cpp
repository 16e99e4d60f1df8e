// Indirect-object records: where a record's text comes from (the loaded
// file, an object stream, the recoded text or the spool), how it is parsed
// with its stream data, written as "obj" ... "endobj", and recoded.
#include "pdf/core/IndObj.h"

#include <algorithm>
#include <limits>

#include "pdf/core/Document.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// Record parsing nests when a stream's Length names another object; a chain
// of such objects in a hostile file must not exhaust the stack.
constexpr int32_t kMaxDecodeDepth = 32;

constexpr std::string_view kEndStream = "endstream";

bool IsNumberChar(char c) { return IsDecimalDigit(c) || c == '.'; }

// NUL, TAB, FF and SP: the blanks that may stand between a keyword and its EOL.
bool IsBlank(char c) { return c == 0 || c == 9 || c == 12 || c == 32; }

bool EndStreamAt(std::string_view Text, int64_t Pos) {
  return Pos >= 0 && static_cast<uint64_t>(Pos) + kEndStream.size() <= Text.size() &&
         Text.compare(static_cast<size_t>(Pos), kEndStream.size(), kEndStream) == 0;
}

void AppendHeader(std::string& Out, int32_t ObjNum, int32_t GenNum) {
  Out += std::to_string(ObjNum);
  Out += ' ';
  Out += std::to_string(GenNum);
  Out += " obj";
}

class TDecodeDepthGuard {
public:
  explicit TDecodeDepthGuard(int32_t& Depth) : FDepth(Depth) { ++FDepth; }
  ~TDecodeDepthGuard() { --FDepth; }
  TDecodeDepthGuard(const TDecodeDepthGuard&) = delete;
  TDecodeDepthGuard& operator=(const TDecodeDepthGuard&) = delete;

private:
  int32_t& FDepth;
};

// The end of data that run up to Keyword at Found: the one EOL before it
// is no part of them.
int64_t DataEndBefore(std::string_view T, int64_t DataStart, int64_t Found) {
  int64_t dataEnd = Found;
  if (dataEnd > DataStart && T[dataEnd - 1] == '\n') --dataEnd;
  if (dataEnd > DataStart && T[dataEnd - 1] == '\r') --dataEnd;
  return dataEnd;
}

// Data whose Length cannot be used (missing, a reference to nothing, no
// number) or whose "endstream" is missing: they are the bytes up to
// "endstream" (writers put data that end in an EOL right before it), else
// up to "endobj" without the EOL before it and the blanks that may stand
// in place of "endstream", else up to the end of the text. A usable
// declared length that fits before "endobj" is kept.
int64_t ScannedDataLength(std::string_view T, int64_t DataStart, int64_t Declared) {
  const auto start = static_cast<size_t>(DataStart);
  if (const size_t found = T.find(kEndStream, start); found != std::string_view::npos && Declared < 0) {
    return static_cast<int64_t>(found) - DataStart;
  }
  const size_t endObj = T.find("endobj", start);
  int64_t end = endObj == std::string_view::npos ? static_cast<int64_t>(T.size()) : static_cast<int64_t>(endObj);
  if (Declared >= 0 && DataStart + Declared <= end) return Declared;
  end = DataEndBefore(T, DataStart, end);
  while (end > DataStart && IsBlank(T[end - 1])) --end;
  return end - DataStart;
}

// Where the stream data that follow a dictionary start and how long they
// are. Start is the position after the dictionary; Length is the value of
// its Length entry (a reference resolved by Resolve). When "endstream" is
// found before the declared end, the data end before the EOL in front of
// it, so that keyword bytes never become data; a Length that falls short
// grows to reach "endstream". Data without a usable Length or without
// "endstream" are found by scanning (ScannedDataLength). Recovered is set
// whenever the data are not what Length declares.
template <typename Resolve>
bool LocateStreamData(std::string_view T, int64_t Start, TPDFObject* Length, Resolve resolve, int64_t& P, int64_t& L,
                      bool& Recovered) {
  P = 0;
  L = 0;
  Recovered = false;
  const auto size = static_cast<int64_t>(T.size());
  if (Start < 0 || size - Start < 13) return false;
  const size_t keyword = T.find("stream", static_cast<size_t>(Start));
  if (keyword == std::string_view::npos) return false;
  // A keyword after "endobj" belongs to a later object that this record's
  // text reaches over (its own entry gone in an update).
  if (T.find("endobj", static_cast<size_t>(Start)) < keyword) return false;
  int64_t pos = static_cast<int64_t>(keyword) + 6;
  while (pos < size && IsBlank(T[pos])) ++pos;
  if (pos < size && T[pos] == '\r') {
    ++pos;
    if (pos < size && T[pos] == '\n') ++pos;
  } else if (pos < size && T[pos] == '\n') {
    ++pos;
  } else {
    return false;
  }
  const int64_t dataStart = pos;
  if (Length && Length->SpyType == 'I') Length = resolve(static_cast<TPDFIndRef*>(Length));
  if (!Length || Length->SpyType != 'n') {
    Recovered = true;
    P = dataStart;
    L = ScannedDataLength(T, dataStart, -1);
    return true;
  }
  const int64_t declared = std::max<int64_t>(static_cast<const TPDFNumeric*>(Length)->AsInteger(), 0);
  const int64_t declaredEnd = dataStart + declared;

  int64_t e = declaredEnd;
  if (e > size) {
    // Look for the keyword near the end of the text instead.
    e = -1;
    for (int64_t s = size - static_cast<int64_t>(kEndStream.size()); s >= size - 21 && s >= 0; --s) {
      if (EndStreamAt(T, s)) {
        e = s;
        break;
      }
    }
    if (e < 0) e = std::max(size - 21, dataStart);
  }
  if (e < size && IsBlank(T[e])) ++e;
  if (e < size && T[e] == 'n') --e;
  if (e < size && T[e] == '\r') ++e;
  if (e < size && T[e] == '\n') ++e;

  int64_t found = -1;  // where "endstream" starts
  int64_t length = declared;
  if (EndStreamAt(T, e)) {
    found = e;
  } else if (const size_t later = T.find(kEndStream, static_cast<size_t>(std::min(e, size)));
             later != std::string_view::npos) {
    found = static_cast<int64_t>(later);
    length = found - dataStart;
    Recovered = true;
  } else {
    for (int step = 1; step <= 11 && found < 0; ++step) {
      if (EndStreamAt(T, e - step)) found = e - step;
    }
    if (found < 0) {
      Recovered = true;
      P = dataStart;
      L = ScannedDataLength(T, dataStart, declared);
      return true;
    }
  }
  if (found < dataStart) return false;
  // A keyword right at the declared end leaves the data whole: writers put
  // data ending in an EOL straight before "endstream". A Length that ends
  // inside the keyword counted the EOL and keyword bytes by mistake: the
  // data end before the EOL. One that reaches further is no length at all:
  // the data are the bytes up to the keyword.
  if (found < declaredEnd) {
    const bool intoKeyword = declaredEnd <= found + static_cast<int64_t>(kEndStream.size());
    length = (intoKeyword ? DataEndBefore(T, dataStart, found) : found) - dataStart;
    Recovered = length != declared;
  }
  P = dataStart;
  L = length;
  return true;
}

}  // namespace

// ------------------------------------------------------------------ tokens

void TPDFIndObj::SkipToNumberChar(std::string_view& Text) {
  size_t drop = 0;
  while (drop + 1 < Text.size() && !IsNumberChar(Text[drop])) ++drop;
  Text.remove_prefix(drop);
}

int32_t TPDFIndObj::NextNumberToken(std::string_view& Text) {
  SkipToNumberChar(Text);
  size_t length = 0;
  while (length + 1 < Text.size() && IsNumberChar(Text[length])) ++length;
  const std::string_view token = Text.substr(0, length);
  Text.remove_prefix(length);
  return StrToIntDefAnsi(token, 0);
}

std::string_view TPDFIndObj::NextKeywordToken(std::string_view& Text) {
  size_t drop = 0;
  while (drop + 1 < Text.size() && IsPDFWhitespace(Text[drop])) ++drop;
  Text.remove_prefix(drop);
  std::string_view token;
  if (Text.starts_with("obj(") || Text.starts_with("obj<<") || Text.starts_with("obj[") || Text.starts_with("obj/")) {
    token = Text.substr(0, 3);
  } else {
    const auto blank = std::find_if(Text.begin(), Text.end(), IsPDFWhitespace);
    if (blank != Text.end()) token = Text.substr(0, static_cast<size_t>(blank - Text.begin()));
  }
  size_t consumed = token.size();
  while (consumed < Text.size() && IsPDFWhitespace(Text[consumed])) ++consumed;
  Text.remove_prefix(consumed);
  return token;
}

// ----------------------------------------------------------------- parsing

bool TPDFIndObj::FindStreamData(std::string_view Source, int64_t& Pos, int64_t& Len) const {
  Pos = 0;
  Len = 0;
  if (Source.find("stream") == std::string_view::npos) return false;
  // A scratch structure, so that locating data adds nothing to the document.
  TPDFStructure scratch;
  int32_t end = 0;
  const auto* dict = dynamic_cast<TPDFDictionary*>(scratch.DecodeWithLength(Source, end));
  if (!dict) return false;
  bool recovered = false;
  return LocateStreamData(
      Source, end, dict->FindValueByKeyName("Length"), [this](TPDFIndRef* Ref) { return ResolveInDocument(Ref); }, Pos,
      Len, recovered);
}

TPDFObject* TPDFIndObj::ResolveInDocument(const TPDFIndRef* Ref) const {
  TPDFIndObj* target = FParent->FindObj(Ref->ObjNum, Ref->GenNum);
  return target ? target->GetObj() : nullptr;
}

TPDFObject* TPDFIndObj::ParseValue(std::string_view Text, bool InSource, bool FromFile) const {
  TPDFStructure& structure = *FParent->FStructure;
  int32_t end = 0;
  const int64_t damaged = structure.DamagedNumbers();
  TPDFObject* value = structure.DecodeWithLength(Text, end);
  if (FromFile) FParent->NoteDamagedNumbers(structure.DamagedNumbers() - damaged, "object " + std::to_string(FObjNum));
  auto* dict = dynamic_cast<TPDFDictionary*>(value);
  if (!dict || Text.find("stream", static_cast<size_t>(end)) == std::string_view::npos) return value;
  int64_t pos = 0;
  int64_t length = 0;
  bool recovered = false;
  if (!LocateStreamData(
          Text, end, dict->FindValueByKeyName("Length"), [this](TPDFIndRef* Ref) { return ResolveInDocument(Ref); },
          pos, length, recovered)) {
    return value;
  }
  if (recovered && FromFile) {
    FParent->NoteRepair("object " + std::to_string(FObjNum) + ": stream data found by scanning for their end");
  }
  const auto available = static_cast<int64_t>(Text.size()) - pos;
  const std::string_view data = Text.substr(static_cast<size_t>(pos), static_cast<size_t>(std::min(length, available)));
  // The stream is new, as is its dictionary: making it is no change.
  const TPDFStructure::TSameMeaning made(structure);
  TPDFStream* stream = structure.NewStreamWithDict(InSource ? std::string() : std::string(data), dict);
  // Data in the source stay there until something reads or changes them.
  if (InSource) stream->SetSourceData(data);
  dict->Add("Length", structure.NewNumeric(static_cast<double>(data.size())));
  return stream;
}

void TPDFIndObj::DecodeObject() {
  FDecoded = true;
  TDecodeDepthGuard guard(FParent->FDecodeDepth);
  // The text of an object of the file is read where it lies.
  const bool inSource = !FRecoded && !FCompact;
  const std::string owned = inSource ? std::string() : Source();
  std::string_view text = inSource ? FParent->SourceText(*this) : std::string_view(owned);
  if (TPDFObject* old = FObj) {
    FObj = nullptr;
    old->Purge();
  }
  // The container stream carries the encryption of compressed objects.
  if (FCompact) FDecrypted = true;
  const int32_t first = NextNumberToken(text);
  const int32_t second = NextNumberToken(text);
  TPDFObject* value = nullptr;
  if (first == FObjNum && second == FGenNum && NextKeywordToken(text) == "obj")
    value = ParseValue(text, inSource, true);
  if (!value) value = FParent->FStructure->NewNull();
  FObj = value;
  FObj->Own(first, second);
}

TPDFObject* TPDFIndObj::GetObj() {
  if (!FDecoded) {
    if (FParent->FDecodeDepth >= kMaxDecodeDepth) return nullptr;
    DecodeObject();
  }
  if (!FDecrypted) Decrypt();
  return FObj;
}

// ------------------------------------------------------------------- text

std::string TPDFIndObj::Source() const {
  if (!FRecoded) return FParent->ReadObjectSource(*this);
  if (FSpooled) {
    FParent->SetLastDataPos(FSpoolPos);
    return FParent->GetData(FObjNum);
  }
  return FNewSource;
}

void TPDFIndObj::OutputTo(std::string& Out) {
  if (!FDecoded) DecodeObject();
  AppendHeader(Out, FObjNum, FGenNum);
  Out += '\n';
  if (FObj) {
    FObj->OutputTo(Out);
  } else {
    Out += "null";
  }
  if (Out.back() != '\n') Out += '\n';
  Out += "endobj\n";
}

std::string_view TPDFIndObj::OutputSplitTo(std::string& Out, std::string_view& Tail) {
  Tail = {};
  if (!FDecoded) DecodeObject();
  const auto* stream = dynamic_cast<const TPDFStream*>(FObj);
  if (!stream) {
    OutputTo(Out);
    return {};
  }
  AppendHeader(Out, FObjNum, FGenNum);
  Out += '\n';
  if (!stream->OutputHeadTo(Out)) {
    Out += "\nendobj\n";
    return {};
  }
  Tail = "\nendstream\nendobj\n";
  // Spooled data stay in the spool; the writer copies them from there.
  return stream->Spooled() ? std::string_view() : stream->Data();
}

std::string TPDFIndObj::Output() {
  std::string out;
  OutputTo(out);
  return out;
}

std::string TPDFIndObj::RecodedText() {
  // A record never parsed has no object to write yet.
  if (!FDecoded) DecodeObject();
  std::string text;
  AppendHeader(text, FObjNum, FGenNum);
  text += '\n';
  if (FObj) {
    FObj->OutputTo(text);
  } else {
    text += "null";
  }
  if (!FObj || FObj->SpyType != 'D') text += '\n';
  text += "endobj\n";
  FDecoded = false;
  FRecoded = true;
  FSpooled = false;
  return text;
}

bool TPDFIndObj::StoreRecodedText(std::string& Text) {
  int64_t position = 0;
  if (!FParent->HasTempFile() || !FParent->StoreData(FObjNum, Text, &position)) {
    FNewSource = std::move(Text);
    return false;
  }
  // The record keeps where its text starts: the spool may hold older
  // texts of the same object.
  FNewSource.clear();
  FSpooled = true;
  FSpoolPos = position;
  return true;
}

void TPDFIndObj::Recode() {
  std::string text = RecodedText();
  if (TPDFObject* old = FObj) {
    FObj = nullptr;
    old->Purge();
  }
  if (text.size() > 1024) {
    StoreRecodedText(text);
  } else {
    FNewSource = std::move(text);
  }
}

bool TPDFIndObj::Spool(bool References) {
  if (!FParent->HasTempFile() || FCompact) return false;
  std::string text = RecodedText();
  if (TPDFObject* old = FObj) {
    FObj = nullptr;
    old->Owner()->ReleaseTree(old, References);
  }
  return StoreRecodedText(text);
}

// --------------------------------------------------------------- security

void TPDFIndObj::Encrypt() {
  if (!FDecrypted) return;
  // A document that is not encrypted never enciphers.
  if (FParent->GetEncrypted() != TPDFEncrypted::peEncrypted) return;
  if (!FDecoded) DecodeObject();
  // In place: saving does not come here, it writes enciphered copies
  // (TPDFDocument::OutputEncryptedTo) and leaves the objects plain.
  const std::string key = FParent->GetObjectKey(FObjNum, FGenNum);
  if (FObj && !key.empty()) FParent->EncryptObject(key, FObj);
  FDecrypted = false;
}

void TPDFIndObj::Decrypt() {
  if (!FObj || FDecrypted || !FParent->CanDecrypt()) return;
  FDecrypted = true;
  const std::string key = FParent->GetObjectKey(FObjNum, FGenNum);
  // Deciphered as it is read: the object means what it meant.
  const TPDFStructure::TSameMeaning read(*FParent->FStructure);
  if (!key.empty()) FParent->DecryptObject(key, FObj);
}

// ------------------------------------------------ the document's side

std::string_view TPDFDocument::SourceText(const TPDFIndObj& Record) const {
  const auto size = static_cast<int64_t>(FSource.size());
  if (Record.FCompact || Record.FPosition <= 0 || Record.FPosition >= size || Record.FLength <= 0) return {};
  return std::string_view(FSource).substr(static_cast<size_t>(Record.FPosition),
                                          static_cast<size_t>(std::min(Record.FLength, size - Record.FPosition)));
}

std::string TPDFDocument::ReadObjectSource(const TPDFIndObj& IndObj) {
  if (!IndObj.FCompact) return std::string(SourceText(IndObj));
  std::string text;
  AppendHeader(text, IndObj.FObjNum, IndObj.FGenNum);
  const std::string fallback = text + "\rnull\rendobj";
  const TPDFObjectStream* objects = ObjectStreamOf(IndObj.FObjStrNum);
  if (!objects || !objects->IndexArray) return fallback;
  const int32_t n = objects->N;
  const int32_t index = IndObj.FObjStrIndex;
  const TPDFArray& pairs = *objects->IndexArray;
  if (objects->First <= 0 || n <= 0 || index < 0 || index >= n || pairs.Count() / 2 < n) return fallback;
  const auto* number = dynamic_cast<const TPDFNumeric*>(pairs.GetItem(2 * index));
  const auto* start = dynamic_cast<const TPDFNumeric*>(pairs.GetItem(2 * index + 1));
  if (!number || number->AsInteger() != IndObj.FObjNum || !start) return fallback;
  const int64_t dataSize = static_cast<int64_t>(objects->DecodedStream.size());
  int64_t end = dataSize - objects->First;
  if (index < n - 1) {
    if (const auto* next = dynamic_cast<const TPDFNumeric*>(pairs.GetItem(2 * index + 3))) end = next->AsInteger();
  }
  const int64_t begin = start->AsInteger();
  // Offsets that contradict each other or the data give no object, nor
  // does text that damaged data may have cut at their end.
  if (begin < 0 || end < begin || objects->First + end > dataSize) return fallback;
  if (!objects->Whole && objects->First + end == dataSize) return fallback;
  text += '\r';
  text.append(objects->DecodedStream, static_cast<size_t>(objects->First + begin), static_cast<size_t>(end - begin));
  return text;
}

bool TPDFDocument::IsObjectStreamDictionary(const TPDFDictionary& Dict) {
  if (Dict.DictType() == "ObjStm") return true;
  const TPDFObject* n = Dict.FindValueByKeyName("N");
  const TPDFObject* first = Dict.FindValueByKeyName("First");
  return n && first && n->SpyType == 'n' && first->SpyType == 'n' &&
         static_cast<const TPDFNumeric*>(n)->AsDouble() >= 1 && static_cast<const TPDFNumeric*>(first)->AsDouble() >= 0;
}

void TPDFDocument::SetObjectSource(int32_t ObjNum, std::string_view NewObjectSource) {
  TPDFIndObj* record = FindObj(ObjNum);
  if (!record) return;
  // Text a caller gives is no repair of the file, whatever it holds.
  TPDFObject* value = record->ParseValue(NewObjectSource, false, false);
  if (value->SpyType != '0') ReplaceObj(ObjNum, 0, value);
}

TPDFObjectStream* TPDFDocument::ObjectStreamOf(int32_t ContainerNum) {
  TPDFIndObj* container = FindObj(ContainerNum);
  // A container inside an object stream (itself, or in a cycle) is refused.
  if (!container || container->FCompact) return nullptr;
  auto* stream = dynamic_cast<TPDFStream*>(container->GetObj());
  if (!stream || !IsObjectStreamDictionary(*stream->Dictionary())) return nullptr;
  if (auto* known = dynamic_cast<TPDFObjectStream*>(stream->LinkedObject())) return known;
  const bool typed = stream->Dictionary()->DictType() == "ObjStm";
  auto objects = std::make_unique<TPDFObjectStream>();
  objects->First = stream->Dictionary()->IntValue("First");
  objects->N = stream->Dictionary()->IntValue("N");
  objects->DecodedStream = stream->GetDecodedStream(objects->Whole);
  const size_t indexBytes =
      static_cast<size_t>(std::clamp<int64_t>(objects->First, 0, static_cast<int64_t>(objects->DecodedStream.size())));
  std::string index = "[ ";
  index.append(objects->DecodedStream, 0, indexBytes);
  index += " ]";
  objects->IndexArray = dynamic_cast<TPDFArray*>(FStructure->Decode(index));
  if (!typed) {
    // Without its Type a stream is a container only when its index is one:
    // N pairs of numbers.
    const TPDFArray* pairs = objects->IndexArray;
    if (!pairs || pairs->Count() / 2 < objects->N) return nullptr;
    for (int32_t i = 0; i < 2 * objects->N; ++i) {
      if (pairs->GetItem(i)->SpyType != 'n') return nullptr;
    }
    NoteRepair("object " + std::to_string(ContainerNum) + ": read as an object stream though its Type is not ObjStm");
  }
  stream->SetLinkedObject(objects.get());
  FObjectStreams.push_back(std::move(objects));
  return FObjectStreams.back().get();
}

}  // namespace folio::pdf
