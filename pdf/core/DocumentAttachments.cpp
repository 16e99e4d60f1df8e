// Files attached to the document: file specifications with embedded file
// streams, listed in the catalog's EmbeddedFiles name tree under their
// titles and addressed by the 1-based index of the title.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"
#include "platform/Codepage.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {
namespace {

// Reads, adds, edits and removes attached files. Calls that take an index go through
// FindAttachment, which turns the position in the name tree into a key and a file specification;
// GetEmbeddedFileStream builds on it, and the property and content calls build on that. Attaching
// takes two steps: MakeEmbeddedFileSpec makes the objects, then AttachFile enters their reference
// under a title. The index is looked up anew in each call, so one held by a caller may name
// another file once a title has been added, renamed or removed.
constexpr uint16_t kReadDenyWrite = fmOpenRead | fmShareDenyWrite;

// The title's tree key and file specification of the Index-th attached file.
struct TAttachment {
  std::string Key;
  TPDFIndRef* SpecRef = nullptr;   // nil for a value that is no reference
  TPDFDictionary* Spec = nullptr;  // nil when the value leads to no dictionary
};

// True promises only that the index names a key. SpecRef and Spec can still be null, so callers
// test the one they use. On false, Found is left as it was.
bool FindAttachment(TPDFDocument& Doc, int32_t Index, TAttachment& Found) {
  TPDFDictionary* root = Doc.GetNameTreeRoot("EmbeddedFiles");
  if (!root) return false;
  const TPDFNameTree tree(Doc.Structure(), root);
  if (Index < 1 || Index > tree.KeyCount()) return false;
  Found.Key = tree.KeyName(Index);
  Found.SpecRef = tree.FindKey(Found.Key);
  // Ghostscript stores file specifications directly in the tree: they are
  // read, renamed and removed as referenced ones are.
  Found.Spec =
      dynamic_cast<TPDFDictionary*>(Found.SpecRef ? Found.SpecRef->Obj() : FollowRef(FindInNameTree(root, Found.Key)));
  return true;
}

// A null result covers a missing EF, a missing F and an F that is no stream. The nested call hands
// its result on unchecked, so it relies on FollowedValue accepting a null dictionary.
TPDFStream* EmbeddedStream(const TPDFDictionary* Spec) {
  return FollowedValue<TPDFStream>(FollowedValue<TPDFDictionary>(Spec, "EF"), "F");
}

// A missing value and one that is no string both read as empty text.
std::u16string TextOf(const TPDFObject* Value) {
  const auto* string = dynamic_cast<const TPDFString*>(Value);
  return string ? string->AsTextString() : std::u16string();
}

// The characters below 256 of Text as bytes; the others are dropped.
std::string Latin1Bytes(std::u16string_view Text) {
  std::string bytes;
  // For example U+00E9 becomes the byte 233, while U+20AC (8364) vanishes, so "a€b" gives "ab".
  for (char16_t c : Text)
    if (c < 256) bytes += static_cast<char>(c);
  return bytes;
}

}  // namespace

TPDFIndRef* TPDFDocument::MakeEmbeddedFileSpec(const std::u16string& FileName, std::string_view MIMEType) {
  try {
    // Opening the file before any object is made lets an unreadable file end in null without
    // leaving unused objects in the document.
    TWideFileStream probe(FileName, kReadDenyWrite);
  } catch (const std::exception&) {
    return nullptr;
  }
  TPDFDictionary* spec = FStructure->NewDictionary();
  TPDFIndRef* specRef = NewObjRef(spec);
  spec->Add("Type", FStructure->NewName("Filespec"));
  // UF carries the full Unicode name and F the ANSI form, in which characters may be lost.
  // GetEmbeddedFileStream prefers UF for that reason.
  spec->Add("UF", FStructure->NewTextString(FileName));
  spec->Add("F", FStructure->NewString(WideToAnsiLossy(FileName)));
  auto* stream = FStructure->NewStream(std::string_view(), false);
  TPDFDictionary* embedded = FStructure->NewDictionary();
  // PDF requires streams to be indirect objects, so F holds a reference, while the small EF
  // dictionary can sit directly in the specification.
  embedded->Add("F", NewObjRef(stream));
  spec->Add("EF", embedded);

  TWideFileStream file(FileName, kReadDenyWrite);
  const std::string data = file.ReadToEnd();
  // The second argument asks for compression, which an empty file does without.
  stream->SetTo(data, !data.empty());
  TPDFDictionary* params = FStructure->NewDictionary();
  // Size is the length of the file itself, not of the compressed stream data.
  params->Add("Size", FStructure->NewNumeric(static_cast<double>(data.size())));
  if (const auto times = WideFileTimes(FileName)) {
    params->Add("CreationDate", FStructure->NewString(PDFDateOf(times->CreatedUTC, true)));
    params->Add("ModDate", FStructure->NewString(PDFDateOf(times->ModifiedUTC, true)));
  }
  stream->Dictionary()->Add("Params", params);
  // An empty name would be no MIME type at all.
  if (!MIMEType.empty()) stream->Dictionary()->Add("Subtype", FStructure->NewName(MIMEType));
  return specRef;
}

// Title is used as the key's bytes just as they come. Reading decodes keys as PDF text strings, so
// callers pass it encoded that way. A title already in use is refused and its file stays.
bool TPDFDocument::AttachFile(std::string_view Title, TPDFIndRef* EmbeddedFile) {
  if (!EmbeddedFile) return false;
  TPDFNameTree tree(FStructure.get(), &NameTreeRootForEdit("EmbeddedFiles"));
  if (tree.HasKey(Title)) return false;
  // The tree gets a reference object of its own with the same numbers, so the caller's object does
  // not end up in two places.
  tree.AddKey(Title, FStructure->NewIndirectRef(EmbeddedFile->ObjNum, EmbeddedFile->GenNum));
  return true;
}

int32_t TPDFDocument::EmbeddedFileCount() {
  TPDFDictionary* root = GetNameTreeRoot("EmbeddedFiles");
  return root ? TPDFNameTree(FStructure.get(), root).KeyCount() : 0;
}

// Null means either a bad index or a specification stored directly in the tree, so it does not
// prove that the attachment is missing.
TPDFIndRef* TPDFDocument::GetEmbeddedFile(int32_t Index) {
  TAttachment found;
  return FindAttachment(*this, Index, found) ? found.SpecRef : nullptr;
}

// The texts are filled as far as the data reach, even when the result is null for want of a
// stream. Only FileName is cleared first: a bad index leaves Title and Description alone, and a
// missing Desc leaves Description alone, so callers pass them in empty.
TPDFStream* TPDFDocument::GetEmbeddedFileStream(int32_t Index, std::u16string& FileName, std::u16string& Title,
                                                std::u16string& Description) {
  FileName.clear();
  TAttachment found;
  if (!FindAttachment(*this, Index, found)) return nullptr;
  Title = PDFTextStringToWide(found.Key);
  if (!found.Spec) return nullptr;
  if (const auto* desc = FollowedValue<TPDFString>(found.Spec, "Desc")) Description = desc->AsTextString();
  // The presence of UF decides, not its type: a UF that is no string gives an empty name and F is
  // not tried.
  if (found.Spec->FindIndexByKeyName("UF") >= 0) {
    FileName = TextOf(found.Spec->FindValueByKeyName("UF", true));
  } else if (const auto* name = FollowedValue<TPDFString>(found.Spec, "F")) {
    FileName = AnsiToWide(name->AsString());
  }
  return EmbeddedStream(found.Spec);
}

std::u16string TPDFDocument::GetEmbeddedFileStrProperty(int32_t Index, int32_t Tag) {
  std::u16string fileName, title, description;
  TPDFStream* stream = GetEmbeddedFileStream(Index, fileName, title, description);
  // Tags 1, 5 and 7 come from the tree and the specification, so they are answered even without a
  // stream. Tags 2 to 4 need the stream's dictionary.
  switch (Tag) {
    case 1:
      return fileName;
    case 5:
      return title;
    case 7:
      return description;
    default:
      break;
  }
  if (!stream || Tag < 2 || Tag > 4) return {};
  const TPDFDictionary* dict = stream->Dictionary();
  if (Tag == 2) {
    const auto* subtype = FollowedValue<TPDFName>(dict, "Subtype");
    return subtype ? PDFTextStringToWide(subtype->Name()) : std::u16string();
  }
  const auto* params = FollowedValue<TPDFDictionary>(dict, "Params");
  return params ? TextOf(params->FindValueByKeyName(Tag == 3 ? "CreationDate" : "ModDate", true)) : std::u16string();
}

int32_t TPDFDocument::GetEmbeddedFileIntProperty(int32_t Index, int32_t Tag) {
  // Both tags return the Size recorded in Params, without measuring the data. Here 5 is not the
  // title it stands for in the string properties. A result of 0 may mean an empty file, a missing
  // entry or a bad index.
  if (Tag != 5 && Tag != 6) return 0;
  std::u16string fileName, title, description;
  const TPDFStream* stream = GetEmbeddedFileStream(Index, fileName, title, description);
  const auto* params = stream ? FollowedValue<TPDFDictionary>(stream->Dictionary(), "Params") : nullptr;
  const auto* size = FollowedValue<TPDFNumeric>(params, "Size");
  return size ? size->AsInteger() : 0;
}

// Keeps an empty file (an empty string) apart from a missing or undecodable one (nullopt).
// GetEmbeddedFileContentToString gives up that difference.
std::optional<std::string> TPDFDocument::EmbeddedFileContent(int32_t Index) {
  std::u16string fileName, title, description;
  TPDFStream* stream = GetEmbeddedFileStream(Index, fileName, title, description);
  std::string content;
  if (!stream || !stream->TryGetDecodedStream(content)) return std::nullopt;
  return content;
}

std::string TPDFDocument::GetEmbeddedFileContentToString(int32_t Index) {
  return EmbeddedFileContent(Index).value_or(std::string());
}

bool TPDFDocument::SetEmbeddedFileStrProperty(int32_t Index, int32_t Tag, std::u16string_view NewValue) {
  std::u16string fileName, title, description;
  TPDFStream* stream = GetEmbeddedFileStream(Index, fileName, title, description);
  switch (Tag) {
    case 1:
      // Setting the value already held returns false, as a failure does.
      return NewValue != fileName && SetEmbeddedFileName(Index, NewValue);
    case 5:
      // A title another file holds is refused.
      return NewValue != title && !FindEmbeddedTitle(NewValue) && SetEmbeddedTitle(Index, NewValue);
    case 7:
      return NewValue != description && SetEmbeddedDescription(Index, NewValue);
    default:
      break;
  }
  if (!stream) return false;
  TPDFDictionary* dict = stream->Dictionary();
  if (Tag == 2) {
    // Tags 2 to 4 only change an entry that exists with the right type; none is created here.
    auto* subtype = FollowedValue<TPDFName>(dict, "Subtype");
    if (!subtype) return false;
    subtype->SetTo(WideToPDFTextString(NewValue));
    return true;
  }
  if (Tag != 3 && Tag != 4) return false;
  auto* date =
      FollowedValue<TPDFString>(FollowedValue<TPDFDictionary>(dict, "Params"), Tag == 3 ? "CreationDate" : "ModDate");
  if (!date) return false;
  date->SetToTextString(NewValue);
  return true;
}

bool TPDFDocument::FindEmbeddedTitle(std::u16string_view Title) {
  TPDFDictionary* root = GetNameTreeRoot("EmbeddedFiles");
  // The tree holds encoded keys, so the title is encoded before it is compared.
  return root && TPDFNameTree(FStructure.get(), root).HasKey(WideToPDFTextString(Title));
}

bool TPDFDocument::SetEmbeddedFileName(int32_t Index, std::u16string_view NewFileName) {
  TAttachment found;
  if (!FindAttachment(*this, Index, found) || !found.Spec) return false;
  bool changed = false;
  // Only names already present as strings are changed, and false means there was neither. F loses
  // characters above 255 and UF keeps them, so a specification with both still reads back the full
  // name.
  if (auto* name = FollowedValue<TPDFString>(found.Spec, "F")) {
    name->SetTo(Latin1Bytes(NewFileName));
    changed = true;
  }
  if (auto* name = FollowedValue<TPDFString>(found.Spec, "UF")) {
    name->SetToTextString(NewFileName);
    changed = true;
  }
  return changed;
}

bool TPDFDocument::SetEmbeddedTitle(int32_t Index, std::u16string_view NewTitle) {
  TAttachment found;
  if (!FindAttachment(*this, Index, found)) return false;
  const std::string key = WideToPDFTextString(NewTitle);
  TPDFNameTree tree(FStructure.get(), GetNameTreeRoot("EmbeddedFiles"));
  // Two files under one title would hide one of them.
  if (key == found.Key || tree.HasKey(key)) return false;
  // A reference is entered as a new one; a value stored in the tree itself
  // moves to the new key, the very one the old key's removal takes out.
  TPDFObject* value = found.SpecRef ? FStructure->NewIndirectRef(found.SpecRef->ObjNum, found.SpecRef->GenNum)
                                    : tree.FindValue(found.Key);
  if (!value) return false;
  // The new key goes in before the old one comes out, so the file stays listed throughout. The
  // removal then uses a tree object built afresh, on the root as AddKey left it.
  tree.AddKey(key, value);
  return TPDFNameTree(FStructure.get(), GetNameTreeRoot("EmbeddedFiles")).DeleteKeyWithAnyValue(found.Key);
}

bool TPDFDocument::SetEmbeddedDescription(int32_t Index, std::u16string_view NewDescription) {
  TAttachment found;
  if (!FindAttachment(*this, Index, found) || !found.Spec) return false;
  const std::string bytes = WideToPDFTextString(NewDescription);
  // An absent Desc is created, but one that is present and leads to no string is left alone and
  // reported as false.
  if (found.Spec->FindIndexByKeyName("Desc") < 0) {
    found.Spec->Add("Desc", FStructure->NewString(bytes));
    return true;
  }
  auto* desc = FollowedValue<TPDFString>(found.Spec, "Desc");
  if (!desc) return false;
  desc->SetTo(bytes);
  return true;
}

bool TPDFDocument::RemoveEmbeddedFile(int32_t Index) {
  TAttachment found;
  if (!FindAttachment(*this, Index, found)) return false;
  // The data go first, because once the key is deleted the index no longer leads to the stream.
  // Another title that shares this stream will find it empty too.
  if (TPDFStream* stream = EmbeddedStream(found.Spec)) stream->SetTo({}, false);
  return TPDFNameTree(FStructure.get(), GetNameTreeRoot("EmbeddedFiles")).DeleteKeyWithAnyValue(found.Key);
}

}  // namespace folio::pdf
