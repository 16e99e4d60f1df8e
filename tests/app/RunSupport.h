#pragma once
// A conversion run over a recording engine and made-up pictures, with a
// fixed clock (5 March 2024, 14:07:09) and a recorded overwrite question.
#include <memory>
#include <string>
#include <vector>

#include "app/ConversionRun.h"
#include "pdf/core/TextStrings.h"
#include "tests/app/support/RecordingEngine.h"
#include "tests/support/TestSupport.h"

namespace folio::test {

struct TRecordedRun {
  explicit TRecordedRun(TEngineBehaviour Behaviour = {}, bool Answer = false) {
    Log->Folder = Dir.Path().string();
    auto engine = std::make_unique<TRecordingEngine>(Log, std::move(Behaviour));
    Lib = std::make_unique<folio::app::TPDFLibrary>(std::move(engine),
                                                    [] { return std::vector<std::u16string>{u"Arial"}; });
    Log->Clear();
    folio::TDateTimeParts parts;
    parts.Year = 2024, parts.Month = 3, parts.Day = 5, parts.Hour = 14, parts.Minute = 7, parts.Second = 9;
    folio::TryEncodeDateTime(parts, Now);
    Services.DocumentsFolder = Wide(Dir / "Documents");
    Services.HomeFolder = Wide(Dir / "home");
    Services.Clock = [this] { return Now; };
    Services.ConfirmOverwrite = [this, Answer](const std::u16string& Text, const std::u16string&) {
      Questions.push_back(Text);
      return Answer;
    };
  }

  // Settings of one PDF of all images into Dir/out.pdf, A4 portrait in
  // inches, Rows x Columns.
  folio::app::ConversionSettings Settings(int Rows = 1, int Columns = 1) const {
    folio::app::ConversionSettings s;
    s.OutputMode = folio::app::TOutputMode::SinglePDF;
    s.SavePath = Wide(Dir / "out.pdf");
    s.FileExistMode = folio::app::efmOverwrite;
    s.PageUnit = folio::app::uiInch;
    s.PageWidth = 8.27;
    s.PageHeight = 11.69;
    s.Rows = Rows;
    s.Columns = Columns;
    return s;
  }

  // Adds Count pictures a0.jpg, a1.jpg, ... of the given size to the list.
  void AddPictures(folio::app::ConversionSettings& s, int Count, int Width, int Height) {
    for (int i = 0; i < Count; ++i) {
      const std::u16string path = Wide(Dir / Cat("a", std::to_string(s.ImagePaths.size()), ".jpg"));
      Images.Add(path, {Width, Height});
      s.ImagePaths.push_back(path);
    }
  }

  folio::app::TConversionReport Run(const folio::app::ConversionSettings& s, int Threads = 3) {
    folio::app::TRunOptions options;
    options.Threads = Threads;
    options.Images = &Images;
    options.MemoryBudget = MemoryBudget;
    return folio::app::CreatePDFDocument(s, *Lib, Services, options);
  }

  // The log lines that start with one of the prefixes.
  std::string Lines(std::initializer_list<std::string_view> Prefixes) {
    std::string text;
    std::lock_guard lock(Log->Lock);
    for (const std::string& line : Log->Lines)
      for (const std::string_view prefix : Prefixes)
        if (line.compare(0, prefix.size(), prefix) == 0) {
          text.append(line).append("\n");
          break;
        }
    return text;
  }
  int Count(std::string_view Prefix) {
    int n = 0;
    std::lock_guard lock(Log->Lock);
    for (const std::string& line : Log->Lines) n += line.compare(0, Prefix.size(), Prefix) == 0;
    return n;
  }

  TTempDir Dir;
  std::shared_ptr<TCallLog> Log = std::make_shared<TCallLog>();
  std::unique_ptr<folio::app::TPDFLibrary> Lib;
  TFakeImageSource Images;
  // The run's budget (0: the program's).
  int64_t MemoryBudget = 0;
  folio::TDateTime Now = 0;
  folio::app::TAppServices Services;
  std::vector<std::u16string> Questions;
};

}  // namespace folio::test
