#pragma once
// A painter at four decimals whose output the painter tests read line by
// line, counting its notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/content/Painter.h"

namespace folio::pdf::test {

// The writing primitives opened for the tests.
class TOpenPainter : public TPDFPainter {
public:
  using TPDFPainter::NumberText;
  using TPDFPainter::TPDFPainter;
  using TPDFPainter::WriteContent;
  using TPDFPainter::WriteNumber;
};

// Text split into lines; each line must end with a line feed.
inline std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = Text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end with a line feed: " << Text.substr(start);
      lines.push_back(Text.substr(start));
      break;
    }
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class TPainterTest : public ::testing::Test {
protected:
  TPainterTest() {
    P.PDFPrecNum = 4;
    P.OnChange = [this](TObject* Sender) {
      EXPECT_EQ(Sender, &P);
      ++Notifications;
    };
  }

  // The lines written since the last call.
  std::vector<std::string> NewLines() {
    const std::string& text = P.Source();
    const std::string fresh = text.substr(std::min(Mark, text.size()));
    Mark = text.size();
    return SplitLines(fresh);
  }
  // Forgets what was written so far.
  void Skip() { Mark = P.Source().size(); }

  TOpenPainter P;
  int Notifications = 0;
  size_t Mark = 0;
};

using TLines = std::vector<std::string>;

}  // namespace folio::pdf::test
