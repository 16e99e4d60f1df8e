#pragma once
// Documents set up the way loading leaves them: the file's bytes in FSource
// and one record per object, either over its byte range or over its slot in
// an object stream; plus the files qpdf makes of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "pdf/core/Document.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {

// Appends Text to the source and a record numbered ObjNum over it.
inline TPDFIndObj* AddLoadedRecord(TPDFDocument& Doc, int32_t ObjNum, std::string_view Text, int32_t GenNum = 0) {
  if (Doc.FSource.empty()) Doc.FSource = "%PDF-1.4\n";
  auto record = std::make_unique<TPDFIndObj>(&Doc);
  record->FObjNum = ObjNum;
  record->FGenNum = GenNum;
  record->FPosition = static_cast<int64_t>(Doc.FSource.size());
  record->FLength = static_cast<int64_t>(Text.size());
  Doc.FSource.append(Text).push_back('\n');
  Doc.FIndObjList.push_back(std::move(record));
  Doc.RebuildIndObjIndex();
  return Doc.FIndObjList.back().get();
}

// A record for object ObjNum held in slot Index of container ContainerNum.
inline TPDFIndObj* AddCompactRecord(TPDFDocument& Doc, int32_t ObjNum, int32_t ContainerNum, int32_t Index) {
  auto record = std::make_unique<TPDFIndObj>(&Doc);
  record->FObjNum = ObjNum;
  record->FCompact = true;
  record->FObjStrNum = ContainerNum;
  record->FObjStrIndex = Index;
  Doc.FIndObjList.push_back(std::move(record));
  Doc.RebuildIndObjIndex();
  return Doc.FIndObjList.back().get();
}

// An uncompressed object-stream container: Index holds the "number offset"
// pairs, Body the objects.
inline std::string ObjectStreamText(int32_t ObjNum, int32_t N, int32_t First, const std::string& Index,
                                    const std::string& Body) {
  const std::string data = Index + Body;
  return std::to_string(ObjNum) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(N) + " /First " +
         std::to_string(First) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj";
}

// The document loading would make of a file: records as qpdf's
// cross-reference listing gives them (byte ranges end where the next object
// starts), the cross-reference stream left out, and a trailer with Root and
// Size.
inline void LoadThroughQpdfXref(TPDFDocument& Doc, const std::string& Path) {
  const auto listing = folio::test::RunCommand(std::string("qpdf --show-xref ") + folio::test::ShellQuote(Path));
  ASSERT_EQ(listing.ExitCode, 0);
  Doc.FSource = folio::test::ReadFileBytes(Path);
  std::map<int64_t, int32_t> byOffset;
  std::istringstream lines(listing.Output);
  std::string line;
  while (std::getline(lines, line)) {
    int32_t number = 0, generation = 0;
    long long offset = 0;
    int32_t container = 0, index = 0;
    if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %lld", &number, &generation, &offset) == 3) {
      byOffset[offset] = number;
      auto record = std::make_unique<TPDFIndObj>(&Doc);
      record->FObjNum = number;
      record->FGenNum = generation;
      record->FPosition = offset;
      Doc.FIndObjList.push_back(std::move(record));
    } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %d, index = %d", &number, &generation, &container,
                           &index) == 4) {
      auto record = std::make_unique<TPDFIndObj>(&Doc);
      record->FObjNum = number;
      record->FCompact = true;
      record->FObjStrNum = container;
      record->FObjStrIndex = index;
      Doc.FIndObjList.push_back(std::move(record));
    }
  }
  const int64_t xref = static_cast<int64_t>(Doc.FSource.rfind("startxref"));
  for (auto& record : Doc.FIndObjList) {
    if (record->FCompact) continue;
    const auto next = byOffset.upper_bound(record->FPosition);
    record->FLength = (next == byOffset.end() ? xref : next->first) - record->FPosition;
  }
  Doc.RebuildIndObjIndex();
  // The cross-reference stream is the loader's business, not an object to keep.
  for (size_t i = 0; i < Doc.FIndObjList.size(); ++i) {
    auto* stream = dynamic_cast<TPDFStream*>(Doc.FIndObjList[i]->GetObj());
    if (stream && stream->Dictionary()->DictType() == "XRef") {
      Doc.FTrailer->Add("Root", stream->Dictionary()->FindValueByKeyName("Root"));
      Doc.DeleteIndObj(Doc.FIndObjList[i]->FObjNum, 0);
      break;
    }
  }
}

}  // namespace folio::pdf::test
