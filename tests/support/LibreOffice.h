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

}  // namespace folio::test
