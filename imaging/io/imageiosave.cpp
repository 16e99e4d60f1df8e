// The generic saves of the image I/O component: by the extension's row, to
// a stream by file type, and as text. The image layer writes JPEG itself;
// other formats need a format library's write callback.
#include <exception>
#include <string>

#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/filenames.h"
#include "imaging/io/imageio.h"
#include "platform/AtomicFile.h"
#include "platform/Files.h"

namespace folio::imaging {
namespace {

// Writes the container's picture to a file, a stream or a text file. The saves look up a format
// row, then use the built-in JPEG writer or the row's write callback. SaveToText builds on
// SaveToStream: it encodes into memory, turns the bytes into Base64 or a source code array, and
// writes that text. Failures end in Fail, which raises fAborting and reports the finish.
std::string Base64Lines(const std::string& Bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLineLength = 76;
  std::string encoded;
  for (size_t i = 0; i < Bytes.size(); i += 3) {
    const size_t count = std::min<size_t>(3, Bytes.size() - i);
    uint32_t group = 0;
    // Missing bytes count as 0, and the cast keeps bytes above 127 from being sign-extended. The
    // single byte "M" (77) gives the indexes 19 and 16, then two fill characters: "TQ==".
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < count ? static_cast<uint8_t>(Bytes[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) encoded.push_back(k <= count ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=');
  }
  std::string text;
  // The last line, even a short one, also ends with a line break; no bytes give an empty text.
  for (size_t i = 0; i < encoded.size(); i += kLineLength) {
    text.append(encoded, i, kLineLength);
    text.push_back('\n');
  }
  return text;
}

// The bytes as a list of hexadecimal numbers, 16 a line.
std::string ByteList(const std::string& Bytes, const char* Prefix, const char* Indent) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (i % 16 == 0) text += Indent;
    const auto byte = static_cast<uint8_t>(Bytes[i]);
    text += Prefix;
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
    // The last number gets no comma, and a comma after the 16th number of a line is followed by a
    // line break.
    if (i + 1 < Bytes.size()) text += i % 16 == 15 ? ",\n" : ", ";
  }
  return text + "\n";
}

std::string AsText(const std::string& Bytes, TPxTextFormat Format) {
  // Needs at least one byte: the Pascal array's upper bound is the size less 1, so 3 bytes give
  // 0..2, but 0 would wrap around. SaveToText turns empty encodings away first.
  const std::string size = std::to_string(Bytes.size());
  switch (Format) {
    case pxtfCArray:
      return "const unsigned long image_size = " + size + ";\nconst unsigned char image_data[" + size + "] = {\n" +
             ByteList(Bytes, "0x", "  ") + "};\n";
    case pxtfPascalArray:
      return "const\n  ImageSize = " + size + ";\n  ImageData: array[0.." + std::to_string(Bytes.size() - 1) +
             "] of Byte = (\n" + ByteList(Bytes, "$", "    ") + "  );\n";
    default:
      return Base64Lines(Bytes);
  }
}

}  // namespace

void TImageIO::SaveToFile(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { SaveToFile(FileName); })) return;
  const TPxFileFormatInfo* row = FormatInfoByExtension(GetFileExtLowerW(FileName, false));
  if (row == nullptr || FileName.empty()) {
    Fail();
    return;
  }
  if (row->InternalFormat) {
    if (row->FileType == ioJPEG) {
      SaveToFileJpeg(FileName);
    } else {
      Fail();  // the image layer writes no other format
    }
    return;
  }
  if (row->WriteFunction == nullptr || !MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  TProgressRec progress = MakeProgressRecord();
  fAborting = false;
  bool written = false;
  try {
    written = folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&](folio::TStream& Stream) {
      row->WriteFunction(Stream, *fPxBitmap, *fParams, progress);
      // A writer may stop by raising the flag without throwing; answering false makes that count
      // as not written.
      return !fAborting;
    });
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    Fail();
    return;
  }
  // Name and type change only after a successful write, so a failed save leaves the earlier ones
  // in place.
  fParams->fFileName = FileName;
  fParams->fFileType = row->FileType;
  DoFinishWork();
}

void TImageIO::SaveToStream(folio::TStream& Stream, int FileType) {
  if (RunAsync([this, &Stream, FileType] { SaveToStream(Stream, FileType); })) return;
  const TPxFileFormatInfo* row = FormatInfoByType(FileType);
  if (row == nullptr) {
    Fail();
    return;
  }
  if (row->InternalFormat) {
    if (FileType == ioJPEG) {
      SaveToStreamJpeg(Stream);
    } else {
      Fail();
    }
    return;
  }
  if (row->WriteFunction == nullptr || !MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  TProgressRec progress = MakeProgressRecord();
  fAborting = false;
  try {
    // This goes straight into the caller's stream, so bytes written before a failure remain there.
    row->WriteFunction(Stream, *fPxBitmap, *fParams, progress);
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
}

void TImageIO::SaveToText(const std::u16string& FileName, int FileType, TPxTextFormat TextFormat) {
  if (RunAsync([this, FileName, FileType, TextFormat] { SaveToText(FileName, FileType, TextFormat); })) return;
  folio::TMemoryStream encoded;
  // The encoding reports its own progress; one final report ends the whole save.
  TPxProgressEvent onProgress = std::move(OnProgress);
  std::function<void(void*)> onFinish = std::move(OnFinishWork);
  // A moved-from std::function has an unspecified state, so the handlers are emptied explicitly.
  OnProgress = nullptr;
  OnFinishWork = nullptr;
  try {
    SaveToStream(encoded, FileType);
  } catch (...) {
    // The handlers have to be back before Fail, or its report would reach nobody.
    OnProgress = std::move(onProgress);
    OnFinishWork = std::move(onFinish);
    Fail();
    throw;
  }
  OnProgress = std::move(onProgress);
  OnFinishWork = std::move(onFinish);
  if (fAborting || encoded.GetSize() == 0) {
    Fail();
    return;
  }
  const std::string text = AsText(encoded.DataString(), TextFormat);
  const bool written = folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&](folio::TStream& Stream) {
    return Stream.Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size());
  });
  if (!written) {
    Fail();
    return;
  }
  DoFinishWork();
}

}  // namespace folio::imaging
