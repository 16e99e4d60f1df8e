#pragma once
// What the renderer's files share over poppler; only pdf/render includes it.
#include <poppler.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/render/PageRenderer.h"

namespace folio::pdf {

// UTF-8 from glib to UTF-16; empty for nil or bad UTF-8.
std::u16string UTF8ToUTF16(const char* UTF8);

// The text of a file's pages, read by poppler's text output device (the
// one behind pdftotext) from the file's bytes (TextCollector.cpp).
class TTextSource {
public:
  // Nil with Error when poppler cannot read the bytes or takes no password
  // Password (tried as Latin-1, then as UTF-8, as poppler's glib interface
  // does). Bytes must outlive the source.
  static std::unique_ptr<TTextSource> Open(std::string_view Bytes, const std::string& Password, std::string& Error);
  ~TTextSource();
  TTextSource(const TTextSource&) = delete;
  TTextSource& operator=(const TTextSource&) = delete;

  int32_t PageCount() const;
  // For poppler's glib interface, which builds its own document from
  // bytes: the file with an update appended that lists each field of the
  // form once, and the widgets of page PageIndex (none for -1) as poppler
  // can build them (TFieldTree); nothing when that changes nothing not
  // changed by an earlier call.
  std::optional<std::string> FileWithFieldsMended(int32_t PageIndex);
  // The text of page PageIndex (0-based) as TPDFRenderer::ExtractText gives it.
  std::u16string PageText(int32_t PageIndex, int32_t Mode, const TTextCollectorSetup& Setup, std::string& Error);

private:
  TTextSource();
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace folio::pdf
