#include "pdf/direct/FileEncryption.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "pdf/core/Encrypt.h"
#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartWriter.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

namespace {

// What a rewrite does between opening the reader and ending the file:
// writes the header and the objects and readies the trailer; anything but
// fcDone stops it.
using TRewriteBody = std::function<TFileCryptResult(TSmartPDFReader& Reader, TSmartPDFWriter& Writer)>;

// Opens the input, the output and the reader in the order their failures
// are reported, runs Body and ends the file with a classic table.
TFileCryptResult RewriteFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                             const TRewriteBody& Body) {
  std::unique_ptr<folio::TWideFileStream> input;
  try {
    input = std::make_unique<folio::TWideFileStream>(InputFileName, folio::fmOpenRead | folio::fmShareDenyWrite);
  } catch (const std::exception&) {
    return TFileCryptResult::fcInputUnreadable;
  }
  const std::string inputName = WidePathToNative(InputFileName);
  const std::string outputName = WidePathToNative(OutputFileName);
  // The output never replaces the input (on Linux unlinking an open file
  // succeeds, and the only copy would go), nor a folder.
  if (NativeSameFile(inputName, outputName) || NativeDirectoryExists(outputName)) {
    return TFileCryptResult::fcOutputNotReplaced;
  }
  folio::TAtomicFileWriter output;
  if (!output.Open(outputName, {inputName})) return TFileCryptResult::fcWriteFailed;
  try {
    TSmartPDFReader reader(*input);
    if (reader.ErrorCode() != TSmartPDFErrorCode::ecNone) return TFileCryptResult::fcBadStructure;
    TSmartPDFWriter writer(output.Stream());
    if (const TFileCryptResult result = Body(reader, writer); result != TFileCryptResult::fcDone) return result;
    EndSmartCopy(writer, reader);
  } catch (const std::exception&) {
    return TFileCryptResult::fcWriteFailed;
  }
  return output.Commit() ? TFileCryptResult::fcDone : TFileCryptResult::fcWriteFailed;
}

const char* MinimumVersionOf(TSmartPDFEncryptionStrength Strength) {
  switch (Strength) {
    case TSmartPDFEncryptionStrength::ssAES128Bit:
      return "1.6";
    case TSmartPDFEncryptionStrength::ssAES256Bit:
      return "1.7";
    default:
      return "1.4";
  }
}

// FixTrailer, and a catalog that reads to point at: without one the file
// is damaged, and a copy would be a file no reader opens.
bool FixTrailerWithRoot(TSmartPDFReader& Reader) {
  Reader.FixTrailer();
  return NamesCatalog(Reader.TrailerDict(), [&](int32_t ObjNum) { return Reader.GetCachedObject(ObjNum); });
}

}  // namespace

std::string RaisedVersion(const std::string& InputVersion, const std::string& Minimum) {
  const auto parts = [](const std::string& Version) {
    const size_t point = Version.find('.');
    const auto number = [](const std::string& Text) {
      int value = 0;
      for (const char c : Text.substr(0, 4)) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
      }
      return value;
    };
    return std::pair(number(Version.substr(0, point)),
                     point == std::string::npos ? 0 : number(Version.substr(point + 1)));
  };
  const auto input = parts(InputVersion);
  // Only a well-formed version above the minimum is kept.
  if (input.first < 1 || input.first > 2 || input <= parts(Minimum)) return Minimum;
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d", input.first, input.second);
  return text;
}

TFileCryptResult EncryptPDFFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                                const std::u16string& Owner, const std::u16string& User,
                                TSmartPDFEncryptionStrength Strength, TSmartPDFPermissions Perm,
                                TSmartPDFExtraPermissions ExtraPerm, const TFileCryptProgress& Progress) {
  // Password bytes as the handler of the strength reads them; a character
  // it cannot hold is refused, never replaced.
  const int32_t revision =
      Strength == TSmartPDFEncryptionStrength::ssAES256Bit ? TSmartPDFCrypt::kWrittenAES256Revision : 4;
  const std::optional<std::string> owner = EncodePassword(Owner, revision);
  const std::optional<std::string> user = EncodePassword(User, revision);
  if (!owner || !user) return TFileCryptResult::fcPasswordNotEncodable;
  return RewriteFile(InputFileName, OutputFileName, [&](TSmartPDFReader& Reader, TSmartPDFWriter& Writer) {
    TSmartPDFInfo info(Reader, {}, false);
    if (info.Encrypted() != TSmartPDFEncrypted::spDecrypted) return TFileCryptResult::fcAlreadyEncrypted;
    if (!FixTrailerWithRoot(Reader)) return TFileCryptResult::fcBadStructure;
    const int32_t count = Reader.ObjectCount();
    // Above every number the file names: a reference to an object the file
    // frees must not find the Encrypt dictionary.
    const TSmartPDFReader::TNewNumber encryptNumber = Reader.NumberForNewObject();
    TPDFDictionary* encryptDict =
        info.Encrypt(*owner, *user, Strength, Perm, ExtraPerm, encryptNumber.ObjNum, encryptNumber.GenNum);
    Writer.New(RaisedVersion(Reader.Version(), MinimumVersionOf(Strength)));
    TSmartObjectCopy copy;
    copy.Source = [&](int32_t ObjNum, TPDFStructure& Scratch) { return Reader.GetObject(ObjNum, &Scratch); };
    copy.GenNum = [&](int32_t ObjNum) { return Reader.GetGenNum(ObjNum); };
    copy.Transform = [&](TPDFObject* Obj, int32_t ObjNum, int32_t GenNum) { info.CryptObject(Obj, ObjNum, GenNum); };
    copy.Progress = Progress;
    copy.Count = count;
    copy.Reader = &Reader;
    // A file whose objects cannot all be read is refused, as a damaged one.
    if (!CopySmartObjects(Writer, Reader.ObjectNumbers(), copy)) return TFileCryptResult::fcBadStructure;
    if (Progress) Progress(100);
    Writer.AddObject(encryptNumber.ObjNum, encryptNumber.GenNum, encryptDict->Output());
    return TFileCryptResult::fcDone;
  });
}

TFileCryptResult DecryptPDFFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                                const std::u16string& Password, const TFileCryptProgress& Progress) {
  return RewriteFile(InputFileName, OutputFileName, [&](TSmartPDFReader& Reader, TSmartPDFWriter& Writer) {
    TSmartPDFInfo info(Reader, {}, false);
    if (info.Encrypted() != TSmartPDFEncrypted::spEncrypted) return TFileCryptResult::fcNotEncrypted;
    const std::optional<std::string> password = info.EncodedPassword(Password);
    if (!password || !info.CheckPassword(*password)) return TFileCryptResult::fcWrongPassword;
    info.SetPassword(*password);
    // The old Encrypt dictionary was never enciphered; it stays as it is.
    const TPDFIndRef* encryptRef = Reader.FindDictRef("Encrypt");
    const int32_t encryptNumber = encryptRef ? encryptRef->ObjNum : 0;
    if (!FixTrailerWithRoot(Reader)) return TFileCryptResult::fcBadStructure;
    Reader.TrailerDict()->DeleteEntryByKeyName("Encrypt");
    Writer.New(RaisedVersion(Reader.Version(), "1.4"));
    TSmartObjectCopy copy;
    copy.Source = [&](int32_t ObjNum, TPDFStructure& Scratch) { return Reader.GetObject(ObjNum, &Scratch); };
    copy.GenNum = [&](int32_t ObjNum) { return Reader.GetGenNum(ObjNum); };
    // Objects of object streams came out plain with their stream; any
    // other was enciphered under the numbers of its own header, which may
    // name another generation than its entry.
    copy.Transform = [&](TPDFObject* Obj, int32_t ObjNum, int32_t) {
      if (ObjNum != encryptNumber && !Reader.IsCompact(ObjNum)) {
        info.DecryptObject(Obj, ObjNum, Reader.ReadGenNum(ObjNum));
      }
    };
    copy.Progress = Progress;
    copy.Count = Reader.ObjectCount();
    copy.Reader = &Reader;
    if (!CopySmartObjects(Writer, Reader.ObjectNumbers(), copy)) return TFileCryptResult::fcBadStructure;
    if (Progress) Progress(100);
    return TFileCryptResult::fcDone;
  });
}

}  // namespace folio::pdf
