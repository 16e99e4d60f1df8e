#pragma once
// Form field trees made by hand for the page text and render tests, on
// one-page files, that repeat their nodes or run deep: poppler would build
// a kid listed twice at each of 24 levels 2^24 times, a chain of fields in
// the square of its length, and overflow its stack on a widget under
// 100,000 /Parent links.
#include <string>
#include <vector>

#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {

// A page drawing "ContentWords" with one text field widget (value
// "TreeValue", stored appearance "StoredLook"), in a form that makes its
// appearances from the values or outside any form; and the same page with
// the widget under a field tree that repeats or runs deep.
struct TFieldTreePage {
  const char* Name;
  bool InForm;
  std::string File;
};

inline std::string FieldTreeForm() {
  return "/AcroForm << /Fields [7 0 R] /NeedAppearances true /DA (/F1 12 Tf 0 g) /DR << /Font << /F1 5 0 R >> >> >> ";
}

// Object 6: the widget's stored appearance.
inline std::string FieldTreeStoredLook() {
  return folio::test::HandMadeStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 5 0 R >> >>",
      "BT /F1 12 Tf 2 5 Td (StoredLook) Tj ET");
}

inline std::string FieldTreeWidget(const std::string& Entries) {
  return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (leaf) /V (TreeValue) /DA (/F1 12 Tf 0 g) "
         "/Rect [72 600 272 620] /F 4 /AP << /N 6 0 R >> " +
         Entries + ">>";
}

inline const std::string& FieldTreeContent() {
  static const std::string content = "BT /F1 14 Tf 72 700 Td (ContentWords) Tj ET\n";
  return content;
}

// The page with the widget (object 7) alone.
inline std::string WidgetAlonePage(bool InForm) {
  return OnePageFile(FieldTreeContent(), InForm ? FieldTreeForm() : "", "/MediaBox [0 0 612 792] /Annots [7 0 R] ", "",
                     {FieldTreeStoredLook(), FieldTreeWidget("")});
}

inline std::vector<TFieldTreePage> HostileFieldTreePages() {
  // Count fields from object First on, each the /Parent of the next, which
  // it lists Times times in its /Kids; the first one's /Parent is Parent.
  const auto fields = [](int First, int Count, int Times, const std::string& Parent) {
    std::vector<std::string> bodies;
    for (int number = First; number < First + Count; ++number) {
      std::string kids;
      for (int i = 0; i < Times; ++i) kids += std::to_string(number + 1) + " 0 R ";
      const std::string parent = number == First ? Parent : std::to_string(number - 1) + " 0 R";
      bodies.push_back("<< /T (f" + std::to_string(number) + ") /Parent " + parent + " /Kids [" + kids + "] >>");
    }
    return bodies;
  };
  const auto joined = [](std::vector<std::string> Bodies, const std::vector<std::string>& More) {
    Bodies.insert(Bodies.end(), More.begin(), More.end());
    return Bodies;
  };
  std::vector<std::string> links;
  for (int number = 8; number < 100008; ++number)
    links.push_back(number < 100007
                        ? "<< /T (p" + std::to_string(number) + ") /Parent " + std::to_string(number + 1) + " 0 R >>"
                        : "<< /T (top) >>");
  const auto page = [](bool InForm, int Widget, const std::vector<std::string>& More) {
    return OnePageFile(FieldTreeContent(), InForm ? FieldTreeForm() : "",
                       "/MediaBox [0 0 612 792] /Annots [" + std::to_string(Widget) + " 0 R] ", "", More);
  };
  const std::string stored = FieldTreeStoredLook();
  return {
      {"a widget under 100,000 /Parent links", false,
       page(false, 7, joined({stored, FieldTreeWidget("/Parent 8 0 R ")}, links))},
      {"a chain of 1,000 fields", true,
       page(true, 1007, joined({stored}, joined(fields(7, 1000, 1, "null"), {FieldTreeWidget("/Parent 1006 0 R ")})))},
      {"a form whose fields list their kid twice, 24 levels deep", true,
       page(true, 31, joined({stored}, joined(fields(7, 24, 2, "null"), {FieldTreeWidget("/Parent 30 0 R ")})))},
      {"a widget outside the form whose kids list theirs twice, 24 levels deep", false,
       page(false, 7,
            joined({stored, FieldTreeWidget("/Kids [8 0 R 8 0 R] ")},
                   joined(fields(8, 24, 2, "7 0 R"), {"<< /T (end) /Parent 31 0 R >>"})))},
  };
}

}  // namespace folio::pdf::test
