#pragma once
// What the page tree needs of the content layer's objects. The painter,
// fonts and images live in pdf/content, which builds on pdf/core; the page
// tree only sees these small interfaces:
// - TPDFContentWriter: the writer of one page layer's operator text. The
//   content layer's painter derives from it; the page tree owns one writer,
//   made by the factory its document hands it.
// - TPDFResourceObject and TPDFImageResource: a font, image or captured page
//   as a page's resource dictionary refers to it (name and reference), and
//   for images the resources a metafile form brings along. The document
//   owns its images and captured pages through these too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFIndRef;

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Keeps the operator text of one content stream. Derived painters append
// operators through AppendSource and call Changed after each drawing
// operation; the page tree listens to OnChange and stores Source into the
// current layer.
class TPDFContentWriter : public TObject {
public:
  explicit TPDFContentWriter(TObject* AParent = nullptr) : FParent(AParent) {}
  ~TPDFContentWriter() override = default;
  TPDFContentWriter(const TPDFContentWriter&) = delete;
  TPDFContentWriter& operator=(const TPDFContentWriter&) = delete;

  // Empties the text and raises OnChange. Painters override it to reset
  // their drawing state as well, and call this one last.
  virtual void Clear() {
    FSource.clear();
    Changed();
  }
  // The whole text written so far.
  const std::string& Source() const { return FSource; }
  // Makes room for a text of Length bytes without writing any.
  void ReserveSource(size_t Length) { FSource.reserve(Length); }
  // Moves the text out, leaving the writer empty without raising OnChange:
  // a finished content of many megabytes is not copied.
  std::string TakeSource() { return std::exchange(FSource, {}); }
  // Replaces the text without raising OnChange; a text that does not end
  // with a blank gets one, so that the next operator stands apart.
  void SetSource(std::string_view S) {
    FSource.assign(S);
    if (!FSource.empty() && FSource.back() != ' ') FSource.push_back(' ');
  }
  TObject* Parent() const { return FParent; }
  // Selects an ExtGState resource of the page: the line "/GSName gs". The
  // painter overrides it with its own operator writing.
  virtual void SetGS(std::string_view GSName) {
    FSource.push_back('/');
    FSource.append(GSName);
    FSource.append(" gs\n");
    Changed();
  }

  // Decimals of the numbers the writer puts into its text.
  int32_t PDFPrecNum = 4;
  TNotifyEvent OnChange;

protected:
  void AppendSource(std::string_view Text) { FSource.append(Text); }
  // Cuts the text back to Length bytes (a text object reopened for more).
  void TruncateSource(size_t Length) {
    if (Length < FSource.size()) FSource.resize(Length);
  }
  void Changed() {
    if (OnChange) OnChange(this);
  }

private:
  TObject* FParent;
  std::string FSource;
};

// Makes the writer a page tree owns; Parent is the tree. An empty factory
// gives a plain TPDFContentWriter.
using TPDFContentWriterFactory = std::function<std::unique_ptr<TPDFContentWriter>(TObject* Parent)>;

// A font, image or form as a page refers to it: the name content streams use
// and the reference to its object. The reference belongs to the document's
// structure; the page's resource dictionary stores that very object.
class TPDFResourceObject {
public:
  virtual ~TPDFResourceObject() = default;
  virtual std::string ResourceName() const = 0;
  virtual TPDFIndRef* ResourceRef() const = 0;
};

// A name and reference pair for resources that have no object of their own
// on the core side (graphics states and patterns of a metafile form).
struct TPDFNamedRef {
  std::string Name;
  TPDFIndRef* Ref = nullptr;
};

class TPDFImageResource;

// What a form image made from a metafile uses inside its own content.
struct TPDFIncludedResources {
  std::vector<const TPDFResourceObject*> Fonts;
  std::vector<const TPDFImageResource*> Images;
  std::vector<TPDFNamedRef> GraphicsStates;
  std::vector<TPDFNamedRef> Patterns;
};

class TPDFImageResource : public TPDFResourceObject {
public:
  // The image takes another resource name (when it replaces an image on a page).
  virtual void SetResourceName(std::string_view Name) = 0;
  // Empty for plain images.
  virtual TPDFIncludedResources IncludedResources() const { return {}; }
};

}  // namespace folio::pdf
