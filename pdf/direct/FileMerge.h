#pragma once
// Whole PDF files merged without loading them: the later file's page tree,
// form fields and outline are grafted onto the first file's through their
// direct-access documents, and every object is streamed into one new file:
// the first file's under their own numbers, each later file's renumbered
// past them. Outputs are written all or nothing (a failure leaves no file
// and an existing one as it was); inputs are never changed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace folio::pdf {

enum class TFileMergeResult {
  fmDone,
  fmInputUnreadable,    // an input cannot be opened (401)
  fmOutputNotReplaced,  // the output is an input or a folder, or cannot be deleted (402)
  fmWriteFailed,        // the output cannot be made, or reading or writing failed (403)
  fmWrongPassword,      // no password of the file (404)
  fmBadStructure,       // no header or cross-reference data (409)
  fmEncrypted,          // a merge input is encrypted (410)
  fmNoPages,            // the range names no page of the file (412)
  fmNothingToMerge      // no list, an empty one, or too few usable files
};

// How a merge reports: the share and start of the current step (Phase),
// its piece of how many (Piece), and the position 0 to 100 in it (Report).
struct TFileMergeProgress {
  std::function<void(double Scale, int32_t Offset)> Phase;
  std::function<void(int32_t Piece, int32_t Count)> Piece;
  std::function<void(int32_t Position)> Report;
};

// Second's pages after First's, into Output (the caller's stream).
TFileMergeResult MergePDFStreams(folio::TStream& First, folio::TStream& Second, folio::TStream& Output,
                                 const TFileMergeProgress& Progress);
TFileMergeResult MergePDFFiles(const std::u16string& FirstFileName, const std::u16string& SecondFileName,
                               const std::u16string& OutputFileName, const TFileMergeProgress& Progress);
// Merges the list pairwise through two temporary files in TempFolder
// (created exclusively, mode 0600, removed at the end). Merged receives the
// number of files merged: 0 unless the output was written.
TFileMergeResult MergePDFFileList(const std::vector<std::u16string>& FileNames, const std::u16string& OutputFileName,
                                  const std::u16string& TempFolder, const TFileMergeProgress& Progress,
                                  int32_t& Merged);
// Merges the usable files of the list in one pass. Status receives one line
// per name in list order: a file whose objects cannot all be copied is left
// out as "File is corrupt", and no line says a file was merged into an
// output that was not written. Merged receives the number of files in the
// written output.
TFileMergeResult MergePDFFileListFast(const std::vector<std::u16string>& FileNames,
                                      const std::u16string& OutputFileName, const TFileMergeProgress& Progress,
                                      std::vector<std::string>& Status, int32_t& Merged);
// Copies the bytes of Source to Destination, all or nothing.
bool CopyWholeFile(const std::u16string& Source, const std::u16string& Destination);

// The pages RangeList names ("3-1", "2, 4": page numbers and ranges, order
// kept, repeats allowed) with everything they need, into a new file; every
// object keeps its number. Without the right password the objects are
// copied as stored, so the output keeps the input's encryption.
TFileMergeResult ExtractPDFPages(const std::u16string& InputFileName, const std::u16string& Password,
                                 const std::u16string& OutputFileName, const std::u16string& RangeList,
                                 const TFileMergeProgress& Progress);

// The same between two streams the caller keeps (the output is left as
// far as it was written on failure).
TFileMergeResult ExtractPDFPagesFromStream(folio::TStream& Input, const std::u16string& Password,
                                           folio::TStream& Output, const std::u16string& RangeList,
                                           const TFileMergeProgress& Progress);

// The 44 facts of an analysis, as UTF-8 text: path, size, information
// entries, version, pages, dates, password kind, usage rights, security
// codes and the number of form fields.
TFileMergeResult AnalysePDFFile(const std::u16string& InputFileName, const std::u16string& Password,
                                std::vector<std::string>& Items);
// The same of a stream, FullPath standing as item 0; raises on a read failure.
TFileMergeResult AnalysePDFStream(folio::TStream& Input, const std::u16string& FullPath, const std::u16string& Password,
                                  std::vector<std::string>& Items);
inline constexpr int32_t kAnalysisItemCount = 44;
// The catalog's XML metadata, decoded.
TFileMergeResult GetPDFFileMetadata(const std::u16string& InputFileName, const std::u16string& Password,
                                    std::string& Metadata);

}  // namespace folio::pdf
