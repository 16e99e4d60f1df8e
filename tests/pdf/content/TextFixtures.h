#pragma once
// Fonts with fixed metrics for the text layout tests, made the way the
// fonts of a loaded file are read (from a font dictionary), and a painter
// test with one selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/content/Font.h"
#include "pdf/core/Document.h"
#include "pdf/core/IndObj.h"
#include "tests/pdf/content/PainterFixtures.h"

namespace folio::pdf::test {

// A document that only holds test fonts.
class TFakeFonts {
public:
  TFakeFonts() { Doc.CreateBlank(); }

  // A simple font of WinAnsi codes: every code Width wide (1/1000 em), the
  // font box from Bottom to Top, ascent Top and descent Bottom.
  TPDFFont* Simple(int32_t Width = 500, int32_t Bottom = -200, int32_t Top = 800) {
    TPDFStructure* s = Doc.Structure();
    TPDFDictionary* descriptor = s->NewDictionary();
    descriptor->Add("Type", s->NewName("FontDescriptor"));
    descriptor->Add("FontName", s->NewName("TestFace"));
    descriptor->Add("Flags", s->NewNumeric(32));
    descriptor->Add("FontBBox", s->NewIntArray({0, Bottom, 1000, Top}));
    descriptor->Add("Ascent", s->NewNumeric(Top));
    descriptor->Add("Descent", s->NewNumeric(Bottom));
    TPDFIndObj* descriptorRecord = Doc.AddIndObj(descriptor);
    TPDFDictionary* font = s->NewDictionary();
    font->Add("Type", s->NewName("Font"));
    font->Add("Subtype", s->NewName("Type1"));
    font->Add("BaseFont", s->NewName("TestFace"));
    font->Add("FirstChar", s->NewNumeric(0));
    font->Add("LastChar", s->NewNumeric(255));
    font->Add("Widths", s->NewIntArray(std::vector<int32_t>(256, Width)));
    font->Add("Encoding", s->NewName("WinAnsiEncoding"));
    font->Add("FontDescriptor", s->NewIndirectRef(descriptorRecord->FObjNum, descriptorRecord->FGenNum));
    Doc.AddIndObj(font);
    EXPECT_EQ(Doc.FindFonts(), 1);
    return Doc.GetFont(Doc.FontCount() - 1);
  }

  TPDFDocument Doc;
};

// A painter test whose painter has a 500-unit font at 10 points selected:
// every character 5 points wide, lines 10 points high, the box's top 8
// points above the baseline.
class TTextPainterTest : public TPainterTest {
protected:
  TTextPainterTest() : Font(Fonts.Simple()) {
    P.SelectFont(Font, 10);
    // The font line of the selected font at a size.
    FontLine = "/" + Font->Name() + " 10 Tf";
  }
  std::string FontLineAt(const std::string& Size) const { return "/" + Font->Name() + " " + Size + " Tf"; }

  TFakeFonts Fonts;
  TPDFFont* Font;
  std::string FontLine;
};

}  // namespace folio::pdf::test
