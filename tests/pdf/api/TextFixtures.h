#pragma once
// What the facade's text tests read back from saved files: the text
// objects and stroked paths mutool traces, and JSON of qpdf read by Python.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {

inline std::vector<double> Numbers(const std::string& Text) {
  std::vector<double> numbers;
  std::istringstream stream(Text);
  for (double value = 0; stream >> value;) numbers.push_back(value);
  return numbers;
}

// One text or stroked path of a traced page (device space, y downwards).
struct TTracedText {
  std::string Color;
  std::string Alpha;
  std::vector<double> Transform;
  std::vector<double> Trm;  // the font size matrix of the span
  std::string Font;
  std::string Text;  // the glyphs' characters (ASCII)
  std::vector<double> GlyphX;
  std::vector<double> GlyphY;
  std::vector<double> GlyphAdvance;  // in ems
};

struct TTracedStroke {
  double LineWidth = 0;
  std::string Color;
  std::string Alpha;
  std::vector<double> Transform;
  std::vector<double> Points;  // x, y of each moveto and lineto
};

struct TTrace {
  std::vector<TTracedText> Texts;
  std::vector<TTracedStroke> Strokes;
};

inline std::string Attribute(const std::string& Tag, const std::string& Name) {
  const std::regex pattern(" " + Name + "=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(Tag, match, pattern) ? match[1].str() : std::string();
}

inline TTrace TracePage(const std::filesystem::path& Pdf, int Page) {
  const std::string trace = RunOk(Shell({"mutool trace", Quoted(Pdf), std::to_string(Page), "2>/dev/null"}));
  TTrace result;
  std::istringstream lines(trace);
  TTracedText* text = nullptr;
  TTracedStroke* stroke = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<fill_text") != std::string::npos || line.find("<stroke_text") != std::string::npos) {
      text = &result.Texts.emplace_back();
      text->Color = Attribute(line, "color");
      text->Alpha = Attribute(line, "alpha");
      text->Transform = Numbers(Attribute(line, "transform"));
    } else if (line.find("</fill_text>") != std::string::npos || line.find("</stroke_text>") != std::string::npos) {
      text = nullptr;
    } else if (text && line.find("<span") != std::string::npos) {
      text->Trm = Numbers(Attribute(line, "trm"));
      text->Font = Attribute(line, "font");
    } else if (text && line.find("<g ") != std::string::npos) {
      text->Text += Attribute(line, "unicode");
      text->GlyphX.push_back(std::stod(Attribute(line, "x")));
      text->GlyphY.push_back(std::stod(Attribute(line, "y")));
      const std::string advance = Attribute(line, "adv");
      text->GlyphAdvance.push_back(advance.empty() ? 0 : std::stod(advance));
    } else if (line.find("<stroke_path") != std::string::npos) {
      stroke = &result.Strokes.emplace_back();
      stroke->LineWidth = std::stod(Attribute(line, "linewidth"));
      stroke->Color = Attribute(line, "color");
      stroke->Alpha = Attribute(line, "alpha");
      stroke->Transform = Numbers(Attribute(line, "transform"));
    } else if (line.find("</stroke_path>") != std::string::npos) {
      stroke = nullptr;
    } else if (stroke && (line.find("<moveto") != std::string::npos || line.find("<lineto") != std::string::npos)) {
      stroke->Points.push_back(std::stod(Attribute(line, "x")));
      stroke->Points.push_back(std::stod(Attribute(line, "y")));
    }
  }
  return result;
}

// The output of a Python expression over qpdf's JSON of the file (bound to q).
inline std::string QpdfJson(const std::filesystem::path& Pdf, const std::string& Expression) {
  const std::string script = "import json,sys\nq=json.load(sys.stdin)\nprint(" + Expression + ")";
  return RunOk(Shell({"qpdf --json=2", Quoted(Pdf), "| /usr/bin/python3 -c", ShellQuote(script)}));
}

}  // namespace folio::pdf::test
