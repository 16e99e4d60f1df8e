#pragma once
// Where a conversion writes: the default output folder, the names of the
// output files, the folders made before a run, and the folder shown after it.
#include <optional>
#include <set>
#include <string>

#include "app/AppServices.h"
#include "app/ConversionSettings.h"

namespace folio::app {

// A path as a profile or the window gives it, made absolute: a leading "~"
// (alone or before "/") is the home folder, and a relative path is read
// from the home folder too, never from the folder the program happened to
// be started in. An absolute path, an empty one, and any path when
// HomeFolder is empty, stay as they are.
std::u16string ResolveUserPath(const std::u16string& Path, const std::u16string& HomeFolder);
// Only the leading "~": what a path on a command line means, where a
// relative path is read from the working folder.
std::u16string ExpandHomeFolder(const std::u16string& Path, const std::u16string& HomeFolder);

// The Documents folder followed by "/Ostrivane/".
std::u16string GetDefaultOutputFolder(const TAppServices& Services);

// The first of N, then N with "_1", "_2", ... inserted before its last four
// characters (STAMP.pdf, STAMP_1.pdf, ...), that names nothing yet; each
// candidate is made from N. Empty when no free name is found.
std::u16string MakeUniqueFileName(const std::u16string& N);

// Why the output goes to the default output folder instead of the save path.
enum class TSavePathFallback {
  None,            // the save path takes the output
  NoSavePath,      // the save path is empty
  CannotBeFolder,  // it names no existing file or folder and was not made a folder
  NamesAnImage,    // it names one of the images being converted
  NamesOtherFile,  // it names an existing file that is not a ".pdf"
};

// Where the save path leaves the output. Users' files are never written
// over: a save path naming one of the run's images or an existing file
// that is not a ".pdf" gives way to the default folder; an existing ".pdf"
// keeps the existing-file modes. A save path that names an existing folder,
// or, for one PDF of all images, a ".pdf" file to make, takes the output.
TSavePathFallback SavePathFallback(const ConversionSettings& Settings);

// The name of the next output file, or empty when none is to be written.
// Own holds the files this run has written already: a per-image run never
// writes over one of them (it takes a unique name instead, unasked).
// A name in the default output folder (see SavePathFallback) comes with
// that folder made when it is missing.
std::u16string ResolveOutputFileName(const ConversionSettings& Settings, const TAppServices& Services,
                                     const std::set<std::u16string>& Own = {});

// Why no file of that name can be written, as the system words it
// ("Permission denied", "Read-only file system", "Not a directory", "No
// space left on device", "Operation not permitted", ...): learnt by making a
// file beside it, looking at the free space and opening an existing file of
// that name for writing; a plain reason when nothing tells.
std::u16string WhyFileCannotBeWritten(const std::u16string& Name);

// What the window does before a run: creates the save path as a folder
// (with its parents) when no folder of that name exists, or, for one PDF
// of all images named by a ".pdf" path that does not exist, only that
// file's folder. An empty save path is refused with "Unable to create
// directory"; other failures are left to the run.
std::optional<std::string> PrepareOutputLocation(const ConversionSettings& Settings);

// The folder to show after a run when asked: the save path, or the folder of
// the file it names; nothing when that is no existing folder. When the PDFs
// went to the default folder instead (FallbackFolder), that folder.
std::optional<std::u16string> OutputFolderToOpen(const ConversionSettings& Settings,
                                                 const std::u16string& FallbackFolder = {});

}  // namespace folio::app
