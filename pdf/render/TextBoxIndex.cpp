#include "pdf/render/TextBoxIndex.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace folio::pdf {

namespace {

// Size classes below this share one: the grid's cells do not get smaller
// than about a millionth of a point.
constexpr int32_t kSmallestLevel = -20;
// Cell numbers stay within this, whatever the coordinates.
constexpr double kCellLimit = 4.0e18;

bool Finite(const TTextBox& Box) {
  return std::isfinite(Box.X1) && std::isfinite(Box.Y1) && std::isfinite(Box.X2) && std::isfinite(Box.Y2);
}

// Only boxes with area can share any.
bool HasArea(const TTextBox& Box) { return Finite(Box) && Box.X2 > Box.X1 && Box.Y2 > Box.Y1; }

// The size class of an extent: Extent < 2^(level + 1).
int32_t LevelOf(double Extent) { return std::max(kSmallestLevel, static_cast<int32_t>(std::ilogb(Extent))); }

// The cell of a coordinate in a grid of Size, monotone in Value.
int64_t CellOf(double Value, double Size) {
  return static_cast<int64_t>(std::clamp(std::floor(Value / Size), -kCellLimit, kCellLimit));
}

uint64_t Mix(uint64_t Hash, uint64_t Value) {
  Hash ^= Value + 0x9E3779B97F4A7C15ULL + (Hash << 6) + (Hash >> 2);
  return Hash;
}

}  // namespace

bool BoxesOverlap(const TTextBox& A, const TTextBox& B) {
  if (!Finite(A) || !Finite(B)) return false;
  const double width = std::min(A.X2, B.X2) - std::max(A.X1, B.X1);
  const double height = std::min(A.Y2, B.Y2) - std::max(A.Y1, B.Y1);
  if (width <= 0 || height <= 0) return false;
  const double smaller = std::min((A.X2 - A.X1) * (A.Y2 - A.Y1), (B.X2 - B.X1) * (B.Y2 - B.Y1));
  return width * height > smaller / 2;
}

bool BoxesDuplicate(const std::u16string& TextA, const TTextBox& A, const std::u16string& TextB, const TTextBox& B) {
  return TextA == TextB && std::fabs(A.X1 - B.X1) <= 1 && std::fabs(A.Y1 - B.Y1) <= 1 && std::fabs(A.X2 - B.X2) <= 1 &&
         std::fabs(A.Y2 - B.Y2) <= 1;
}

// ---------------------------------------------------------------- overlaps

size_t TTextOverlapIndex::TCellHash::operator()(const TCellKey& Key) const {
  uint64_t hash = Mix(static_cast<uint32_t>(Key.LevelX), static_cast<uint32_t>(Key.LevelY));
  hash = Mix(hash, static_cast<uint64_t>(Key.CellX));
  return static_cast<size_t>(Mix(hash, static_cast<uint64_t>(Key.CellY)));
}

bool TTextOverlapIndex::OverlapsKept(const TTextBox& Box) const {
  if (!HasArea(Box)) return false;
  const double centreX = (Box.X1 + Box.X2) / 2, centreY = (Box.Y1 + Box.Y2) / 2;
  const double width = Box.X2 - Box.X1, height = Box.Y2 - Box.Y1;
  for (const TLevel& level : FLevels) {
    const double sizeX = std::ldexp(1.0, level.LevelX), sizeY = std::ldexp(1.0, level.LevelY);
    // A box of this class is narrower than twice the cell: its centre lies
    // within half of that plus half of Box's width from Box's centre (and
    // a little more, for the rounding of the sums).
    const double reachX = sizeX + width / 2 + (std::fabs(centreX) + sizeX + width) * 1e-12;
    const double reachY = sizeY + height / 2 + (std::fabs(centreY) + sizeY + height) * 1e-12;
    const int64_t firstX = CellOf(centreX - reachX, sizeX), lastX = CellOf(centreX + reachX, sizeX);
    const int64_t firstY = CellOf(centreY - reachY, sizeY), lastY = CellOf(centreY + reachY, sizeY);
    const double cells = (static_cast<double>(lastX) - static_cast<double>(firstX) + 1) *
                         (static_cast<double>(lastY) - static_cast<double>(firstY) + 1);
    if (cells > static_cast<double>(level.Boxes.size())) {
      for (uint32_t index : level.Boxes) {
        if (BoxesOverlap(Box, FBoxes[index])) return true;
      }
      continue;
    }
    for (int64_t x = firstX; x <= lastX; ++x) {
      for (int64_t y = firstY; y <= lastY; ++y) {
        const auto found = FCells.find(TCellKey{level.LevelX, level.LevelY, x, y});
        if (found == FCells.end()) continue;
        for (uint32_t index : found->second) {
          if (BoxesOverlap(Box, FBoxes[index])) return true;
        }
      }
    }
  }
  return false;
}

void TTextOverlapIndex::Keep(const TTextBox& Box) {
  // A box without area never overlaps: nothing to find it by.
  if (!HasArea(Box)) return;
  const int32_t levelX = LevelOf(Box.X2 - Box.X1), levelY = LevelOf(Box.Y2 - Box.Y1);
  const auto index = static_cast<uint32_t>(FBoxes.size());
  FBoxes.push_back(Box);
  const int64_t cellX = CellOf((Box.X1 + Box.X2) / 2, std::ldexp(1.0, levelX));
  const int64_t cellY = CellOf((Box.Y1 + Box.Y2) / 2, std::ldexp(1.0, levelY));
  FCells[TCellKey{levelX, levelY, cellX, cellY}].push_back(index);
  const auto larger = [](const TLevel& A, int32_t Sum) { return A.LevelX + A.LevelY > Sum; };
  auto at = std::lower_bound(FLevels.begin(), FLevels.end(), levelX + levelY, larger);
  for (auto it = at; it != FLevels.end() && it->LevelX + it->LevelY == levelX + levelY; ++it) {
    if (it->LevelX == levelX && it->LevelY == levelY) {
      it->Boxes.push_back(index);
      return;
    }
  }
  FLevels.insert(at, TLevel{levelX, levelY, {index}});
}

// -------------------------------------------------------------- duplicates

namespace {

// The one-point cells of a box's sides, moved by Shift (each -1, 0 or 1).
uint64_t DuplicateKey(size_t TextHash, const TTextBox& Box, const int (&Shift)[4]) {
  const double sides[4] = {Box.X1, Box.Y1, Box.X2, Box.Y2};
  uint64_t key = TextHash;
  for (int i = 0; i < 4; ++i) key = Mix(key, static_cast<uint64_t>(CellOf(sides[i], 1) + Shift[i]));
  return key;
}

}  // namespace

bool TTextDuplicateIndex::DuplicatesKept(const std::u16string& Text, const TTextBox& Box) const {
  if (!Finite(Box) || FWords.empty()) return false;
  const size_t textHash = std::hash<std::u16string>{}(Text);
  int shift[4];
  for (shift[0] = -1; shift[0] <= 1; ++shift[0]) {
    for (shift[1] = -1; shift[1] <= 1; ++shift[1]) {
      for (shift[2] = -1; shift[2] <= 1; ++shift[2]) {
        for (shift[3] = -1; shift[3] <= 1; ++shift[3]) {
          const auto found = FCells.find(DuplicateKey(textHash, Box, shift));
          if (found == FCells.end()) continue;
          for (uint32_t index : found->second) {
            if (BoxesDuplicate(Text, Box, FWords[index].Text, FWords[index].Box)) return true;
          }
        }
      }
    }
  }
  return false;
}

void TTextDuplicateIndex::Keep(const std::u16string& Text, const TTextBox& Box) {
  // A side that is no number is within a point of nothing.
  if (!Finite(Box)) return;
  const int none[4] = {0, 0, 0, 0};
  FCells[DuplicateKey(std::hash<std::u16string>{}(Text), Box, none)].push_back(static_cast<uint32_t>(FWords.size()));
  FWords.push_back({Text, Box});
}

}  // namespace folio::pdf
