/*
 * Stores character code mappings, saves and loads them in a delta-coded binary form, and fills
 * them from the text of a CMap. A map spreads its entries over sections, one for each pair of
 * input size and target size, and a section sorts itself when it is first read after codes came
 * out of order. ParseCMap draws tokens from NextToken, remembers the latest ones in FTokenStack
 * and passes chars and ranges to AddRangeMapping. Entries parsed this way run backwards: the key
 * is the destination's number, and the target is the bytes of the source code, whose length is the
 * input size.
 */
#include "pdf/content/CMap.h"

#include <algorithm>
#include <numeric>

namespace folio::pdf {

namespace {

// Bounds for a section read from a stream, checked before its count is used to reserve memory.
constexpr uint32_t kMaxInputSize = 4;
constexpr uint32_t kMaxTargetSize = 64;
constexpr uint32_t kMaxSectionEntries = 65535;

// Splits the number by shifts, so the bytes come out the same whatever the byte order of the
// machine.
void WriteLE32(folio::TStream& Stream, uint32_t Value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8),
                            static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24)};
  Stream.WriteBuffer(bytes, 4);
}

// Width may be at most 4, the size of the local array. A short read returns false and leaves Value
// as it was.
bool ReadLE(folio::TStream& Stream, uint32_t Width, uint32_t& Value) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (Stream.Read(bytes, Width) != static_cast<int64_t>(Width)) return false;
  Value = 0;
  for (uint32_t i = 0; i < Width; ++i) Value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return true;
}

// The width in bytes of a delta in the binary form.
uint32_t DeltaWidth(uint32_t InputSize) { return InputSize == 1 ? 1 : InputSize == 2 ? 2 : 4; }

bool IsHexToken(const std::string& Token) {
  // Brackets with nothing between them pass as well, so callers that need digits check for that; a
  // dictionary token fails on its inner bracket.
  if (Token.size() < 2 || Token.front() != '<' || Token.back() != '>') return false;
  return std::all_of(Token.begin() + 1, Token.end() - 1,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

// The number a hex token's digits spell (the caller checked it is one and
// that it has at most eight digits).
uint32_t HexValue(const std::string& Token) {
  uint32_t value = 0;
  // Skips the brackets at both ends: <0041> gives 0x41.
  for (size_t i = 1; i + 1 < Token.size(); ++i) value = value << 4 | HexDigit(Token[i]);
  return value;
}

// The byte form of a hex token: two digits per byte, an odd last digit dropped.
TTWKByteArray HexBytes(const std::string& Token) {
  TTWKByteArray bytes;
  // <0041> has 6 characters and gives the 2 bytes 00 41; <041> gives the single byte 04.
  const size_t count = (Token.size() - 2) / 2;
  for (size_t i = 0; i < count; ++i)
    bytes.push_back(static_cast<uint8_t>(HexDigit(Token[1 + 2 * i]) << 4 | HexDigit(Token[2 + 2 * i])));
  return bytes;
}

// Takes digits only, without a sign, and at most ten of them, which fit 64 bits with ease. Value
// may hold a partial number after a failure, so the caller must reset it.
bool ParseDecimal(const std::string& Token, int64_t& Value) {
  if (Token.empty() || Token.size() > 10) return false;
  Value = 0;
  for (char c : Token) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Section

void TVeltranePDFLibraryCMapSection::AddMapping(uint32_t Code, const TTWKByteArray& Target) {
  // Codes that arrive in ascending order, equal ones included, keep the section sorted and spare
  // the work in Sort.
  if (!FInputs.empty() && Code < FInputs.back()) FSorted = false;
  FInputs.push_back(Code);
  // Each entry takes exactly TargetSize bytes, cut or filled up with zeros, because entry i is
  // found at i x TargetSize in FTargets.
  for (uint32_t i = 0; i < TargetSize; ++i) FTargets.push_back(i < Target.size() ? Target[i] : 0);
}

void TVeltranePDFLibraryCMapSection::Sort() const {
  // Although const, this rearranges FInputs and FTargets, so an index or iterator taken before it
  // must not be used after it.
  if (FSorted) return;
  // Sorts positions instead of codes, so that the targets can follow: codes 30, 10, 20 give the
  // order 1, 2, 0.
  std::vector<uint32_t> order(FInputs.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stable: a code added twice keeps its entries in the order they came.
  std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return FInputs[a] < FInputs[b]; });
  std::vector<uint32_t> inputs(FInputs.size());
  TTWKByteArray targets(FTargets.size());
  for (size_t i = 0; i < order.size(); ++i) {
    inputs[i] = FInputs[order[i]];
    std::copy_n(FTargets.begin() + static_cast<ptrdiff_t>(order[i]) * TargetSize, TargetSize,
                targets.begin() + static_cast<ptrdiff_t>(i) * TargetSize);
  }
  // Both arrays change together, since they are matched by index alone.
  FInputs.swap(inputs);
  FTargets.swap(targets);
  FSorted = true;
}

const std::vector<uint32_t>& TVeltranePDFLibraryCMapSection::Inputs() const {
  Sort();
  return FInputs;
}

const TTWKByteArray& TVeltranePDFLibraryCMapSection::Targets() const {
  Sort();
  return FTargets;
}

int64_t TVeltranePDFLibraryCMapSection::IndexOf(uint32_t Code) const {
  Sort();
  // Finds the first of equal codes; with the stable sort, the entry added first wins.
  const auto found = std::lower_bound(FInputs.begin(), FInputs.end(), Code);
  if (found == FInputs.end() || *found != Code) return -1;
  return found - FInputs.begin();
}

bool TVeltranePDFLibraryCMapSection::ContainsCode(uint32_t Code) const { return IndexOf(Code) >= 0; }

void TVeltranePDFLibraryCMapSection::GetMappingToByteArray(uint32_t Code, TTWKByteArray& Target) const {
  // An unknown code leaves Target empty, and the two methods below rely on that to detect it.
  Target.clear();
  const int64_t index = IndexOf(Code);
  if (index < 0) return;
  const auto start = FTargets.begin() + index * TargetSize;
  Target.assign(start, start + TargetSize);
}

std::u16string TVeltranePDFLibraryCMapSection::GetMappingToWideString(uint32_t Code) const {
  TTWKByteArray target;
  GetMappingToByteArray(Code, target);
  std::u16string text;
  if (target.empty()) return text;
  if (TargetSize == 1) return std::u16string(1, static_cast<char16_t>(target[0]));
  // Bytes pair up with the high one first: D8 3D DE 00 gives the two units of a surrogate pair. A
  // lone last byte becomes the high half of its unit.
  for (size_t i = 0; i < target.size(); i += 2) {
    const uint8_t low = i + 1 < target.size() ? target[i + 1] : 0;
    text.push_back(static_cast<char16_t>(target[i] << 8 | low));
  }
  return text;
}

// Only targets of one or two bytes make a number; other sizes give 0, the same result as an
// unknown code.
uint32_t TVeltranePDFLibraryCMapSection::GetMappingToWord(uint32_t Code) const {
  TTWKByteArray target;
  GetMappingToByteArray(Code, target);
  if (target.empty()) return 0;
  if (TargetSize == 1) return target[0];
  if (TargetSize == 2) return static_cast<uint32_t>(target[0] << 8 | target[1]);
  return 0;
}

void TVeltranePDFLibraryCMapSection::SaveToStream(folio::TStream& OutputStream) const {
  Sort();
  const uint32_t width = DeltaWidth(InputSize);
  // A code wider than the deltas (a surrogate pair kept under input size 2)
  // cannot be written; it is left out rather than written as another code.
  const uint64_t limit = width == 4 ? uint64_t{1} << 32 : uint64_t{1} << (8 * width);
  // Collected in strings first, because the count goes before them and is known only once the
  // codes too wide to write are left out.
  std::string deltas;
  std::string targets;
  uint32_t previous = 0;
  uint32_t count = 0;
  for (size_t i = 0; i < FInputs.size(); ++i) {
    const uint32_t code = FInputs[i];
    if (code >= limit) continue;
    // The step from the last code written, starting from 0: codes 0x20, 0x21 and 0x30 give 0x20, 1
    // and 0x0F. This needs the codes sorted, hence the Sort above.
    const uint32_t delta = code - previous;
    for (uint32_t k = 0; k < width; ++k) deltas.push_back(static_cast<char>(delta >> (8 * k)));
    targets.append(reinterpret_cast<const char*>(FTargets.data()) + i * TargetSize, TargetSize);
    // Set only for codes that were written, so that the reader's running sum stays in step.
    previous = code;
    ++count;
  }
  WriteLE32(OutputStream, InputSize);
  WriteLE32(OutputStream, TargetSize);
  WriteLE32(OutputStream, count);
  OutputStream.WriteString(deltas);
  OutputStream.WriteString(targets);
}

// Returns false when the stream ends inside the section, which tells the map to stop reading.
bool TVeltranePDFLibraryCMapSection::LoadFromStream(folio::TStream& InputStream) {
  FInputs.clear();
  FTargets.clear();
  FSorted = true;
  uint32_t count = 0;
  if (!ReadLE(InputStream, 4, InputSize) || !ReadLE(InputStream, 4, TargetSize) || !ReadLE(InputStream, 4, count))
    return false;
  if (InputSize > kMaxInputSize || TargetSize > kMaxTargetSize || count > kMaxSectionEntries) {
    FInputs.clear();
    return true;
  }
  const uint32_t width = DeltaWidth(InputSize);
  // Width 4 is handled apart because shifting a 32-bit number by 32 is undefined.
  const uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  uint32_t code = 0;
  FInputs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t delta = 0;
    if (!ReadLE(InputStream, width, delta)) {
      FInputs.clear();
      return false;
    }
    // Undoes the deltas by summing them, wrapping at the delta's width: with one byte, 0xF0 + 0x20
    // gives 0x10.
    code = (code + delta) & mask;
    FInputs.push_back(code);
  }
  // The targets follow all deltas in one block, so they are read with a single call. Both factors
  // were bounded above.
  FTargets.resize(static_cast<size_t>(count) * TargetSize);
  if (!FTargets.empty() && InputStream.Read(FTargets.data(), static_cast<int64_t>(FTargets.size())) !=
                               static_cast<int64_t>(FTargets.size())) {
    FInputs.clear();
    FTargets.clear();
    return false;
  }
  // Deltas that wrapped leave the codes out of order.
  FSorted = std::is_sorted(FInputs.begin(), FInputs.end());
  return true;
}

// ---------------------------------------------------------------------------
// Map

void TVeltranePDFLibraryCMap::AddCodespaceRange(uint32_t StartCode, uint32_t EndCode, uint32_t CodeSize) {
  FCodespaceRanges.push_back({StartCode, EndCode, CodeSize});
}

void TVeltranePDFLibraryCMap::AddMapping(uint32_t InputSize, uint32_t Code, const TTWKByteArray& Target) {
  // Matching both sizes means that the section stores the target whole, with nothing cut or
  // padded.
  for (const auto& section : FSections) {
    if (section->InputSize == InputSize && section->TargetSize == Target.size()) {
      section->AddMapping(Code, Target);
      return;
    }
  }
  FSections.push_back(
      std::make_unique<TVeltranePDFLibraryCMapSection>(InputSize, static_cast<uint32_t>(Target.size())));
  FSections.back()->AddMapping(Code, Target);
}

bool TVeltranePDFLibraryCMap::ContainsCode(uint32_t InputSize, uint32_t Code) const {
  // An identity map reports each code as present without looking at its sections.
  if (FIdentityMapping) return true;
  for (const auto& section : FSections)
    if (section->InputSize == InputSize && section->ContainsCode(Code)) return true;
  return false;
}

// Unlike GetExactMapping, this has two substitutes for a stored entry: the code itself in an
// identity map, and the entry of code 32.
bool TVeltranePDFLibraryCMap::GetMappingToByteArray(uint32_t InputSize, uint32_t Code, TTWKByteArray& Target) const {
  if (FIdentityMapping) {
    if (InputSize != 2) return false;
    // The code's own two bytes, high one first: 0x1234 gives 12 34.
    Target = {static_cast<uint8_t>(Code >> 8), static_cast<uint8_t>(Code)};
    return true;
  }
  for (const auto& section : FSections) {
    if (section->InputSize != InputSize) continue;
    if (section->ContainsCode(Code)) {
      section->GetMappingToByteArray(Code, Target);
      return true;
    }
    // A section of the right input size that lacks the code answers with its entry for 32, before
    // a later section is asked.
    if (section->ContainsCode(32)) {
      section->GetMappingToByteArray(32, Target);
      return true;
    }
  }
  return false;
}

// Looks at stored entries alone, so false means that the code has none; the identity flag plays no
// part, and Target is left untouched.
bool TVeltranePDFLibraryCMap::GetExactMapping(uint32_t InputSize, uint32_t Code, TTWKByteArray& Target) const {
  for (const auto& section : FSections) {
    if (section->InputSize == InputSize && section->ContainsCode(Code)) {
      section->GetMappingToByteArray(Code, Target);
      return true;
    }
  }
  return false;
}

std::u16string TVeltranePDFLibraryCMap::GetMappingToWideString(uint32_t InputSize, uint32_t Code) const {
  for (const auto& section : FSections)
    if (section->InputSize == InputSize && section->ContainsCode(Code)) return section->GetMappingToWideString(Code);
  return {};
}

uint32_t TVeltranePDFLibraryCMap::GetMappingToWord(uint32_t InputSize, uint32_t Code) const {
  // An input size of 0 matches sections of any size; the first one in order that holds the code
  // answers.
  for (const auto& section : FSections)
    if ((InputSize == 0 || section->InputSize == InputSize) && section->ContainsCode(Code))
      return section->GetMappingToWord(Code);
  return 0;
}

size_t TVeltranePDFLibraryCMap::EntryCount() const {
  size_t count = 0;
  for (const auto& section : FSections) count += section->Count();
  return count;
}

// The codespace ranges are not part of the binary form, and LoadFromStream leaves them empty.
void TVeltranePDFLibraryCMap::SaveToStream(folio::TStream& OutputStream) const {
  WriteLE32(OutputStream, static_cast<uint32_t>(FSections.size()));
  for (const auto& section : FSections) section->SaveToStream(OutputStream);
}

void TVeltranePDFLibraryCMap::LoadFromStream(folio::TStream& InputStream) {
  FSections.clear();
  FCodespaceRanges.clear();
  uint32_t count = 0;
  if (!ReadLE(InputStream, 4, count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    auto section = std::make_unique<TVeltranePDFLibraryCMapSection>(0, 0);
    const bool complete = section->LoadFromStream(InputStream);
    if (!complete) break;  // the data end inside it: no further section can follow
    FSections.push_back(std::move(section));
  }
}

// ---------------------------------------------------------------------------
// Parser

TVeltranePDFLibraryCMapParser::TVeltranePDFLibraryCMapParser()
    : FEndOfLine{0x0A, 0x0D},
      FAllWhitespace{0x00, 0x09, 0x0C, 0x20, 0x0A, 0x0D},
      FNonCharacter{0x00, 0x09, 0x0C, 0x20, 0x0A, 0x0D, '%', '[', ']'},
      FArray{'[', ']'} {}

// Returns the next token and moves the buffer past it. An empty string means that no further token
// can be read, which ends the parse.
std::string TVeltranePDFLibraryCMapParser::NextToken() {
  TTWKBuffer& buffer = *FBuffer;
  const int64_t skip = buffer.DistanceToOtherBytes(FAllWhitespace);
  if (skip < 0) return {};
  buffer.SetPosition(buffer.Position() + skip);
  // Looks at the first byte and steps back, so the distances measured below count from the token's
  // start.
  const int64_t start = buffer.Position();
  const uint8_t first = buffer.ReadByte();
  buffer.SetPosition(start);
  int64_t length = -1;
  // A comment comes back as one token that runs to the end of its line.
  if (first == '%') {
    length = buffer.DistanceToAnyByte(FEndOfLine);
  } else if (first == '[' || first == ']') {
    length = 1;
  } else if (first != '<') {
    length = buffer.DistanceToAnyByte(FNonCharacter);
  } else {
    buffer.SetPosition(start + 1);
    // A second opening bracket marks a dictionary, whose end takes two closing ones. For <0041>
    // the bracket lies at distance 5, so the length is 6.
    const bool dictionary = buffer.BufferLength() > start + 1 && buffer.ReadByte() == '<';
    buffer.SetPosition(start);
    const int64_t close = buffer.DistanceToByte('>');
    if (close >= 0) length = close + (dictionary ? 2 : 1);
  }
  if (length <= 0 || start + length > buffer.BufferLength()) return {};
  std::string token = buffer.ReadAnsiString(length);
  if (static_cast<int64_t>(token.size()) != length) return {};
  return token;
}

const std::string& TVeltranePDFLibraryCMapParser::PreviousToken(size_t Back) const {
  static const std::string empty;
  // Back = 0 is the token pushed last. ParseCMap pushes a token only after handling it, so there 0
  // means the one before the current token. The reference holds until the next push.
  return Back < FTokenStack.size() ? FTokenStack[Back] : empty;
}

void TVeltranePDFLibraryCMapParser::AddRangeMapping(const std::string& First, const std::string& Last,
                                                    const std::string& Destination) {
  if (First.size() != Last.size() || !IsHexToken(First) || !IsHexToken(Last) || !IsHexToken(Destination)) return;
  // Codes of more than four bytes, and destinations naming several
  // characters (more than eight digits), stand for no single number.
  if (First.size() > 10 || Destination.size() > 10) return;
  const TTWKByteArray firstBytes = HexBytes(First);
  // Fewer than two digits make no byte, and so no source code.
  if (firstBytes.empty()) return;
  const uint32_t inputSize = static_cast<uint32_t>(firstBytes.size());
  const uint32_t low = HexValue(First);
  const uint32_t high = HexValue(Last);
  if (high < low) return;
  // The order was checked just above, so the unsigned difference cannot wrap.
  if (high - low >= kMaxRangeEntries) return;
  const uint32_t destination = HexValue(Destination);
  TTWKByteArray code = firstBytes;
  // The counter has 64 bits, so a range that ends at 0xFFFFFFFF still finishes.
  for (uint64_t c = low; c <= high; ++c) {
    // Checked for each entry, since many small ranges can fill the map as well as one large range.
    if (FCMap->EntryCount() >= kMaxMapEntries) return;
    if (inputSize != 3) {
      // Writes the source code with its high byte first: 0x0102 gives 01 02.
      for (uint32_t i = 0; i < inputSize; ++i) code[i] = static_cast<uint8_t>(c >> (8 * (inputSize - 1 - i)));
    }
    // Stored backwards: the range <0003> <0005> with destination <0041> adds 0x41 with target 00
    // 03, 0x42 with 00 04 and 0x43 with 00 05, all under input size 2.
    FCMap->AddMapping(inputSize, static_cast<uint32_t>(destination + (c - low)), code);
  }
}

std::unique_ptr<TVeltranePDFLibraryCMap> TVeltranePDFLibraryCMapParser::ParseCMap(TTWKBuffer& Buffer) {
  auto map = std::make_unique<TVeltranePDFLibraryCMap>();
  // Both pointers are borrowed for the length of this call and reset at its end; NextToken and
  // AddRangeMapping may run only in between.
  FBuffer = &Buffer;
  FCMap = map.get();
  FTokenStack.clear();
  // Empty until begincmap is seen, then "begincmap", and inside a block "begincmap-" with the
  // block's opening keyword.
  std::string state;
  std::string block;  // the open block's keyword without "begin"
  // Entries of the block still to come by its declared count, and the tokens already seen of the
  // current entry.
  int64_t pending = 0;
  int position = 0;
  const auto push = [this](const std::string& Token) {
    // The newest token goes in front and the list keeps ten, more than the two that entries look
    // back for.
    FTokenStack.insert(FTokenStack.begin(), Token);
    if (FTokenStack.size() > 10) FTokenStack.pop_back();
  };
  for (;;) {
    const std::string token = NextToken();
    if (token == "begincmap") {
      state = "begincmap";
    } else if (state == "begincmap") {
      if (token == "begincodespacerange" || token == "beginbfchar" || token == "beginbfrange" ||
          token == "begincidchar" || token == "begincidrange") {
        state = "begincmap-" + token;
        block = token.substr(5);
        // The count stands before the keyword, as in "2 beginbfchar", and is still the last token
        // pushed. Without a readable count the block's entries are passed over.
        if (!ParseDecimal(PreviousToken(0), pending)) pending = 0;
        position = 0;
      }
    } else if (!block.empty() && state == "begincmap-begin" + block) {
      if (token == "end" + block) {
        state = "begincmap";
        block.clear();
        pending = 0;
      } else if (pending > 0 && !token.empty()) {
        // A range entry has three tokens, a char or codespace entry two. The entry is handled when
        // its last token arrives, while the earlier ones are on the stack.
        const int size = block == "bfrange" || block == "cidrange" ? 3 : 2;
        ++position;
        if (position == size) {
          position = 0;
          --pending;
          if (block == "codespacerange") {
            const std::string& start = PreviousToken(0);
            if (IsHexToken(start) && IsHexToken(token) && start.size() <= 10 && token.size() <= 10)
              FCMap->AddCodespaceRange(HexValue(start), HexValue(token), static_cast<uint32_t>((start.size() - 2) / 2));
          } else if (block == "bfchar" || block == "cidchar") {
            // A single char is a range whose first and last codes are the same.
            AddRangeMapping(PreviousToken(0), PreviousToken(0), token);
          } else if (token == "[") {
            if (block == "cidrange") {
              position = 100;  // no further entry of this block is taken
            } else {
              // One destination per source code, each written as four digits.
              const std::string first = PreviousToken(1);
              const std::string last = PreviousToken(0);
              std::string item = token;
              if (IsHexToken(first) && IsHexToken(last) && first.size() <= 10 && last.size() <= 10 &&
                  HexValue(first) <= HexValue(last) && HexValue(last) - HexValue(first) < kMaxRangeEntries) {
                // For <0010> <0012> [<0041> <0042> <0043>], the codes 0x10, 0x11 and 0x12 take one
                // item each. A list that is too short ends the loop early.
                for (uint32_t code = HexValue(first); code <= HexValue(last); ++code) {
                  // Items are read here directly, so they neither count as tokens of the block nor
                  // reach the stack.
                  item = NextToken();
                  if (item.empty() || item == "]") break;
                  static const char* kDigits = "0123456789ABCDEF";
                  std::string source = "<";
                  for (int shift = 12; shift >= 0; shift -= 4) source.push_back(kDigits[(code >> shift) & 15]);
                  source.push_back('>');
                  AddRangeMapping(source, source, item);
                  // Leaves before the increment would wrap to 0 and start the range again.
                  if (code == 0xFFFFFFFFu) break;
                }
              }
              while (!item.empty() && item != "]") item = NextToken();
            }
          } else {
            AddRangeMapping(PreviousToken(1), PreviousToken(0), token);
          }
        }
      }
    }
    // Pushed only after the handling above, which expects the stack to hold the tokens before this
    // one.
    push(token);
    if (token.empty() || token == "endcmap") break;
  }
  FBuffer = nullptr;
  FCMap = nullptr;
  return map;
}

}  // namespace folio::pdf
