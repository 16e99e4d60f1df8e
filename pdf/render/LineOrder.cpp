// Readings of a line drawn in visual order. Two ways of finding one: a
// reading by runs, which keeps every left-to-right run (words, numbers
// with their separators, the operators and the brackets that pair between
// them) in its own order and places the neutrals by the runs around them,
// as the display algorithm places them; and ICU's inverse of its own
// ordering. Every reading is displayed again by ICU's forward ordering,
// and only one that gives back the line as drawn is taken.
#include "pdf/render/LineOrder.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace folio::pdf {

namespace {

bool IsRightToLeft(UCharDirection Direction) {
  return Direction == U_RIGHT_TO_LEFT || Direction == U_RIGHT_TO_LEFT_ARABIC;
}
bool IsNumber(UCharDirection Direction) { return Direction == U_EUROPEAN_NUMBER || Direction == U_ARABIC_NUMBER; }

// Whether a paragraph right to left sets a character of that direction at
// its own level wherever it stands among such characters: right-to-left
// letters and the neutrals, with nothing to make them otherwise (no
// left-to-right letter, digit, mark of embedding or isolation, paragraph
// end).
bool SetAtRightToLeftLevel(UCharDirection Direction) {
  switch (Direction) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_EUROPEAN_NUMBER_SEPARATOR:
    case U_EUROPEAN_NUMBER_TERMINATOR:
    case U_COMMON_NUMBER_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
    case U_WHITE_SPACE_NEUTRAL:
    case U_OTHER_NEUTRAL:
    case U_DIR_NON_SPACING_MARK:
    case U_BOUNDARY_NEUTRAL:
      return true;
    default:
      return false;
  }
}

// The character a glyph drawn as Code at Level stands for: glyphs named by
// their look are mirrored at right-to-left levels.
char32_t CharacterAt(char32_t Code, UBiDiLevel Level, bool ByLook) {
  return ByLook && Level % 2 == 1 ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(Code))) : Code;
}

UBidiPairedBracketType BracketType(char32_t Code) {
  return static_cast<UBidiPairedBracketType>(
      u_getIntPropertyValue(static_cast<UChar32>(Code), UCHAR_BIDI_PAIRED_BRACKET_TYPE));
}

// Whether the brackets of Text each close the one opened last and none
// stays open. Stack is room to work in.
bool BracketsPair(std::span<const char32_t> Text, std::vector<UChar32>& Stack) {
  Stack.clear();
  for (char32_t c : Text) {
    switch (BracketType(c)) {
      case U_BPT_OPEN:
        Stack.push_back(u_getBidiPairedBracket(static_cast<UChar32>(c)));
        break;
      case U_BPT_CLOSE:
        if (Stack.empty() || Stack.back() != static_cast<UChar32>(c)) return false;
        Stack.pop_back();
        break;
      default:
        break;
    }
  }
  return Stack.empty();
}

// The visual positions of a line in logical order, given each position's
// level: the display algorithm's reversals undo themselves (each reverses
// runs that the others keep in place), so applying them to the visual
// order gives the logical one.
void OrderOfLevels(std::span<const UBiDiLevel> Levels, std::vector<uint32_t>& Order) {
  const size_t n = Levels.size();
  Order.resize(n);
  for (size_t i = 0; i < n; ++i) Order[i] = static_cast<uint32_t>(i);
  UBiDiLevel highest = 0, lowestOdd = UBIDI_MAX_EXPLICIT_LEVEL + 2;
  for (UBiDiLevel level : Levels) {
    highest = std::max(highest, level);
    if (level % 2 == 1) lowestOdd = std::min(lowestOdd, level);
  }
  for (int level = highest; level >= lowestOdd; --level) {
    for (size_t from = 0; from < n;) {
      if (Levels[Order[from]] < level) {
        ++from;
        continue;
      }
      size_t to = from;
      while (to < n && Levels[Order[to]] >= level) ++to;
      std::reverse(Order.begin() + static_cast<ptrdiff_t>(from), Order.begin() + static_cast<ptrdiff_t>(to));
      from = to;
    }
  }
}

using TBidi = std::unique_ptr<UBiDi, void (*)(UBiDi*)>;

// How a reading fares; readings compare by these in turn. The keys before
// DrawnFirst are what the line itself tells.
struct TRank {
  bool GivesBack = false;
  bool Pairs = false;
  bool OnItsSide = false;
  bool FirstStrongAgrees = false;
  bool ByRuns = false;
  bool PageNaming = false;
  bool DrawnFirst = false;
  bool PageDirection = false;
  bool MostLetters = false;

  auto Told() const { return std::make_tuple(GivesBack, Pairs, OnItsSide, FirstStrongAgrees, ByRuns); }
  auto Tuple() const {
    return std::make_tuple(GivesBack, Pairs, OnItsSide, FirstStrongAgrees, ByRuns, PageNaming, DrawnFirst,
                           PageDirection, MostLetters);
  }
};

}  // namespace

class TLineOrderReader::TReader {
public:
  TReader() : FBidi(ubidi_open(), ubidi_close) {}

  // Visual taken as the line to read, in Context.
  void Reset(std::span<const char32_t> Visual, const TLineContext& Context) {
    FVisual = Visual;
    FContext = Context;
    if (FContext.Drawn.size() != Visual.size()) FContext.Drawn = {};
    if (FContext.Naming.size() != Visual.size()) FContext.Naming = {};
    FDirections.resize(Visual.size());
    FLeftLetters = FRightLetters = 0;
    FMirrorable = FHasBrackets = false;
    FOnlyRightToLeft = true;
    for (size_t i = 0; i < Visual.size(); ++i) {
      FDirections[i] = u_charDirection(static_cast<UChar32>(Visual[i]));
      FOnlyRightToLeft = FOnlyRightToLeft && SetAtRightToLeftLevel(FDirections[i]);
      if (FDirections[i] == U_LEFT_TO_RIGHT) ++FLeftLetters;
      if (IsRightToLeft(FDirections[i])) ++FRightLetters;
      // Characters with a mirror image, brackets among them, are neutrals
      // (and brackets mirror to brackets).
      if (FDirections[i] == U_OTHER_NEUTRAL) {
        FMirrorable = FMirrorable || u_charMirror(static_cast<UChar32>(Visual[i])) != static_cast<UChar32>(Visual[i]);
        FHasBrackets = FHasBrackets || BracketType(Visual[i]) != U_BPT_NONE;
      }
    }
    // A mark drawn after a letter or digit goes with it.
    for (size_t i = 1; i < Visual.size(); ++i) {
      if (FDirections[i] == U_DIR_NON_SPACING_MARK &&
          (FDirections[i - 1] == U_LEFT_TO_RIGHT || IsNumber(FDirections[i - 1])))
        FDirections[i] = FDirections[i - 1];
    }
    FEndLetters[0] = EndLetter(true);
    FEndLetters[1] = EndLetter(false);
  }

  void Read(TLineOrder& Out) {
    for (TBest& best : FBest) best.Found = false;
    FMet[0].Count = FMet[1].Count = 0;
    for (size_t d = 0; d < 2; ++d) {
      FGivesBackIn[d] = false;
      FToldBest[d].reset();
      FRead[d] = false;
      FNamingBest[d].reset();
    }
    // Which direction is read first changes no reading, only how many
    // need not be made: left to right first for a line that begins and ends
    // (as drawn) with a left-to-right letter.
    const bool leftToRightFirst = FEndLetters[0] == U_LEFT_TO_RIGHT && FEndLetters[1] == U_LEFT_TO_RIGHT;
    for (const bool rightToLeft : {!leftToRightFirst, leftToRightFirst}) {
      if (FContext.SideSetsDirection && FContext.Side != TLineSide::Unknown &&
          rightToLeft != (FContext.Side == TLineSide::Right))
        continue;
      // Readings that could not matter are not made.
      for (const bool byLook : {false, true}) {
        // Without a mirrored glyph both namings read alike. Whether the
        // line shows a naming asks for a reading by each.
        if (byLook && !FMirrorable) break;
        if (!byLook && CannotMatter(Best(rightToLeft, true), rightToLeft)) break;
        // Right to left, the levels do not hang on the naming.
        if (!rightToLeft) {
          LeftToRightLevels(byLook);
          OrderOfLevels(FLevels, FOrder);
        } else if (!byLook) {
          RightToLeftLevels();
          OrderOfLevels(FLevels, FOrder);
        }
        FMirrored.assign(FVisual.size(), false);
        if (byLook) {
          for (size_t i = 0; i < FVisual.size(); ++i)
            FMirrored[i] = CharacterAt(FVisual[i], FLevels[i], true) != FVisual[i];
        }
        Consider(rightToLeft, true, byLook);
      }
      if (!CannotMatter(Best(rightToLeft, false), rightToLeft) && InverseReading(!rightToLeft))
        Consider(rightToLeft, false);
      FRead[rightToLeft ? 1 : 0] = true;
    }
    // A reading whose first letter's direction is not its own counts only
    // beside a reading in that letter's direction that gives the line back
    // too: a line only such a reading gives back was drawn as typed, without
    // the display algorithm (letters placed one by one).
    const TBest* chosen = FBest[0].Found ? &FBest[0] : nullptr;
    for (const bool rightToLeft : {true, false}) {
      const TBest& other = FBest[rightToLeft ? 1 : 2];
      if (other.Found && FGivesBackIn[rightToLeft ? 0 : 1] && (!chosen || chosen->Rank.Tuple() < other.Rank.Tuple()))
        chosen = &other;
    }
    if (chosen) {
      Out = chosen->Order;
      const std::optional<TToldRank>& other = FToldBest[chosen->Order.RightToLeft ? 0 : 1];
      Out.Told = !other || *other < chosen->Rank.Told();
      const std::optional<TToldRank>& otherNaming = FNamingBest[chosen->Shown == TGlyphNaming::ByLook ? 0 : 1];
      Out.Naming = chosen->Shown != TGlyphNaming::Unknown && (!otherNaming || *otherNaming < chosen->Rank.Told())
                       ? chosen->Shown
                       : TGlyphNaming::Unknown;
      return;
    }
    // No reading counts: the inverse algorithm's, in the direction of the
    // side the line is set against, else the page's, unless only the other
    // pairs the brackets.
    const bool leftToRight =
        FContext.Side == TLineSide::Unknown ? FContext.PageLeftToRight : FContext.Side == TLineSide::Left;
    // Left to right, a line drawn in the order given and laid out run by
    // run reads as drawn.
    if (leftToRight && ReadRunByRun()) {
      Take(false, Out);
      Out.RunByRun = true;
      return;
    }
    if (!InverseReading(leftToRight)) {
      Identity(!leftToRight, Out);
      return;
    }
    Take(!leftToRight, Out);
    if (!FContext.SideSetsDirection && !BracketsPair(FText, FStack) && InverseReading(!leftToRight) &&
        BracketsPair(FText, FStack))
      Take(leftToRight, Out);
  }

private:
  using TToldRank = decltype(TRank().Told());

  // The best reading of a kind so far: of those whose first strong letter
  // has their direction, and of those whose letter has the other, right to
  // left and left to right.
  struct TBest {
    bool Found = false;
    TRank Rank;
    TLineOrder Order;
    // The naming its display shows (Unknown where both display it).
    TGlyphNaming Shown = TGlyphNaming::Unknown;
  };

  // Readings of a direction ranked so far, their room kept.
  struct TMet {
    size_t Count = 0;
    std::vector<TLineOrder> Readings;
  };

  // The reading held (FOrder, FMirrored) into Out, as one the line tells
  // the direction of, how its runs were drawn not known.
  void Take(bool RightToLeft, TLineOrder& Out) {
    Out.Order = FOrder;
    Out.Mirrored = FMirrored;
    Out.RightToLeft = RightToLeft;
    Out.Told = true;
    Out.Runs = TRunsDrawn::Unknown;
    Out.Naming = TGlyphNaming::Unknown;
    Out.RunByRun = false;
  }

  // The line as drawn, read in that direction (a line ICU cannot read).
  void Identity(bool RightToLeft, TLineOrder& Out) {
    Out.Order.resize(FVisual.size());
    for (size_t i = 0; i < FVisual.size(); ++i) Out.Order[i] = static_cast<uint32_t>(i);
    Out.Mirrored.assign(FVisual.size(), false);
    Out.RightToLeft = RightToLeft;
    Out.Told = true;
    Out.Runs = TRunsDrawn::Unknown;
    Out.Naming = TGlyphNaming::Unknown;
    Out.RunByRun = false;
  }

  // The direction of the strong letter drawn nearest the line's left end
  // (or its right end): left to right, right to left, or neither for none.
  UCharDirection EndLetter(bool LeftEnd) const {
    for (size_t step = 0; step < FDirections.size(); ++step) {
      const UCharDirection direction = FDirections[LeftEnd ? step : FDirections.size() - 1 - step];
      if (direction == U_LEFT_TO_RIGHT) return U_LEFT_TO_RIGHT;
      if (IsRightToLeft(direction)) return U_RIGHT_TO_LEFT;
    }
    return U_OTHER_NEUTRAL;
  }

  // The best rank a reading of that direction can have. A reading by runs
  // begins with the strong letter drawn nearest its direction's start end
  // (its runs of the other direction keep their order), whose direction
  // tells whether it agrees.
  TRank Best(bool RightToLeft, bool ByRuns) const {
    TRank rank;
    rank.GivesBack = rank.Pairs = true;
    rank.FirstStrongAgrees =
        !ByRuns || (RightToLeft ? FEndLetters[1] == U_RIGHT_TO_LEFT : FEndLetters[0] != U_RIGHT_TO_LEFT);
    rank.OnItsSide = FContext.Side == (RightToLeft ? TLineSide::Right : TLineSide::Left);
    rank.ByRuns = ByRuns;
    rank.PageNaming = true;
    rank.DrawnFirst = FContext.RunsDrawnInOrder;
    rank.PageDirection = FContext.PageLeftToRight != RightToLeft;
    rank.MostLetters = (FRightLetters > FLeftLetters) == RightToLeft;
    return rank;
  }

  // Whether a reading of that direction ranked Rank (or less) cannot change
  // the line's reading, whether or not it gives the line back: it could not
  // rank above the best reading that counts in any case; its giving the
  // line back could not let a reading of the other direction count that
  // would rank above it; and it is of the best reading's direction or fares
  // worse by what the line tells (so that it cannot leave the line's
  // direction untold).
  bool CannotMatter(const TRank& Rank, bool RightToLeft) const {
    const TBest& best = FBest[0];
    if (!best.Found || best.Rank.Tuple() < Rank.Tuple()) return false;
    // It could let the best reading of the other direction that begins
    // with a letter of this one count.
    const TBest& other = FBest[RightToLeft ? 2 : 1];
    if (!FGivesBackIn[RightToLeft ? 1 : 0] &&
        (!FRead[RightToLeft ? 0 : 1] || (other.Found && best.Rank.Tuple() < other.Rank.Tuple())))
      return false;
    return best.Order.RightToLeft == RightToLeft || Rank.Told() < best.Rank.Told();
  }

  // The reading held, ranked, kept when it is the best of its kind so far.
  // ForNaming: displayed whatever it may rank, to tell whether the line
  // shows how its glyphs are named.
  void Consider(bool RightToLeft, bool ByRuns, bool ForNaming = false) {
    // A reading met before in this direction fares as it did then (the
    // first of them reads by runs whenever one did).
    TMet& met = FMet[RightToLeft ? 1 : 0];
    for (size_t i = 0; i < met.Count; ++i) {
      if (met.Readings[i].Order == FOrder && met.Readings[i].Mirrored == FMirrored) return;
    }
    if (met.Count == met.Readings.size()) met.Readings.emplace_back();
    TLineOrder& kept = met.Readings[met.Count++];
    kept.Order = FOrder;
    kept.Mirrored = FMirrored;
    TextOfReading();
    TRank rank;
    rank.GivesBack = true;
    rank.Pairs = !FHasBrackets || BracketsPair(FText, FStack);
    rank.OnItsSide = FContext.Side == (RightToLeft ? TLineSide::Right : TLineSide::Left);
    rank.FirstStrongAgrees = FirstStrongIsRightToLeft() == RightToLeft;
    rank.ByRuns = ByRuns;
    // Known once displayed.
    rank.PageNaming = true;
    const TRunsDrawn runs = RunsDrawn(ByRuns);
    rank.DrawnFirst = FContext.RunsDrawnInOrder && runs == TRunsDrawn::FromStart;
    rank.MostLetters = (FRightLetters > FLeftLetters) == RightToLeft;
    rank.PageDirection = FContext.PageLeftToRight != RightToLeft;
    if ((!ForNaming && CannotMatter(rank, RightToLeft)) || !GivesBack(RightToLeft)) return;
    rank.PageNaming = FAgreesWithPage;
    FGivesBackIn[RightToLeft ? 1 : 0] = true;
    std::optional<TToldRank>& told = FToldBest[RightToLeft ? 1 : 0];
    if (!told || *told < rank.Told()) told = rank.Told();
    if (FShown != TGlyphNaming::Unknown) {
      std::optional<TToldRank>& named = FNamingBest[FShown == TGlyphNaming::ByLook ? 1 : 0];
      if (!named || *named < rank.Told()) named = rank.Told();
    }
    TBest& best = FBest[rank.FirstStrongAgrees ? 0 : RightToLeft ? 1 : 2];
    if (best.Found && !(best.Rank.Tuple() < rank.Tuple())) return;
    best.Found = true;
    best.Rank = rank;
    best.Shown = FShown;
    Take(RightToLeft, best.Order);
    best.Order.Runs = runs;
  }

  // Whether the first run of the reading held was drawn before its last:
  // the runs of its letters and digits (of one level: FLevels by visual
  // position where LevelsDrawn, else by logical position), each as drawn
  // by its earliest glyph. Neutrals, which stand between runs, are left
  // out: a program may draw them with either.
  TRunsDrawn RunsDrawn(bool LevelsDrawn) const {
    const std::span<const int64_t> drawn = FContext.Drawn;
    if (drawn.empty()) return TRunsDrawn::Unknown;
    const auto level = [&](size_t K) { return LevelsDrawn ? FLevels[FOrder[K]] : FLevels[K]; };
    const auto strong = [&](size_t K) {
      const UCharDirection direction = FDirections[FOrder[K]];
      return direction == U_LEFT_TO_RIGHT || IsRightToLeft(direction) || IsNumber(direction);
    };
    // The earliest glyph of the run at the start (Step 1) or at the end
    // (Step -1); Whole where it is the only run.
    const auto n = static_cast<ptrdiff_t>(FOrder.size());
    const auto run = [&](ptrdiff_t Step, bool& Whole) {
      int64_t earliest = kNotDrawn;
      ptrdiff_t k = Step > 0 ? 0 : n - 1;
      while (k >= 0 && k < n && !strong(static_cast<size_t>(k))) k += Step;
      if (k < 0 || k >= n) return earliest;
      const UBiDiLevel runLevel = level(static_cast<size_t>(k));
      for (; k >= 0 && k < n; k += Step) {
        const auto at = static_cast<size_t>(k);
        if (!strong(at)) continue;
        if (level(at) != runLevel) return earliest;
        earliest = std::min(earliest, drawn[FOrder[at]]);
      }
      Whole = true;
      return earliest;
    };
    bool whole = false;
    const int64_t first = run(1, whole);
    if (whole) return TRunsDrawn::Unknown;
    const int64_t last = run(-1, whole);
    if (first == kNotDrawn || last == kNotDrawn) return TRunsDrawn::Unknown;
    return first < last ? TRunsDrawn::FromStart : TRunsDrawn::FromEnd;
  }

  // The characters of the reading held, in logical order.
  void TextOfReading() {
    FText.clear();
    for (uint32_t at : FOrder) {
      const char32_t c = FVisual[at];
      FText.push_back(FMirrored[at] ? static_cast<char32_t>(u_charMirror(static_cast<UChar32>(c))) : c);
    }
  }

  bool FirstStrongIsRightToLeft() const {
    for (char32_t c : FText) {
      const UCharDirection direction = u_charDirection(static_cast<UChar32>(c));
      if (direction == U_LEFT_TO_RIGHT) return false;
      if (IsRightToLeft(direction)) return true;
    }
    return false;
  }

  // Text laid out by ICU in a paragraph of that direction, ordered as Mode
  // says: the visual map of its UTF-16 units (FMap) and the code point of
  // each unit (FOwners); answers the units' levels, nullptr where ICU
  // cannot lay it out.
  const UBiDiLevel* Laid(std::span<const char32_t> Text, bool RightToLeft, UBiDiReorderingMode Mode) {
    if (!FBidi) return nullptr;
    FUnits.clear();
    FOwners.clear();
    for (size_t k = 0; k < Text.size(); ++k) {
      AppendUTF16(FUnits, Text[k]);
      FOwners.push_back(static_cast<uint32_t>(k));
      if (Text[k] >= 0x10000) FOwners.push_back(static_cast<uint32_t>(k));
    }
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setReorderingMode(FBidi.get(), Mode);
    ubidi_setPara(FBidi.get(), reinterpret_cast<const UChar*>(FUnits.data()), static_cast<int32_t>(FUnits.size()),
                  RightToLeft ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
    FMap.resize(FUnits.size());
    ubidi_getVisualMap(FBidi.get(), FMap.data(), &status);
    const UBiDiLevel* levels = ubidi_getLevels(FBidi.get(), &status);
    return U_FAILURE(status) ? nullptr : levels;
  }

  // Whether ICU's display of the reading held (FText) in a paragraph of
  // that direction, its mirrored glyphs named by what they mean or by
  // their look, is the line as drawn.
  bool GivesBack(bool RightToLeft) {
    if (RightToLeft && FOnlyRightToLeft) return GivesBackTurned();
    const UBiDiLevel* levels = Laid(FText, RightToLeft, UBIDI_REORDER_DEFAULT);
    if (!levels) return false;
    // The units of one character are counted once.
    FSeen.assign(FText.size(), false);
    TNamings namings;
    for (int32_t unit : FMap) {
      if (unit < 0 || static_cast<size_t>(unit) >= FUnits.size()) return false;
      const uint32_t k = FOwners[static_cast<size_t>(unit)];
      if (FSeen[k]) continue;
      FSeen[k] = true;
      if (namings.Drawn >= FVisual.size() || FOrder[k] != namings.Drawn) return false;
      if (!namings.Show(*this, FText[k], levels[unit])) return false;
    }
    return namings.End(*this);
  }

  // The namings by which a display shows the line, glyph by glyph, and
  // whether it names each as the page does.
  struct TNamings {
    size_t Drawn = 0;
    bool ByMeaning = true, ByLook = true, AgreesWithPage = true;

    // Character displayed at Level as the next glyph drawn: false once no
    // naming shows the glyphs so far.
    bool Show(const TReader& Reader, char32_t Character, UBiDiLevel Level) {
      const char32_t drawn = Reader.FVisual[Drawn];
      const bool meaning = Character == drawn;
      // Without mirrored glyphs both namings are one.
      const bool look = Reader.FMirrorable ? CharacterAt(Character, Level, true) == drawn : meaning;
      ByMeaning = ByMeaning && meaning;
      ByLook = ByLook && look;
      if (!Reader.FContext.Naming.empty()) {
        const TGlyphNaming page = Reader.FContext.Naming[Drawn];
        AgreesWithPage =
            AgreesWithPage && (page != TGlyphNaming::ByMeaning || meaning) && (page != TGlyphNaming::ByLook || look);
      }
      ++Drawn;
      return ByMeaning || ByLook;
    }
    // Whether the whole line was shown: then the naming it shows and
    // whether it agrees with the page's are noted.
    bool End(TReader& Reader) const {
      if (Drawn != Reader.FVisual.size()) return false;
      Reader.FShown = ByMeaning == ByLook ? TGlyphNaming::Unknown
                      : ByLook            ? TGlyphNaming::ByLook
                                          : TGlyphNaming::ByMeaning;
      Reader.FAgreesWithPage = AgreesWithPage;
      return true;
    }
  };

  // GivesBack for a line a paragraph right to left sets all at its level,
  // which its display turns around.
  bool GivesBackTurned() {
    const size_t n = FText.size();
    TNamings namings;
    for (size_t k = n; k-- > 0;) {
      if (FOrder[k] != n - 1 - k) return false;
      if (!namings.Show(*this, FText[k], 1)) return false;
    }
    return namings.End(*this);
  }

  bool Joins(size_t I) const { return FDirections[I] == U_LEFT_TO_RIGHT || IsNumber(FDirections[I]); }

  // Bracket pairs among the positions [From, To) read as Characters gives
  // them, in that order (a step of -1 reads from To - 1 down to From):
  // FPartner of each bracket that pairs, else -1.
  template <typename TCharacter>
  void PairBrackets(size_t From, size_t To, bool Backwards, TCharacter Character) {
    FOpen.clear();
    if (!FHasBrackets) return;
    for (size_t step = 0; step < To - From; ++step) {
      const size_t i = Backwards ? To - 1 - step : From + step;
      const char32_t c = Character(i);
      const UBidiPairedBracketType type = BracketType(c);
      if (type == U_BPT_OPEN) {
        FOpen.push_back(i);
      } else if (type == U_BPT_CLOSE) {
        // As the display algorithm pairs them: with the nearest opener of
        // its kind, those opened after it left unpaired.
        const auto closes = static_cast<UChar32>(c);
        for (size_t depth = FOpen.size(); depth-- > 0;) {
          if (u_getBidiPairedBracket(static_cast<UChar32>(Character(FOpen[depth]))) == closes) {
            FPartner[FOpen[depth]] = static_cast<int64_t>(i);
            FPartner[i] = static_cast<int64_t>(FOpen[depth]);
            FOpen.resize(depth);
            break;
          }
        }
      }
    }
  }

  // Levels in a paragraph right to left: right-to-left letters at 1, and at
  // 2 the runs kept left to right: words of letters with what stands
  // between them, numbers with their separators, brackets that pair
  // around such text after a letter (the runs of the segments between
  // right-to-left letters).
  void RightToLeftLevels() {
    const size_t n = FVisual.size();
    FLevels.assign(n, 1);
    FPartner.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
      if (Joins(i)) FLevels[i] = 2;
    }
    for (size_t from = 0; from < n;) {
      if (IsRightToLeft(FDirections[from])) {
        ++from;
        continue;
      }
      size_t to = from;
      while (to < n && !IsRightToLeft(FDirections[to])) ++to;
      // At level 2 glyphs are named alike either way.
      PairBrackets(from, to, false, [&](size_t I) { return FVisual[I]; });
      RunsOfSegment(from, to);
      from = to;
    }
  }

  // The runs of a segment [From, To) without right-to-left letters, in a
  // paragraph right to left, whose logical neighbours are right to left on
  // both sides.
  void RunsOfSegment(size_t From, size_t To) {
    int64_t last = -1;
    size_t runStart = From;
    bool letter = false;
    for (size_t p = From; p < To; ++p) {
      if (!Joins(p)) continue;
      if (last < 0) {
        LeadingEdge(From, p);
        runStart = p;
        letter = false;
      } else if (static_cast<size_t>(last) + 1 < p) {
        const auto gapFrom = static_cast<size_t>(last) + 1;
        if (GapJoins(static_cast<size_t>(last), p, runStart, To, letter)) {
          std::fill(FLevels.begin() + static_cast<ptrdiff_t>(gapFrom), FLevels.begin() + static_cast<ptrdiff_t>(p), 2);
        } else {
          const size_t end = TrailingEdge(runStart, static_cast<size_t>(last), p);
          LeadingEdge(end + 1, p);
          runStart = p;
          letter = false;
        }
      }
      if (FDirections[p] == U_LEFT_TO_RIGHT) letter = true;
      last = static_cast<int64_t>(p);
    }
    if (last >= 0) TrailingEdge(runStart, static_cast<size_t>(last), To);
  }

  // Whether the neutrals between Before and After (both joining) stand in
  // one left-to-right run with them: between text read left to right
  // after a letter (its brackets pairing in the segment), or a single
  // separator of a number, or the signs of one.
  bool GapJoins(size_t Before, size_t After, size_t RunStart, size_t To, bool Letter) const {
    const UCharDirection before = FDirections[Before], after = FDirections[After];
    const bool leftBefore = before == U_LEFT_TO_RIGHT || (before == U_EUROPEAN_NUMBER && Letter);
    const bool leftAfter = after == U_LEFT_TO_RIGHT || (after == U_EUROPEAN_NUMBER && Letter);
    if (leftBefore && leftAfter) {
      for (size_t i = Before + 1; i < After; ++i) {
        const int64_t partner = FPartner[i];
        const UBidiPairedBracketType type = FHasBrackets ? BracketType(FVisual[i]) : U_BPT_NONE;
        if (type == U_BPT_OPEN && (partner < 0 || static_cast<size_t>(partner) >= To)) return false;
        if (type == U_BPT_CLOSE && (partner < 0 || static_cast<size_t>(partner) < RunStart)) return false;
      }
      return true;
    }
    if (!IsNumber(before) || !IsNumber(after)) return false;
    if (After == Before + 2) {
      const UCharDirection separator = FDirections[Before + 1];
      if (separator == U_COMMON_NUMBER_SEPARATOR && before == after) return true;
      if (separator == U_EUROPEAN_NUMBER_SEPARATOR && before == U_EUROPEAN_NUMBER && after == U_EUROPEAN_NUMBER)
        return true;
    }
    if (before != U_EUROPEAN_NUMBER && after != U_EUROPEAN_NUMBER) return false;
    for (size_t i = Before + 1; i < After; ++i) {
      if (FDirections[i] != U_EUROPEAN_NUMBER_TERMINATOR) return false;
    }
    return true;
  }

  // Signs of a number (ET) just before a European number at At join it.
  void LeadingEdge(size_t From, size_t At) {
    if (FDirections[At] != U_EUROPEAN_NUMBER) return;
    for (size_t i = At; i > From && FDirections[i - 1] == U_EUROPEAN_NUMBER_TERMINATOR; --i) FLevels[i - 1] = 2;
  }

  // The end of a run whose last letter or digit is at Last, before Limit:
  // the signs after a European number, and the closing brackets of the
  // brackets the run opened, with what stands between, join it. Answers
  // the run's last position.
  size_t TrailingEdge(size_t RunStart, size_t Last, size_t Limit) {
    size_t end = Last;
    if (FDirections[Last] == U_EUROPEAN_NUMBER) {
      while (end + 1 < Limit && FDirections[end + 1] == U_EUROPEAN_NUMBER_TERMINATOR) FLevels[++end] = 2;
    }
    for (size_t q = end + 1; q < Limit; ++q) {
      const int64_t partner = FPartner[q];
      if (partner >= 0 && BracketType(FVisual[q]) == U_BPT_CLOSE && partner >= static_cast<int64_t>(RunStart) &&
          static_cast<size_t>(partner) < q && FLevels[static_cast<size_t>(partner)] == 2) {
        std::fill(FLevels.begin() + static_cast<ptrdiff_t>(end + 1), FLevels.begin() + static_cast<ptrdiff_t>(q + 1),
                  2);
        end = q;
      }
    }
    return end;
  }

  // Levels in a paragraph left to right: left-to-right text at 0, the
  // spans from a right-to-left letter (or Arabic digit) to the last one
  // before the next left-to-right letter at 1, their numbers at 2, and a
  // closing bracket after such a span (in logical order) that pairs with a
  // bracket in it at 1 with what stands between.
  void LeftToRightLevels(bool ByLook) {
    const size_t n = FVisual.size();
    FLevels.assign(n, 0);
    FPartner.assign(n, -1);
    for (size_t from = 0; from < n;) {
      if (FDirections[from] == U_LEFT_TO_RIGHT) {
        ++from;
        continue;
      }
      size_t to = from;
      while (to < n && FDirections[to] != U_LEFT_TO_RIGHT) ++to;
      size_t first = to, last = to;
      for (size_t i = from; i < to; ++i) {
        if (IsRightToLeft(FDirections[i]) || FDirections[i] == U_ARABIC_NUMBER) {
          if (first == to) first = i;
          last = i;
        }
      }
      if (first < to) SpanOfSegment(from, first, last, ByLook);
      from = to;
    }
  }

  void SpanOfSegment(size_t From, size_t First, size_t Last, bool ByLook) {
    for (size_t i = First; i <= Last; ++i) FLevels[i] = IsNumber(FDirections[i]) ? 2 : 1;
    // Separators and signs of numbers join them.
    for (size_t i = First + 1; i < Last; ++i) {
      if (FLevels[i] != 1 || IsRightToLeft(FDirections[i])) continue;
      const bool between = FLevels[i - 1] == 2 && FLevels[i + 1] == 2;
      const UCharDirection d = FDirections[i];
      if (between && (d == U_COMMON_NUMBER_SEPARATOR || d == U_EUROPEAN_NUMBER_SEPARATOR)) FLevels[i] = 2;
    }
    for (size_t i = First; i <= Last; ++i) {
      if (FDirections[i] != U_EUROPEAN_NUMBER) continue;
      for (size_t k = i; k > First && FDirections[k - 1] == U_EUROPEAN_NUMBER_TERMINATOR; --k) FLevels[k - 1] = 2;
      for (size_t k = i; k < Last && FDirections[k + 1] == U_EUROPEAN_NUMBER_TERMINATOR; ++k) FLevels[k + 1] = 2;
    }
    // Marks drawn left of a right-to-left letter follow it.
    size_t start = First;
    while (start > From && FDirections[start - 1] == U_DIR_NON_SPACING_MARK) FLevels[--start] = 1;
    // Brackets in logical order: the span from its right end, then what
    // stands left of it.
    PairBrackets(From, Last + 1, true, [&](size_t I) { return CharacterAt(FVisual[I], 1, ByLook); });
    for (size_t q = start; q-- > From;) {
      if (FDirections[q] == U_EUROPEAN_NUMBER) break;
      const int64_t partner = FPartner[q];
      if (partner >= 0 && BracketType(CharacterAt(FVisual[q], 1, ByLook)) == U_BPT_CLOSE &&
          partner >= static_cast<int64_t>(First) && static_cast<size_t>(partner) <= Last) {
        std::fill(FLevels.begin() + static_cast<ptrdiff_t>(q), FLevels.begin() + static_cast<ptrdiff_t>(start), 1);
        start = q;
      }
    }
  }

  // The reading of a line drawn glyph by glyph in the order given and laid
  // out as Inkscape lays out a paragraph left to right: each run of one
  // level in its own direction (a run right to left turned, with its
  // mirrored glyphs), the runs left to right in the order given, unlike
  // the display algorithm, which turns a right-to-left span around as a
  // whole with the numbers in it. The reading is the order drawn; a blank,
  // which is not drawn, follows the glyph left of it, but inside a
  // right-to-left span (after a right-to-left letter whose glyph drawn
  // next is a letter of that direction or a digit) the one right of it,
  // whose run a turn set it left of. It counts when the line laid out so,
  // by either naming (the one whose brackets pair first), gives back the
  // line as drawn. Into FOrder and FMirrored.
  bool ReadRunByRun() {
    const std::span<const int64_t> drawn = FContext.Drawn;
    const size_t n = FVisual.size();
    if (drawn.empty() || n == 0) return false;
    // The glyphs in the order drawn, and where each stands in it.
    FDrawnOrder.clear();
    for (size_t i = 0; i < n; ++i) {
      if (drawn[i] != kNotDrawn) FDrawnOrder.push_back(static_cast<uint32_t>(i));
    }
    if (FDrawnOrder.empty()) return false;
    std::stable_sort(FDrawnOrder.begin(), FDrawnOrder.end(),
                     [&](uint32_t A, uint32_t B) { return drawn[A] < drawn[B]; });
    FRankDrawn.assign(n, UINT32_MAX);
    for (size_t k = 0; k < FDrawnOrder.size(); ++k) FRankDrawn[FDrawnOrder[k]] = static_cast<uint32_t>(k);
    // Each blank with the place in the order drawn of the glyph it follows
    // plus one (0: the line's start), in that order.
    FBlanksAfter.clear();
    for (size_t i = 0; i < n; ++i) {
      if (drawn[i] != kNotDrawn) continue;
      size_t before = i, after = i + 1;
      while (before > 0 && drawn[before - 1] == kNotDrawn) --before;
      while (after < n && drawn[after] == kNotDrawn) ++after;
      uint32_t follows = before > 0 ? FRankDrawn[before - 1] + 1 : 0;
      if (after < n && IsRightToLeft(FDirections[after])) {
        const uint32_t next = FRankDrawn[after] + 1;
        if (next < FDrawnOrder.size()) {
          const UCharDirection direction = FDirections[FDrawnOrder[next]];
          if (IsRightToLeft(direction) || IsNumber(direction)) follows = next;
        }
      }
      FBlanksAfter.emplace_back(follows, static_cast<uint32_t>(i));
    }
    std::stable_sort(FBlanksAfter.begin(), FBlanksAfter.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    FOrder.clear();
    size_t blank = 0;
    for (uint32_t k = 0; k <= FDrawnOrder.size(); ++k) {
      if (k > 0) FOrder.push_back(FDrawnOrder[k - 1]);
      for (; blank < FBlanksAfter.size() && FBlanksAfter[blank].first == k; ++blank)
        FOrder.push_back(FBlanksAfter[blank].second);
    }
    if (FOrder.size() != n) return false;
    // By meaning, then by look: mirrored in a run drawn right to left (each
    // glyph left of the one drawn before it). The first whose brackets
    // pair, else the first that gives it back.
    std::optional<std::vector<uint8_t>> found;
    for (const bool byLook : {false, true}) {
      if (byLook && !FMirrorable) break;
      FMirrored.assign(n, false);
      for (size_t k = 0; byLook && k < FDrawnOrder.size(); ++k) {
        const uint32_t at = FDrawnOrder[k];
        const bool leftOfBefore = k > 0 && at < FDrawnOrder[k - 1];
        const bool nextLeftOf = k + 1 < FDrawnOrder.size() && FDrawnOrder[k + 1] < at;
        FMirrored[at] = (leftOfBefore || nextLeftOf) && CharacterAt(FVisual[at], 1, true) != FVisual[at];
      }
      TextOfReading();
      if (!GivesBackRunByRun()) continue;
      if (!FHasBrackets || BracketsPair(FText, FStack)) return true;
      if (!found) found = FMirrored;
    }
    if (!found) return false;
    FMirrored = *found;
    TextOfReading();
    return true;
  }

  // Whether the reading held (FText), laid out left to right run by run
  // (ReadRunByRun), is the line as drawn, its mirrored glyphs named by
  // what they mean or by their look.
  bool GivesBackRunByRun() {
    const UBiDiLevel* levels = Laid(FText, false, UBIDI_REORDER_DEFAULT);
    if (!levels) return false;
    // The level of each character (the first of its units).
    FRunLevels.assign(FText.size(), 0);
    for (size_t u = FOwners.size(); u-- > 0;) FRunLevels[FOwners[u]] = levels[u];
    bool byMeaning = true, byLook = true;
    size_t shown = 0;
    for (size_t from = 0; from < FText.size();) {
      size_t to = from + 1;
      while (to < FText.size() && FRunLevels[to] == FRunLevels[from]) ++to;
      const bool turned = FRunLevels[from] % 2 == 1;
      for (size_t step = 0; step < to - from; ++step, ++shown) {
        const size_t k = turned ? to - 1 - step : from + step;
        if (FOrder[k] != shown) return false;
        byMeaning = byMeaning && FText[k] == FVisual[shown];
        byLook = byLook && CharacterAt(FText[k], FRunLevels[k], true) == FVisual[shown];
        if (!byMeaning && !byLook) return false;
      }
      from = to;
    }
    return shown == FVisual.size();
  }

  // ICU's inverse of its ordering in a paragraph of that direction, the
  // mirrored glyphs of each run above the paragraph's level read mirrored
  // where they pair only so (glyphs named by their look), into FOrder and
  // FMirrored; false when ICU cannot read the line.
  bool InverseReading(bool LeftToRight) {
    const UBiDiLevel* levels = Laid(FVisual, !LeftToRight, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    if (!levels) return false;
    FOrder.clear();
    FLevels.clear();
    FSeen.assign(FVisual.size(), false);
    for (int32_t unit : FMap) {
      if (unit < 0 || static_cast<size_t>(unit) >= FUnits.size()) continue;
      const uint32_t at = FOwners[static_cast<size_t>(unit)];
      if (FSeen[at]) continue;
      FSeen[at] = true;
      FOrder.push_back(at);
      FLevels.push_back(levels[unit]);
    }
    if (FOrder.size() != FVisual.size()) return false;
    FMirrored.assign(FVisual.size(), false);
    // The runs above level 0, each read mirrored where its brackets pair
    // only so.
    for (size_t from = 0; from < FOrder.size();) {
      size_t to = from;
      while (to < FOrder.size() && FLevels[to] > 0) ++to;
      if (to > from) MirrorRunNamedByLook(from, to);
      from = std::max(to, from + 1);
    }
    TextOfReading();
    return true;
  }

  // Logical positions [From, To) of the inverse reading held: mirrored at
  // their odd levels when some bracket stands at one and the brackets pair
  // only mirrored.
  void MirrorRunNamedByLook(size_t From, size_t To) {
    bool odd = false;
    FRun.clear();
    FRunMirrored.clear();
    for (size_t k = From; k < To; ++k) {
      const char32_t c = FVisual[FOrder[k]];
      odd = odd || (FLevels[k] % 2 == 1 && BracketType(c) != U_BPT_NONE);
      FRun.push_back(c);
      FRunMirrored.push_back(CharacterAt(c, FLevels[k], true));
    }
    if (!odd || BracketsPair(FRun, FStack) || !BracketsPair(FRunMirrored, FStack)) return;
    for (size_t k = From; k < To; ++k) FMirrored[FOrder[k]] = FLevels[k] % 2 == 1;
  }

  std::span<const char32_t> FVisual;
  TLineContext FContext;
  std::vector<UCharDirection> FDirections;
  // Whether some glyph of the line has a mirror image, and whether some is
  // a bracket.
  bool FMirrorable = false;
  bool FHasBrackets = false;
  // Whether the line holds only characters a paragraph right to left sets
  // at its own level: no left-to-right letter, digit, mark of embedding or
  // isolation, or paragraph end.
  bool FOnlyRightToLeft = false;
  // The directions of the strong letters drawn nearest the line's left and
  // right ends (EndLetter).
  UCharDirection FEndLetters[2] = {U_OTHER_NEUTRAL, U_OTHER_NEUTRAL};
  // ICU's layout, kept for every reading (null where ICU has no room).
  TBidi FBidi;
  TBest FBest[3];
  // The readings ranked, left to right and right to left.
  TMet FMet[2];
  // Whether a reading left to right, right to left, gives the line back,
  // and how the best of those fares by what the line tells.
  bool FGivesBackIn[2] = {false, false};
  std::optional<TToldRank> FToldBest[2];
  // How the best reading that shows each naming (by meaning, by look)
  // fares by what the line tells.
  std::optional<TToldRank> FNamingBest[2];
  // What the last display that gave the line back showed: the naming by
  // which it did (Unknown for both), and whether it names the glyphs as
  // the page does.
  TGlyphNaming FShown = TGlyphNaming::Unknown;
  bool FAgreesWithPage = true;
  // Whether the readings left to right, right to left, have been made.
  bool FRead[2] = {false, false};
  size_t FLeftLetters = 0, FRightLetters = 0;
  // The reading held: levels (by visual position for the readings by
  // runs, by logical position for the inverse one), order and mirroring.
  std::vector<UBiDiLevel> FLevels;
  std::vector<uint32_t> FOrder;
  std::vector<uint8_t> FMirrored;
  std::vector<char32_t> FText;
  // Room to work in.
  std::vector<int64_t> FPartner;
  std::vector<size_t> FOpen;
  std::u16string FUnits;
  std::vector<uint32_t> FOwners;
  std::vector<int32_t> FMap;
  std::vector<uint8_t> FSeen;
  std::vector<UChar32> FStack;
  std::vector<char32_t> FRun, FRunMirrored;
  std::vector<uint32_t> FDrawnOrder, FRankDrawn;
  std::vector<std::pair<uint32_t, uint32_t>> FBlanksAfter;
  std::vector<UBiDiLevel> FRunLevels;
};

char32_t ClusterStandIn(std::u32string_view Characters) {
  char32_t number = U'\uFFFC';
  for (char32_t c : Characters) {
    const UCharDirection direction = u_charDirection(static_cast<UChar32>(c));
    if (direction == U_LEFT_TO_RIGHT || IsRightToLeft(direction)) return c;
    if (IsNumber(direction) && number == U'\uFFFC') number = c;
  }
  return number;
}

TLineOrderReader::TLineOrderReader() : FReader(std::make_unique<TReader>()) {}
TLineOrderReader::~TLineOrderReader() = default;

void TLineOrderReader::Read(std::span<const char32_t> Visual, const TLineContext& Context, TLineOrder& Out) {
  FReader->Reset(Visual, Context);
  FReader->Read(Out);
}

void LogicalLineOrder(std::span<const char32_t> Visual, const TLineContext& Context, TLineOrder& Out) {
  TLineOrderReader().Read(Visual, Context, Out);
}

}  // namespace folio::pdf
