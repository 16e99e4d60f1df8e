#pragma once
// The image layer's input/output component: it loads image files and
// streams into a pixel container through the format readers, fills its
// parameter record with what the file says, and writes JPEG.
//
// Without a window toolkit there are no views or toolkit bitmaps to attach:
// the component works on a container of its own (which stands for the
// invisible view's) or on an attached TPxBitmap.
//
// Every load reports failure through the abort flag (Aborting) and ends
// with exactly one report of 100 through OnProgress, also when it fails.
// A load that finds nothing to do (no container, an unknown file type,
// unrecognised stream content) changes and reports nothing. A file that
// cannot be opened raises the platform's EFOpenError to the caller: the
// entries that open it inside their sequence (JPEG, PNG, TGA, PBM/PGM/PPM,
// DICOM, JPEG 2000) first end aborted with their final report, the others
// change nothing. Saves raise the JPEG library's errors after their final
// report.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "imaging/io/fileformats.h"
#include "imaging/io/imageproc.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxmask.h"
#include "platform/Stream.h"

namespace folio::imaging {

class TPxMetafile;

// How SaveToText writes the encoded image.
enum TPxTextFormat : uint8_t {
  pxtfBase64,       // MIME Base64, lines of 76 characters
  pxtfCArray,       // a C array of bytes with its size
  pxtfPascalArray,  // a Pascal array constant of bytes with its size
};

class TImageIO : public TIOParamsOwner {
public:
  // A component with its own container.
  TImageIO();
  // A component working on Bitmap, which stays the caller's.
  static std::unique_ptr<TImageIO> CreateFromBitmap(TPxBitmap& Bitmap);
  ~TImageIO() override;
  TImageIO(const TImageIO&) = delete;
  TImageIO& operator=(const TImageIO&) = delete;

  // TIOParamsOwner
  TPxBitmap* CurrentBitmap() override { return fPxBitmap; }

  // ---- Properties

  TIOParamsVals& Params() { return *fParams; }
  // The container that loads fill and saves read; nullptr after attaching nullptr.
  TPxBitmap* GetAttachedPxBitmap() const { return fPxBitmap; }
  // Frees the own container (when there is one) and works on Bitmap.
  void SetAttachedPxBitmap(TPxBitmap* Bitmap);
  TPxBitmap* GetPxBitmap() const { return fPxBitmap; }
  void SetPxBitmap(TPxBitmap* Bitmap) { SetAttachedPxBitmap(Bitmap); }
  bool OwnsBitmap() const { return fOwnBitmap != nullptr; }

  // The abort flag of the last operation; a caller may set it to cancel.
  bool GetAborting() const { return fAborting; }
  void SetAborting(bool Value) { fAborting = Value; }
  // 12-byte headers before JPEG data written by SaveToStreamJpeg.
  bool GetStreamHeaders() const { return fStreamHeaders; }
  void SetStreamHeaders(bool Value) { fStreamHeaders = Value; }
  // After a load with different horizontal and vertical resolutions,
  // resample to square pixels (fast linear with FilteredAdjustDPI, else
  // nearest neighbour).
  bool GetAutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool GetFilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  // Asynchronous mode: on a container that is not the component's own,
  // every load and save is handed to a worker thread of its own and the call
  // returns at once. The operations of one component run one after another,
  // in the order of the calls; streams and buffers handed to them must live
  // until WaitThreads. Progress and finish events come from the workers.
  bool GetAsyncMode() const { return fAsyncMode; }
  void SetAsyncMode(bool Value) { fAsyncMode = Value; }
  TColor GetBackground() const { return fBackground; }
  void SetBackground(TColor Value) { fBackground = Value; }
  bool GetChangeBackground() const { return fChangeBackground; }
  void SetChangeBackground(bool Value) { fChangeBackground = Value; }
  bool GetNativePixelFormat() const { return fParams->IsNativePixelFormat; }
  void SetNativePixelFormat(bool Value) { fParams->IsNativePixelFormat = Value; }
  TPxDitherMethod GetDefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TPxDitherMethod Value);

  // Percentages of the running operation (Sender is this component).
  TPxProgressEvent OnProgress;
  // Called after the final report of every load and save.
  std::function<void(void* Sender)> OnFinishWork;

  // ---- Loads (the outcome is in Aborting; only opening a file raises)

  // By the table row of the file's extension.
  virtual void LoadFromFile(const std::u16string& FileName);
  // By content (detection without the agreement check); unrecognised
  // content falls back to LoadFromFile.
  virtual void LoadFromFileAuto(const std::u16string& FileName);
  // As the given file type.
  virtual void LoadFromFileFormat(const std::u16string& FileName, int FileFormat);
  // By content, from the stream's position.
  virtual void LoadFromStream(folio::TStream& Stream);
  // As the given file type; 0 means by content.
  virtual void LoadFromStreamFormat(folio::TStream& Stream, int FileFormat);
  // From a memory block, by Format (0: by content).
  virtual void LoadFromBuffer(const void* Buffer, int64_t BufferSize, int Format);

  // JPEG. The stream load skips a JPEG stream header and then leaves the
  // stream just after the JPEG data.
  void LoadFromFileJpeg(const std::u16string& FileName);
  void LoadFromStreamJpeg(folio::TStream& Stream);
  // The other formats. Every file entry opens the file (read, others may
  // read), keeps Aborting set until it is open and sets fFileName after the
  // load; every stream entry reads from the stream's position and leaves
  // fFileName empty. The reader's transparency becomes the alpha channel.
  // PNG: the file entry first puts Background into fPNG_Background, which a
  // bKGD chunk replaces; both entries end with Background := fPNG_Background.
  void LoadFromFilePNG(const std::u16string& FileName);
  void LoadFromStreamPNG(folio::TStream& Stream);
  // BMP: the alpha of 32-bit files is taken only with fBMP_HandleTransparency.
  void LoadFromFileBMP(const std::u16string& FileName);
  void LoadFromStreamBMP(folio::TStream& Stream);
  // Icons and cursors: the image fICO_ImageIndex (fCUR_ImageIndex).
  void LoadFromFileICO(const std::u16string& FileName);
  void LoadFromStreamICO(folio::TStream& Stream);
  void LoadFromFileCUR(const std::u16string& FileName);
  void LoadFromStreamCUR(folio::TStream& Stream);
  // PBM, PGM and PPM.
  void LoadFromFilePXM(const std::u16string& FileName);
  void LoadFromStreamPXM(folio::TStream& Stream);
  // TGA.
  void LoadFromFileTGA(const std::u16string& FileName);
  void LoadFromStreamTGA(folio::TStream& Stream);
  // PCX: the data run to the end of the file or stream. With StreamHeaders
  // the stream entry expects a 12-byte stream header: "PCX2" and the data's
  // length (the stream is left just after the data), or the older "PCX"
  // header of 4 bytes; any other bytes set Aborting and nothing is read.
  void LoadFromFilePCX(const std::u16string& FileName);
  void LoadFromStreamPCX(folio::TStream& Stream);
  // DCX: the page fDCX_ImageIndex.
  void LoadFromFileDCX(const std::u16string& FileName);
  void LoadFromStreamDCX(folio::TStream& Stream);

  // Windows metafiles (WMF, type 9) and enhanced metafiles (EMF, type 10),
  // drawn by the installed metafile player (SetMetafilePlayer; without one
  // the import fails) onto a surface filled with Background. Width
  // and Height choose the size: a positive value is that side; a negative
  // one keeps the aspect ratio from the other side (both negative: the
  // metafile's own size, in pixels at 96 per inch of its frame); 0 on either
  // side imports nothing and leaves Aborting false. The longer side is
  // capped at MetafileSizeCap. WithAlpha: alpha 0 where a second drawing
  // over the key colour RGB(3, 2, 1) leaves that colour, else 255. Content
  // that is no metafile, a metafile without a size and a size that comes
  // to nothing set Aborting. Each drawing reports its progress between
  // records and ends, with Aborting set and the container left alone, when
  // Aborting is set meanwhile or the picture's allowance refuses it (where
  // the caller gave none, one of PictureWorkLimit, loadallowance.h). The
  // drawing over the key colour repeats the first and spends no work of its
  // own. The file and stream forms end with the final report; the file form
  // sets fFileName. ImportMetaFile draws a metafile object already read.
  void ImportMetafile(const std::u16string& FileName, int Width, int Height, bool WithAlpha);
  void ImportMetafile(folio::TStream& Stream, int Width, int Height, bool WithAlpha);
  void ImportMetaFile(TPxMetafile& Metafile, int Width, int Height, bool WithAlpha);
  // The load table's entries: the own size, with alpha.
  void LoadFromFileMetafile(const std::u16string& FileName);
  void LoadFromStreamMetafile(folio::TStream& Stream);

  // ---- Parameters only: the format's reader fills Params and leaves the
  // container alone; fFileType ends 0 when it fails (Aborting set). One final
  // report, as for loads.

  // As the given file type, from the stream's position; a format library's
  // type through its row's read callback, asked for a preview.
  virtual void ParamsFromStreamFormat(folio::TStream& Stream, int FileFormat);
  // By content (0 when nothing is recognised).
  virtual void ParamsFromStream(folio::TStream& Stream);
  // The same from a file; a file that cannot be opened fails likewise.
  virtual void ParamsFromFile(const std::u16string& FileName);
  virtual void ParamsFromFileFormat(const std::u16string& FileName, int FileFormat);
  // From a memory block, by Format (0: by content).
  virtual void ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int Format);

  // Writes the container as JPEG with Params (whose markers are rebuilt);
  // a container that is neither px24RGB nor px1g is converted first and
  // stays converted. The JPEG library's errors set Aborting and pass on.
  void SaveToStreamJpeg(folio::TStream& Stream);
  // The same into a file that appears only when complete; a file that cannot
  // be created raises EFCreateError. Sets fFileName and fFileType on success.
  void SaveToFileJpeg(const std::u16string& FileName);

  // TIFF: the page fTIFF_ImageIndex (fTIFF_SubIndex, fTIFF_GetTile), its
  // alpha samples as the alpha channel. Both answer the file's page count
  // (-1 when handed to a worker thread).
  // With StreamHeaders the stream entry expects the 12-byte "TIFF" header
  // (offsets then count from the stream's start) and leaves the stream just
  // after the data it announces.
  int LoadFromFileTIFF(const std::u16string& FileName);
  int LoadFromStreamTIFF(folio::TStream& Stream);

  // GIF: frame fGIF_ImageIndex as an animation shows it when it reaches
  // that frame: the frames up to it are drawn in turn onto a canvas of the
  // logical screen (enlarged for a larger frame), each disposed of as the
  // file says, their transparent pixels letting what lies under them show;
  // places no frame covered are the background colour with alpha 0. A
  // single-frame file gives its frame alone. The result has the pixel
  // format the reader gave the frame; fGIF_XPos and fGIF_YPos are then 0.
  // Background becomes the transparent colour (or the screen's background).
  // Both answer the file's frame count (-1 when handed to a worker thread);
  // a file without frames fails.
  int LoadFromFileGIF(const std::u16string& FileName);
  int LoadFromStreamGIF(folio::TStream& Stream);

  // Photoshop documents: the merged image. A document of one layer takes
  // that layer's transparency as its alpha channel, placed where the layer
  // lies (0 outside it).
  void LoadFromFilePSD(const std::u16string& FileName);
  void LoadFromStreamPSD(folio::TStream& Stream);
  // JPEG 2000 files (JP2) and bare code streams (J2K); either entry reads both.
  void LoadFromFileJP2(const std::u16string& FileName);
  void LoadFromStreamJP2(folio::TStream& Stream);
  void LoadFromFileJ2K(const std::u16string& FileName);
  void LoadFromStreamJ2K(folio::TStream& Stream);

  // DICOM files: the frame ImageIndex of Params, mapped for display; the
  // tag list of Params holds the file's elements. The resolution is left as
  // it was (DICOM gives none).
  void LoadFromFileDICOM(const std::u16string& FileName);
  void LoadFromStreamDICOM(folio::TStream& Stream);

  // HD Photo files: the frame ImageIndex of Params, in the file's own layout
  // when IsNativePixelFormat is set.
  void LoadFromFileHDP(const std::u16string& FileName);
  void LoadFromStreamHDP(folio::TStream& Stream);

  // Camera raw files, decoded with the RAW options of Params (or their
  // EXIF thumbnail when fRAW_GetExifThumbnail is set).
  void LoadFromFileRAW(const std::u16string& FileName);
  void LoadFromStreamRAW(folio::TStream& Stream);

  // ---- Saves. A format the image layer cannot write sets Aborting (with
  // the final report); JPEG goes through the JPEG save path, a format
  // library's row through its write callback.

  // By the table row of the file's extension.
  virtual void SaveToFile(const std::u16string& FileName);
  virtual void SaveToStream(folio::TStream& Stream, int FileType);
  // The picture, encoded as FileType, written into FileName as text.
  virtual void SaveToText(const std::u16string& FileName, int FileType, TPxTextFormat TextFormat);

  // ---- Control of the asynchronous mode

  // The calling thread is one of this component's workers.
  bool IsInsideAsyncThread();
  // Waits until every worker has ended; with Aborts the running operation is
  // asked to stop at its next progress report, those not started yet are
  // skipped, and Aborting ends true.
  void WaitThreads(bool Aborts);
  // Workers that have not started wait, and running ones pause at their next
  // progress report, until ResumeThreads.
  void SuspendThreads();
  void ResumeThreads();
  bool AsyncRunning();
  int ThreadsCount();

  // Copies the parameters of another component or record.
  void AssignParams(const TImageIO& Source) { fParams->Assign(*Source.fParams); }
  void AssignParams(const TIOParamsVals& Source) { fParams->Assign(Source); }

  // ---- Steps shared by the loads and saves

  // False without a container; true when Allowed is empty or holds the
  // container's pixel format.
  bool MakeConsistentBitmap(TPxPixelFormatSet Allowed);
  // A resolution below 2 becomes DefaultDpiX (DefaultDpiY).
  void ApplyDefaultDpi();

  // Forwards a percentage to OnProgress.
  virtual void DoProgress(void* Sender, int Percent);
  // The final report: 100 through the progress handler, then OnFinishWork.
  virtual void DoFinishWork();
  // An attached view would take the resolution and show the image; there
  // is none on this platform.
  virtual void UpdateViewDPI() {}
  virtual void Update() {}

private:
  struct TAsyncState;

  // The asynchronous guard, first step of every load and save entry: true
  // when the call was handed to a worker thread (the entry then returns).
  bool RunAsync(std::function<void()> Operation);
  // The progress record of one operation: this component's handler, this
  // component as sender, its abort flag.
  TProgressRec MakeProgressRecord();
  void Fail();
  void AdjustDpiIfAsked();
  // Format libraries' rows: their read callback does the work.
  void LoadFileThroughRow(const std::u16string& FileName, const TPxFileFormatInfo& Row);
  void LoadStreamThroughRow(folio::TStream& Stream, const TPxFileFormatInfo& Row);
  // The built-in formats by type code.
  void LoadFileOfType(const std::u16string& FileName, const TPxFileFormatInfo& Row);
  void LoadStreamOfType(folio::TStream& Stream, const TPxFileFormatInfo& Row);
  // A format whose reader the image layer does not have yet.
  void LoadWithoutReader();
  // Opens FileName for reading inside a load's sequence: a file that cannot
  // be opened ends the load (Aborting as it stands, the final report) and
  // raises to the caller.
  std::unique_ptr<folio::TStream> OpenInsideLoad(const std::u16string& FileName);
  // Opens FileName for reading and runs Load on it; a file that cannot be
  // opened raises before anything changes. Afterwards fFileName is the
  // file's name.
  void LoadFileThrough(const std::u16string& FileName, void (TImageIO::*Load)(folio::TStream&));
  void LoadPSDCore(folio::TStream& Stream);
  void LoadRAWCore(folio::TStream& Stream);
  // FileIdentity names the file the stream reads (empty for a stream): frames
  // of one file loaded in order then continue from the previous canvas.
  int LoadGIFCore(folio::TStream& Stream, const std::string& FileIdentity);
  // FileIdentity likewise: the pages of one file share one walk of its
  // directory chain.
  int LoadTIFFCore(folio::TStream& Stream, bool UsePositionAsBase, const std::string& FileIdentity);
  // The JPEG 2000 load up to the recorded file name; the entries add the
  // file type, Update and the final report.
  void LoadJ2000Core(folio::TStream& Stream, const std::u16string& FileName);
  void LoadJ2000Entry(folio::TStream* Stream, const std::u16string& FileName, int FileType);

  // One format's reader as the common load sequence runs it: it decodes the
  // image at the stream's position into the container with the given
  // progress record and answers the transparency mask it made (or nullptr).
  using TFormatReader = std::function<std::unique_ptr<TPxMask>(folio::TStream& Stream, TProgressRec& Progress)>;
  // What the common load sequence does with the resolution after a reader.
  enum class TReaderDpi {
    DefaultAndView,  // the default for a missing one, the asked adjustment, UpdateViewDPI
    Default,         // the same without UpdateViewDPI
    AsRead,          // nothing: the reader's own stands (DICOM gives none)
  };
  // The common load sequence around a reader, for a file entry and for a
  // stream entry: Aborting set (a file entry: until the file is open; see
  // the top of this header for a file that cannot be opened), the
  // container checked, ResetInfo, the alpha channel dropped, the reader, its
  // mask into the alpha channel, the resolution as Dpi says, the file name
  // and type, one final report.
  void LoadFileWithReader(const std::u16string& FileName, int FileType, const TFormatReader& Reader,
                          TReaderDpi Dpi = TReaderDpi::DefaultAndView);
  void LoadStreamWithReader(folio::TStream& Stream, int FileType, const TFormatReader& Reader,
                            TReaderDpi Dpi = TReaderDpi::DefaultAndView);
  void RunReader(folio::TStream& Stream, const std::u16string* FileName, int FileType, const TFormatReader& Reader,
                 TReaderDpi Dpi);
  // The readers' parameters-only modes, by file type (a format library's
  // row: its read callback in preview mode); false for a type without reader.
  bool ReadParamsOnly(folio::TStream& Stream, int FileType, TProgressRec& Progress);
  // The TIFF reader's parameters-only read, with the chain of the file read.
  void ReadTIFFParams(folio::TStream& Stream, TProgressRec& Progress);
  // The GIF reader's parameters-only read, with where the frames of the file
  // read start and what loading the frame holds as the load draws it (on its
  // animation's canvas).
  void ReadGIFParams(folio::TStream& Stream, TProgressRec& Progress);
  // The file whose stream a file entry hands to a stream entry (its
  // FileStateIdentity), for the readers that keep what they learnt of a file
  // across reads; empty while a caller's stream is read.
  std::string fReadingFile;

  std::unique_ptr<TPxBitmap> fOwnBitmap;  // set while the component works on its own container
  TPxBitmap* fPxBitmap = nullptr;
  std::unique_ptr<TIOParamsVals> fParams;
  TColor fBackground = 0;
  bool fChangeBackground = false;
  bool fStreamHeaders = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  bool fAsyncMode = false;
  TPxDitherMethod fDefaultDitherMethod = pxThreshold;
  bool fAborting = false;
  std::unique_ptr<TAsyncState> fAsync;  // the worker threads and their lock
};

// ---- Frame and page counts of files (each opens its own stream)

// Frames of a GIF file (image descriptors); 0 when it is no GIF or cannot be read.
int TryCountGifFrames(const std::u16string& FileName);
// Whether a GIF file starts with the Netscape looping extension; false when
// it cannot be read.
bool TryIsAnimatedGif(const std::u16string& FileName);
// Removes frame FrameIndex (from 0) from a GIF file, which is replaced only
// when complete. False for a frame that is not there and for the file's
// only frame; a file that cannot be opened or written raises.
bool DeleteGifFileFrame(const std::u16string& FileName, int FrameIndex);
// Pages of a TIFF file; 0 when it is no TIFF. A file that cannot be opened raises.
int CountTiffFilePages(const std::u16string& FileName);
// Removes page PageIndex (from 0) from a TIFF file by linking the chain
// past its directory; the file is replaced only when complete. False for a
// page that is not there, for the file's only page and when the file cannot
// be written; a file that cannot be opened raises.
bool DeleteTiffFilePage(const std::u16string& FileName, int PageIndex);
// Pages of a DCX file: the offsets of its page table (the magic is skipped
// unchecked). A file that cannot be opened raises.
int CountDcxFilePages(const std::u16string& FileName);
// Images of an icon file: the count of its directory header, unchecked;
// 0 for a shorter file. A file that cannot be opened raises.
int CountIcoFileImages(const std::u16string& FileName);

}  // namespace folio::imaging
