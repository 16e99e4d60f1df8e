// The facade's file facilities: signing a file, and the file transformer
// and compliance checker, which keep only their documented failure values.
#include <memory>

#include "pdf/api/Tarnwick.h"
#include "pdf/direct/FileSigning.h"
#include "pdf/direct/SmartDocument.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

namespace {

// A whole file's bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::u16string& FileName, std::string& Bytes) {
  try {
    folio::TWideFileStream in(FileName, folio::fmOpenRead | folio::fmShareDenyWrite);
    Bytes = in.ReadToEnd();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Opening an input of a file operation: 0 opened, 1 it cannot be read, 2
// it is no usable PDF file, 3 its password is not accepted.
int32_t OpenFileOperationInput(const std::u16string& FileName, const std::u16string& Password) {
  std::string bytes;
  if (!ReadWholeFile(FileName, bytes)) return 1;
  folio::TMemoryStream in(std::move(bytes));
  TSmartPDFLink link(in, Password);
  if (link.Okay() && link.Doc()) return 0;
  return link.OpenProblem() == "BadPassword" ? 3 : 2;
}

}  // namespace

int32_t TTarnwick::SignFile(const std::u16string& InputFileName, const std::u16string& OpenPassword,
                            const std::u16string& SignatureFieldName, const std::u16string& OutputFileName,
                            const std::u16string& PFXFileName, const std::u16string& PFXPassword,
                            const std::u16string& Reason, const std::u16string& Location,
                            const std::u16string& ContactInfo) {
  if (SignatureFieldName.empty()) return 12;
  return Trap(
      [&] {
        std::unique_ptr<folio::TWideFileStream> input;
        try {
          input = std::make_unique<folio::TWideFileStream>(InputFileName, folio::fmOpenRead | folio::fmShareDenyWrite);
        } catch (const std::exception&) {
          return 2;
        }
        std::string keyFile;
        if (!ReadWholeFile(PFXFileName, keyFile)) return 5;
        TCMSSigner signer;
        // The key file's failures 2 to 5 are the facade's 6 to 9.
        const TCredentialsResult loaded = signer.Load(keyFile, WideToUTF8(PFXPassword));
        if (loaded != TCredentialsResult::Loaded) return 4 + static_cast<int32_t>(loaded);
        const TSignatureRequest request{SignatureFieldName, OpenPassword, Reason, Location, ContactInfo};
        TPDFFileSigner fileSigner(*input, signer);
        TFileSignResult result = fileSigner.Prepare(request);
        if (result == TFileSignResult::Signed) {
          // The output replaces its target whole or not at all. Signing a
          // file in place is allowed: the input stays open on the old file
          // until the new one is renamed over it.
          const bool written = folio::WriteFileAtomically(WidePathToNative(OutputFileName), [&](folio::TStream& Out) {
            result = fileSigner.WriteTo(Out);
            return result == TFileSignResult::Signed;
          });
          if (!written && result == TFileSignResult::Signed) result = TFileSignResult::OutputFailed;
        }
        switch (result) {
          case TFileSignResult::Signed:
            return 1;
          case TFileSignResult::Damaged:
            return 3;
          case TFileSignResult::PasswordRefused:
            return 4;
          case TFileSignResult::OutputFailed:
            return 10;
          case TFileSignResult::SigningFailed:
            return 11;
          case TFileSignResult::NotSupported:
            return 0;
        }
        return 0;
      },
      0);
}

// No transform type is defined: after the input's checks (2 unreadable, 3
// damaged, 4 password refused) every type answers 0, and nothing is written.
int32_t TTarnwick::TransformFile(const std::u16string& InputFileName, const std::u16string& Password,
                                 const std::u16string& /*OutputFileName*/, int32_t /*TransformType*/,
                                 int32_t /*Options*/) {
  return Trap(
      [&] {
        const int32_t opened = OpenFileOperationInput(InputFileName, Password);
        return opened == 0 ? 0 : opened + 1;
      },
      0);
}

// No compliance finding is defined, so there is never a list: 0, with 401
// when the input cannot be opened or read.
TTarnwickID TTarnwick::CheckFileCompliance(const std::u16string& InputFileName, const std::u16string& Password,
                                           int32_t ComplianceTest, int32_t /*Options*/) {
  return Trap(
      [&] {
        if (OpenFileOperationInput(InputFileName, Password) != 0) FLastErrorCode = teInputUnreadable;
        (void)ComplianceTest;
        return TTarnwickID{0};
      },
      TTarnwickID{0}, teInputUnreadable);
}

}  // namespace folio::pdf
