// The content-stream text splitter: a lexer over the operators and their
// operands, and a sorter that sends each operator to one part or both.
#include "pdf/core/ContentSplitter.h"

#include <array>
#include <vector>

#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// Deeper nesting of arrays, dictionaries or strings than this ends the
// content: no honest page needs it.
constexpr int kMaxNesting = 256;

// One operator with the text of its operands, as it stood.
struct TOperation {
  std::string_view Operands;  // from the first operand to the operator's start
  std::string_view Operator;
  std::string_view Whole;  // operands and operator
};

class TContentLexer {
public:
  explicit TContentLexer(std::string_view Content) : FText(Content) {}

  // The next operation; false at the end (trailing operands are dropped).
  bool Next(TOperation& Op) {
    size_t start = std::string_view::npos;
    while (true) {
      SkipWhite();
      if (FAt >= FText.size()) return false;
      const size_t tokenStart = FAt;
      const char c = FText[FAt];
      if (c == '(' || c == '<' || c == '[' || c == '/' || c == ']' || c == '>' || c == ')' || c == '{' || c == '}' ||
          c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
        if (!SkipOperand()) return false;
        if (start == std::string_view::npos) start = tokenStart;
        continue;
      }
      // A keyword: an operator, or true/false/null operands.
      while (FAt < FText.size() && !IsWhite(FText[FAt]) && !IsDelimiter(FText[FAt])) ++FAt;
      const std::string_view word = FText.substr(tokenStart, FAt - tokenStart);
      if (word == "true" || word == "false" || word == "null") {
        if (start == std::string_view::npos) start = tokenStart;
        continue;
      }
      if (start == std::string_view::npos) start = tokenStart;
      Op.Operands = FText.substr(start, tokenStart - start);
      Op.Operator = word;
      if (word == "BI" && !SkipInlineImage()) {
        FAt = FText.size();
        return false;
      }
      Op.Whole = FText.substr(start, FAt - start);
      return true;
    }
  }

private:
  void SkipWhite() {
    while (FAt < FText.size()) {
      if (IsWhite(FText[FAt])) {
        ++FAt;
      } else if (FText[FAt] == '%') {
        while (FAt < FText.size() && FText[FAt] != '\n' && FText[FAt] != '\r') ++FAt;
      } else {
        break;
      }
    }
  }

  // Skips one operand (with what it nests); false when the content ends
  // inside it or nests too deep.
  bool SkipOperand() {
    int depth = 0;
    do {
      SkipWhite();
      if (FAt >= FText.size()) return false;
      const char c = FText[FAt];
      if (c == '(') {
        int parens = 0;
        for (; FAt < FText.size(); ++FAt) {
          const char s = FText[FAt];
          if (s == '\\') {
            ++FAt;
          } else if (s == '(') {
            if (++parens > kMaxNesting) return false;
          } else if (s == ')' && --parens == 0) {
            break;
          }
        }
        if (FAt >= FText.size()) return false;
        ++FAt;
      } else if (c == '<' && FAt + 1 < FText.size() && FText[FAt + 1] == '<') {
        FAt += 2;
        if (++depth > kMaxNesting) return false;
      } else if (c == '>' && FAt + 1 < FText.size() && FText[FAt + 1] == '>') {
        FAt += 2;
        --depth;
      } else if (c == '<') {
        while (FAt < FText.size() && FText[FAt] != '>') ++FAt;
        if (FAt >= FText.size()) return false;
        ++FAt;
      } else if (c == '[' || c == '{') {
        ++FAt;
        if (++depth > kMaxNesting) return false;
      } else if (c == ']' || c == '}' || c == ')' || c == '>') {
        ++FAt;
        --depth;
      } else if (c == '/') {
        ++FAt;
        while (FAt < FText.size() && !IsWhite(FText[FAt]) && !IsDelimiter(FText[FAt])) ++FAt;
      } else {
        // A number, or a keyword inside an array or dictionary.
        const size_t from = FAt;
        while (FAt < FText.size() && !IsWhite(FText[FAt]) && !IsDelimiter(FText[FAt])) ++FAt;
        if (FAt == from) ++FAt;
      }
    } while (depth > 0);
    return true;
  }

  // From after "BI" to after its "EI": the image data after "ID" and one
  // white byte runs to an "EI" between white bytes. False (the content
  // ends) for an image without its end.
  bool SkipInlineImage() {
    const size_t id = FText.find("ID", FAt);
    if (id == std::string_view::npos) return false;
    size_t at = id + 3;
    while (at + 1 < FText.size()) {
      if (FText[at] == 'E' && FText[at + 1] == 'I' && IsWhite(FText[at - 1]) &&
          (at + 2 == FText.size() || IsWhite(FText[at + 2]))) {
        FAt = at + 2;
        return true;
      }
      ++at;
    }
    return false;
  }

  std::string_view FText;
  size_t FAt = 0;
};

bool OneOf(std::string_view Op, std::initializer_list<std::string_view> Names) {
  for (std::string_view name : Names)
    if (Op == name) return true;
  return false;
}

void Append(std::string& Part, std::string_view Text) {
  Part.append(Text);
  Part.push_back('\n');
}

// The /W (/Width) and /H (/Height) of an inline image's header, which
// Image starts with; left alone where the header has none.
void InlineImageSize(std::string_view Image, int32_t& Width, int32_t& Height) {
  std::string_view key;
  size_t at = 0;
  while (at < Image.size()) {
    while (at < Image.size() && IsWhite(Image[at])) ++at;
    const size_t start = at;
    if (at < Image.size() && Image[at] == '/') ++at;
    while (at < Image.size() && !IsWhite(Image[at]) && !IsDelimiter(Image[at])) ++at;
    if (at == start) ++at;  // another delimiter: not a key or a number
    const std::string_view token = Image.substr(start, at - start);
    if (token == "ID") return;
    double value = 0;
    if (!key.empty() && TryReadPDFNumber(token, value)) {
      if (key == "/W" || key == "/Width") Width = RoundToInt32Saturated(value);
      if (key == "/H" || key == "/Height") Height = RoundToInt32Saturated(value);
    }
    key = token;
  }
}

}  // namespace

TContentSplit SplitContentText(std::string_view Content, int32_t /*Options*/) {
  TContentSplit split;
  split.Graphics = "q\n";
  split.Text = "q\n";
  TContentLexer lexer(Content);
  TOperation op;
  int depth = 0;          // open q
  bool inText = false;    // inside BT ... ET
  int textDepth = 0;      // q opened inside the text object
  bool clipping = false;  // a W or W* waits for the path's end
  std::string path;       // path construction since the last painting
  while (lexer.Next(op)) {
    const std::string_view name = op.Operator;
    if (inText) {
      // q and Q do not belong in a text object; those that come are kept
      // balanced within it.
      if (name == "ET") {
        for (; textDepth > 0; --textDepth) Append(split.Text, "Q");
        inText = false;
        Append(split.Text, "ET");
      } else if (name == "q") {
        if (textDepth < kMaxNesting) {
          ++textDepth;
          Append(split.Text, "q");
        }
      } else if (name == "Q") {
        if (textDepth > 0) {
          --textDepth;
          Append(split.Text, "Q");
        }
      } else if (name != "BT") {
        Append(split.Text, op.Whole);
      }
      continue;
    }
    if (name == "BT") {
      inText = true;
      Append(split.Text, "BT");
    } else if (name == "ET") {
      // Without a BT: nothing to close.
    } else if (OneOf(name, {"m", "l", "c", "v", "y", "h", "re"})) {
      Append(split.Graphics, op.Whole);
      path.append(op.Whole).push_back('\n');
    } else if (name == "W" || name == "W*") {
      Append(split.Graphics, op.Whole);
      path.append(op.Whole).push_back('\n');
      clipping = true;
    } else if (OneOf(name, {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"})) {
      Append(split.Graphics, op.Whole);
      // The clip the path makes holds for the text as well.
      if (clipping) split.Text.append(path).append("n\n");
      path.clear();
      clipping = false;
    } else if (OneOf(name, {"Do", "sh", "BI", "d0", "d1"})) {
      Append(split.Graphics, op.Whole);
    } else if (name == "q") {
      if (depth >= kMaxNesting * 64) continue;
      ++depth;
      Append(split.Graphics, "q");
      Append(split.Text, "q");
    } else if (name == "Q") {
      // A Q without its q would undo the part's own opening q.
      if (depth == 0) continue;
      --depth;
      Append(split.Graphics, "Q");
      Append(split.Text, "Q");
    } else if (OneOf(name, {"cm",  "w",  "J",   "j",  "M",  "d",  "ri", "i",  "gs",  "CS",  "cs", "SC",
                            "SCN", "sc", "scn", "G",  "g",  "RG", "rg", "K",  "k",   "Tc",  "Tw", "Tz",
                            "TL",  "Tf", "Tr",  "Ts", "BX", "EX", "MP", "DP", "BMC", "BDC", "EMC"})) {
      Append(split.Graphics, op.Whole);
      Append(split.Text, op.Whole);
    } else if (OneOf(name, {"Td", "TD", "Tm", "T*", "Tj", "TJ", "'", "\""})) {
      // Text operators outside a text object: readers differ; keep them
      // with the text.
      Append(split.Text, op.Whole);
    } else {
      Append(split.Graphics, op.Whole);
    }
  }
  if (inText) {
    for (; textDepth > 0; --textDepth) split.Text.append("Q\n");
    split.Text.append("ET\n");
  }
  for (int i = 0; i < depth; ++i) {
    split.Graphics.append("Q\n");
    split.Text.append("Q\n");
  }
  split.Graphics.append("Q\n");
  split.Text.append("Q\n");
  return split;
}

int64_t CountContentOperators(std::string_view Content, std::string_view Operator) {
  TContentLexer lexer(Content);
  TOperation op;
  int64_t count = 0;
  while (lexer.Next(op))
    if (op.Operator == Operator) ++count;
  return count;
}

TContentMatrix ConcatMatrix(const TContentMatrix& A, const TContentMatrix& B) {
  return {A[0] * B[0] + A[1] * B[2], A[0] * B[1] + A[1] * B[3],        A[2] * B[0] + A[3] * B[2],
          A[2] * B[1] + A[3] * B[3], A[4] * B[0] + A[5] * B[2] + B[4], A[4] * B[1] + A[5] * B[3] + B[5]};
}

std::vector<TContentDraw> ContentDraws(std::string_view Content, const TContentMatrix& Start) {
  std::vector<TContentDraw> draws;
  std::vector<TContentMatrix> saved;
  TContentMatrix current = Start;
  TContentLexer lexer(Content);
  TOperation op;
  while (lexer.Next(op)) {
    const std::string_view name = op.Operator;
    if (name == "q") {
      if (saved.size() < static_cast<size_t>(kMaxNesting) * 64) saved.push_back(current);
    } else if (name == "Q") {
      if (!saved.empty()) {
        current = saved.back();
        saved.pop_back();
      }
    } else if (name == "cm") {
      // Six numbers, else the operator is ignored as readers do.
      TContentMatrix m{};
      size_t count = 0;
      const char* at = op.Operands.data();
      const char* end = at + op.Operands.size();
      while (at < end && count <= m.size()) {
        while (at < end && IsWhite(*at)) ++at;
        if (at == end) break;
        const char* tokenEnd = at;
        while (tokenEnd < end && !IsWhite(*tokenEnd)) ++tokenEnd;
        double value = 0;
        if (!TryReadPDFNumber(std::string_view(at, static_cast<size_t>(tokenEnd - at)), value) || count == m.size()) {
          count = m.size() + 1;
          break;
        }
        m[count++] = value;
        at = tokenEnd;
      }
      if (count == m.size()) current = ConcatMatrix(m, current);
    } else if (name == "Do") {
      std::string_view operand = op.Operands;
      while (!operand.empty() && IsWhite(operand.back())) operand.remove_suffix(1);
      if (operand.size() > 1 && operand.front() == '/') draws.push_back({current, std::string(operand.substr(1))});
    } else if (name == "BI") {
      TContentDraw draw{current, {}};
      InlineImageSize(op.Whole.substr(op.Operands.size() + 2), draw.InlineWidth, draw.InlineHeight);
      draws.push_back(std::move(draw));
    }
  }
  return draws;
}

}  // namespace folio::pdf
