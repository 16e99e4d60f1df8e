#pragma once
// LibreOffice's EMF and WMF of a drawing, made at test time. One soffice run
// exports one format; each run has a profile of its own, which keeps runs at
// once (here or in parallel tests) apart.
#include <filesystem>
#include <future>
#include <string>

#include "tests/support/LibreOffice.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging::test {

// The soffice command that writes Out/<stem of Svg>.<Type> (its profile
// under Work).
inline std::string LibreOfficeExport(const char* Type, const std::filesystem::path& Svg,
                                     const std::filesystem::path& Out, const std::filesystem::path& Work) {
  return folio::test::LibreOfficeConvertCommand(Type, {Svg}, Out, Work / folio::test::Cat("profile-", Type));
}

// Out/<stem>.<Type> (emf or wmf); true when soffice succeeded. The export
// is kept in the tool cache, where the test run has one.
inline bool WriteLibreOfficeMetafile(const char* Type, const std::filesystem::path& Svg,
                                     const std::filesystem::path& Out, const std::filesystem::path& Work) {
  const std::filesystem::path made = Out / (Svg.stem().string() + "." + Type);
  return folio::test::RunCachedCommand(LibreOfficeExport(Type, Svg, Out, Work), {Svg}, {made}).ExitCode == 0;
}

// Out/<stem>.emf and .wmf, the two runs at once; true when both succeeded.
inline bool WriteLibreOfficeMetafiles(const std::filesystem::path& Svg, const std::filesystem::path& Out,
                                      const std::filesystem::path& Work) {
  auto emf = std::async(std::launch::async, [&] { return WriteLibreOfficeMetafile("emf", Svg, Out, Work); });
  const bool wmf = WriteLibreOfficeMetafile("wmf", Svg, Out, Work);
  return emf.get() && wmf;
}

}  // namespace folio::imaging::test
