// The facade's file-level operations: encryption and decryption of whole
// files through the direct-access layer, and their progress.
#include <cmath>

#include "pdf/api/Tarnwick.h"
#include "pdf/direct/FileEncryption.h"

namespace folio::pdf {

namespace {

TTarnwickError ErrorOf(TFileCryptResult Result) {
  switch (Result) {
    case TFileCryptResult::fcDone:
      return teNone;
    case TFileCryptResult::fcInputUnreadable:
      return teInputUnreadable;
    case TFileCryptResult::fcOutputNotReplaced:
      return teOutputNotReplaced;
    case TFileCryptResult::fcWrongPassword:
      return teWrongPassword;
    case TFileCryptResult::fcNotEncrypted:
      return teInputNotEncrypted;
    case TFileCryptResult::fcAlreadyEncrypted:
      return teInputEncrypted;
    case TFileCryptResult::fcBadStructure:
      return teDamagedStructure;
    case TFileCryptResult::fcPasswordNotEncodable:
      return teEncryptionFailed;
    default:
      return teOutputWriteFailed;
  }
}

}  // namespace

void TTarnwick::ReportProgress(int32_t Position) {
  if (!OnProgress) return;
  // Halves round to even, as the rest of the facade rounds.
  const auto scaled = static_cast<int32_t>(std::nearbyint(Position * FSubProgressScale + FSubProgressOffset));
  const int32_t value = scaled / FSubProgressCount + (FSubProgressPiece - 1) * 100 / FSubProgressCount;
  if (value == FLastProgress) return;
  FLastProgress = value;
  OnProgress(value);
}

void TTarnwick::ReportProgressDone() {
  if (OnProgress) OnProgress(100);
}

int32_t TTarnwick::EncryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                               const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                               int32_t Permissions) {
  FLastErrorCode = teNone;
  if (Strength < 0 || Strength > 3) {
    FLastErrorCode = teFileEncryptionStrength;
    return 0;
  }
  if (!PermissionValueChecked(Permissions)) {
    FLastErrorCode = teFilePermissionCheck;
    return 0;
  }
  // Bits 0 to 3: print, copy, change, add notes; 4 to 7: fill fields,
  // copy for accessibility, assemble, print in full quality.
  TSmartPDFPermissions perm;
  perm[static_cast<size_t>(TSmartPDFPermission::spCanPrint)] = (Permissions & 1) != 0;
  perm[static_cast<size_t>(TSmartPDFPermission::spCanCopy)] = (Permissions & 2) != 0;
  perm[static_cast<size_t>(TSmartPDFPermission::spCanChange)] = (Permissions & 4) != 0;
  perm[static_cast<size_t>(TSmartPDFPermission::spCanAddNotes)] = (Permissions & 8) != 0;
  TSmartPDFExtraPermissions extra;
  extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanFillFields)] = (Permissions & 16) != 0;
  extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanCopyAccess)] = (Permissions & 32) != 0;
  extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanAssemble)] = (Permissions & 64) != 0;
  extra[static_cast<size_t>(TSmartPDFExtraPermission::spCanPrintFull)] = (Permissions & 128) != 0;
  FSubProgressScale = 1.0;
  FSubProgressOffset = 0;
  FLastProgress = -1;
  const TFileCryptResult result = Trap(
      [&] {
        return EncryptPDFFile(InputFileName, OutputFileName, Owner, User,
                              static_cast<TSmartPDFEncryptionStrength>(Strength), perm, extra,
                              [this](int32_t Position) { ReportProgress(Position); });
      },
      TFileCryptResult::fcWriteFailed);
  FLastErrorCode = ErrorOf(result);
  return result == TFileCryptResult::fcDone ? 1 : 0;
}

int32_t TTarnwick::DecryptFile(const std::u16string& InputFileName, const std::u16string& OutputFileName,
                               const std::u16string& Password) {
  FLastErrorCode = teNone;
  FSubProgressScale = 1.0;
  FSubProgressOffset = 0;
  FLastProgress = -1;
  const TFileCryptResult result = Trap(
      [&] {
        return DecryptPDFFile(InputFileName, OutputFileName, Password,
                              [this](int32_t Position) { ReportProgress(Position); });
      },
      TFileCryptResult::fcWriteFailed);
  FLastErrorCode = ErrorOf(result);
  return result == TFileCryptResult::fcDone ? 1 : 0;
}

}  // namespace folio::pdf
