#pragma once
// LibreOffice as an oracle: soffice converting files on the command line.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestSupport.h"

namespace folio::test {

// The soffice command that converts each of Inputs to Type (a file
// extension, "png" or "emf") as Out/<stem>.<Type>, with the user profile
// Profile: a run with a profile of its own keeps clear of others at once
// (here or in parallel tests).
inline std::string LibreOfficeConvertCommand(std::string_view Type, const std::vector<std::filesystem::path>& Inputs,
                                             const std::filesystem::path& Out, const std::filesystem::path& Profile) {
  std::string command = Cat("soffice -env:UserInstallation=", ShellQuote(Cat("file://", Profile.string())),
                            " --headless --convert-to ", Type, " --outdir ", ShellQuote(Out.string()));
  for (const std::filesystem::path& input : Inputs) command += Cat(" ", ShellQuote(input.string()));
  return command + " >/dev/null 2>&1";
}

// A drawing in LibreOffice's flat format whose pages are PageHeight high
// (21cm wide) and hold Pages (draw:page elements, master page "Default"):
// its frame style "gr1" draws no line and no fill, and its paragraph
// styles set DejaVu Sans at 14 points right to left ("P1") or left to right
// ("P2").
inline std::string LibreOfficeTextDrawing(std::string_view PageHeight, std::string_view Pages) {
  constexpr std::string_view kFont =
      R"(<style:text-properties style:font-name="DejaVu Sans" style:font-name-complex="DejaVu Sans" fo:font-size="14pt"
 style:font-size-complex="14pt"/>)";
  return Cat(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:font-face-decls><style:font-face style:name="DejaVu Sans" svg:font-family="'DejaVu Sans'"/></office:font-face-decls>
<office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="21cm" fo:page-height=")",
             PageHeight, R"("/></style:page-layout>
<style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none"/></style:style>
<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb"/>
)",
             kFont, R"(</style:style>
<style:style style:name="P2" style:family="paragraph"><style:paragraph-properties style:writing-mode="lr-tb"/>
)",
             kFont, R"(</style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:drawing>
)",
             Pages, "</office:drawing></office:body></office:document>\n");
}

}  // namespace folio::test
