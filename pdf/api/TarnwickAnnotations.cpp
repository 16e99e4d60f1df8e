// The facade's annotations and links on the selected page: the adders, and
// the numbered properties (tags 101 to 134) through which existing
// annotations are read and changed.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "pdf/api/Tarnwick.h"
#include "pdf/api/WholeFile.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/PageTree.h"
#include "platform/Codepage.h"

namespace folio::pdf {
namespace {

// SetAnnotQuadPoints makes at most this many quads.
constexpr int32_t kMaxQuads = 65536;

// Annotation Index (1-based) of the page's list, nil outside it.
TPDFDictionary* AnnotationAt(const TPDFPageTree& Tree, int32_t Index) {
  // Both ends are tested before the subtraction, so the list position is from 0 to Count - 1. With
  // three annotations, 1 to 3 pass, while 0 and 4 give nullptr, which the property methods below
  // turn into 0 or an empty string.
  if (Index < 1 || Index > Tree.Annots().Count()) return nullptr;
  return Tree.Annots().Annot(Index - 1);
}

// A missing dictionary, a missing entry and an entry of another kind all end as nullptr, so one
// null test is enough for callers.
const TPDFName* NameEntry(const TPDFDictionary* Dict, std::string_view Key) {
  return Dict ? dynamic_cast<const TPDFName*>(Dict->FindValueByKeyName(Key, true)) : nullptr;
}

// False for a null Dict. The property getters rely on this: they hand over the result of ActionOf
// untested and dereference the action only after this has answered true.
bool HasName(const TPDFDictionary* Dict, std::string_view Key, std::string_view Name) {
  const TPDFName* name = NameEntry(Dict, Key);
  return name && name->Name() == Name;
}

// The annotation's action when it is a dictionary.
TPDFDictionary* ActionOf(const TPDFDictionary& Annot) { return FollowedValue<TPDFDictionary>(&Annot, "A"); }

// The action's F: a string's bytes, or the F string of its file
// specification; with Unicode the specification's UF as text instead.
std::u16string ActionFile(const TPDFDictionary* Action, bool Unicode) {
  TPDFObject* file = Action ? Action->FindValueByKeyName("F", true) : nullptr;
  // A bare string carries a single byte name. Asking for the Unicode name then gives an empty
  // string rather than the widened bytes, so tags 129 and 130 can be empty while 114 and 115 still
  // answer.
  if (const auto* name = dynamic_cast<const TPDFString*>(file))
    return Unicode ? std::u16string() : folio::AnsiToWide(name->AsString());
  const auto* spec = dynamic_cast<const TPDFDictionary*>(file);
  const auto* name = FollowedValue<TPDFString>(spec, Unicode ? "UF" : "F");
  if (!name) return {};
  return Unicode ? name->AsTextString() : folio::AnsiToWide(name->AsString());
}

// For entries that hold a PDF text string, such as Contents, NM, T, Subj and JS. AsTextString does
// the decoding; BytesEntry instead widens the raw bytes through the ANSI code page.
std::u16string TextEntry(const TPDFDictionary& Dict, std::string_view Key) {
  const auto* str = FollowedValue<TPDFString>(&Dict, Key);
  return str ? str->AsTextString() : std::u16string();
}

// Takes a string or a name, because it serves both kinds: Subtype and an action's S are names,
// while M, URI and the F under Win are strings. An entry of any other kind reads as empty.
std::u16string BytesEntry(const TPDFDictionary& Dict, std::string_view Key) {
  TPDFObject* value = Dict.FindValueByKeyName(Key, true);
  if (const auto* str = dynamic_cast<const TPDFString*>(value)) return folio::AnsiToWide(str->AsString());
  if (const auto* name = dynamic_cast<const TPDFName*>(value)) return folio::AnsiToWide(name->Name());
  return {};
}

// The numbers of C (a reference followed); empty unless all are numbers.
std::vector<double> ColorOf(const TPDFDictionary& Annot) {
  // The number of components matters as much as their values: callers read one as gray, three as
  // RGB and four as CMYK.
  std::vector<double> color;
  if (const auto* array = FollowedValue<TPDFArray>(&Annot, "C")) {
    for (int32_t i = 0; i < array->Count(); ++i) {
      const double value = NumberValue(FollowRef(array->GetItem(i)));
      // One bad item discards the whole colour. If it were only skipped, a four-part colour with
      // one bad item would come out with three values and pass for RGB.
      if (std::isnan(value)) return {};
      color.push_back(value);
    }
  }
  return color;
}

// Characters up to code 255 as one byte each; others dropped.
std::string Latin1Of(const std::u16string& Text) {
  // The result can be shorter than Text: code E9 stays as the byte E9, while code 20AC disappears
  // without a substitute. Both halves of a surrogate pair lie above FF and are dropped as well.
  std::string bytes;
  for (char16_t ch : Text)
    if (ch <= 0xFF) bytes.push_back(static_cast<char>(ch));
  return bytes;
}

// Dict's dictionary under Key, made direct when missing or of another kind.
TPDFDictionary& DictionaryEntryForEdit(TPDFStructure& S, TPDFDictionary& Dict, std::string_view Key) {
  // The dictionary is answered by reference and edited in place. When the entry is a reference to
  // a shared object, the edit shows wherever else that object is used.
  if (auto* found = FollowedValue<TPDFDictionary>(&Dict, Key)) return *found;
  TPDFDictionary* made = S.NewDictionary();
  // Stored in Dict before it is answered, so whatever the caller adds to it already belongs to the
  // document.
  ReplaceEntry(Dict, Key, made);
  return *made;
}

// Sets a string entry: an existing string gets the bytes, otherwise a new
// literal is stored.
void SetStringEntry(TPDFStructure& S, TPDFDictionary& Dict, std::string_view Key, const std::string& Bytes) {
  if (auto* str = FollowedValue<TPDFString>(&Dict, Key)) {
    // Changing the string that was found leaves the entry itself alone, so an entry that refers to
    // a separate string object goes on referring to it.
    str->SetTo(Bytes);
  } else {
    ReplaceEntry(Dict, Key, S.NewString(Bytes));
  }
}

// The counterpart of TextEntry: it works like SetStringEntry but stores the value in the text
// string encoding, so characters outside Latin-1 are kept.
void SetTextEntry(TPDFStructure& S, TPDFDictionary& Dict, std::string_view Key, const std::u16string& Text) {
  if (auto* str = FollowedValue<TPDFString>(&Dict, Key)) {
    str->SetToTextString(Text);
  } else {
    ReplaceEntry(Dict, Key, S.NewTextString(Text));
  }
}

// The action's file specification for edit: F made a dictionary when it is
// missing; a string F stays the entry to set (nil is answered then).
TPDFDictionary* FileSpecForEdit(TPDFStructure& S, TPDFDictionary& Action) {
  TPDFObject* file = Action.FindValueByKeyName("F", true);
  // The null answer is a choice, not a failure: SetAnnotStrProperty then sets the string itself
  // for tags 114 and 115. An F that is neither a string nor a dictionary is replaced by a new
  // dictionary in the line below.
  if (dynamic_cast<TPDFString*>(file)) return nullptr;
  return &DictionaryEntryForEdit(S, Action, "F");
}

// The normalised Rect (left, bottom, right, top); false when it is no
// array of four numbers.
bool RectOf(const TPDFDictionary& Annot, std::array<double, 4>& Rect) {
  const auto* rect = FollowedValue<TPDFArray>(&Annot, "Rect");
  if (!rect || rect->Count() != 4) return false;
  for (int32_t i = 0; i < 4; ++i) {
    // Values go straight into the caller's array, so after a false answer it may be partly filled
    // and must not be used as it is. SetAnnotDblProperty sets it back to zeros for that reason.
    Rect[static_cast<size_t>(i)] = NumberValue(FollowRef(rect->GetItem(i)));
    if (std::isnan(Rect[static_cast<size_t>(i)])) return false;
  }
  // A PDF rectangle may name any two opposite corners. [200 700 100 650] becomes 100, 650, 200,
  // 700, so that right minus left and top minus bottom are not negative for the callers.
  Rect = {std::min(Rect[0], Rect[2]), std::min(Rect[1], Rect[3]), std::max(Rect[0], Rect[2]),
          std::max(Rect[1], Rect[3])};
  return true;
}

void SetColor(TPDFStructure& S, TPDFDictionary& Annot, double Red, double Green, double Blue) {
  auto* color = FollowedValue<TPDFArray>(&Annot, "C");
  // Only an array that already has three items is changed in place. A gray, CMYK or missing colour
  // is replaced by a new array, so the annotation is RGB afterwards whatever it was before.
  if (color && color->Count() == 3) {
    const double values[] = {Red, Green, Blue};
    for (int32_t i = 0; i < 3; ++i) color->Replace(i, S.NewNumeric(values[i]));
    return;
  }
  ReplaceEntry(Annot, "C", S.NewDoubleArray(std::array<double, 3>{Red, Green, Blue}));
}

// Position in QuadPoints of point PointNumber (1..8: X1 Y1 .. X4 Y4) of
// quad QuadNumber: a quad's points are stored 4, 3, 1, 2.
int64_t QuadEntry(int32_t QuadNumber, int32_t PointNumber) {
  // Indexed by the caller's point, counted from 0, and giving the stored pair: the first point
  // sits in pair 2, the second in 3, the third in 1 and the fourth in 0. Getter and setter both go
  // through this table, so they must keep agreeing on it.
  static constexpr int64_t kStoredPair[] = {2, 3, 1, 0};
  const int32_t point = (PointNumber - 1) / 2;
  // X2 of quad 2 is PointNumber 3: point is 1, its pair is 3, and the entry is 8 + 6 + 0 = 14. The
  // sum is made in 64 bits because the getter sets no upper limit on QuadNumber, and eight times a
  // large one would overflow 32 bits.
  return int64_t{QuadNumber - 1} * 8 + kStoredPair[point] * 2 + (PointNumber - 1) % 2;
}

}  // namespace

// ------------------------------------------------------------------ adders

TTarnwick::TPointsBox TTarnwick::ToPointsBox(double Left, double Top, double Width, double Height) {
  // Positions and sizes take different conversions: X and Y are points on the page, while width
  // and height are plain lengths. Y is the top edge and the box extends downwards from it, as
  // SetAnnotRect shows.
  return {ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height)};
}

// The shared path of the adders: it converts the caller's box to points, then hands the page tree
// and the box to Add. Trap turns a failure in either step into 0, and it is up to each adder
// whether to pass that 0 on.
template <typename TAdd>
int32_t TTarnwick::AddInBox(double Left, double Top, double Width, double Height, TAdd&& Add) {
  return Trap(
      [&]() -> int32_t {
        const TPointsBox box = ToPointsBox(Left, Top, Width, Height);
        // Decided at compile time from what Add returns. A callback without a result counts as
        // success once it comes back; one with a result, as for stamps and destinations, has that
        // number passed through.
        if constexpr (std::is_void_v<std::invoke_result_t<TAdd, TPDFPageTree&, const TPointsBox&>>) {
          Add(Tree(), box);
          return 1;
        } else {
          return Add(Tree(), box);
        }
      },
      0);
}

template <typename TAdd>
int32_t TTarnwick::AddFileInBox(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                                TAdd&& Add) {
  return Trap(
      [&]() -> int32_t {
        // The whole file is read before the page is touched, so an unreadable file answers 0 and
        // leaves no half-made annotation.
        const std::optional<std::string> data = ReadWholeFile(FileName);
        if (!data) return 0;
        return AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
          // The stream lives only for the length of the Add call, so Add has to take what it needs
          // from it before returning.
          folio::TMemoryStream source;
          source.WriteString(*data);
          // Writing leaves the position at the end; without going back to the start, Add would
          // find nothing left to read.
          source.Seek(0, folio::TSeekOrigin::soBeginning);
          // Only the name without its folders is passed on, narrowed to the ANSI code page.
          Add(T, B, source, folio::WideToAnsiLossy(WideExtractFileName(FileName)));
        });
      },
      0);
}

// The link and markup adders answer 1 even when the engine raises.

int32_t TTarnwick::AddLinkToPage(double Left, double Top, double Width, double Height, int32_t Page, double Position,
                                 int32_t Options) {
  return Trap(
      [&]() -> int32_t {
        // Converted outside AddInBox on purpose of the result: a failure here reaches the outer
        // Trap and answers 0, while one inside AddInBox is caught there, its 0 is ignored, and the
        // method still answers 1.
        const double position = ToPointsY(Position);
        AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
          T.AddLinkToPage(B.X, B.Y, B.Width, B.Height, Page, position, Options);
        });
        return 1;
      },
      0);
}

int32_t TTarnwick::AddLinkToWeb(double Left, double Top, double Width, double Height, const std::u16string& Link,
                                int32_t Options) {
  // The link is narrowed to the ANSI code page inside the callback, so a failure there is also
  // caught by AddInBox.
  AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    T.AddLinkToWeb(B.X, B.Y, B.Width, B.Height, folio::WideToAnsiLossy(Link), Options);
  });
  return 1;
}

// Position belongs to the other file's page and is stored as given.
int32_t TTarnwick::AddLinkToFile(double Left, double Top, double Width, double Height, const std::u16string& FileName,
                                 int32_t Page, double Position, int32_t NewWindow, int32_t Options) {
  // Only the lower limit is tested, since the page count of the other file is not known here. This
  // is the one case in which the method answers 0.
  if (Page < 1) return 0;
  AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    // NewWindow counts as set only when it is exactly 1; 2 or -1 means no, as 0 does.
    T.AddLinkToFile(B.X, B.Y, B.Width, B.Height, FileName, Page, Position, NewWindow == 1, Options);
  });
  return 1;
}

int32_t TTarnwick::AddLinkToLocalFile(double Left, double Top, double Width, double Height,
                                      const std::u16string& FileName, int32_t Options) {
  AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    // The name goes to the page tree as UTF-16, unlike a web link, which is narrowed first.
    T.AddLinkToLocalFile(B.X, B.Y, B.Width, B.Height, FileName, Options);
  });
  return 1;
}

int32_t TTarnwick::AddLinkToJavaScript(double Left, double Top, double Width, double Height,
                                       const std::u16string& JavaScript, int32_t Options) {
  const TPDFStorageMode mode = FSelDoc->FJavaScriptMode;
  AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    // The document's storage mode becomes two flags: smString sets the first, smCompressedStream
    // the second, and with any other mode both are false.
    T.AddLinkToJavaScript(B.X, B.Y, B.Width, B.Height, JavaScript, Options, mode == TPDFStorageMode::smString,
                          mode == TPDFStorageMode::smCompressedStream);
  });
  return 1;
}

int32_t TTarnwick::AddLinkToDestination(double Left, double Top, double Width, double Height, TTarnwickID DestID,
                                        int32_t Options) {
  // The ID is looked up before the box is converted. This adder returns the result of AddInBox, so
  // an engine failure or an object that does not resolve to a destination answers 0, unlike the
  // adders that end with a fixed 1.
  TPDFObject* object = PDFObjectForID(DestID);
  if (!object) return 0;
  return AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    TPDFArray* dest = FSelDoc->ResolveDestination(object);
    if (!dest) return 0;
    T.AddLinkToDestination(B.X, B.Y, B.Width, B.Height, dest, Options);
    return 1;
  });
}

int32_t TTarnwick::AddLinkToEmbeddedFile(double Left, double Top, double Width, double Height,
                                         TTarnwickID EmbeddedFileID, const std::u16string& Title,
                                         const std::u16string& Contents, int32_t IconType, int32_t Transparency) {
  // The link needs an indirect reference to the file specification, not the object itself. An ID
  // that has none ends here with 0 and the page unchanged.
  TPDFIndRef* spec = IndRefForID(EmbeddedFileID);
  if (!spec) return 0;
  AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    T.AddLinkToEmbeddedFile(B.X, B.Y, B.Width, B.Height, spec, Title, Contents, IconType, Transparency);
  });
  return 1;
}

// The note's own rectangle has no size: the pop-up's is the box.
int32_t TTarnwick::AddNoteAnnotation(double Left, double Top, int32_t AnnotType, double PopupLeft, double PopupTop,
                                     double PopupWidth, double PopupHeight, const std::u16string& Title,
                                     const std::u16string& Contents, double Red, double Green, double Blue,
                                     int32_t Open) {
  return Trap(
      [&]() -> int32_t {
        // The note's corner is converted apart from the pop-up's box. As in AddLinkToPage, a
        // failure here answers 0, but one while adding still answers 1.
        const double x = ToPointsX(Left), y = ToPointsY(Top);
        AddInBox(PopupLeft, PopupTop, PopupWidth, PopupHeight, [&](TPDFPageTree& T, const TPointsBox& B) {
          T.AddNoteAnnotation(x, y, AnnotType, B.X, B.Y, B.Width, B.Height, Title, Contents, Red, Green, Blue,
                              Open == 1);
        });
        return 1;
      },
      0);
}

int32_t TTarnwick::AddStampAnnotation(double Left, double Top, double Width, double Height, int32_t StampType,
                                      const std::u16string& Title, const std::u16string& Contents, double Red,
                                      double Green, double Blue, int32_t Options) {
  // The callback returns a number, so a refusal by the page tree reaches the caller as 0 instead
  // of being counted as success.
  return AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    return T.AddStampAnnotation(B.X, B.Y, B.Width, B.Height, StampType, Title, Contents, Red, Green, Blue, Options) ? 1
                                                                                                                    : 0;
  });
}

int32_t TTarnwick::AddTextMarkupAnnotation(int32_t MarkupType, double Left, double Top, double Width, double Height) {
  // Checked up front because the result of AddInBox is ignored below: an unknown type is the only
  // thing the caller hears about.
  if (MarkupType < 1 || MarkupType > 4) return 0;
  AddInBox(Left, Top, Width, Height, [&](TPDFPageTree& T, const TPointsBox& B) {
    T.AddTextMarkupAnnotation(B.X, B.Y, B.Width, B.Height, MarkupType);
  });
  return 1;
}

int32_t TTarnwick::AddSVGAnnotationFromFile(double Left, double Top, double Width, double Height,
                                            const std::u16string& FileName, int32_t) {
  // The callback returns nothing, so the answer is 1 once it has run, and 0 when the file cannot
  // be read or the engine raises. The U3D and SWF adders below work in the same way.
  return AddFileInBox(Left, Top, Width, Height, FileName,
                      [&](TPDFPageTree& T, const TPointsBox& B, folio::TStream& Source, const std::string& Name) {
                        T.AddSVGAnnotation(B.X, B.Y, B.Width, B.Height, Source, Name, 0);
                      });
}

int32_t TTarnwick::AddU3DAnnotationFromFile(double Left, double Top, double Width, double Height,
                                            const std::u16string& FileName, int32_t Options) {
  return AddFileInBox(Left, Top, Width, Height, FileName,
                      [&](TPDFPageTree& T, const TPointsBox& B, folio::TStream& Source, const std::string& Name) {
                        T.AddU3DAnnotation(B.X, B.Y, B.Width, B.Height, Source, Name, Options);
                      });
}

int32_t TTarnwick::AddSWFAnnotationFromFile(double Left, double Top, double Width, double Height,
                                            const std::u16string& FileName, const std::u16string& Title,
                                            int32_t Options) {
  return AddFileInBox(Left, Top, Width, Height, FileName,
                      [&](TPDFPageTree& T, const TPointsBox& B, folio::TStream& Source, const std::string& Name) {
                        T.AddSWFAnnotation(B.X, B.Y, B.Width, B.Height, Source, Title, Name, Options);
                      });
}

// ---------------------------------------------------------------- the list

int32_t TTarnwick::AnnotationCount() {
  // This count is also the highest Index that the property methods accept.
  return Trap([&]() -> int32_t { return Tree().Annots().Count(); }, 0);
}

// An index outside the list, an unknown tag, a missing entry and a failure all answer 0, so a
// caller cannot tell these from a stored 0.
int32_t TTarnwick::GetAnnotIntProperty(int32_t Index, int32_t Tag) {
  return Trap(
      [&]() -> int32_t {
        const TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        return Trap(
            [&]() -> int32_t {
              const TPDFDictionary* action = ActionOf(*annot);
              switch (Tag) {
                case 109:
                  return annot->IntValue("F");
                case 116: {
                  // In a GoToR action the page belongs to another file, so the first item of D is
                  // a page number counted from 0 and not a reference to a page.
                  if (!HasName(action, "S", "GoToR")) return 0;
                  const auto* dest = FollowedValue<TPDFArray>(action, "D");
                  const double page = dest ? NumberValue(FollowRef(dest->GetItem(0))) : NAN;
                  // The limits are tested before the cast, since converting a double that does not
                  // fit is undefined, and leaving out INT32_MAX keeps the + 1 from overflowing. A
                  // stored 4 is answered as page 5; NaN, a negative or an oversized number gives
                  // 0.
                  return std::isnan(page) || page < 0 || page >= INT32_MAX ? 0 : static_cast<int32_t>(page) + 1;
                }
                case 128: {
                  // The reference itself is wanted here, not the object behind it, because its
                  // object and generation numbers are what the list is searched for.
                  const auto* target = dynamic_cast<const TPDFIndRef*>(annot->FindValueByKeyName("IRT"));
                  if (!target) return 0;
                  for (int32_t i = 0; i < Tree().Annots().Count(); ++i) {
                    // An annotation without a reference of its own is passed over. The answer
                    // counts from 1, so it can be used directly as Index in another call.
                    const TPDFIndRef* ref = Tree().Annots().Ref(i);
                    if (ref && ref->ObjNum == target->ObjNum && ref->GenNum == target->GenNum) return i + 1;
                  }
                  return 0;
                }
                case 131:
                  // Answers the page inside this document, whereas tag 116 is for pages of another
                  // file; the action's S decides which of the two applies.
                  return HasName(action, "S", "GoTo") ? FSelDoc->GetActionDestPage(const_cast<TPDFDictionary*>(action))
                                                      : 0;
                case 133: {
                  // NewWindow is read for these two action types only. A missing flag or one that
                  // is not a boolean counts as 0.
                  if (!HasName(action, "S", "Launch") && !HasName(action, "S", "GoToR")) return 0;
                  const auto* flag = FollowedValue<TPDFBoolean>(action, "NewWindow");
                  return flag && flag->AsBoolean() ? 1 : 0;
                }
                default:
                  return 0;
              }
            },
            0);
      },
      0);
}

double TTarnwick::GetAnnotDblProperty(int32_t Index, int32_t Tag) {
  return Trap(
      [&]() -> double {
        const TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0.0;
        std::array<double, 4> rect{};
        if (Tag >= 105 && Tag <= 108) {
          if (!RectOf(*annot, rect)) return 0.0;
          switch (Tag) {
            case 105:
              return FromPointsX(rect[0]);
            case 106:
              // PDF's y axis points upwards, so the top is the larger of the two y values, which
              // RectOf has placed last.
              return FromPointsY(rect[3]);
            case 107:
              return FromPointsLength(rect[2] - rect[0]);
            default:
              return FromPointsLength(rect[3] - rect[1]);
          }
        }
        if (Tag == 132) {
          const double width = NumberValue(FollowedValue<TPDFObject>(FollowedValue<TPDFDictionary>(annot, "BS"), "W"));
          // A missing or non-numeric width counts as 1 point, the default PDF gives a border, and
          // is converted to the caller's units like a stored one.
          return FromPointsLength(std::isnan(width) ? 1.0 : width);
        }
        // Each colour tag answers only when the colour has the matching number of parts: 119 for
        // one, 120 to 122 for three, 123 to 126 for four. Tag 121 on an RGB colour reads item 1,
        // but on a CMYK colour it gives 0. Tag 118 of GetAnnotStrProperty tells which group to ask
        // for.
        const std::vector<double> color = ColorOf(*annot);
        if (Tag == 119 && color.size() == 1) return color[0];
        if (Tag >= 120 && Tag <= 122 && color.size() == 3) return color[static_cast<size_t>(Tag - 120)];
        if (Tag >= 123 && Tag <= 126 && color.size() == 4) return color[static_cast<size_t>(Tag - 123)];
        return 0.0;
      },
      0.0);
}

std::u16string TTarnwick::GetAnnotStrProperty(int32_t Index, int32_t Tag) {
  return Trap(
      [&]() -> std::u16string {
        const TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return {};
        return Trap(
            [&]() -> std::u16string {
              const TPDFDictionary* action = ActionOf(*annot);
              switch (Tag) {
                case 101:
                  return BytesEntry(*annot, "Subtype");
                case 102:
                  return TextEntry(*annot, "Contents");
                case 103:
                  return TextEntry(*annot, "NM");
                case 104:
                  return BytesEntry(*annot, "M");
                case 110: {
                  // For these subtypes T is not read as a title. On a widget, for example, PDF
                  // uses T for the name of the form field.
                  static constexpr const char* kUntitled[] = {"Link",   "Popup",       "Movie",  "Widget",
                                                              "Screen", "PrinterMark", "TrapNet"};
                  const TPDFName* subtype = NameEntry(annot, "Subtype");
                  for (const char* kind : kUntitled)
                    if (subtype && subtype->Name() == kind) return {};
                  return TextEntry(*annot, "T");
                }
                case 111:
                  return HasName(action, "S", "URI") ? BytesEntry(*action, "URI") : std::u16string();
                case 112:
                  return action ? BytesEntry(*action, "S") : std::u16string();
                case 113: {
                  // Win is the Windows part of a Launch action and has its own F, separate from
                  // the action's F that tag 114 reads.
                  const auto* win =
                      HasName(action, "S", "Launch") ? FollowedValue<TPDFDictionary>(action, "Win") : nullptr;
                  return win ? BytesEntry(*win, "F") : std::u16string();
                }
                case 114:
                case 129:
                  // Both tags share the type check and differ only in the flag: 114 reads the byte
                  // name, 129 the Unicode one. Tags 115 and 130 do the same for GoToR.
                  return HasName(action, "S", "Launch") ? ActionFile(action, Tag == 129) : std::u16string();
                case 115:
                case 130:
                  return HasName(action, "S", "GoToR") ? ActionFile(action, Tag == 130) : std::u16string();
                case 118:
                  // The number of parts names the colour space. No colour, an unreadable one or
                  // another count, such as two, gives an empty string.
                  switch (ColorOf(*annot).size()) {
                    case 1:
                      return u"Gray";
                    case 3:
                      return u"RGB";
                    case 4:
                      return u"CMYK";
                    default:
                      return {};
                  }
                case 127:
                  return TextEntry(*annot, "Subj");
                case 134:
                  return HasName(action, "S", "JavaScript") ? TextEntry(*action, "JS") : std::u16string();
                default:
                  return {};
              }
            },
            std::u16string());
      },
      std::u16string());
}

int32_t TTarnwick::SetAnnotIntProperty(int32_t Index, int32_t Tag, int32_t NewValue) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        TPDFStructure& s = *FSelDoc->Structure();
        if (Tag == 109) {
          // The flags are replaced as a whole, so a caller who wants to change one bit has to read
          // tag 109 first and combine.
          ReplaceEntry(*annot, "F", s.NewNumeric(NewValue));
          return 1;
        }
        if (Tag != 116 && Tag != 131) return 0;
        auto* dest = FollowedValue<TPDFArray>(ActionOf(*annot), "D");
        // These two tags change an existing destination and never create one: without an action, a
        // D array or a first item in it, nothing is written.
        if (!dest || dest->Count() == 0) return 0;
        if (Tag == 116) {
          // The kind of the first item tells a page of another file, given as a number, from a
          // page of this one, given as a reference. Each tag insists on its own kind, so neither
          // can turn one into the other.
          if (!dynamic_cast<TPDFNumeric*>(FollowRef(dest->GetItem(0)))) return 0;
          // Page 1 is stored as 0. The conversion to double comes before the subtraction, so even
          // the smallest int32_t cannot overflow.
          dest->Replace(0, s.NewNumeric(static_cast<double>(NewValue) - 1));
          return 1;
        }
        // Only a page of this document can be named.
        if (!dynamic_cast<TPDFIndRef*>(dest->GetItem(0)) || NewValue < 1 || NewValue > PageCount()) return 0;
        TPDFIndRef* page = Tree().CreatePageRef(NewValue);
        if (!page) return 0;
        // Only the page item is exchanged; the items after it, which hold the view and its
        // coordinates, stay as they were.
        dest->Replace(0, page);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetAnnotDblProperty(int32_t Index, int32_t Tag, double NewValue) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot || Tag < 105 || Tag > 108) return 0;
        std::array<double, 4> rect{};
        // RectOf may have left part of a bad Rect behind, so it is cleared. Starting from zeros
        // also lets a caller build a rectangle one tag at a time.
        if (!RectOf(*annot, rect)) rect = {0, 0, 0, 0};
        // These are references into rect, so every assignment below lands in the array that is
        // stored at the end.
        auto& [left, bottom, right, top] = rect;
        switch (Tag) {
          case 105: {
            const double x = ToPointsX(NewValue);
            // Setting the left edge moves the box and keeps its width: with left 100, right 150
            // and x 120, right becomes 170 and then left 120. The right edge has to go first, as
            // it needs the old left.
            right += x - left;
            left = x;
            break;
          }
          case 106: {
            const double y = ToPointsY(NewValue);
            // The same for the vertical move: with top 700, bottom 650 and y 600, the bottom goes
            // to 550 and the height stays 50.
            bottom += y - top;
            top = y;
            break;
          }
          case 107:
            right = left + ToPointsLength(NewValue);
            break;
          default:
            // The height is changed from the top edge, which stays put while the bottom moves; tag
            // 107 holds the left edge in the same way.
            bottom = top - ToPointsLength(NewValue);
            break;
        }
        ReplaceEntry(*annot, "Rect", FSelDoc->Structure()->NewDoubleArray(rect));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetAnnotStrProperty(int32_t Index, int32_t Tag, const std::u16string& NewValue) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        TPDFStructure& s = *FSelDoc->Structure();
        switch (Tag) {
          case 102:
            SetTextEntry(s, *annot, "Contents", NewValue);
            return 1;
          case 103:
            SetTextEntry(s, *annot, "NM", NewValue);
            return 1;
          case 110:
            SetTextEntry(s, *annot, "T", NewValue);
            return 1;
          case 127:
            SetTextEntry(s, *annot, "Subj", NewValue);
            return 1;
          case 134: {
            TPDFDictionary& action = DictionaryEntryForEdit(s, *annot, "A");
            // Everything the former action held is removed first, so no URI, D or F of another
            // action type is left beside the script, and the entries added next cannot be
            // duplicates.
            action.Clear();
            action.Add("Type", s.NewName("Action"));
            action.Add("S", s.NewName("JavaScript"));
            action.Add("JS", s.NewTextString(NewValue));
            return 1;
          }
          case 111:
          case 113:
          case 114:
          case 115:
          case 129:
          case 130:
            // These tags go on to the code after the switch, which may create the A entry. Unknown
            // tags have to leave through the default before that, or a refused call would still
            // change the annotation.
            break;
          default:
            return 0;
        }
        TPDFDictionary& action = DictionaryEntryForEdit(s, *annot, "A");
        if (Tag == 111) {
          SetStringEntry(s, action, "URI", Latin1Of(NewValue));
        } else if (Tag == 113) {
          // Win is created inside the action when it is missing, then its F is set, so this file
          // name stays separate from the action's own F.
          SetStringEntry(s, DictionaryEntryForEdit(s, action, "Win"), "F", Latin1Of(NewValue));
        } else if (TPDFDictionary* spec = FileSpecForEdit(s, action)) {
          // The byte name and the Unicode name are set independently. A caller who wants F and UF
          // to agree has to set both tags, as neither branch touches the other entry.
          if (Tag == 114 || Tag == 115) {
            SetStringEntry(s, *spec, "F", Latin1Of(NewValue));
          } else {
            SetTextEntry(s, *spec, "UF", NewValue);
          }
        } else if (Tag == 114 || Tag == 115) {
          // FileSpecForEdit answers null only when F is a string, so the lookup is used here
          // without another test.
          FollowedValue<TPDFString>(&action, "F")->SetTo(Latin1Of(NewValue));
        } else {
          // A file name given as a bare string has no place for a Unicode name.
          return 0;
        }
        return 1;
      },
      0);
}

int32_t TTarnwick::SetAnnotContents(int32_t Index, const std::u16string& NewContents) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        // Stores bytes of the ANSI code page, while tag 102 of SetAnnotStrProperty stores the same
        // entry as a text string.
        SetStringEntry(*FSelDoc->Structure(), *annot, "Contents", folio::WideToAnsiLossy(NewContents));
        // RC is the rich text form of the contents. Left in place, it would still hold the old
        // wording and a viewer could show that instead.
        annot->DeleteEntryByKeyName("RC");
        return 1;
      },
      0);
}

int32_t TTarnwick::SetAnnotRect(int32_t Index, double Left, double Top, double Width, double Height) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        const TPointsBox box = ToPointsBox(Left, Top, Width, Height);
        // Turns the box measured down from its top into left, bottom, right, top: X 72, Y 720,
        // width 100 and height 20 are stored as 72, 700, 172, 720.
        ReplaceEntry(*annot, "Rect",
                     FSelDoc->Structure()->NewDoubleArray(
                         std::array<double, 4>{box.X, box.Y - box.Height, box.X + box.Width, box.Y}));
        return 1;
      },
      0);
}

int32_t TTarnwick::SetAnnotBorderColor(int32_t Index, double Red, double Green, double Blue) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        SetColor(*FSelDoc->Structure(), *annot, Red, Green, Blue);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetAnnotBorderStyle(int32_t Index, double Width, int32_t Style, double DashOn, double DashOff) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        static constexpr const char* kStyles[] = {"S", "D", "B", "I", "U"};
        // Styles 0 to 4 pick a name from the table: solid, dashed, beveled, inset and underline.
        // Any other number falls back to solid instead of being refused.
        const char* style = Style >= 0 && Style <= 4 ? kStyles[Style] : "S";
        TPDFStructure& s = *FSelDoc->Structure();
        return Trap(
            [&] {
              auto* border = FollowedValue<TPDFDictionary>(annot, "BS");
              if (!border) {
                border = s.NewDictionary();
                // A new border dictionary is made an indirect object first and linked only when
                // that worked, so a failure here leaves the annotation as it was.
                TPDFIndRef* ref = NewIndirectObject(border);
                if (!ref) return 0;
                ReplaceEntry(*annot, "BS", ref);
              }
              ReplaceEntry(*border, "Type", s.NewName("Border"));
              ReplaceEntry(*border, "W", s.NewNumeric(ToPointsLength(Width)));
              ReplaceEntry(*border, "S", s.NewName(style));
              // The old dash pattern is removed whatever the new style is. It would otherwise
              // outlive a change from dashed to solid, and the Add for style 1 could meet an
              // existing D.
              border->DeleteEntryByKeyName("D");
              if (Style == 1)
                border->Add("D",
                            s.NewDoubleArray(std::array<double, 2>{ToPointsLength(DashOn), ToPointsLength(DashOff)}));
              return 1;
            },
            0);
      },
      0);
}

int32_t TTarnwick::SetMarkupAnnotStyle(int32_t Index, double Red, double Green, double Blue, double Transparency) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        if (!annot) return 0;
        TPDFStructure& s = *FSelDoc->Structure();
        SetColor(s, *annot, Red, Green, Blue);
        // The value is stored as given. PDF reads CA as opacity, so 1 is fully opaque and 0
        // invisible.
        ReplaceEntry(*annot, "CA", s.NewNumeric(Transparency));
        return 1;
      },
      0);
}

int32_t TTarnwick::GetAnnotQuadCount(int32_t Index) {
  return Trap(
      [&]() -> int32_t {
        const TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        const auto* quads = FollowedValue<TPDFArray>(annot, "QuadPoints");
        // Eight numbers make a quad and a remainder is not counted: 20 numbers give 2.
        return quads ? quads->Count() / 8 : 0;
      },
      0);
}

double TTarnwick::GetAnnotQuadPoints(int32_t Index, int32_t QuadNumber, int32_t PointNumber) {
  return Trap(
      [&]() -> double {
        const TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        const auto* quads = FollowedValue<TPDFArray>(annot, "QuadPoints");
        if (!quads || QuadNumber < 1 || PointNumber < 1 || PointNumber > 8) return 0.0;
        const int64_t entry = QuadEntry(QuadNumber, PointNumber);
        // Tested while the position is still 64 bits wide, so the cast below cannot cut it down to
        // a valid-looking index. With eight numbers stored, every point of quad 2 starts at 8 or
        // beyond and gives 0.
        if (entry >= quads->Count()) return 0.0;
        const double value = NumberValue(FollowRef(quads->GetItem(static_cast<int32_t>(entry))));
        return std::isnan(value) ? 0.0 : value;
      },
      0.0);
}

int32_t TTarnwick::SetAnnotQuadPoints(int32_t Index, int32_t QuadNumber, double X1, double Y1, double X2, double Y2,
                                      double X3, double Y3, double X4, double Y4) {
  return Trap(
      [&]() -> int32_t {
        TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        // The upper limit bounds the padding loop below: 65536 quads come to 524288 entries at
        // most, which also keeps QuadNumber * 8 and the cast of the entry within int32_t.
        if (!annot || QuadNumber < 1 || QuadNumber > kMaxQuads) return 0;
        TPDFStructure& s = *FSelDoc->Structure();
        auto* quads = FollowedValue<TPDFArray>(annot, "QuadPoints");
        if (!quads) {
          // The new array is empty and is then padded with zeros up to the end of the wanted quad.
          // Asking for quad 3 first stores 24 zeros, and quads 1 and 2 stay zero until they are
          // set.
          quads = s.NewArray();
          ReplaceEntry(*annot, "QuadPoints", quads);
        }
        while (quads->Count() < QuadNumber * 8) quads->Add(s.NewNumeric(0));
        const double points[] = {ToPointsX(X1), ToPointsY(Y1), ToPointsX(X2), ToPointsY(Y2),
                                 ToPointsX(X3), ToPointsY(Y3), ToPointsX(X4), ToPointsY(Y4)};
        // Walks the points in the caller's order and lets QuadEntry find the place of each: for
        // quad 1, X1 goes to entry 4 and X4 to entry 0.
        for (int32_t point = 1; point <= 8; ++point) {
          const auto entry = static_cast<int32_t>(QuadEntry(QuadNumber, point));
          // An existing item that is not a number is left alone, and the method still answers 1.
          if (dynamic_cast<TPDFNumeric*>(FollowRef(quads->GetItem(entry))))
            quads->Replace(entry, s.NewNumeric(points[point - 1]));
        }
        return 1;
      },
      0);
}

TTarnwickID TTarnwick::GetAnnotDest(int32_t Index) {
  return Trap(
      [&]() -> TTarnwickID {
        const TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        // This is the destination held by the annotation itself. One that belongs to an action is
        // the D of the object GetAnnotActionID answers.
        return annot ? IDForPDFObject(annot->FindValueByKeyName("Dest", true)) : 0;
      },
      0);
}

TTarnwickID TTarnwick::GetAnnotActionID(int32_t Index) {
  return Trap(
      [&]() -> TTarnwickID {
        const TPDFDictionary* annot = AnnotationAt(Tree(), Index);
        return annot ? IDForPDFObject(ActionOf(*annot)) : 0;
      },
      0);
}

int32_t TTarnwick::DeleteAnnotation(int32_t Index) {
  // Only the lower limit is tested here; for an Index past the end the page tree's own answer
  // decides between 1 and 0.
  if (Index < 1) return 0;
  return Trap([&] { return Tree().DeleteAnnotation(Index - 1) ? 1 : 0; }, 0);
}

int32_t TTarnwick::CheckPageAnnots() {
  return Trap(
      [&] {
        // The count is taken before the check because the answer only says whether the list got
        // shorter. A 0 therefore means nothing was removed, or that the check failed.
        const int32_t before = Tree().Annots().Count();
        Tree().CheckPageAnnots();
        return Tree().Annots().Count() < before ? 1 : 0;
      },
      0);
}

std::u16string TTarnwick::GetBaseURL() {
  return Trap([&] { return folio::AnsiToWide(FSelDoc->GetBaseURL()); }, std::u16string());
}

int32_t TTarnwick::SetBaseURL(const std::u16string& NewBaseURL) {
  return Trap(
      [&] {
        // Stored as bytes of the ANSI code page, so a character outside it may not come back
        // unchanged from GetBaseURL.
        FSelDoc->SetBaseURL(folio::WideToAnsiLossy(NewBaseURL));
        return 1;
      },
      0);
}

}  // namespace folio::pdf
