#pragma once
// PDF files with interactive forms made at test time by independent
// producers (reportlab, pikepdf; Debian's python3), and qpdf's reading of a
// form reduced to comparable lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace folio::test {

// Debian's interpreter, which has the packages scripts/setup.sh installs.
inline constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script with arguments; expects success.
inline void RunPython(const TTempDir& Dir, const std::string& Script, const std::string& Arguments) {
  const std::filesystem::path file = Dir / "script.py";
  WriteFileBytes(file, Script);
  const auto run = RunCommand(Cat(kPython, " ", ShellQuote(file.string()), " ", Arguments), true);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
}

// A two-page reportlab form of page width Width: a text field, a check box,
// a radio group of two widgets and a choice on page 1, their names starting
// with Prefix; page 1 shows a red square, page 2 a blue one.
inline std::filesystem::path MakeReportlabForm(const TTempDir& Dir, const std::string& Name, int Width,
                                               const std::string& Prefix) {
  static constexpr const char* kScript = R"(import sys
from reportlab.pdfgen import canvas
from reportlab.lib.colors import red, blue
path, width, prefix = sys.argv[1], int(sys.argv[2]), sys.argv[3]
c = canvas.Canvas(path, pagesize=(width, 500))
c.setFillColor(red); c.rect(20, 20, 100, 100, fill=1)
c.drawString(20, 450, prefix + " page one")
f = c.acroForm
f.textfield(name=prefix + "name", x=150, y=400, width=200, height=20, value="hello")
f.checkbox(name=prefix + "agree", x=150, y=350, size=20, checked=True)
f.radio(name=prefix + "colour", value="red", x=150, y=300, size=20, selected=True)
f.radio(name=prefix + "colour", value="blue", x=200, y=300, size=20)
f.choice(name=prefix + "size", x=150, y=250, width=100, height=20, value="M", options=["S", "M", "L"])
c.showPage()
c.setFillColor(blue); c.rect(50, 50, 80, 80, fill=1)
c.drawString(20, 450, prefix + " page two")
c.showPage()
c.save()
)";
  const std::filesystem::path path = Dir / Name;
  RunPython(Dir, kScript, Cat(ShellQuote(path.string()), " ", std::to_string(Width), " ", Prefix));
  return path;
}

// Damaged forms made with pikepdf in Dir, one 300 x 300 page each:
// kids_cycle.pdf (a field is its own grandchild), parent_cycle.pdf (two
// fields without FT are each other's Parent), fields_dict.pdf (Fields is a
// dictionary), self_form.pdf (a form XObject that lists and draws itself,
// holding the page's only image).
inline void MakeHostileForms(const TTempDir& Dir) {
  static constexpr const char* kScript = R"(import sys, pikepdf
from pikepdf import Name, Dictionary, Array, Stream
out = sys.argv[1]
def base():
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 300))
    return pdf
pdf = base()
a = pdf.make_indirect(Dictionary(T=pikepdf.String("A")))
b = pdf.make_indirect(Dictionary(T=pikepdf.String("B"), FT=Name.Tx, Parent=a))
a.Kids = Array([b]); b.Kids = Array([a])
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([a])))
pdf.save(out + "/kids_cycle.pdf")
pdf = base()
a = pdf.make_indirect(Dictionary(T=pikepdf.String("A")))
b = pdf.make_indirect(Dictionary(T=pikepdf.String("B"), Parent=a))
a.Parent = b
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([a, b])))
pdf.save(out + "/parent_cycle.pdf")
pdf = base()
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Dictionary(Foo=1)))
pdf.save(out + "/fields_dict.pdf")
pdf = base()
image = Stream(pdf, b"\xff\x00\x00")
image.Type = Name.XObject; image.Subtype = Name.Image; image.Width = 1; image.Height = 1
image.ColorSpace = Name.DeviceRGB; image.BitsPerComponent = 8
form = Stream(pdf, b"q 100 0 0 100 0 0 cm /Im0 Do Q /Fx Do")
form.Type = Name.XObject; form.Subtype = Name.Form; form.BBox = Array([0, 0, 300, 300])
form = pdf.make_indirect(form)
form.Resources = Dictionary(XObject=Dictionary(Fx=form, Im0=pdf.make_indirect(image)))
page = pdf.pages[0]
page.Resources = Dictionary(XObject=Dictionary(Fx=form))
page.Contents = pdf.make_indirect(Stream(pdf, b"q /Fx Do Q"))
pdf.save(out + "/self_form.pdf")
)";
  RunPython(Dir, kScript, ShellQuote(Dir.Path().string()));
}

// qpdf's acroform section of Pdf as sorted lines "fullname fieldtype page",
// and a last line "NeedAppearances: true|false" (absent counts as false).
inline std::string QpdfFormSummary(const std::filesystem::path& Pdf) {
  static constexpr const char* kReader = R"(import json, sys
form = json.load(sys.stdin)["acroform"]
lines = sorted("%s %s %s" % (f["fullname"], f["fieldtype"], f["pageposfrom1"]) for f in form["fields"])
print("\n".join(lines + ["NeedAppearances: %s" % str(form.get("needappearances", False)).lower()]))
)";
  const auto run = RunCommand(
      Cat("qpdf --json --json-key=acroform ", ShellQuote(Pdf.string()), " | ", kPython, " -c ", ShellQuote(kReader)));
  EXPECT_EQ(run.ExitCode, 0) << Pdf;
  return run.Output;
}

}  // namespace folio::test
