// Signing a PDF file through an update section written by the direct-access
// writer, then filling in the byte ranges and the signature.
#include "pdf/direct/FileSigning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "pdf/core/StringUtils.h"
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

std::string SignatureDictionary(const TSignatureRequest& Request, const TCMSSigner& Signer, size_t ContentsBytes,
                                const std::string& Date) {
  std::string dict = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 ";
  dict += kRangePlaceholder;
  dict += ' ';
  dict += kRangePlaceholder;
  dict += ' ';
  dict += kRangePlaceholder;
  dict += "] /Contents <" + std::string(ContentsBytes * 2, '0') + ">";
  dict += " /M (" + Date + ")";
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

// The widget's width and height when its rectangle has an area, so that the
// signature gets an appearance there.
std::optional<std::pair<double, double>> VisibleSize(TSmartPDFDocument& Doc, TPDFDictionary& Field) {
  const auto follow = [&](TPDFObject* Value) {
    const auto* ref = Value && Value->SpyType == 'I' ? static_cast<const TPDFIndRef*>(Value) : nullptr;
    return ref ? Doc.GetObject(ref->ObjNum) : Value;
  };
  const auto* rect = dynamic_cast<const TPDFArray*>(follow(Field.FindValueByKeyName("Rect")));
  if (!rect || rect->Items.size() != 4) return std::nullopt;
  double corners[4];
  for (size_t i = 0; i < 4; ++i) {
    const auto* number = dynamic_cast<const TPDFNumeric*>(follow(rect->Items[i]));
    if (!number || !std::isfinite(number->AsDouble())) return std::nullopt;
    corners[i] = number->AsDouble();
  }
  const double width = std::abs(corners[2] - corners[0]), height = std::abs(corners[3] - corners[1]);
  if (!(width >= 1 && height >= 1 && width < 1e5 && height < 1e5)) return std::nullopt;
  return std::make_pair(width, height);
}

// The visible signature: a frame and the signer, date, reason and location
// in Helvetica sized to the widget, as a form XObject in Scratch.
TPDFStream* SignatureAppearance(TPDFStructure& Scratch, const TSignatureRequest& Request, const std::string& Signer,
                                const std::string& Date, double Width, double Height) {
  std::vector<std::u16string> lines;
  if (!Signer.empty()) lines.push_back(u"Digitally signed by " + UTF8ToWide(Signer));
  // "D:YYYYMMDDHHmmSS..." shown as "YYYY-MM-DD HH:mm:SS".
  if (Date.size() >= 16) {
    lines.push_back(UTF8ToWide("Date: " + Date.substr(2, 4) + "-" + Date.substr(6, 2) + "-" + Date.substr(8, 2) + " " +
                               Date.substr(10, 2) + ":" + Date.substr(12, 2) + ":" + Date.substr(14, 2)));
  }
  if (!Request.Reason.empty()) lines.push_back(u"Reason: " + Request.Reason);
  if (!Request.Location.empty()) lines.push_back(u"Location: " + Request.Location);
  size_t longest = 1;
  for (const auto& line : lines) longest = std::max(longest, line.size());
  // Helvetica's glyphs average about half an em: a size at which the
  // longest line and every line's leading fit inside the margins.
  constexpr double kMargin = 2, kLeading = 1.2;
  const double size = std::clamp(std::min((Width - 2 * kMargin) / (0.55 * static_cast<double>(longest)),
                                          (Height - 2 * kMargin) / (kLeading * static_cast<double>(lines.size()))),
                                 1.0, 12.0);
  std::string content = "q 0 0 0.5 RG 1 w 0.5 0.5 " + FloatToStrPrec(Width - 1, 2) + " " +
                        FloatToStrPrec(Height - 1, 2) + " re S Q\nBT /F1 " + FloatToStrPrec(size, 2) +
                        " Tf 0 0 0.5 rg " + FloatToStrPrec(kLeading * size, 2) + " TL " +
                        FloatToStrPrec(kMargin + 1, 2) + " " + FloatToStrPrec(Height - kMargin - size, 2) + " Td\n";
  for (const auto& line : lines) {
    TPDFString text(&Scratch, WideToAnsi(line));
    content += text.Output() + " Tj T*\n";
  }
  content += "ET\n";
  TPDFStream* stream = Scratch.NewStream(content, true);
  TPDFDictionary* dict = stream->Dictionary();
  dict->Add("Type", Scratch.NewName("XObject"));
  dict->Add("Subtype", Scratch.NewName("Form"));
  dict->Add("BBox", Scratch.Decode("[0 0 " + FloatToStrPrec(Width, 2) + " " + FloatToStrPrec(Height, 2) + "]"));
  dict->Add("Resources", Scratch.Decode("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                        "/Encoding /WinAnsiEncoding >> >> >>"));
  return stream;
}

// The form says it holds signatures and that the file is to be updated
// only by appending. With a signature appearance it also says that viewers
// are not to make appearances of their own, which would replace it.
void MarkFormSigned(TSmartPDFDocument& Doc, bool KeepAppearances) {
  TPDFDictionary* form = Doc.AcroFormDict();
  const TPDFObject* entry = Doc.RootDict() ? Doc.RootDict()->FindValueByKeyName("AcroForm") : nullptr;
  const auto* ref = entry && entry->SpyType == 'I' ? static_cast<const TPDFIndRef*>(entry) : nullptr;
  if (!form || !ref) return;
  form->SetEntry(form->Owner()->NewCommonName("SigFlags"), form->Owner()->NewNumeric(3));
  if (KeepAppearances)
    form->SetEntry(form->Owner()->NewCommonName("NeedAppearances"), form->Owner()->NewBoolean(false));
  Doc.UpdateObject(ref->ObjNum, form);
}

}  // namespace

TPDFFileSigner::TPDFFileSigner(folio::TStream& Input, const TCMSSigner& Signer) : FInput(Input), FSigner(Signer) {}

TFileSignResult TPDFFileSigner::Prepare(const TSignatureRequest& Request) {
  FPrepared = false;
  FUpdate.clear();
  FInputSize = std::max<int64_t>(FInput.GetSize(), 0);
  TSmartPDFLink link(FInput, Request.Password);
  if (!link.Okay() || !link.Doc()) {
    if (link.OpenProblem() == "BadPassword") return TFileSignResult::PasswordRefused;
    return TFileSignResult::Damaged;
  }
  // An encryption whose keys cannot be made cannot take new objects.
  if (link.Info() && link.Info()->Encrypted() == TSmartPDFEncrypted::spUnknownEncryption)
    return TFileSignResult::NotSupported;
  TSmartPDFDocument& doc = *link.Doc();
  if (doc.PageCount() < 1 || !doc.LocatePageRef(1)) return TFileSignResult::Damaged;
  const int32_t fieldNumber = SignatureFieldFor(doc, Request.FieldName);
  if (fieldNumber == 0) return TFileSignResult::NotSupported;
  const size_t contentsBytes = FSigner.SignatureSizeLimit();
  if (contentsBytes == 0) return TFileSignResult::SigningFailed;
  const std::string date = CurrentPDFDate();
  doc.SetSignatureValue(Request.FieldName, SignatureDictionary(Request, FSigner, contentsBytes, date));
  const int32_t valueNumber = doc.GetSignatureValueObjectNumber(Request.FieldName);
  if (valueNumber <= 0) return TFileSignResult::SigningFailed;
  // A field with an area shows the signature; the appearance joins the update.
  TPDFStructure scratch;
  auto* field = dynamic_cast<TPDFDictionary*>(doc.GetObject(fieldNumber));
  const auto size = field ? VisibleSize(doc, *field) : std::nullopt;
  MarkFormSigned(doc, size.has_value());
  if (size) {
    TPDFStream* appearance =
        SignatureAppearance(scratch, Request, FSigner.SignerName(), date, size->first, size->second);
    const TPDFIndRef* appearanceRef = doc.AppendNewObject(appearance);
    if (link.Info() && link.Info()->Encrypted() == TSmartPDFEncrypted::spEncrypted)
      link.Info()->CryptObject(appearance, appearanceRef->ObjNum, appearanceRef->GenNum);
    TPDFStructure& owner = *field->Owner();
    TPDFDictionary* ap = owner.NewDictionary();
    ap->Add("N", owner.NewIndirectRef(appearanceRef->ObjNum, appearanceRef->GenNum));
    field->SetEntry(owner.NewCommonName("AP"), ap);
    doc.UpdateObject(fieldNumber, field);
  }

  // An update starts on a line of its own.
  char last = '\n';
  FNeedsBreak = FInputSize > 0 && FInput.Seek(FInputSize - 1, folio::TSeekOrigin::soBeginning) == FInputSize - 1 &&
                FInput.Read(&last, 1) == 1 && last != '\n' && last != '\r';
  const int64_t base = FInputSize + (FNeedsBreak ? 1 : 0);
  folio::TMemoryStream update;
  TSmartPDFWriter writer(update);
  TPDFDictionary* trailer = doc.WriteNewObjects(writer);
  if (!trailer) return TFileSignResult::Damaged;
  writer.AddTrailer(*trailer, base, false);
  FUpdate = update.TakeDataString();

  // Where the placeholders went, inside the signature dictionary's object.
  const auto objectStart = static_cast<size_t>(writer.GetObjectPosition(valueNumber));
  const size_t objectEnd = objectStart + static_cast<size_t>(writer.GetObjectLength(valueNumber));
  const size_t rangeKey = FUpdate.find("/ByteRange", objectStart);
  const size_t contentsKey = FUpdate.find("/Contents", objectStart);
  if (objectEnd > FUpdate.size() || rangeKey >= objectEnd || contentsKey >= objectEnd)
    return TFileSignResult::SigningFailed;
  const size_t range1 = FUpdate.find(kRangePlaceholder, rangeKey);
  const size_t range2 = FUpdate.find(kRangePlaceholder, range1 + kRangeWidth);
  const size_t range3 = FUpdate.find(kRangePlaceholder, range2 + kRangeWidth);
  FHexStart = FUpdate.find('<', contentsKey);
  FHexEnd = FHexStart == std::string::npos ? FHexStart : FUpdate.find('>', FHexStart);
  if (range3 >= objectEnd || FHexEnd >= objectEnd || FHexEnd - FHexStart - 1 != contentsBytes * 2)
    return TFileSignResult::SigningFailed;
  // The ranges in the whole file: up to the "<", and from after the ">" to the end.
  const int64_t after = base + static_cast<int64_t>(FHexEnd) + 1;
  PutRangeNumber(FUpdate, range1, base + static_cast<int64_t>(FHexStart));
  PutRangeNumber(FUpdate, range2, after);
  PutRangeNumber(FUpdate, range3, base + static_cast<int64_t>(FUpdate.size()) - after);
  FPrepared = true;
  return TFileSignResult::Signed;
}

TFileSignResult TPDFFileSigner::WriteTo(folio::TStream& Output) {
  if (!FPrepared) return TFileSignResult::SigningFailed;
  TCMSSignature signature = FSigner.Begin();
  // The input's bytes pass once: hashed and written a piece at a time.
  if (FInput.Seek(0, folio::TSeekOrigin::soBeginning) != 0) return TFileSignResult::SigningFailed;
  std::string piece(static_cast<size_t>(std::min<int64_t>(FInputSize, kPieceSize)), '\0');
  for (int64_t left = FInputSize; left > 0;) {
    const int64_t want = std::min<int64_t>(left, static_cast<int64_t>(piece.size()));
    // A file that shrank since Prepare would give a signature over other bytes.
    if (FInput.Read(piece.data(), want) != want) return TFileSignResult::SigningFailed;
    const std::string_view bytes(piece.data(), static_cast<size_t>(want));
    if (!signature.Update(bytes)) return TFileSignResult::SigningFailed;
    if (Output.Write(bytes.data(), want) != want) return TFileSignResult::OutputFailed;
    left -= want;
  }
  if (FNeedsBreak && Output.Write("\n", 1) != 1) return TFileSignResult::OutputFailed;
  const std::string_view update(FUpdate);
  if ((FNeedsBreak && !signature.Update("\n")) || !signature.Update(update.substr(0, FHexStart)) ||
      !signature.Update(update.substr(FHexEnd + 1))) {
    return TFileSignResult::SigningFailed;
  }
  const std::string der = signature.Finish();
  if (der.empty() || der.size() * 2 > FHexEnd - FHexStart - 1) return TFileSignResult::SigningFailed;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < der.size(); ++i) {
    const auto byte = static_cast<unsigned char>(der[i]);
    FUpdate[FHexStart + 1 + i * 2] = kHex[byte >> 4];
    FUpdate[FHexStart + 2 + i * 2] = kHex[byte & 15];
  }
  const auto length = static_cast<int64_t>(FUpdate.size());
  if (Output.Write(FUpdate.data(), length) != length) return TFileSignResult::OutputFailed;
  FPrepared = false;
  return TFileSignResult::Signed;
}

TFileSignResult SignPDFFile(folio::TStream& Input, const TSignatureRequest& Request, const TCMSSigner& Signer,
                            folio::TStream& Output) {
  TPDFFileSigner signer(Input, Signer);
  const TFileSignResult prepared = signer.Prepare(Request);
  return prepared == TFileSignResult::Signed ? signer.WriteTo(Output) : prepared;
}

}  // namespace folio::pdf
