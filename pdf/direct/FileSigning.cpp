// Signing a PDF file through an update section written by the direct-access
// writer, then filling in the byte ranges and the signature.
#include "pdf/direct/FileSigning.h"

#include <cstdio>

#include "pdf/core/TextStrings.h"
#include "pdf/direct/SmartDocument.h"
#include "platform/Stream.h"

namespace folio::pdf {

namespace {

// Placeholders the dictionary is written with: ten digits per byte-range
// number (a classic table's positions have ten digits too), and a hex
// string as long as any signature the signer can make.
constexpr char kRangePlaceholder[] = "9999999999";
constexpr size_t kRangeWidth = sizeof(kRangePlaceholder) - 1;

std::string HexTextString(const std::u16string& Text) {
  TPDFStructure scratch;
  TPDFString value(&scratch);
  value.SetToTextString(Text);
  value.StringMode = TPDFStringMode::smHex;
  return value.Output();
}

std::string SignatureDictionary(const TSignatureRequest& Request, const TCMSSigner& Signer, size_t ContentsBytes) {
  std::string dict = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 ";
  dict += kRangePlaceholder;
  dict += ' ';
  dict += kRangePlaceholder;
  dict += ' ';
  dict += kRangePlaceholder;
  dict += "] /Contents <" + std::string(ContentsBytes * 2, '0') + ">";
  dict += " /M (" + CurrentPDFDate() + ")";
  const std::string name = Signer.SignerName();
  if (!name.empty()) dict += " /Name " + HexTextString(UTF8ToWide(name));
  if (!Request.Reason.empty()) dict += " /Reason " + HexTextString(Request.Reason);
  if (!Request.Location.empty()) dict += " /Location " + HexTextString(Request.Location);
  if (!Request.ContactInfo.empty()) dict += " /ContactInfo " + HexTextString(Request.ContactInfo);
  return dict + " >>";
}

// Writes Value left-aligned over a placeholder of kRangeWidth characters.
void PutRangeNumber(std::string& File, size_t At, int64_t Value) {
  char digits[32];
  const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(Value));
  std::string field(kRangeWidth, ' ');
  field.replace(0, static_cast<size_t>(length), digits, static_cast<size_t>(length));
  File.replace(At, kRangeWidth, field);
}

// The signature field of that name on page 1, made when there is none;
// 0 when a field of that name cannot take a signature.
int32_t SignatureFieldFor(TSmartPDFDocument& Doc, const std::u16string& FieldName) {
  if (const TPDFIndRef* existing = Doc.FindFieldByName(FieldName)) {
    auto* field = dynamic_cast<TPDFDictionary*>(Doc.GetObject(existing->ObjNum));
    const auto* type = field ? dynamic_cast<const TPDFName*>(field->FindValueByKeyName("FT")) : nullptr;
    if (!type || type->Name() != "Sig" || field->FindValueByKeyName("V")) return 0;
    return existing->ObjNum;
  }
  return Doc.AddSignatureField(FieldName, Doc.LocatePageRef(1));
}

// The form says it holds signatures and that the file is to be updated
// only by appending.
void MarkFormSigned(TSmartPDFDocument& Doc) {
  TPDFDictionary* form = Doc.AcroFormDict();
  const TPDFObject* entry = Doc.RootDict() ? Doc.RootDict()->FindValueByKeyName("AcroForm") : nullptr;
  const auto* ref = entry && entry->SpyType == 'I' ? static_cast<const TPDFIndRef*>(entry) : nullptr;
  if (!form || !ref) return;
  form->SetEntry(form->Owner()->NewCommonName("SigFlags"), form->Owner()->NewNumeric(3));
  Doc.UpdateObject(ref->ObjNum, form);
}

}  // namespace

TFileSignResult SignPDFFile(const std::string& Input, const TSignatureRequest& Request, const TCMSSigner& Signer,
                            std::string& Output) {
  Output.clear();
  folio::TMemoryStream in(Input);
  TSmartPDFLink link(in, Request.Password);
  if (!link.Okay() || !link.Doc()) {
    if (link.OpenProblem() == "BadPassword") return TFileSignResult::PasswordRefused;
    return TFileSignResult::Damaged;
  }
  // Strings added to an encrypted file would need its keys, and the
  // signature's own string must stay in the clear: not done yet.
  if (link.Info() && link.Info()->Encrypted() != TSmartPDFEncrypted::spDecrypted) return TFileSignResult::NotSupported;
  TSmartPDFDocument& doc = *link.Doc();
  if (doc.PageCount() < 1 || !doc.LocatePageRef(1)) return TFileSignResult::Damaged;
  if (SignatureFieldFor(doc, Request.FieldName) == 0) return TFileSignResult::NotSupported;
  const size_t contentsBytes = Signer.SignatureSizeLimit();
  if (contentsBytes == 0) return TFileSignResult::SigningFailed;
  doc.SetSignatureValue(Request.FieldName, SignatureDictionary(Request, Signer, contentsBytes));
  const int32_t valueNumber = doc.GetSignatureValueObjectNumber(Request.FieldName);
  if (valueNumber <= 0) return TFileSignResult::SigningFailed;
  MarkFormSigned(doc);

  folio::TMemoryStream update;
  TSmartPDFWriter writer(update);
  // An update starts on a line of its own.
  const bool needsBreak = !Input.empty() && Input.back() != '\n' && Input.back() != '\r';
  const int64_t base = static_cast<int64_t>(Input.size()) + (needsBreak ? 1 : 0);
  TPDFDictionary* trailer = doc.WriteNewObjects(writer);
  if (!trailer) return TFileSignResult::Damaged;
  writer.AddTrailer(*trailer, base, false);
  const int64_t valueAt = writer.GetObjectPosition(valueNumber);
  const int64_t valueLength = writer.GetObjectLength(valueNumber);

  Output.reserve(static_cast<size_t>(base) + static_cast<size_t>(update.GetSize()));
  Output = Input;
  if (needsBreak) Output.push_back('\n');
  Output += update.DataString();

  // Where the placeholders went, inside the signature dictionary's object.
  const size_t objectStart = static_cast<size_t>(base + valueAt);
  const size_t objectEnd = objectStart + static_cast<size_t>(valueLength);
  const size_t rangeKey = Output.find("/ByteRange", objectStart);
  const size_t contentsKey = Output.find("/Contents", objectStart);
  if (rangeKey >= objectEnd || contentsKey >= objectEnd) return TFileSignResult::SigningFailed;
  const size_t range1 = Output.find(kRangePlaceholder, rangeKey);
  const size_t range2 = Output.find(kRangePlaceholder, range1 + kRangeWidth);
  const size_t range3 = Output.find(kRangePlaceholder, range2 + kRangeWidth);
  const size_t hexStart = Output.find('<', contentsKey);
  const size_t hexEnd = hexStart == std::string::npos ? hexStart : Output.find('>', hexStart);
  if (range3 >= objectEnd || hexEnd >= objectEnd || hexEnd - hexStart - 1 != contentsBytes * 2)
    return TFileSignResult::SigningFailed;
  const size_t after = hexEnd + 1;
  PutRangeNumber(Output, range1, static_cast<int64_t>(hexStart));
  PutRangeNumber(Output, range2, static_cast<int64_t>(after));
  PutRangeNumber(Output, range3, static_cast<int64_t>(Output.size() - after));

  const std::string_view file(Output);
  const std::string signature = Signer.Sign({file.substr(0, hexStart), file.substr(after)});
  if (signature.empty() || signature.size() > contentsBytes) return TFileSignResult::SigningFailed;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < signature.size(); ++i) {
    const auto byte = static_cast<unsigned char>(signature[i]);
    Output[hexStart + 1 + i * 2] = kHex[byte >> 4];
    Output[hexStart + 2 + i * 2] = kHex[byte & 15];
  }
  return TFileSignResult::Signed;
}

}  // namespace folio::pdf
