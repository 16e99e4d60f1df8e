// The facade's attached files (file specifications listed in the catalog's
// EmbeddedFiles name tree) and custom data stored in the information
// dictionary or the catalog.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/api/Tarnwick.h"
#include "pdf/api/WholeFile.h"
#include "pdf/core/NameTree.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace folio::pdf {
namespace {

// Keys custom data never touches, each written "/" + key: a key is
// reserved when "/" + key occurs anywhere in its location's list, so the
// empty key and the beginning of a reserved key count too.
constexpr std::string_view kReservedInfoKeys = "/Author/Title/Subject/Keywords/Creator/Producer/";
constexpr std::string_view kReservedCatalogKeys =
    "/Type/Version/Extensions/Pages/PageLabels/Names/Dests/ViewerPreferences/PageLayout/PageMode/Outlines/Threads/"
    "OpenAction/AA/URI/AcroForm/Metadata/StructTreeRoot/MarkInfo/Lang/SpiderInfo/OutputIntents/PieceInfo/"
    "OCProperties/Perms/Legal/Requirements/Collection/NeedsRendering";

// The key's bytes when custom data may use it at Location; false otherwise.
bool CustomDataKey(const std::u16string& Key, int32_t Location, std::string& KeyBytes) {
  if (Location != 1 && Location != 2) return false;
  KeyBytes = folio::WideToAnsiLossy(Key);
  const std::string_view reserved = Location == 1 ? kReservedInfoKeys : kReservedCatalogKeys;
  return reserved.find("/" + KeyBytes) == std::string_view::npos;
}

TPDFStorageMode CustomDataMode(int32_t Options) {
  if (Options == 1) return TPDFStorageMode::smStream;
  if (Options == 2) return TPDFStorageMode::smCompressedStream;
  return TPDFStorageMode::smString;
}

// Writes Data as the whole of FileName; false when that fails.
bool SaveBytesToFile(const std::u16string& FileName, std::string_view Data) {
  try {
    return folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&](folio::TStream& Out) {
      Out.WriteString(Data);
      return true;
    });
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int32_t TTarnwick::EmbedFile(const std::u16string& Title, const std::u16string& FileName,
                             const std::u16string& MIMEType) {
  return Trap(
      [&]() -> int32_t {
        if (Title.empty() || !folio::WideFileExists(FileName)) return 0;
        const std::string title = folio::WideToAnsiLossy(Title);
        return Trap(
            [&] {
              // A taken title is refused before anything is made.
              TPDFDictionary* list = FSelDoc->GetNameTreeRoot("EmbeddedFiles");
              if (list && FindInNameTree(list, title)) return 0;
              TPDFIndRef* spec = FSelDoc->MakeEmbeddedFileSpec(FileName, folio::WideToAnsiLossy(MIMEType));
              return spec && FSelDoc->AttachFile(title, spec) ? 1 : 0;
            },
            0);
      },
      0);
}

TTarnwickID TTarnwick::AddEmbeddedFile(const std::u16string& FileName, const std::u16string& MIMEType) {
  return Trap(
      [&]() -> TTarnwickID {
        if (!folio::WideFileExists(FileName)) return 0;
        return Trap(
            [&] { return IDForPDFObject(FSelDoc->MakeEmbeddedFileSpec(FileName, folio::WideToAnsiLossy(MIMEType))); },
            0);
      },
      0);
}

int32_t TTarnwick::AddFileAttachment(const std::u16string& Title, TTarnwickID EmbeddedFileID) {
  TPDFIndRef* spec = IndRefForID(EmbeddedFileID);
  if (Title.empty() || !spec) return 0;
  return Trap([&] { return FSelDoc->AttachFile(folio::WideToAnsiLossy(Title), spec) ? 1 : 0; }, 0);
}

int32_t TTarnwick::EmbeddedFileCount() {
  return Trap([&] { return FSelDoc->EmbeddedFileCount(); }, 0);
}

TTarnwickID TTarnwick::GetEmbeddedFileID(int32_t Index) {
  return Trap([&] { return IDForPDFObject(FSelDoc->GetEmbeddedFile(Index)); }, 0);
}

std::u16string TTarnwick::GetEmbeddedFileStrProperty(int32_t Index, int32_t Tag) {
  return Trap([&] { return FSelDoc->GetEmbeddedFileStrProperty(Index, Tag); }, std::u16string());
}

int32_t TTarnwick::SetEmbeddedFileStrProperty(int32_t Index, int32_t Tag, const std::u16string& NewValue) {
  return Trap([&] { return FSelDoc->SetEmbeddedFileStrProperty(Index, Tag, NewValue) ? 1 : 0; }, 0);
}

int32_t TTarnwick::GetEmbeddedFileIntProperty(int32_t Index, int32_t Tag) {
  return Trap([&] { return FSelDoc->GetEmbeddedFileIntProperty(Index, Tag); }, 0);
}

std::string TTarnwick::GetEmbeddedFileContentToString(int32_t Index) {
  return Trap([&] { return FSelDoc->GetEmbeddedFileContentToString(Index); }, std::string());
}

int32_t TTarnwick::GetEmbeddedFileContentToStream(int32_t Index, folio::TStream& OutStream) {
  const std::string data = GetEmbeddedFileContentToString(Index);
  if (data.empty()) return 0;
  return Trap(
      [&] {
        OutStream.WriteString(data);
        return 1;
      },
      0);
}

// The file is made (or emptied) even for an attached file without
// content, which answers 0; an index that names no attached file, or one
// whose data cannot be decoded, leaves an existing file as it was.
int32_t TTarnwick::GetEmbeddedFileContentToFile(int32_t Index, const std::u16string& FileName) {
  return Trap(
      [&]() -> int32_t {
        const std::optional<std::string> data =
            Trap([&] { return FSelDoc->EmbeddedFileContent(Index); }, std::optional<std::string>());
        if (!data || !SaveBytesToFile(FileName, *data)) return 0;
        return data->empty() ? 0 : 1;
      },
      0);
}

int32_t TTarnwick::RemoveEmbeddedFile(int32_t Index) {
  return Trap([&] { return FSelDoc->RemoveEmbeddedFile(Index) ? 1 : 0; }, 0);
}

// Nothing is stored in the catalog of an encrypted document, and that is
// reported as a failure.
int32_t TTarnwick::StoreCustomDataFromString(const std::u16string& Key, const std::string& NewValue, int32_t Location,
                                             int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        std::string key;
        if (!CustomDataKey(Key, Location, key)) return 0;
        if (Location == 2 && FSelDoc->Encrypted() != TPDFEncrypted::peDecrypted) return 0;
        return Trap(
            [&] {
              if (Location == 1) {
                FSelDoc->SetRawInfo(key, NewValue);
              } else {
                FSelDoc->SetRawCatalogInfo(key, NewValue, CustomDataMode(Options));
              }
              return 1;
            },
            0);
      },
      0);
}

std::string TTarnwick::RetrieveCustomDataToString(const std::u16string& Key, int32_t Location) {
  return Trap(
      [&]() -> std::string {
        std::string key;
        if (!CustomDataKey(Key, Location, key)) return {};
        return Trap([&] { return Location == 1 ? FSelDoc->GetRawInfo(key) : FSelDoc->GetRawCatalogInfo(key); },
                    std::string());
      },
      std::string());
}

int32_t TTarnwick::StoreCustomDataFromFile(const std::u16string& Key, const std::u16string& FileName, int32_t Location,
                                           int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        std::string key;
        if (!CustomDataKey(Key, Location, key)) return 0;
        const std::optional<std::string> data = ReadWholeFile(FileName);
        return data ? StoreCustomDataFromString(Key, *data, Location, Options) : 0;
      },
      0);
}

// An existing file is replaced only by a value with bytes to write.
int32_t TTarnwick::RetrieveCustomDataToFile(const std::u16string& Key, const std::u16string& FileName,
                                            int32_t Location) {
  return Trap(
      [&]() -> int32_t {
        const std::string data = RetrieveCustomDataToString(Key, Location);
        if (data.empty()) return 0;
        return SaveBytesToFile(FileName, data) ? 1 : 0;
      },
      0);
}

}  // namespace folio::pdf
