#pragma once
// The form fields poppler builds when it reads a page with its annotations,
// handed over so that it walks each once. poppler reads a field tree by
// recursion, copying the path at every level and reading each inherited
// value up the /Parent links, object by object from the file: a node that
// lists its kid twice, level after level, has it build its fields 2^depth
// times; a long chain of fields costs the square of its length, and a long
// enough one overflows the stack. Only this folder includes it.
#include <memory>
#include <optional>
#include <string>

class PDFDoc;
class Page;

namespace folio::pdf {

class TFieldTree {
public:
  // Doc's form field tree (the AcroForm's) made the one poppler builds its
  // form from (which it does once, when it first reads a page with its
  // annotations or any page of a linearized file): each field and widget
  // listed once, where poppler meets it first (elsewhere it builds the same
  // field again, to no effect: a widget reads as the first it finds);
  // fields that stand more than 64 levels deep, or whose /Parent links run
  // longer, left out (their widgets draw their stored appearances, as
  // widgets outside the form do). Every object of the tree and of its
  // /Parent links is read from the file once, and kept. Make it before
  // poppler reads any page of Doc, which must outlive it.
  explicit TFieldTree(PDFDoc& Doc);
  ~TFieldTree();
  TFieldTree(const TFieldTree&) = delete;
  TFieldTree& operator=(const TFieldTree&) = delete;

  // The widgets of ThePage that the form does not hold, which poppler
  // builds each as a field of its own when it reads the page's annotations:
  // one whose kids poppler would build as fields keeps no kids (it would
  // give it no widget, and it draws its stored appearance either way), one
  // whose /Parent links run longer than 64 has none. Once per page, before
  // poppler reads its annotations; builds the form first.
  void PreparePage(Page& ThePage);

  // For a reader that builds its own document from the file's bytes: the
  // file with an update appended that holds what the tree changed (for
  // the form and the pages prepared); nothing when it changed nothing since
  // the last call, or the update cannot be written.
  std::optional<std::string> FileWithChanges();

private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace folio::pdf
