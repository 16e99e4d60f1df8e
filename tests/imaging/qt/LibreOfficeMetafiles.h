#pragma once
// LibreOffice's EMF and WMF of a drawing, made at test time. One soffice run
// exports one format, so the two runs go at once, each with a profile of its
// own, which also keeps parallel tests apart.
#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

// Writes Out/<stem of Svg>.emf and .wmf (profiles under Work); true when
// both soffice runs succeeded.
inline bool WriteLibreOfficeMetafiles(const std::filesystem::path& Svg, const std::filesystem::path& Out,
                                      const std::filesystem::path& Work) {
  using folio::test::Cat;
  using folio::test::ShellQuote;
  const auto convert = [&](const char* Type) {
    return Cat("soffice -env:UserInstallation=", ShellQuote(Cat("file://", (Work / Cat("profile-", Type)).string())),
               " --headless --convert-to ", Type, " --outdir ", ShellQuote(Out.string()), " ", ShellQuote(Svg.string()),
               " >/dev/null 2>&1");
  };
  return folio::test::RunCommand(
             Cat(convert("emf"), " & emf=$!; ", convert("wmf"), "; wmf=$?; wait $emf && [ $wmf -eq 0 ]"))
             .ExitCode == 0;
}

}  // namespace folio::imaging::test
