#pragma once
// HTML-subset text: the parser that splits marked-up text into a flat list
// of tags and runs of words, and the renderer that lays the elements out in
// a column through the painter (fonts, sizes, colours, underlines,
// superscript and subscript, paragraphs, line breaks, lists and links).
//
// Text travels here as byte strings of UTF-16 code units, two bytes per
// unit with the high byte first and no byte-order mark (WideToUTF16BE).
// Nesting is not a tree: opening and closing tags are separate elements,
// and the renderer resolves them with its style stack.
//
// A render that runs out of height returns the text that did not fit,
// preceded by a continuation header ("<stack><!--" ... "--></stack>") that
// carries the style stack, the alignment and the list mode into the next
// box. The header names fonts only by their HTML slot (normal, bold, italic,
// bold italic), never by address: a header from elsewhere can select
// nothing but one of the renderer's own four fonts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/Painter.h"
#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFFont;
class TPDFPageTree;

// Each UTF-16 unit of Text as two bytes, high byte first.
std::string WideToUTF16BE(std::u16string_view Text);
// The units of a UTF-16BE byte string (a last odd byte is dropped).
std::u16string UTF16BEToWide(std::string_view Bytes);

// ----------------------------------------------------------------- parser

class THTMLElement : public TObject {
public:
  ~THTMLElement() override = default;
  // The element as text.
  virtual std::string Output() const = 0;
  // 1-based byte offset of the element's first byte in the parser's
  // HTMLTextInput.
  int32_t Position = 0;
};

class THTMLTag : public THTMLElement {
public:
  // Source: the tag text from "<" to ">" as one byte per unit.
  THTMLTag(std::string_view Source, int32_t APosition);
  // "<" + TagType, a blank and each attribute, ">".
  std::string Output() const override;
  // Lower case, with a leading "/" for a closing tag.
  std::string TagType;
  // Each attribute's whole text in lower case ("size=3"), quotes kept.
  std::vector<std::string> Attributes;
};

class THTMLWords : public THTMLElement {
public:
  // Source: the UTF-16BE text between two tags.
  THTMLWords(std::string_view Source, int32_t APosition);
  // The words joined by single blanks.
  std::string Output() const override;
  // UTF-16BE words without blanks; an empty first word means the run began
  // with a blank, an empty last word that it ended with one.
  std::vector<std::string> Words;
};

class THTMLParser : public TObject {
public:
  // Frees every element.
  void Init();
  // Skips a continuation header at the start of Input (after an optional
  // FE FF) and splits the rest; a header without its end yields nothing.
  void Parse(std::string_view Input);
  void WideParse(std::string_view Input);

  bool IsWide = false;
  std::vector<std::unique_ptr<THTMLElement>> Elements;
  // The text that was split; every Position refers to it.
  std::string HTMLTextInput;

private:
  void NewWideTagElement(std::string_view Source, int32_t Position);
  void NewTagElement(std::string_view Source, int32_t Position);
  void NewWideWordsElement(std::string_view Source, int32_t Position);
};

// --------------------------------------------------------------- renderer

// One entry of the style stack.
struct THTMLStackItem {
  TPDFFont* AFont = nullptr;  // not owned
  double ASize = 10;
  std::string AColor;      // HTML colour value of the text
  std::string ABackColor;  // HTML colour value of the background; empty for none
  TPDFUnderlineStyle Underlined = TPDFUnderlineStyle::usNone;
  uint32_t AFlags = 0;     // bit 0 rounded background, bit 1 superscript, bit 2 subscript
  double ASpacing = 0;     // extra space below lines
  std::string StyleExtra;  // "<link>value</link>"
};

// One placed piece of the current line.
struct THTMLTextBlock {
  TPDFFont* AFont = nullptr;
  double ASize = 0;
  std::string AText;  // UTF-16BE
  double AXPos = 0;   // left end
  double AYPos = 0;   // upper edge of its line
  double AWidth = 0;
  std::string AColor;
  TPDFUnderlineStyle Underlined = TPDFUnderlineStyle::usNone;
  std::string ABackColor;
  uint32_t AFlags = 0;
  double ASpacing = 0;
  bool SoftHyphen = false;
  std::string StyleExtra;
};

// "##RRGGBB" of an HTML colour name (trimmed, any case); empty when the
// name is not one of the 140 known ones.
std::string ColorNameToHex(std::string_view Name);

class THTMLRenderer : public TObject {
public:
  explicit THTMLRenderer(TPDFPainter& Painter);
  ~THTMLRenderer() override;

  // Lays HTMLText out in the column of Settings and returns the height used.
  // Test measures without drawing. MaxHeight below 0.1 means no limit;
  // with a limit, Extra receives the continuation header and the text that
  // did not fit (empty when all fitted).
  double Render(std::string_view HTMLText, THTMLSettings Settings, bool Test, double MaxHeight, std::string& Extra);

  double RenderedWidth() const { return FRenderedWidth; }
  int32_t RenderedLineCount() const { return FRenderedLineCount; }
  double LastMaxDescent() const { return FLastMaxDescent; }

private:
  struct TLayout;

  // The style stack: the top entry's font, size and colours go to the
  // painter whenever the top changes.
  void ApplyStyle(TLayout& L);
  void PushStyle(TLayout& L, THTMLStackItem Item);
  void PopStyle(TLayout& L);
  void ApplyTextColor(std::string_view Value);
  void ApplyFillColor(std::string_view Value);
  TPDFFont* SlotFont(const TLayout& L, uint32_t Slot) const;
  uint32_t FontSlot(const TLayout& L, const TPDFFont* Font) const;
  // The continuation header (UTF-16BE) and reading one back.
  std::string StackToText(const TLayout& L) const;
  void TextToStack(std::string_view HTMLText, TLayout& L);

  double Width(std::u16string_view Text) const;
  THTMLTextBlock MakePiece(const TLayout& L, std::u16string_view Text) const;
  // Another line of the current font fits below the lines placed.
  bool RoomForLine(const TLayout& L) const;
  // Units of the longest front part of Text no wider than Room.
  size_t FittingLength(std::u16string_view Text, double Room) const;
  void HandleWords(const THTMLWords& Words, TLayout& L);
  void HandleTag(const THTMLTag& Tag, size_t Index, TLayout& L);
  void MarkSoftHyphen(const THTMLTag& Tag, size_t Index, TLayout& L);
  void StartList(TLayout& L, bool Ordered);
  void EndList(TLayout& L);
  // Draws the pending pieces as one line and moves below it.
  void FlushLine(TLayout& L);
  void AddLink(TPDFPageTree& Tree, const THTMLTextBlock& Piece, double X, double H);
  void DrawBullet(TLayout& L, double X, double Baseline);

  TPDFPainter& FPainter;  // not owned
  std::unique_ptr<THTMLParser> FParser;
  double FRenderedWidth = 0;
  int32_t FRenderedLineCount = 0;
  double FLastMaxDescent = 0;
};

}  // namespace folio::pdf
