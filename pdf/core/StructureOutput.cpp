// The writer: the PDF text of every object kind. Each object appends its
// text to one string, so an indirect object is built without temporaries.
#include <charconv>
#include <cmath>

#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Raised when containers nest deeper than the writer follows (a container
// that holds itself through others); the dictionary entry on the way is
// written as a comment instead.
struct TPDFOutputError {};

bool NameByteNeedsEscape(unsigned char c) {
  if (c <= 32 || c >= 127) return true;
  switch (c) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

void AppendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void CheckDepth(int depth) {
  if (depth > TPDFObject::kMaxOutputDepth) throw TPDFOutputError{};
}

}  // namespace

std::string TPDFObject::Output() const {
  std::string out;
  OutputTo(out);
  return out;
}

void TPDFObject::OutputTo(std::string& Out) const {
  const size_t start = Out.size();
  try {
    OutputAt(Out, 0);
  } catch (const TPDFOutputError&) {
    // Only arrays and streams lie between here and the runaway nesting.
    Out.resize(start);
    Out.append("null", 4);
  }
}

void TPDFName::OutputAt(std::string& Out, int) const {
  Out.reserve(Out.size() + FValue.size() + 1);
  Out.push_back('/');
  for (char ch : FValue) {
    const auto c = static_cast<unsigned char>(ch);
    // A name never carries NUL, not even escaped (readers refuse "#00").
    if (c == 0) continue;
    if (NameByteNeedsEscape(c)) {
      const char escape[3] = {'#', kUpperHexDigits[c >> 4], kUpperHexDigits[c & 15]};
      Out.append(escape, 3);
    } else {
      Out.push_back(ch);
    }
  }
}

void TPDFNull::OutputAt(std::string& Out, int) const { Out.append("null"); }

void TPDFBoolean::OutputAt(std::string& Out, int) const { Out.append(FValue ? "true" : "false"); }

void TPDFNumeric::OutputAt(std::string& Out, int) const {
  if (FDigits) {
    Out += *FDigits;
    return;
  }
  const int32_t decimals = FOwner ? FOwner->PDFPrecNum : 4;
  // Whole numbers (counts, sizes, object numbers) are the common case: below
  // 1E11 their scaled value is exact at up to 8 decimals, so the digits are
  // those FloatToStrPrecRef would give.
  if (decimals <= 8 && std::fabs(FValue) < 1e11 && FValue == std::trunc(FValue)) {
    AppendInteger(Out, static_cast<int64_t>(FValue));
    return;
  }
  Out.append(FloatToStrPrecRef(FValue, decimals));
}

void TPDFString::OutputAt(std::string& Out, int) const {
  if (StringMode == TPDFStringMode::smHex) {
    Out.reserve(Out.size() + FValue.size() * 2 + 2);
    Out.push_back('<');
    for (char ch : FValue) {
      const auto c = static_cast<unsigned char>(ch);
      const char pair[2] = {kUpperHexDigits[c >> 4], kUpperHexDigits[c & 15]};
      Out.append(pair, 2);
    }
    Out.push_back('>');
    return;
  }
  Out.reserve(Out.size() + FValue.size() + 2);
  Out.push_back('(');
  for (char ch : FValue) {
    switch (ch) {
      case 8:
        Out.append("\\b", 2);
        break;
      case 9:
        Out.append("\\t", 2);
        break;
      case 10:
        Out.append("\\n", 2);
        break;
      case 12:
        Out.append("\\f", 2);
        break;
      case 13:
        Out.append("\\r", 2);
        break;
      case '(':
        Out.append("\\(", 2);
        break;
      case ')':
        Out.append("\\)", 2);
        break;
      case '\\':
        Out.append("\\\\", 2);
        break;
      default:
        Out.push_back(ch);
    }
  }
  Out.push_back(')');
}

void TPDFIndRef::OutputAt(std::string& Out, int) const {
  AppendInteger(Out, ObjNum);
  Out.push_back(' ');
  AppendInteger(Out, GenNum);
  Out.append(" R", 2);
}

void TPDFArray::OutputAt(std::string& Out, int Depth) const {
  CheckDepth(Depth);
  // Lines are broken after the item that takes the array's own current line
  // beyond 80 bytes.
  constexpr size_t kLineLimit = 80;
  size_t lineStart = Out.size();
  Out.append("[ ", 2);
  for (const TPDFObject* item : Items) {
    if (item) {
      item->OutputAt(Out, Depth + 1);
    } else {
      Out.append("null", 4);  // a slot filled directly with nothing
    }
    if (Out.back() != '\n') Out.push_back(' ');
    if (Out.size() - lineStart > kLineLimit) {
      Out.push_back('\n');
      lineStart = Out.size();
    }
  }
  Out.push_back(']');
}

void TPDFDictionary::OutputAt(std::string& Out, int Depth) const {
  CheckDepth(Depth);
  Out.append("<<\n", 3);
  for (const TPDFEntry& entry : Entries) {
    const size_t entryStart = Out.size();
    try {
      if (!entry.Key || !entry.Value) throw TPDFOutputError{};
      static_cast<const TPDFObject*>(entry.Key)->OutputAt(Out, Depth + 1);
      Out.push_back(' ');
      entry.Value->OutputAt(Out, Depth + 1);
      if (Out.back() != '\n') Out.push_back('\n');
    } catch (const TPDFOutputError&) {
      Out.resize(entryStart);
      Out.append("% bug \n");
    }
  }
  Out.append(">>\n", 3);
}

void TPDFStream::OutputAt(std::string& Out, int Depth) const {
  CheckDepth(Depth);
  static_cast<const TPDFObject*>(FDictionary)->OutputAt(Out, Depth + 1);
  const std::string_view data = Data();
  Out.reserve(Out.size() + data.size() + 17);
  Out.append("stream\n", 7);
  Out.append(data);
  Out.append(kTail);
}

bool TPDFStream::OutputHeadTo(std::string& Out) const {
  const size_t start = Out.size();
  try {
    static_cast<const TPDFObject*>(FDictionary)->OutputAt(Out, 1);
  } catch (const TPDFOutputError&) {
    // As Output writes a runaway stream: its text is null.
    Out.resize(start);
    Out.append("null", 4);
    return false;
  }
  Out.append("stream\n", 7);
  return true;
}

}  // namespace folio::pdf
