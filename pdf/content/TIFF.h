#pragma once
// The engine's TIFF reader, so far the part the JPEG import needs: the
// directory chain of a TIFF structure (a TIFF file or the Exif block of a
// JPEG) and each page's resolution. Every offset and count read from the
// data is checked against it; the directory walk ends on a cycle and after
// 65535 pages.
#include <cstdint>
#include <string_view>
#include <vector>

namespace folio::pdf {

// One page (image file directory) as far as it is read.
struct TTIFFPage {
  // Resolution in whole dots per inch (0 when the directory gives none).
  int32_t XRes = 0;
  int32_t YRes = 0;
};

class TPDFTIFF {
public:
  // Parses the TIFF structure held in Source. ReqPageNo -1 parses every
  // page; 0 or more parses only that 0-based page, which becomes page 1
  // (a number beyond the last page parses the first page).
  void LoadFromString(std::string_view Source, int32_t ReqPageNo);

  // The data start with "II" or "MM" and the version 42.
  bool ValidTIFF() const { return FValidTIFF; }
  uint16_t PageCount() const { return FPageCount; }
  // Copies page Page (1-based) into Rec; Rec stays as it was when there is
  // no such page.
  void GetPage(int32_t Page, TTIFFPage& Rec) const;

private:
  bool FValidTIFF = false;
  uint16_t FPageCount = 0;
  std::vector<TTIFFPage> FPages;
};

}  // namespace folio::pdf
