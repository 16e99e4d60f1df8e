#pragma once
// A document that shows text in fonts of the engine, written with raw text
// operators (the painter's text methods are not involved), saved and read
// back by the independent tools: qpdf, pdffonts, pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/content/Font.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

// One line of pdffonts.
struct TPdfFontsRow {
  std::string Name;
  std::string Type;
  std::string Encoding;
  bool Embedded = false;
  bool Subset = false;
  bool Unicode = false;
};

class TFontDocument {
public:
  TFontDocument() { Doc.CreateBlank(); }

  // Shows Text in Font at (X, Y), one line of its own.
  void Show(TPDFFont* Font, double X, double Y, double Size, std::u16string_view Text) {
    ASSERT_NE(Font, nullptr);
    Doc.PageTree()->UseFont(*Font);
    Content.append("BT /").append(Font->Name()).append(" ").append(std::to_string(Size)).append(" Tf ");
    Content.append(std::to_string(X)).append(" ").append(std::to_string(Y)).append(" Td <");
    Content.append(folio::test::HexOf(Font->GetCharacterCodes(Text))).append("> Tj ET\n");
  }

  // Saves the file and checks it with qpdf.
  std::filesystem::path Save(const std::string& Name = "fonts.pdf") {
    Doc.PageTree()->SetContent(Content);
    const std::filesystem::path file = Dir / Name;
    folio::test::WriteFileBytes(file, Doc.SaveToString());
    const auto check = folio::test::RunCommand("qpdf --check " + folio::test::ShellQuote(file.string()), true);
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    EXPECT_NE(check.Output.find("No syntax or stream encoding errors found"), std::string::npos) << check.Output;
    return file;
  }

  // The rows of pdffonts by font name (the name as pdffonts prints it).
  static std::vector<TPdfFontsRow> PdfFonts(const std::filesystem::path& File) {
    const auto run = folio::test::RunCommand("pdffonts " + folio::test::ShellQuote(File.string()));
    EXPECT_EQ(run.ExitCode, 0);
    std::vector<TPdfFontsRow> rows;
    std::istringstream lines(run.Output);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    // Long names push the columns apart: read the words from the right
    // (object number and generation, uni, sub, emb, encoding), then the
    // type from the known ones; the name is what stands before it.
    static const char* const kTypes[] = {
        "CID TrueType (OT)", "CID Type 0C (OT)", "TrueType (OT)", "Type 1C (OT)", "CID Type 0C", "CID TrueType",
        "CID Type 0",        "Type 1C",          "Type 1",        "Type 3",       "TrueType"};
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (w.size() < 8) continue;
      TPdfFontsRow row;
      const size_t n = w.size();
      row.Unicode = w[n - 3] == "yes";
      row.Subset = w[n - 4] == "yes";
      row.Embedded = w[n - 5] == "yes";
      row.Encoding = w[n - 6];
      std::string rest;
      for (size_t i = 0; i + 6 < n; ++i) rest.append(i ? " " : "").append(w[i]);
      for (const char* type : kTypes) {
        const std::string suffix = std::string(" ") + type;
        if (rest.size() > suffix.size() && rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0) {
          row.Type = type;
          row.Name = rest.substr(0, rest.size() - suffix.size());
          break;
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The text pdftotext finds, one entry per line, blank lines dropped.
  static std::vector<std::string> TextLines(const std::filesystem::path& File) {
    const auto run =
        folio::test::RunCommand("pdftotext -enc UTF-8 -raw " + folio::test::ShellQuote(File.string()) + " -");
    EXPECT_EQ(run.ExitCode, 0);
    std::vector<std::string> lines;
    std::istringstream stream(run.Output);
    for (std::string line; std::getline(stream, line);) {
      // pdftotext marks right-to-left runs with embedding controls (U+202A to U+202E).
      for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
        for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark)) line.erase(at, 3);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\f')) line.pop_back();
      while (!line.empty() && line.front() == '\f') line.erase(line.begin());
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  folio::test::TTempDir Dir;
  TPDFDocument Doc;
  std::string Content;
};

// CID -> width from a W array: a first code and an array of widths, or a
// first code, a last code and one width.
inline std::map<uint32_t, int32_t> ReadW(const TPDFArray* W) {
  std::map<uint32_t, int32_t> widths;
  const auto number = [W](int32_t i) { return dynamic_cast<const TPDFNumeric*>(W->GetItem(i)); };
  for (int32_t i = 0; W && i < W->Count();) {
    const auto first = static_cast<uint32_t>(number(i)->AsInteger());
    if (const auto* array = dynamic_cast<const TPDFArray*>(W->GetItem(i + 1))) {
      for (int32_t k = 0; k < array->Count(); ++k)
        widths[first + static_cast<uint32_t>(k)] = dynamic_cast<const TPDFNumeric*>(array->GetItem(k))->AsInteger();
      i += 2;
    } else {
      for (uint32_t cid = first; cid <= static_cast<uint32_t>(number(i + 1)->AsInteger()); ++cid)
        widths[cid] = number(i + 2)->AsInteger();
      i += 3;
    }
  }
  return widths;
}

// UTF-8 of UTF-16 text (for comparing with the tools' output).
inline std::string Utf8(std::u16string_view Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace folio::pdf::test
