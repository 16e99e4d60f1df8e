// The per-format load entries of the image I/O component that wrap one
// reader each, the common load sequence they share, and the
// parameters-only reads.
//
// A format's entries hand the sequence a TFormatReader: a small function
// that calls the reader with the format's options and answers the mask it
// made. The sequence does everything else the same way for every format.
#include <cstring>
#include <exception>
#include <string>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/icofilt.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/pcxfilter.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/pxdicom.h"
#include "imaging/codecs/pxhdphoto.h"
#include "imaging/codecs/pxj2000.h"
#include "imaging/codecs/pxmfilt.h"
#include "imaging/codecs/pxpsd.h"
#include "imaging/codecs/pxraw.h"
#include "imaging/codecs/pxtgafil.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/io/bitops.h"
#include "imaging/io/imageio.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"
#include "platform/HandleStream.h"

namespace folio::imaging {
namespace {

// Loads pictures through one shared sequence and reads picture parameters without keeping a
// picture. A load entry wraps its codec in a small reader function and passes it to
// LoadFileWithReader or LoadStreamWithReader, which check the container, reset the parameters, let
// RunReader do the reading and then send the final report. The parameter entries narrow down from
// file or buffer to stream to known format, where ReadParamsOnly picks the codec. Both paths share
// fParams and fAborting, the flag through which codecs report failure, so each path clears it just
// before reading.
int64_t StreamSizeOf(folio::TStream& Stream) { return Stream.GetSize(); }

}  // namespace

// ---------------------------------------------------------------------------
// The common load sequence

void TImageIO::RunReader(folio::TStream& Stream, const std::u16string* FileName, int FileType,
                         const TFormatReader& Reader, TReaderDpi Dpi) {
  try {
    // The callers raised the flag for their container check; it has to be down before the reader
    // starts, because the progress record points at it.
    fAborting = false;
    TProgressRec progress = MakeProgressRecord();
    // Goes before the read so that the previous picture's transparency does not survive when the
    // reader answers no mask.
    fPxBitmap->RemoveAlphaChannel(false, 0);
    std::unique_ptr<TPxMask> mask = Reader(Stream, progress);
    // The steps from here on also run after a reader that raised the flag and returned; only an
    // exception skips them.
    if (mask) fPxBitmap->GetAlphaChannel()->CopyFromTPxMask(mask.get());
    // AsRead leaves the resolution as the reader set it, Default fills in and evens it out, and
    // DefaultAndView also passes it on to the view further down.
    if (Dpi != TReaderDpi::AsRead) {
      // The defaults go first: AdjustDpiIfAsked scales by the ratio of the two resolutions, so a
      // DpiX of 1 beside a DpiY of 300 would otherwise make the picture 300 times as wide.
      ApplyDefaultDpi();
      AdjustDpiIfAsked();
    }
    if (FileName != nullptr)
      fParams->fFileName = *FileName;
    else
      fParams->fFileName.clear();
    fParams->fFileType = FileType;
    if (Dpi == TReaderDpi::DefaultAndView) UpdateViewDPI();
    Update();
  } catch (const std::exception&) {
    // A reader reports its failures through the flag; anything that still
    // escapes (memory, a failing stream) is a failed load as well.
    fAborting = true;
  }
}

void TImageIO::LoadFileWithReader(const std::u16string& FileName, int FileType, const TFormatReader& Reader,
                                  TReaderDpi Dpi) {
  // The copying capture matters: FileName and Reader are references to the caller's objects, and
  // the queued call needs its own.
  if (RunAsync([=, this] { LoadFileWithReader(FileName, FileType, Reader, Dpi); })) return;
  // A file that cannot be opened raises to the caller. BMP, icons, cursors,
  // PCX and DCX open it before anything else, so such a failure changes and
  // reports nothing; the others open it inside their sequence, so it ends
  // aborted with the final report.
  const bool opensFirst =
      FileType == ioBMP || FileType == ioICO || FileType == ioCUR || FileType == ioPCX || FileType == ioDCX;
  std::unique_ptr<folio::TStream> file;
  if (opensFirst) file = std::make_unique<TPxWideFileStream>(FileName, fmReadShared);
  // Raised before the container check, so that the early return and a failed open below both end
  // as aborted; RunReader lowers it.
  fAborting = true;
  if (!MakeConsistentBitmap({})) {
    DoFinishWork();
    return;
  }
  fParams->ResetInfo();
  // A failed open leaves this method by exception and never reaches the report at the end;
  // OpenInsideLoad sends that report itself before it rethrows.
  if (!file) file = OpenInsideLoad(FileName);
  RunReader(*file, &FileName, FileType, Reader, Dpi);
  // RunReader lets no std::exception out, so a failed read arrives here too and is reported once.
  DoFinishWork();
}

void TImageIO::LoadStreamWithReader(folio::TStream& Stream, int FileType, const TFormatReader& Reader, TReaderDpi Dpi) {
  // The stream is captured by reference, not copied, so it has to outlive a queued load.
  if (RunAsync([=, this, &Stream] { LoadStreamWithReader(Stream, FileType, Reader, Dpi); })) return;
  fAborting = true;
  if (!MakeConsistentBitmap({})) {
    DoFinishWork();
    return;
  }
  fParams->ResetInfo();
  // Without a file name RunReader clears fFileName, so the name of an earlier file does not stick
  // to a picture from a stream.
  RunReader(Stream, nullptr, FileType, Reader, Dpi);
  DoFinishWork();
}

// ---------------------------------------------------------------------------
// Entries

namespace {

// The readers with the options the load entries give them.
auto PngLoad(TImageIO& Io) {
  // The reader function keeps a reference to the component and looks up container and parameters
  // when it runs, after ResetInfo. Its null answer makes RunReader leave the alpha channel as the
  // codec left it.
  return [&Io](folio::TStream& Stream, TProgressRec& Progress) -> std::unique_ptr<TPxMask> {
    ReadPngStream(Stream, *Io.GetPxBitmap(), Io.Params(), Progress, false);
    return nullptr;
  };
}

auto BmpLoad(TImageIO& Io) {
  return [&Io](folio::TStream& Stream, TProgressRec& Progress) {
    // The codec fills this through a reference parameter; if it stays null, RunReader copies
    // nothing into the alpha channel.
    std::unique_ptr<TPxMask> mask;
    ReadBmpPicture(Stream, *Io.GetPxBitmap(), 0, Io.Params(), Progress, false, mask,
                   !Io.Params().fBMP_HandleTransparency);
    return mask;
  };
}

auto IconLoad(TImageIO& Io, bool Cursor) {
  // Cursor is captured by value because the returned function outlives this call's parameters.
  return [&Io, Cursor](folio::TStream& Stream, TProgressRec& Progress) {
    std::unique_ptr<TPxMask> mask;
    if (Cursor)
      ReadCurStream(Stream, *Io.GetPxBitmap(), Io.Params(), false, Progress, mask, false);
    else
      ReadIcoStream(Stream, *Io.GetPxBitmap(), Io.Params(), false, Progress, mask, false);
    return mask;
  };
}

auto PxmLoad(TImageIO& Io) {
  return [&Io](folio::TStream& Stream, TProgressRec& Progress) -> std::unique_ptr<TPxMask> {
    ReadPxmStream(Stream, *Io.GetPxBitmap(), Io.Params(), Progress, false);
    return nullptr;
  };
}

auto TgaLoad(TImageIO& Io) {
  return [&Io](folio::TStream& Stream, TProgressRec& Progress) {
    std::unique_ptr<TPxMask> mask;
    ReadTgaStream(Stream, *Io.GetPxBitmap(), Io.Params(), false, mask, false, Progress);
    return mask;
  };
}

// DataLength: the PCX data's bytes from the stream's position; 0 or less
// for the rest of the stream.
auto PcxLoad(TImageIO& Io, int64_t DataLength) {
  return [&Io, DataLength](folio::TStream& Stream, TProgressRec& Progress) -> std::unique_ptr<TPxMask> {
    // The size is asked for here and not in PcxLoad, since the file entry builds its reader before
    // the file is open.
    const int64_t length = DataLength > 0 ? DataLength : StreamSizeOf(Stream);
    ReadPcxStream(Stream, *Io.GetPxBitmap(), Io.Params(), length, Progress, false);
    return nullptr;
  };
}

auto HdPhotoLoad(TImageIO& Io) {
  return [&Io](folio::TStream& Stream, TProgressRec& Progress) -> std::unique_ptr<TPxMask> {
    ReadHdPhotoStream(Stream, *Io.GetPxBitmap(), Io.Params(), false, Progress);
    return nullptr;
  };
}

auto DcxLoad(TImageIO& Io) {
  return [&Io](folio::TStream& Stream, TProgressRec& Progress) -> std::unique_ptr<TPxMask> {
    ReadDcxStream(Stream, *Io.GetPxBitmap(), Io.Params(), Progress, false);
    return nullptr;
  };
}

// A PCX stream header: "PCX2", a 0 byte, 3 reserved bytes and the data's
// length (little-endian), or the older "PCX" and a 0 byte.
struct TPcxStreamHeader {
  // Stays false on each early return below, so a short or foreign header needs no further marking.
  bool Valid = false;
  bool WithLength = false;
  int64_t Length = 0;
};

TPcxStreamHeader ReadPcxStreamHeader(folio::TStream& Stream) {
  TPcxStreamHeader header;
  uint8_t bytes[12] = {};
  // All 12 bytes are required even for the older 4-byte header, so a stream with less than that
  // left is refused. After a "PCX2" header the stream then stands exactly at the data.
  if (Stream.Read(bytes, 12) != 12) return header;
  // The text ends at the first 0 byte among the first five.
  const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, 5));
  // The bytes "PCX2" and 0 give "PCX2", while "PCX" and 0 give "PCX". Without a 0 among the five,
  // all five are taken, which can pass the prefix test below but never equals "PCX2".
  const std::string text(reinterpret_cast<const char*>(bytes), end != nullptr ? static_cast<size_t>(end - bytes) : 5);
  if (text.compare(0, 3, "PCX") != 0) return header;
  header.Valid = true;
  header.WithLength = text == "PCX2";
  // The length sits at offset 8, after 4 letters, the 0 byte and 3 reserved bytes. With the older
  // header these bytes already belong to the picture, so Length means something only when
  // WithLength is set.
  header.Length = LoadLE32(bytes + 8);
  return header;
}

}  // namespace

void TImageIO::LoadFromFilePNG(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFilePNG(FileName); })) return;
  // The component's background goes in as the PNG background, and whatever the field holds after
  // the load comes back out. That also happens after a failed read, but a file that cannot be
  // opened throws past it.
  fParams->fPNG_Background = ColorToTRGB(GetBackground());
  LoadFileWithReader(FileName, ioPNG, PngLoad(*this));
  SetBackground(TRGBToColor(fParams->fPNG_Background));
}

void TImageIO::LoadFromStreamPNG(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamPNG(Stream); })) return;
  LoadStreamWithReader(Stream, ioPNG, PngLoad(*this));
  SetBackground(TRGBToColor(fParams->fPNG_Background));
}

void TImageIO::LoadFromFileBMP(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileBMP(FileName); })) return;
  LoadFileWithReader(FileName, ioBMP, BmpLoad(*this));
}
void TImageIO::LoadFromStreamBMP(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamBMP(Stream); })) return;
  LoadStreamWithReader(Stream, ioBMP, BmpLoad(*this));
}

void TImageIO::LoadFromFileICO(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileICO(FileName); })) return;
  LoadFileWithReader(FileName, ioICO, IconLoad(*this, false));
}
void TImageIO::LoadFromStreamICO(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamICO(Stream); })) return;
  LoadStreamWithReader(Stream, ioICO, IconLoad(*this, false));
}
void TImageIO::LoadFromFileCUR(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileCUR(FileName); })) return;
  LoadFileWithReader(FileName, ioCUR, IconLoad(*this, true));
}
void TImageIO::LoadFromStreamCUR(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamCUR(Stream); })) return;
  LoadStreamWithReader(Stream, ioCUR, IconLoad(*this, true));
}

// PBM, PGM and PPM files carry no resolution for a view to take.
void TImageIO::LoadFromFilePXM(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFilePXM(FileName); })) return;
  LoadFileWithReader(FileName, ioPXM, PxmLoad(*this), TReaderDpi::Default);
}
void TImageIO::LoadFromStreamPXM(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamPXM(Stream); })) return;
  LoadStreamWithReader(Stream, ioPXM, PxmLoad(*this), TReaderDpi::Default);
}

void TImageIO::LoadFromFileTGA(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileTGA(FileName); })) return;
  LoadFileWithReader(FileName, ioTGA, TgaLoad(*this));
}
void TImageIO::LoadFromStreamTGA(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamTGA(Stream); })) return;
  LoadStreamWithReader(Stream, ioTGA, TgaLoad(*this), TReaderDpi::Default);
}

void TImageIO::LoadFromFilePCX(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFilePCX(FileName); })) return;
  LoadFileWithReader(FileName, ioPCX, PcxLoad(*this, 0));
}

void TImageIO::LoadFromStreamPCX(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamPCX(Stream); })) return;
  // Without stream headers the PCX data begin right at the current position.
  if (!fStreamHeaders) {
    LoadStreamWithReader(Stream, ioPCX, PcxLoad(*this, 0));
    return;
  }
  TPcxStreamHeader header;
  int64_t start = 0;
  try {
    // Both seeks below count from here, so the picture may lie behind other data in the stream.
    start = Stream.GetPosition();
    header = ReadPcxStreamHeader(Stream);
  } catch (const std::exception&) {
    // A stream that fails while its header is read is treated like one with a wrong header.
    header.Valid = false;
  }
  if (!header.Valid) {
    Fail();  // nothing is read
    return;
  }
  if (header.WithLength) {
    LoadStreamWithReader(Stream, ioPCX, PcxLoad(*this, header.Length));
    try {
      // Leaves the stream just behind this picture, however much the codec consumed, so that what
      // follows can be read: from start 100 with length 500 it goes to 612. The final report is
      // already out by now, so a failing seek only raises the flag.
      Stream.Seek(start + 12 + header.Length, folio::TSeekOrigin::soBeginning);
    } catch (const std::exception&) {
      fAborting = true;
    }
    return;
  }
  // The older header has 4 bytes and no length: the data run to the end.
  try {
    // The header check consumed 12 bytes, 8 of which are picture data here, so the stream has to
    // go back.
    Stream.Seek(start + 4, folio::TSeekOrigin::soBeginning);
  } catch (const std::exception&) {
    Fail();
    return;
  }
  LoadStreamWithReader(Stream, ioPCX, PcxLoad(*this, 0));
}

void TImageIO::LoadFromFileHDP(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileHDP(FileName); })) return;
  LoadFileWithReader(FileName, ioHDP, HdPhotoLoad(*this));
}
void TImageIO::LoadFromStreamHDP(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamHDP(Stream); })) return;
  LoadStreamWithReader(Stream, ioHDP, HdPhotoLoad(*this));
}

void TImageIO::LoadFromFileDCX(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFileDCX(FileName); })) return;
  LoadFileWithReader(FileName, ioDCX, DcxLoad(*this));
}
void TImageIO::LoadFromStreamDCX(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamDCX(Stream); })) return;
  LoadStreamWithReader(Stream, ioDCX, DcxLoad(*this));
}

// ---------------------------------------------------------------------------
// Parameters only

bool TImageIO::ReadParamsOnly(folio::TStream& Stream, int FileType, TProgressRec& Progress) {
  // The readers leave the container alone in this mode; a scratch container
  // keeps that true also for a reader that would not.
  TPxBitmap scratch;
  // Some codecs demand a place for a mask; what they put there is dropped with the scratch
  // container.
  std::unique_ptr<TPxMask> mask;
  // True means that a codec was run, not that it succeeded: failures come through the progress
  // record's flag or as exceptions. Except for metafiles, which answer for themselves, false means
  // that nothing can read the type.
  switch (FileType) {
    case ioJPEG:
      ReadJpegForLoad(Stream, scratch, *fParams, Progress, true);
      return true;
    case ioPNG:
      ReadPngStream(Stream, scratch, *fParams, Progress, true);
      return true;
    case ioBMP:
      ReadBmpPicture(Stream, scratch, StreamSizeOf(Stream), *fParams, Progress, true, mask,
                     !fParams->fBMP_HandleTransparency);
      return true;
    case ioICO:
      ReadIcoStream(Stream, scratch, *fParams, true, Progress, mask, true);
      return true;
    case ioCUR:
      ReadCurStream(Stream, scratch, *fParams, true, Progress, mask, true);
      return true;
    case ioPXM:
      ReadPxmStream(Stream, scratch, *fParams, Progress, true);
      return true;
    case ioTGA:
      ReadTgaStream(Stream, scratch, *fParams, true, mask, true, Progress);
      return true;
    case ioPCX:
      ReadPcxStream(Stream, scratch, *fParams, StreamSizeOf(Stream), Progress, true);
      return true;
    case ioDCX:
      ReadDcxStream(Stream, scratch, *fParams, Progress, true);
      return true;
    case ioPSD:
      // This codec accepts null for the container and the layer list, so the scratch container is
      // not needed.
      ReadPsdStream(Stream, nullptr, *fParams, nullptr, false, Progress);
      return true;
    case ioJP2:
    case ioJ2K:
      ReadJ2kStream(Stream, scratch, *fParams, Progress, true);
      return true;
    case ioDICOM:
      ReadDicomStream(Stream, *fParams, &scratch, true, Progress);
      return true;
    case ioHDP:
      ReadHdPhotoStream(Stream, scratch, *fParams, true, Progress);
      return true;
    case ioRAW:
      ReadCameraRawStream(Stream, scratch, *fParams, true, Progress);
      return true;
    case ioGIF:
      ReadGIFParams(Stream, Progress);
      return true;
    case ioTIFF:
      ReadTIFFParams(Stream, Progress);
      return true;
    case ioWMF:
    case ioEMF:
      return ReadMetafileParams(Stream, *fParams);
    default: {
      // A format library's row reads in its preview mode; a built-in row
      // without a reader of its own has nothing to read with.
      const TPxFileFormatInfo* row = FormatInfoByType(FileType);
      if (row == nullptr || row->InternalFormat || row->ReadFunction == nullptr) return false;
      row->ReadFunction(Stream, scratch, *fParams, Progress, true);
      return true;
    }
  }
}

void TImageIO::ParamsFromStreamFormat(folio::TStream& Stream, int FileFormat) {
  if (RunAsync([this, &Stream, FileFormat] { ParamsFromStreamFormat(Stream, FileFormat); })) return;
  try {
    TPxBufferedReadStream buffered(Stream, 8192, DefaultUseRelativePosition);
    fParams->fFileType = FileFormat;
    // The two levels differ in what they leave behind. An exception during the read sets the type
    // to unknown and does not touch the flag, whereas one from setting up the buffer raises the
    // flag. The type is therefore ioUnknown in both cases, and is the result to test.
    try {
      fParams->ResetInfo();
      fAborting = false;
      // Built by hand instead of by MakeProgressRecord: it carries the abort flag but no callback,
      // so the only progress report is the final one.
      TProgressRec progress;
      progress.Aborting = &fAborting;
      if (!ReadParamsOnly(buffered, FileFormat, progress)) fAborting = true;
    } catch (const std::exception&) {
      fParams->fFileType = ioUnknown;
    }
  } catch (const std::exception&) {
    fAborting = true;
  }
  // Covers codecs that raise the flag without throwing, and types that nothing can read.
  if (fAborting) fParams->fFileType = ioUnknown;
  DoFinishWork();
}

void TImageIO::ParamsFromStream(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { ParamsFromStream(Stream); })) return;
  const int type = DetectStreamType(Stream);
  if (type == ioUnknown) {
    // Set before Fail, because Fail runs the finish handler, which may look at the type.
    fParams->fFileType = ioUnknown;
    Fail();
    return;
  }
  ParamsFromStreamFormat(Stream, type);
}

namespace {

// Names the file a file entry reads while it hands its stream to a stream
// entry.
class TReadingFileScope {
public:
  // Field is kept by reference and has to outlive this object.
  TReadingFileScope(std::string& Field, const std::u16string& FileName) : fField(Field) {
    fField = FileStateIdentity(FileName);
  }
  // Clears the field instead of restoring an earlier value, so two scopes on the same field must
  // not be nested.
  ~TReadingFileScope() { fField.clear(); }
  // A copy would clear the field when it is destroyed, while the original is still in use.
  TReadingFileScope(const TReadingFileScope&) = delete;
  TReadingFileScope& operator=(const TReadingFileScope&) = delete;

private:
  std::string& fField;
};

}  // namespace

void TImageIO::ParamsFromFile(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { ParamsFromFile(FileName); })) return;
  // Declared before the file, so it is destroyed after it: the field names the file for as long as
  // the stream is open, and is cleared on each way out.
  const TReadingFileScope reading(fReadingFile, FileName);
  std::unique_ptr<TPxWideFileStream> file;
  // Unlike the load entries, which let a failed open reach the caller, this one turns it into an
  // unknown type and an aborted final report.
  try {
    file = std::make_unique<TPxWideFileStream>(FileName, fmReadShared);
  } catch (const std::exception&) {
    fParams->fFileType = ioUnknown;
    Fail();
    return;
  }
  ParamsFromStream(*file);
}

void TImageIO::ParamsFromFileFormat(const std::u16string& FileName, int FileFormat) {
  if (RunAsync([this, FileName, FileFormat] { ParamsFromFileFormat(FileName, FileFormat); })) return;
  const TReadingFileScope reading(fReadingFile, FileName);
  std::unique_ptr<TPxWideFileStream> file;
  try {
    file = std::make_unique<TPxWideFileStream>(FileName, fmReadShared);
  } catch (const std::exception&) {
    fParams->fFileType = ioUnknown;
    Fail();
    return;
  }
  // The caller's format is taken as given; no detection takes place.
  ParamsFromStreamFormat(*file, FileFormat);
}

void TImageIO::ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int Format) {
  // Only the pointer is captured, so the caller has to keep the buffer alive until a queued call
  // has run.
  if (RunAsync([this, Buffer, BufferSize, Format] { ParamsFromBuffer(Buffer, BufferSize, Format); })) return;
  if (Buffer == nullptr || BufferSize <= 0) {
    fParams->fFileType = ioUnknown;
    Fail();
    return;
  }
  TPxMemStream stream(Buffer, BufferSize);
  // ioUnknown stands for a format that is still to be detected.
  if (Format != ioUnknown)
    ParamsFromStreamFormat(stream, Format);
  else
    ParamsFromStream(stream);
}

}  // namespace folio::imaging
