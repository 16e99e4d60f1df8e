#pragma once
// The engine's character maps: mappings from a numeric code to a short
// byte sequence, grouped by the byte length of the codes they stand for.
// Fonts use them to turn characters into the codes a content stream shows
// (filled directly, or by parsing a loaded font's ToUnicode CMap so that
// Unicode values map back to the font's codes). The parser reads the text
// syntax of CMap streams; a compact binary form saves and loads whole maps.
//
// Characters beyond the Basic Multilingual Plane are keyed by their two
// UTF-16 units as one number (high surrogate in the upper 16 bits), which is
// also what a ToUnicode destination such as <D835DC00> reads as.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/Buffer.h"
#include "platform/Stream.h"

namespace folio::pdf {

struct TVeltranePDFLibraryCMapCodespaceRange {
  uint32_t StartCode = 0;
  uint32_t EndCode = 0;
  uint32_t CodeSize = 0;  // bytes
};

// The entries of one input size and one target size, in ascending code
// order; a code added twice keeps both entries, the earlier first, and a
// lookup finds the first.
class TVeltranePDFLibraryCMapSection {
public:
  TVeltranePDFLibraryCMapSection(uint32_t AInputSize, uint32_t ATargetSize)
      : InputSize(AInputSize), TargetSize(ATargetSize) {}

  // Target holds at least TargetSize bytes (missing ones count as 0).
  void AddMapping(uint32_t Code, const TTWKByteArray& Target);
  bool ContainsCode(uint32_t Code) const;
  // Target := the target of the first entry with that code, or empty.
  void GetMappingToByteArray(uint32_t Code, TTWKByteArray& Target) const;
  // TargetSize 1: one character of the byte's value; otherwise big-endian
  // 16-bit units (a last odd byte is the high half of a unit whose low half
  // is 0). Empty when the code is absent.
  std::u16string GetMappingToWideString(uint32_t Code) const;
  // TargetSize 1 the byte, 2 the big-endian word, other sizes 0; 0 when absent.
  uint32_t GetMappingToWord(uint32_t Code) const;
  // The binary form: little-endian InputSize, TargetSize and count, the
  // codes as differences from the previous one (1, 2 or 4 bytes by input
  // size), then the targets. Codes wider than the input size's deltas
  // are left out.
  void SaveToStream(folio::TStream& OutputStream) const;
  // A header beyond the limits (input size 4, target size 64, 65,535
  // entries) leaves the section empty and reads nothing more. False when
  // the stream ended inside the section.
  bool LoadFromStream(folio::TStream& InputStream);

  uint32_t Count() const { return static_cast<uint32_t>(FInputs.size()); }
  // In ascending order.
  const std::vector<uint32_t>& Inputs() const;
  const TTWKByteArray& Targets() const;

  uint32_t InputSize;
  uint32_t TargetSize;

private:
  // The index of the first entry with Code, or -1.
  int64_t IndexOf(uint32_t Code) const;
  // Entries are appended and put in order on the first query after a change.
  void Sort() const;

  mutable std::vector<uint32_t> FInputs;
  mutable TTWKByteArray FTargets;
  mutable bool FSorted = true;
};

class TVeltranePDFLibraryCMap {
public:
  TVeltranePDFLibraryCMap() = default;
  TVeltranePDFLibraryCMap(const TVeltranePDFLibraryCMap&) = delete;
  TVeltranePDFLibraryCMap& operator=(const TVeltranePDFLibraryCMap&) = delete;

  // Stored; the lookups do not consult the ranges.
  void AddCodespaceRange(uint32_t StartCode, uint32_t EndCode, uint32_t CodeSize);
  // Into the first section of this input size and target length (made when missing).
  void AddMapping(uint32_t InputSize, uint32_t Code, const TTWKByteArray& Target);
  // True in identity mode; else whether the first section of that input
  // size that holds the code exists.
  bool ContainsCode(uint32_t InputSize, uint32_t Code) const;
  // Identity mode: for input size 2 the code's two bytes. Otherwise the
  // sections of that input size in order: the first that holds Code gives
  // its target, one that lacks it but holds 32 gives the target of 32.
  // False (Target unchanged) when no section answers.
  bool GetMappingToByteArray(uint32_t InputSize, uint32_t Code, TTWKByteArray& Target) const;
  // The same lookup without identity mode and without the space.
  bool GetExactMapping(uint32_t InputSize, uint32_t Code, TTWKByteArray& Target) const;
  // The first section of that input size that holds the code; empty otherwise.
  std::u16string GetMappingToWideString(uint32_t InputSize, uint32_t Code) const;
  // As the wide-string lookup; input size 0 matches every section.
  uint32_t GetMappingToWord(uint32_t InputSize, uint32_t Code) const;
  void SetIdentityMapping() { FIdentityMapping = true; }
  bool IdentityMapping() const { return FIdentityMapping; }

  // The sections (not the name, ranges or identity flag) in binary form:
  // a little-endian count, then each section.
  void SaveToStream(folio::TStream& OutputStream) const;
  void LoadFromStream(folio::TStream& InputStream);

  int32_t SectionCount() const { return static_cast<int32_t>(FSections.size()); }
  const TVeltranePDFLibraryCMapSection& Section(int32_t Index) const { return *FSections[static_cast<size_t>(Index)]; }
  const std::vector<TVeltranePDFLibraryCMapCodespaceRange>& CodespaceRanges() const { return FCodespaceRanges; }
  // Entries of all sections.
  size_t EntryCount() const;

  std::string FCMapName;

private:
  std::vector<std::unique_ptr<TVeltranePDFLibraryCMapSection>> FSections;
  std::vector<TVeltranePDFLibraryCMapCodespaceRange> FCodespaceRanges;
  bool FIdentityMapping = false;
};

// Reads the text of a CMap program (codespacerange, bfchar, bfrange,
// cidchar and cidrange blocks) into a map from each destination value to
// its source code bytes. Decimal destinations (CIDs) add nothing.
class TVeltranePDFLibraryCMapParser {
public:
  TVeltranePDFLibraryCMapParser();
  // From the buffer's position; a truncated or malformed text ends at its
  // first empty token with what was read until then.
  std::unique_ptr<TVeltranePDFLibraryCMap> ParseCMap(TTWKBuffer& Buffer);

  // Entries one range may add (a bfrange over more codes is skipped) and
  // entries of one map in all.
  static constexpr uint32_t kMaxRangeEntries = 65536;
  static constexpr size_t kMaxMapEntries = size_t{1} << 21;

private:
  std::string NextToken();
  void AddRangeMapping(const std::string& First, const std::string& Last, const std::string& Destination);
  const std::string& PreviousToken(size_t Back) const;

  TTWKBuffer* FBuffer = nullptr;
  TTWKByteArray FEndOfLine;
  TTWKByteArray FAllWhitespace;
  TTWKByteArray FNonCharacter;
  TTWKByteArray FArray;
  TVeltranePDFLibraryCMap* FCMap = nullptr;
  std::vector<std::string> FTokenStack;  // the last 10 tokens, most recent first
};

}  // namespace folio::pdf
