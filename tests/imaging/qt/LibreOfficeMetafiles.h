#pragma once
// LibreOffice's EMF and WMF of a drawing, made at test time. One soffice run
// exports one format; each run has a profile of its own, which keeps runs at
// once (here or in parallel tests) apart.
#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

// The soffice command that writes Out/<stem of Svg>.<Type> (its profile
// under Work).
inline std::string LibreOfficeExport(const char* Type, const std::filesystem::path& Svg,
                                     const std::filesystem::path& Out, const std::filesystem::path& Work) {
  using folio::test::Cat;
  using folio::test::ShellQuote;
  return Cat("soffice -env:UserInstallation=", ShellQuote(Cat("file://", (Work / Cat("profile-", Type)).string())),
             " --headless --convert-to ", Type, " --outdir ", ShellQuote(Out.string()), " ", ShellQuote(Svg.string()),
             " >/dev/null 2>&1");
}

// Out/<stem>.<Type> (emf or wmf); true when soffice succeeded.
inline bool WriteLibreOfficeMetafile(const char* Type, const std::filesystem::path& Svg,
                                     const std::filesystem::path& Out, const std::filesystem::path& Work) {
  return folio::test::RunCommand(LibreOfficeExport(Type, Svg, Out, Work)).ExitCode == 0;
}

// Out/<stem>.emf and .wmf, the two runs at once; true when both succeeded.
inline bool WriteLibreOfficeMetafiles(const std::filesystem::path& Svg, const std::filesystem::path& Out,
                                      const std::filesystem::path& Work) {
  return folio::test::RunCommand(folio::test::Cat(LibreOfficeExport("emf", Svg, Out, Work), " & emf=$!; ",
                                                  LibreOfficeExport("wmf", Svg, Out, Work),
                                                  "; wmf=$?; wait $emf && [ $wmf -eq 0 ]"))
             .ExitCode == 0;
}

}  // namespace folio::imaging::test
