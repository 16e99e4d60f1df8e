#pragma once
// Every setting of a conversion, as plain values: what the window's
// controls hold, copied on the window's thread before a run starts, and what
// a profile stores. The conversion run and the profile reader and writer
// work on this record alone, never on controls.
//
// Radio-button pairs may have neither button checked (before a profile was
// loaded, after a new profile); their enumerations carry a "none" value.
#include <cstdint>
#include <string>
#include <vector>

#include "app/pdflib/PDFLib.h"

namespace folio::app {

// Page and offset units: the index in the unit lists "Inchs",
// "Centimeters", "Millimeters"; -1 when none is selected.
enum TUnitIndex : int { uiNone = -1, uiInch = 0, uiCentimeter = 1, uiMillimeter = 2 };

// Millimetres per inch in the program's own conversions (the engine uses 25.4).
constexpr double kMillimetresPerInch = 25.39;
// Layout works in pixels at this resolution.
constexpr double kPixelsPerInch = 96;

enum class TOutputMode { None, SinglePDF, PerImage };             // rdSinglePDF, rdMultiPDF
enum class TPageSizeMode { None, Predefined, Custom };            // rdPredefined, rdCustom
enum class TOrientation { None, Portrait, Landscape };            // rdPortait, rdLandscape
enum class TWatermarkMode { None, Text, Image };                  // rdTextWatermark, rdImageWatermark
enum class TEncryptAlgorithm { None, RC4_40, AES_128, RC4_128 };  // rdEncryptNone, rdAES, rdARC

// The existing-file modes of the output name (index in ExistingFileModes).
enum TExistingFileMode : int { efmNone = -1, efmOverwrite = 0, efmDefaultName = 1, efmConfirm = 2 };

struct ConversionSettings {
  // ---- General settings
  TOutputMode OutputMode = TOutputMode::None;
  std::u16string SavePath;  // edtSavePath: a file (single PDF) or a folder
  int FileExistMode = efmNone;
  bool OpenFolderWhenDone = false;  // chkSuccOpenFolder
  bool AddInformation = false;      // chkAddInfo
  std::u16string Title, Subject, Author, Keywords;

  // ---- Page settings
  TPageSizeMode PageSizeMode = TPageSizeMode::None;
  int PredefinedPaper = -1;  // index in PaperNames
  // seWidth, seHeight: the oriented size in PageUnit.
  double PageWidth = 0;
  double PageHeight = 0;
  int PageUnit = uiNone;
  // The size in inches that the window keeps beside the edits.
  double PageWidthInch = 0;
  double PageHeightInch = 0;
  double Resolution = 72;  // seResolution: stored in profiles only
  double Scale = 100;      // seScale, percent
  TOrientation Orientation = TOrientation::Portrait;

  // ---- Layout
  int Rows = 1;         // 1..10
  int Columns = 1;      // 1..10
  int AroundSpace = 0;  // pixels at 96 per inch, 0..100
  bool AutoFit = true;
  bool SplitFrames = true;

  // ---- Watermark
  bool AddWatermark = false;
  TWatermarkMode WatermarkMode = TWatermarkMode::None;
  std::u16string WatermarkText;
  TFont WatermarkFont;  // the sample label's font
  std::u16string WatermarkImagePath;
  // The JPEG bytes the image watermark draws (quality 90), made from the
  // image path when it is picked or a profile is loaded.
  std::string WatermarkImageJpeg;
  // Its transparency as a gray JPEG of the same size (255 opaque); empty
  // for a picture without an alpha channel.
  std::string WatermarkImageMask;
  double Opacity = 100;  // percent
  double Rotation = 0;   // degrees, -90..90
  int OffsetUnit = uiNone;
  double OffsetLeft = 0;  // in OffsetUnit
  double OffsetTop = 0;
  double OffsetLeftInch = 0;
  double OffsetTopInch = 0;

  // ---- Security
  bool EnablePassword = false;       // chkEnabledPassword
  bool RequireOpenPassword = false;  // chkOpenPassword
  std::u16string OpenPassword, RepeatOpenPassword;
  bool RequirePermissionPassword = false;  // chkRequirePermission
  std::u16string PermissionPassword, RepeatPermissionPassword;
  bool EnableCopy = false;   // chkEnabledcopy
  bool EnablePrint = false;  // chkEnabledPrintDoc
  TEncryptAlgorithm Algorithm = TEncryptAlgorithm::None;

  // ---- The image list, in conversion order (full paths)
  std::vector<std::u16string> ImagePaths;

  bool operator==(const ConversionSettings&) const = default;
};

// Whether Unit is one of the three units (not uiNone).
inline bool KnownUnit(int Unit) { return Unit >= uiInch && Unit <= uiMillimeter; }

// The settings without which Create PDF makes no PDF: an output mode, a
// save path (the window starts no run without one), the page's width and
// height in a unit, and each password that encryption asks for.
enum class TRunNeed { OutputMode, SavePath, PageSize, OpenPassword, PermissionPassword };
// Those that Settings leaves unset, in that order.
std::vector<TRunNeed> UnsetRunNeeds(const ConversionSettings& Settings);
// Whether a chosen paper gives the page its size: the size is not custom.
// Without a unit, the paper's size is in inches, as the paper list holds it.
inline bool PaperGivesSize(const ConversionSettings& Settings) {
  return Settings.PageSizeMode != TPageSizeMode::Custom && Settings.PredefinedPaper >= 0 &&
         Settings.PredefinedPaper < static_cast<int>(PaperNames.size());
}
// Whether the page has a width and a height, and a unit to read them in
// (custom sizes without one have no meaning: the run would take them as
// inches); a paper's size needs none.
inline bool HasPageSize(const ConversionSettings& Settings) {
  return Settings.PageWidth > 0 && Settings.PageHeight > 0 &&
         (KnownUnit(Settings.PageUnit) || PaperGivesSize(Settings));
}

// A length in a unit expressed in inches (25.39 mm per inch); the value as
// it is for inches and for no unit.
double UnitToInch(double Value, int Unit);
double InchToUnit(double Value, int Unit);

}  // namespace folio::app
