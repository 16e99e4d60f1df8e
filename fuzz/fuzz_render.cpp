// Hostile files through the facade's page hand-offs: the first and the last
// page rendered to a bitmap and to PNG, drawn on a recording canvas with and
// without erasing, written as an EMF+ file, and their text extracted plain
// and with positions, then with the options that leave out text drawn over
// or again where text was. Every input ends without a crash or a hang; a
// render that answers nothing says why, a bitmap is a bitmap, an EMF+ file is
// a whole metafile, a drawing that succeeds leaves a metafile the reader
// takes, the same text asked twice comes out the same, and the options only
// ever leave words out.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "metafile/EmfCanvas.h"
#include "metafile/EmfReader.h"
#include "pdf/api/Tarnwick.h"

using namespace folio::pdf;

namespace {

// A metafile the reader takes whose records run to EMR_EOF.
bool SoundMetafile(const std::string& Bytes) {
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  folio::metafile::TEmfReader reader(data);
  folio::metafile::TEmfRecord record;
  uint32_t last = 0;
  while (reader.Next(record)) last = record.Type();
  return reader.IsValid() && !reader.FramingError() && last == folio::metafile::EMR_EOF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TVeltranePDFLibrary0912 pdf;
  if (pdf.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != 1) return 0;
  const int32_t last = std::max(1, pdf.PageCount());
  for (int32_t page = 1; page <= last; page = page == last ? last + 1 : last) {
    const std::string bmp = pdf.RenderPageToString(9, page, 0);
    if (bmp.empty() ? pdf.LastRenderError().empty() : bmp.compare(0, 2, "BM") != 0) __builtin_trap();
    if (pdf.RenderPageToString(9, page, 5).empty() && pdf.LastRenderError().empty()) __builtin_trap();
    const std::string emfPlus = pdf.RenderPageToString(9, page, 8);
    if (emfPlus.empty() ? pdf.LastRenderError().empty() : !SoundMetafile(emfPlus)) __builtin_trap();
    const folio::metafile::TCanvasDC dc = folio::metafile::OpenCanvas(200, 200);
    int32_t drawn = 0;
    for (int32_t erase : {1, 0}) {
      pdf.SetRenderDCErasePage(erase);
      pdf.SelectRenderer(erase + 1);
      const int32_t result = pdf.RenderPageToDC(9, page, dc);
      if (result == 0 && pdf.LastRenderError().empty()) __builtin_trap();
      drawn += result;
    }
    const auto emf = folio::metafile::CloseCanvas(dc);
    if (!emf || (drawn > 0 && !folio::metafile::TEmfReader(*emf).IsValid())) __builtin_trap();
    pdf.SelectPage(page);
    const std::u16string plain = pdf.GetPageText(0);
    if (pdf.GetPageText(0) != plain) __builtin_trap();
    const std::u16string words = pdf.GetPageText(4);
    // Plain text reads optional content as absent, the collector's modes as
    // the document chooses, whatever was read before.
    const std::u16string lines = pdf.GetPageText(7);
    pdf.GetPageText(0);
    if (pdf.GetPageText(7) != lines) __builtin_trap();
    // Raw text: one blank or line feed after each word.
    auto rawWords = [](const std::u16string& Text) {
      return std::count(Text.begin(), Text.end(), u' ') + std::count(Text.begin(), Text.end(), u'\n');
    };
    const std::u16string raw = pdf.GetPageText(8);
    // A smaller horizontal scale factor only joins more.
    pdf.SetTextExtractionScaling(0, 1, 8);
    if (rawWords(pdf.GetPageText(8)) > rawWords(raw)) __builtin_trap();
    pdf.SetTextExtractionScaling(0, 5, 8);
    for (int32_t option : {7, 8, 5}) pdf.SetTextExtractionOptions(option, 1);
    const std::u16string kept = pdf.GetPageText(4);
    if (std::count(kept.begin(), kept.end(), u'\n') > std::count(words.begin(), words.end(), u'\n')) __builtin_trap();
    if (rawWords(pdf.GetPageText(8)) > rawWords(raw)) __builtin_trap();
    pdf.GetPageText(3);
    for (int32_t option : {7, 8, 5}) pdf.SetTextExtractionOptions(option, 0);
  }
  return 0;
}
