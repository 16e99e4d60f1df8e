#pragma once
// The words the text collector has kept, indexed by where they lie, so that
// the options that leave out text drawn over kept text (IgnoreOverlaps) or
// text drawn twice (IgnoreDuplicates) find a word's rivals among nearby
// words instead of comparing it with every word kept: a page of n words
// costs about n log n box tests, not n².
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace folio::pdf {

// A word's box on the page in points (any orientation of y).
struct TTextBox {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// The boxes share more than half of the smaller one's area. Boxes without
// area, or with a coordinate that is no number, share nothing.
bool BoxesOverlap(const TTextBox& A, const TTextBox& B);

// The same text with every side within one point.
bool BoxesDuplicate(const std::u16string& TextA, const TTextBox& A, const std::u16string& TextB, const TTextBox& B);

// Kept boxes, asked whether a box overlaps any of them (BoxesOverlap).
//
// Two boxes overlap only when each one's centre is within half their two
// widths (and heights) of the other's. Each kept box sits in a grid of its
// own size class (the powers of two of its width and height) by its centre,
// so a box's rivals in one class lie in the few cells around its centre
// that a box of that class can reach; a class holding fewer boxes than
// those cells is read through instead.
class TTextOverlapIndex {
public:
  bool OverlapsKept(const TTextBox& Box) const;
  void Keep(const TTextBox& Box);

private:
  struct TCellKey {
    int32_t LevelX, LevelY;
    int64_t CellX, CellY;
    bool operator==(const TCellKey&) const = default;
  };
  struct TCellHash {
    size_t operator()(const TCellKey& Key) const;
  };
  struct TLevel {
    int32_t LevelX, LevelY;
    std::vector<uint32_t> Boxes;
  };
  std::vector<TTextBox> FBoxes;
  std::unordered_map<TCellKey, std::vector<uint32_t>, TCellHash> FCells;
  // Size classes in use, the larger first (big boxes end most searches).
  std::vector<TLevel> FLevels;
};

// Kept words, asked whether a word is a duplicate of one of them
// (BoxesDuplicate): duplicates lie in the same or a neighbouring one-point
// cell of each side.
class TTextDuplicateIndex {
public:
  bool DuplicatesKept(const std::u16string& Text, const TTextBox& Box) const;
  void Keep(const std::u16string& Text, const TTextBox& Box);

private:
  struct TWord {
    std::u16string Text;
    TTextBox Box;
  };
  std::vector<TWord> FWords;
  std::unordered_map<uint64_t, std::vector<uint32_t>> FCells;
};

}  // namespace folio::pdf
