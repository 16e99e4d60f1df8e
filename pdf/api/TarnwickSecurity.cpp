// The facade's security and document information: protecting the selected
// document with the standard security handler and reporting its
// protection, the information dictionary and custom catalog entries, the
// XMP packet, viewer preferences, page mode and layout, and page labels.
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pdf/api/Tarnwick.h"
#include "pdf/core/Encrypt.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"
#include "pdf/core/XMP.h"
#include "platform/Codepage.h"

namespace folio::pdf {
namespace {

// Any fixed one-to-one function of the low byte serves; this one keeps the
// check byte of "nothing allowed" from being 0.
constexpr uint8_t kPermissionCheckMask = 0x5A;

// The information entries of GetInformation and SetInformation by key; key
// 0 is the header version.
constexpr std::array<std::string_view, 9> kInformationKeys = {
    "", "Author", "Title", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate",
};

// Matching is on the whole text, so "1.70" or "2.0" finds no entry and SetInformation leaves the
// version as it is.
constexpr std::array<std::u16string_view, 8> kSettableVersions = {
    u"1.0", u"1.1", u"1.2", u"1.3", u"1.4", u"1.5", u"1.6", u"1.7",
};

// Keys the custom-information and catalog-information methods refuse: any
// key whose "/" + key occurs in the text (so "Auth" is refused too).
constexpr std::string_view kRefusedInformationKeys = "/Author/Title/Subject/Keywords/Creator/Producer/";
// Some of these entries hold the document together: Pages, for one, must refer to the page tree,
// and a text value in its place would leave a file without pages.
constexpr std::string_view kRefusedCatalogKeys =
    "/Type/Version/Extensions/Pages/PageLabels/Names/Dests/ViewerPreferences/PageLayout/PageMode/Outlines/Threads"
    "/OpenAction/AA/URI/AcroForm/Metadata/StructTreeRoot/MarkInfo/Lang/SpiderInfo/OutputIntents/PieceInfo"
    "/OCProperties/Perms/Legal/Requirements/Collection/NeedsRendering";

// The key in the code page, or nothing when it is refused there: one that
// the code page cannot hold would otherwise meet another key that lost the
// same characters.
std::optional<std::string> AllowedKey(const std::u16string& Key, std::string_view RefusedKeys) {
  // The match is a search for "/" plus the key, with case counted. An empty key becomes "/" alone,
  // which occurs in both lists, so it is refused. "Authors" passes, since "/Authors" occurs
  // nowhere, and "Page" is refused for the catalog because "/Pages" contains it.
  std::optional<std::string> key = folio::WideToAnsiExact(Key);
  if (!key) return std::nullopt;
  std::string probe("/");
  probe += *key;
  if (RefusedKeys.find(probe) != std::string_view::npos) return std::nullopt;
  return key;
}

// ------------------------------------------------------ viewer preferences

enum class TPreferenceKind { pkBoolean, pkName, pkNumber };

// In this and the following lists the position is the number callers pass and receive, so entries
// must not be reordered, and a new one belongs at the end. SetViewerPreferences(7, 2), for
// example, writes UseThumbs.
constexpr std::array<std::string_view, 4> kPageModeChoices = {"UseNone", "UseOutlines", "UseThumbs", "UseOC"};
constexpr std::array<std::string_view, 2> kDirectionChoices = {"L2R", "R2L"};
// Shared by options 9 to 12, so a change here alters the numbering of all four.
constexpr std::array<std::string_view, 5> kBoxChoices = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
constexpr std::array<std::string_view, 2> kScalingChoices = {"None", "AppDefault"};
constexpr std::array<std::string_view, 3> kDuplexChoices = {"Simplex", "DuplexFlipShortEdge", "DuplexFlipLongEdge"};

// Key and Choices are views that own nothing; they have to refer to data that lasts as long as the
// table, as the literals and constant arrays here do.
struct TViewerPreference {
  std::string_view Key;
  TPreferenceKind Kind;
  std::span<const std::string_view> Choices;  // names only
};

// Options 1 to 16.
const std::array<TViewerPreference, 16> kViewerPreferences = {{
    {"HideToolbar", TPreferenceKind::pkBoolean, {}},
    {"HideMenubar", TPreferenceKind::pkBoolean, {}},
    {"HideWindowUI", TPreferenceKind::pkBoolean, {}},
    {"FitWindow", TPreferenceKind::pkBoolean, {}},
    {"CenterWindow", TPreferenceKind::pkBoolean, {}},
    {"DisplayDocTitle", TPreferenceKind::pkBoolean, {}},
    {"NonFullScreenPageMode", TPreferenceKind::pkName, kPageModeChoices},
    {"Direction", TPreferenceKind::pkName, kDirectionChoices},
    {"ViewArea", TPreferenceKind::pkName, kBoxChoices},
    {"ViewClip", TPreferenceKind::pkName, kBoxChoices},
    {"PrintArea", TPreferenceKind::pkName, kBoxChoices},
    {"PrintClip", TPreferenceKind::pkName, kBoxChoices},
    {"PrintScaling", TPreferenceKind::pkName, kScalingChoices},
    {"Duplex", TPreferenceKind::pkName, kDuplexChoices},
    {"PickTrayByPDFSize", TPreferenceKind::pkBoolean, {}},
    {"NumCopies", TPreferenceKind::pkNumber, {}},
}};

// Options count from 1 and the table from 0: option 7 reads index 6, NonFullScreenPageMode.
// Callers must test for nullptr, the answer for a number outside 1 to 16.
const TViewerPreference* ViewerPreference(int32_t Option) {
  if (Option < 1 || Option > static_cast<int32_t>(kViewerPreferences.size())) return nullptr;
  return &kViewerPreferences[static_cast<size_t>(Option - 1)];
}

// Page-label styles 0 to 5: prefix only, decimal, roman, roman, letters, letters.
constexpr std::array<std::string_view, 6> kPageLabelStyles = {"", "D", "R", "r", "A", "a"};

}  // namespace

// The exclusive-or changes the same bits each time, so two different permission bytes never share
// a check byte: 0x00 gives 0x5A and 0x05 gives 0x5F.
uint8_t PermissionCheckByte(uint8_t Permissions) { return Permissions ^ kPermissionCheckMask; }

// Compares bits 16 to 23 with the check byte of bits 0 to 7; the other bits are not looked at.
// 0x005F0005 passes, while a bare 5 fails because its check byte is 0. This catches numbers that
// did not come from EncodePermissions.
bool PermissionValueChecked(int32_t Permissions) {
  const auto value = static_cast<uint32_t>(Permissions);
  return ((value >> 16) & 0xFF) == PermissionCheckByte(static_cast<uint8_t>(value & 0xFF));
}

bool TTarnwick::InPDFAMode() const { return FSelDoc->FPDFAMode == 1 || FSelDoc->FPDFAMode == 2; }

// The error code is written only when the call is refused. Otherwise it keeps its earlier value,
// so a caller that reports through it has to reset it itself.
bool TTarnwick::RefusedInPDFAMode() {
  if (!InPDFAMode()) return false;
  FLastErrorCode = tePDFAMode;
  return true;
}

// --------------------------------------------------------------- security

int32_t TTarnwick::EncodePermissions(int32_t CanPrint, int32_t CanCopy, int32_t CanChange, int32_t CanAddNotes,
                                     int32_t CanFillFields, int32_t CanCopyAccess, int32_t CanAssemble,
                                     int32_t CanPrintFull) {
  return Trap(
      [&]() -> int32_t {
        // The position in this array is the bit number, and Encrypt relies on it: the first four
        // go to the basic permissions, the last four to the extra ones. Reordering the entries
        // would grant the wrong rights.
        const int32_t flags[8] = {CanPrint,      CanCopy,       CanChange,   CanAddNotes,
                                  CanFillFields, CanCopyAccess, CanAssemble, CanPrintFull};
        // Only a flag of exactly 1 grants its right; 2 or -1 counts as no. Allowing just printing
        // and changing sets bits 0 and 2, which is 0x05; with the check byte 0x5F the result is
        // 0x005F0005, or 6225925. The top byte stays clear, so the result is not negative.
        uint8_t bits = 0;
        for (int i = 0; i < 8; ++i)
          if (flags[i] == 1) bits = static_cast<uint8_t>(bits | (1u << i));
        return static_cast<int32_t>(static_cast<uint32_t>(PermissionCheckByte(bits)) << 16 | bits);
      },
      0);
}

int32_t TTarnwick::Encrypt(const std::u16string& Owner, const std::u16string& User, int32_t Strength,
                           int32_t Permissions) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        const auto fail = [this](TTarnwickError Code) {
          FLastErrorCode = Code;
          return 0;
        };
        // These tests come before the first change to the document, so a call they refuse leaves
        // it as it was. The strength must be checked before the cast below, which would accept any
        // number.
        if (InPDFAMode()) return fail(tePDFAMode);
        if (FSelDoc->GetEncrypted() != TPDFEncrypted::peDecrypted) return fail(teAlreadyEncrypted);
        if (Strength < 0 || Strength > 3) return fail(teBadEncryptionStrength);
        if (!PermissionValueChecked(Permissions)) return fail(teBadPermissionCheck);
        const auto strength = static_cast<TPDFEncryptionStrength>(Strength);
        // The raise stays even when the encryption below fails.
        if (strength == TPDFEncryptionStrength::esAES128Bit) FSelDoc->SetMinimumVersion("1.6");
        if (strength == TPDFEncryptionStrength::esAES256Bit) FSelDoc->SetMinimumVersion("1.7");
        // A password loses no character: one its encoding lacks is refused.
        const std::optional<std::string> owner = EncodePassword(Owner, strength);
        // How a password is encoded depends on the strength, so both are converted with the
        // strength that will be used. An empty optional means the conversion failed, which differs
        // from an empty password.
        const std::optional<std::string> user = EncodePassword(User, strength);
        if (!owner || !user) return fail(teEncryptionFailed);
        const auto bits = static_cast<uint32_t>(Permissions);
        const bool encrypted = Trap(
            [&] {
              // The low byte is split in two: 0x05 gives basic permissions 5 and extra permissions
              // 0, while 0xF0 gives 0 and 15. The check byte has done its work and is not passed
              // on.
              return FSelDoc->Encrypt(*owner, *user, strength, TPDFPermissions(bits & 0x0F),
                                      TPDFExtraPermissions((bits >> 4) & 0x0F));
            },
            false, teEncryptionFailed);
        return encrypted ? 1 : fail(teEncryptionFailed);
      },
      0);
}

// A failed decryption returns 0 and leaves the page selection alone.
int32_t TTarnwick::Decrypt() {
  const bool decrypted = Trap([this] { return FSelDoc->Decrypt(); }, false);
  if (!decrypted) return 0;
  // The page's objects were replaced by their plain forms: read it again.
  SelectPage(SelectedPage());
  return 1;
}

// The number is that of the TPDFEncrypted member, so renumbering the enumeration would change what
// callers receive.
int32_t TTarnwick::EncryptionStatus() {
  return Trap([&]() -> int32_t { return static_cast<int32_t>(FSelDoc->GetEncrypted()); }, 0);
}

// The length is in bits, which is how SecurityInfo compares it with 40, 128 and 256.
int32_t TTarnwick::EncryptionStrength() {
  return Trap([&]() -> int32_t { return FSelDoc->EncryptionStrength(); }, 0);
}

int32_t TTarnwick::EncryptionAlgorithm() {
  return Trap([&]() -> int32_t { return FSelDoc->EncryptionAlgorithm(); }, 0);
}

// The answers are codes whose meaning depends on the item, not truth values: 2 and 3 are no and
// yes, 4 to 6 concern permissions, item 10 names the kind of encryption and item 13 gives a
// length. A document with unknown encryption answers 9 whatever the item is.
int32_t TTarnwick::SecurityInfo(int32_t SecurityItem) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        constexpr int32_t kNo = 2, kYes = 3, kAllowedFull = 4, kNotAllowed = 5, kAllowed = 6, kNotApplicable = 11;
        switch (FSelDoc->GetEncrypted()) {
          case TPDFEncrypted::peDecrypted:
            // Without encryption nothing is restricted, so the permission items report everything
            // as allowed and the password items say no. Item 10 falls to the default, as there is
            // no algorithm to name.
            switch (SecurityItem) {
              case 0:
              case 13:
                return 0;
              case 1:
              case 2:
              case 11:
              case 12:
                return kNo;
              case 3:
                return kAllowedFull;
              case 4:
              case 5:
              case 6:
              case 7:
              case 8:
              case 9:
                return kAllowed;
              default:
                return kNotApplicable;
            }
          case TPDFEncrypted::peUnknownEncryption:
            return 9;
          case TPDFEncrypted::peEncrypted:
            break;
        }
        // The permission bits of the standard security handler. The masks tested below are single
        // bits of this value: 4 is printing and 2048 printing at full quality.
        const uint32_t p = FSelDoc->PermissionsKey();
        const int32_t s = FSelDoc->EncryptionStrength();
        const int32_t a = FSelDoc->EncryptionAlgorithm();
        const auto grants = [p](uint32_t Bit) { return (p & Bit) != 0; };
        // Only the 40-bit handler (revision 2) lacks the bits for filling
        // fields, copying for accessibility and assembling; AES-256 has them too.
        const bool extendedBits = s > 40;
        switch (SecurityItem) {
          case 0:
            return 1;
          case 1:
            return FSelDoc->HasUserPassword() ? kYes : kNo;
          case 2:
            return kYes;
          case 3:
            if (!grants(4)) return kNotAllowed;
            // The 40-bit handler has no separate bit for full quality, so there permission to
            // print means full printing. With 128 bits, a value of 4 alone gives 10, and 4 + 2048
            // gives 4.
            return s == 40 || grants(2048) ? kAllowedFull : 10;
          case 4:
            return grants(8) ? kAllowed : kNotAllowed;
          case 5:
            return grants(16) ? kAllowed : kNotAllowed;
          case 6:
            return grants(32) ? kAllowed : kNotAllowed;
          case 7:
            return extendedBits && grants(256) ? kAllowed : kNotAllowed;
          case 8:
            return extendedBits && grants(512) ? kAllowed : kNotAllowed;
          case 9:
            return extendedBits && grants(1024) ? kAllowed : kNotAllowed;
          case 10:
            // The common lengths are matched before the range test, which is left with the lengths
            // between 40 and 128. At 128 bits the length alone does not settle the answer, so the
            // algorithm decides between 12 and 8.
            if (s == 40) return 7;
            if (s == 128) return a == 2 ? 12 : 8;
            if (s == 256) return 13;
            return s > 40 && s < 128 ? 14 : kNotApplicable;
          case 11:
            return FSelDoc->IsUserPassword() ? kYes : kNo;
          case 12:
            return FSelDoc->IsOwnerPassword() ? kYes : kNo;
          case 13:
            // The length is given only for the in-between sizes, which item 10 lumps together as
            // 14: 56 bits gives 56. For 40, 128 and 256 the answer is 0, because item 10 already
            // tells them apart.
            return s > 40 && s < 128 ? s : 0;
          default:
            return kNotApplicable;
        }
      },
      0);
}

int32_t TTarnwick::EncryptWithFingerprint(const std::u16string& Fingerprint) {
  return Trap(
      [&]() -> int32_t {
        FLastErrorCode = teNone;
        // The test is for anything other than a plain document, so one with unknown encryption is
        // refused with the same code as one that is known to be encrypted.
        if (FSelDoc->GetEncrypted() != TPDFEncrypted::peDecrypted) {
          FLastErrorCode = teAlreadyEncrypted;
          return 0;
        }
        return Trap([&] { return FSelDoc->EncryptWithFingerprint(folio::WideToAnsiLossy(Fingerprint)) ? 1 : 0; }, 0);
      },
      0);
}

std::u16string TTarnwick::GetEncryptionFingerprint() {
  return Trap([&]() -> std::u16string { return folio::AnsiToWide(FSelDoc->EncryptionFingerprint()); },
              std::u16string());
}

int32_t TTarnwick::RemoveUsageRights() {
  return Trap([&]() -> int32_t { return FSelDoc->RemoveUsageRights() ? 1 : 0; }, 0);
}

// ---------------------------------------------------- document information

std::u16string TTarnwick::GetInformation(int32_t Key) {
  return Trap(
      [&]() -> std::u16string {
        // An unknown key gives an empty text and leaves the code at teNone, whereas SetInformation
        // reports teBadInformationKey. An entry with no text therefore looks the same as a bad key
        // here.
        FLastErrorCode = teNone;
        if (Key < 0 || Key >= static_cast<int32_t>(kInformationKeys.size())) return {};
        // Key 0 must be caught before the table is used, since its entry there is just an empty
        // placeholder that keeps Author at 1.
        if (Key == 0) return AsciiToWideString(FSelDoc->Version());
        return FSelDoc->GetInfo(kInformationKeys[static_cast<size_t>(Key)]);
      },
      std::u16string());
}

int32_t TTarnwick::SetInformation(int32_t Key, const std::u16string& NewValue) {
  FLastErrorCode = teNone;
  if (Key < 0 || Key >= static_cast<int32_t>(kInformationKeys.size())) {
    FLastErrorCode = teBadInformationKey;
    return 0;
  }
  return Trap(
      [&] {
        if (Key == 0) {
          // Only the versions this engine writes; another value is not stored.
          for (std::u16string_view version : kSettableVersions)
            if (version == NewValue) FSelDoc->SetVersion(folio::WideToAnsiLossy(NewValue));
        } else {
          FSelDoc->SetInfo(kInformationKeys[static_cast<size_t>(Key)], NewValue);
          // Later saves keep a modification date the caller chose.
          if (kInformationKeys[static_cast<size_t>(Key)] == "ModDate") FSelDoc->FUserModDate = true;
        }
        // Success is judged by reading the entry back, not by the store having been attempted. A
        // version that is not in the list, such as "1.9", is skipped above, and the comparison
        // then gives 0 because the old version is still there.
        return GetInformation(Key) == NewValue ? 1 : 0;
      },
      0);
}

std::u16string TTarnwick::GetCustomInformation(const std::u16string& Key) {
  return Trap(
      [&]() -> std::u16string {
        // A refused key and an entry without text both come back empty. CreationDate and ModDate
        // are not in the refused list, so they can be read here as well as by number.
        const std::optional<std::string> key = AllowedKey(Key, kRefusedInformationKeys);
        return key ? FSelDoc->GetInfo(*key) : std::u16string();
      },
      std::u16string());
}

int32_t TTarnwick::SetCustomInformation(const std::u16string& Key, const std::u16string& NewValue) {
  return Trap(
      [&]() -> int32_t {
        const std::optional<std::string> key = AllowedKey(Key, kRefusedInformationKeys);
        if (!key) return 0;
        return Trap(
            [&] {
              FSelDoc->SetInfo(*key, NewValue);
              return 1;
            },
            0);
      },
      0);
}

// Any key, standard ones included. The engine changes nothing in an
// encrypted document, so there the answer is 0 rather than a success.
int32_t TTarnwick::RemoveCustomInformation(const std::u16string& Key) {
  return Trap(
      [&]() -> int32_t {
        if (FSelDoc->GetEncrypted() != TPDFEncrypted::peDecrypted) return 0;
        // A key the code page cannot hold still answers 1: SetCustomInformation refuses such a
        // key, so it cannot have stored an entry under it.
        if (const std::optional<std::string> key = folio::WideToAnsiExact(Key)) FSelDoc->RemoveInfo(*key);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetCustomKeys(int32_t Location) {
  return Trap(
      [&]() -> std::u16string {
        // 1 lists the keys of the information dictionary and 2 those of the catalog; any other
        // location gives an empty text.
        if (Location == 1) return folio::AnsiToWide(FSelDoc->GetInfoKeys());
        if (Location == 2) return folio::AnsiToWide(FSelDoc->GetCatalogKeys());
        return {};
      },
      std::u16string());
}

std::u16string TTarnwick::GetCatalogInformation(const std::u16string& Key) {
  return Trap(
      [&]() -> std::u16string {
        const std::optional<std::string> key = AllowedKey(Key, kRefusedCatalogKeys);
        return key ? FSelDoc->GetCatalogInfo(*key) : std::u16string();
      },
      std::u16string());
}

// The engine stores nothing in an encrypted document: that is a failure.
int32_t TTarnwick::SetCatalogInformation(const std::u16string& Key, const std::u16string& NewValue) {
  return Trap(
      [&]() -> int32_t {
        const std::optional<std::string> key = AllowedKey(Key, kRefusedCatalogKeys);
        // Both refusals come before the engine is called, so 0 from this line means that nothing
        // was changed.
        if (!key || FSelDoc->GetEncrypted() != TPDFEncrypted::peDecrypted) return 0;
        return Trap(
            [&] {
              FSelDoc->SetCatalogInfo(*key, NewValue, TPDFStorageMode::smString);
              return 1;
            },
            0);
      },
      0);
}

std::u16string TTarnwick::GetDocumentMetadata() {
  return Trap([&]() -> std::u16string { return UTF8ToWide(FSelDoc->GetMetadata()); }, std::u16string());
}

int32_t TTarnwick::SetDocumentMetadata(const std::u16string& XMP) {
  return Trap(
      [&]() -> int32_t {
        if (FSelDoc->GetEncrypted() != TPDFEncrypted::peDecrypted) return 0;
        return Trap(
            [&] {
              // The packet object is dropped only after the new packet has been stored. If storing
              // it throws, the reset is skipped and the object still stands for the old packet.
              FSelDoc->SetMetadata(WideToUTF8(XMP));
              // The packet object would write its own packet over this one at the
              // next save; it is made again from the stored packet when information
              // changes.
              FSelDoc->XMP.reset();
              return 1;
            },
            0);
      },
      0);
}

int32_t TTarnwick::IsTaggedPDF() {
  return Trap([&]() -> int32_t { return FSelDoc->IsTaggedPDF() ? 1 : 0; }, 0);
}

// ------------------------------------------------ viewer and page settings

int32_t TTarnwick::SetViewerPreferences(int32_t Option, int32_t NewValue) {
  return Trap(
      [&]() -> int32_t {
        // The table entry decides how NewValue is read: a switch for booleans, an index into
        // Choices for names, the number itself for numbers. Option 14 with value 1 writes
        // DuplexFlipShortEdge; option 16 takes any number above 0. A value that does not fit
        // returns 0 before anything is written.
        const TViewerPreference* preference = ViewerPreference(Option);
        if (!preference) return 0;
        switch (preference->Kind) {
          case TPreferenceKind::pkBoolean:
            if (NewValue != 0 && NewValue != 1) return 0;
            FSelDoc->SetBoolViewerPreferences(preference->Key, NewValue == 1);
            return 1;
          case TPreferenceKind::pkName:
            if (NewValue < 0 || NewValue >= static_cast<int32_t>(preference->Choices.size())) return 0;
            FSelDoc->SetNameViewerPreferences(preference->Key, preference->Choices[static_cast<size_t>(NewValue)]);
            return 1;
          case TPreferenceKind::pkNumber:
            if (NewValue <= 0) return 0;
            FSelDoc->SetNumberViewerPreferences(preference->Key, NewValue);
            return 1;
        }
        return 0;
      },
      0);
}

int32_t TTarnwick::GetViewerPreferences(int32_t Option) {
  return Trap(
      [&]() -> int32_t {
        const TViewerPreference* preference = ViewerPreference(Option);
        if (!preference) return 0;
        // The value may be missing or, in a file written elsewhere, of another type. dynamic_cast
        // gives null in both cases, and each branch then answers 0.
        const TPDFObject* value = FSelDoc->GetViewerPreferences(preference->Key);
        switch (preference->Kind) {
          case TPreferenceKind::pkBoolean: {
            const auto* flag = dynamic_cast<const TPDFBoolean*>(value);
            return flag && flag->AsBoolean() ? 1 : 0;
          }
          case TPreferenceKind::pkName: {
            const auto* name = dynamic_cast<const TPDFName*>(value);
            if (!name) return 0;
            // Turns the name back into the number SetViewerPreferences takes. 0 can mean three
            // things: the first choice, no entry, or a name outside the list. For Direction, R2L
            // gives 1, while L2R and a missing entry both give 0.
            for (size_t i = 0; i < preference->Choices.size(); ++i)
              if (preference->Choices[i] == name->Name()) return static_cast<int32_t>(i);
            return 0;
          }
          case TPreferenceKind::pkNumber: {
            const auto* number = dynamic_cast<const TPDFNumeric*>(value);
            return number ? number->AsInteger() : 0;
          }
        }
        return 0;
      },
      0);
}

int32_t TTarnwick::SetPageMode(int32_t NewPageMode) {
  return Trap(
      [&]() -> int32_t {
        // A mode outside 0 to 5 is replaced by 0 and still set, not refused as a bad viewer
        // preference is. The cast needs this range, since it would turn any number into an
        // enumeration value.
        const int32_t mode = NewPageMode >= 0 && NewPageMode <= 5 ? NewPageMode : 0;
        return FSelDoc->SetPageMode(static_cast<TPDFPageMode>(mode)) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::GetPageMode() {
  // The same numbering as in SetPageMode, so the result can be passed back to it unchanged.
  return Trap([&]() -> int32_t { return static_cast<int32_t>(FSelDoc->GetPageMode()); }, 0);
}

int32_t TTarnwick::SetPageLayout(int32_t NewPageLayout) {
  return Trap(
      [&]() -> int32_t {
        // As with the page mode, a number out of range becomes 0: asking for layout 9 sets layout
        // 0. The version is raised before the layout is set, so the raise remains even if
        // SetPageLayout then reports failure.
        const int32_t layout = NewPageLayout >= 0 && NewPageLayout <= 6 ? NewPageLayout : 0;
        const auto value = static_cast<TPDFPageLayout>(layout);
        // Two-page layouts came with PDF 1.5.
        if (value == TPDFPageLayout::plTwoPageLeft || value == TPDFPageLayout::plTwoPageRight)
          FSelDoc->SetMinimumVersion("1.5");
        return FSelDoc->SetPageLayout(value) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::GetPageLayout() {
  return Trap([&]() -> int32_t { return static_cast<int32_t>(FSelDoc->GetPageLayout()); }, 0);
}

// A range must start at a page: Start below 1 is refused like a bad style.
int32_t TTarnwick::AddPageLabels(int32_t Start, int32_t Style, int32_t Offset, const std::u16string& Prefix) {
  // Style is an index into kPageLabelStyles, so it must be checked before the lookup: 3 selects
  // "r", and 0 passes an empty style for labels made of the prefix alone. Offset and Prefix are
  // handed on unchecked.
  if (Style < 0 || Style >= static_cast<int32_t>(kPageLabelStyles.size()) || Start < 1) return 0;
  return Trap(
      [&] {
        FSelDoc->AddPageLabelEntry(Start, kPageLabelStyles[static_cast<size_t>(Style)], Offset, Prefix);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetPageLabel(int32_t Page) {
  return Trap([&]() -> std::u16string { return FSelDoc->GetPageLabel(Page); }, std::u16string());
}

int32_t TTarnwick::ClearPageLabels() {
  return Trap(
      [&]() -> int32_t {
        // The engine call gives no result to test, so 1 means that it came back without an
        // exception.
        FSelDoc->ClearPageLabels();
        return 1;
      },
      0);
}

}  // namespace folio::pdf
