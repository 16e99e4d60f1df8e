// The facade's barcodes: the five linear types, Data Matrix, PDF417 and
// Intelligent Mail, checked here, encoded by the barcode encoder and drawn
// by the painter in black unless the caller set a fill colour.
#include <optional>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Barcodes.h"
#include "pdf/content/Painter.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// These values are the Barcode numbers callers pass in, so they cannot be renumbered without
// changing what existing calls draw.
enum TBarcodeType : int32_t {
  btCode39 = 1,
  btEAN13 = 2,
  btCode128 = 3,
  btPostnet = 4,
  btInterleaved2of5 = 5,
};

// Bar-width reduction rides on Options as 10 more.
constexpr int32_t kReduceBarsOption = 10;
// PDF417 has no size argument: modules of 1 x 3 points read well.
constexpr double kPDF417ModuleWidth = 1.0;
constexpr double kPDF417RowHeight = 3.0;

// Lets callers write separators: 12345-6789 becomes 123456789. Postnet, Interleaved 2 of 5 and
// Intelligent Mail use this, while EAN-13 refuses anything but digits through AllDigits.
std::string DigitsOf(std::string_view Text) {
  std::string digits;
  for (char c : Text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

// Answers true for empty text, so the caller has to test the length itself, as the EAN-13 case
// does first.
bool AllDigits(std::string_view Text) {
  for (char c : Text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The digit that completes Sum to a multiple of ten.
char CompletingDigit(int32_t Sum) { return static_cast<char>('0' + (10 - Sum % 10) % 10); }

// Weights 1 and 3 (EAN) or 3 and 1 (Interleaved 2 of 5) on the digits at
// odd and even positions, counted from 1.
char CheckDigit(std::string_view Digits, int32_t OddWeight, int32_t EvenWeight) {
  int32_t sum = 0;
  // Digits must hold nothing but digits. For 400638133393 with weights 1 and 3 the sum is 89, so
  // the check digit is 1. Index 0 is position 1, hence the odd weight on even indexes.
  for (size_t i = 0; i < Digits.size(); ++i) sum += (Digits[i] - '0') * (i % 2 == 0 ? OddWeight : EvenWeight);
  return CompletingDigit(sum);
}

// Takes a "/RC", "/RA" or "/RU" ending off Text and gives the turn it asks for.
TBarcodeTurn TakeTurnSuffix(std::string& Text) {
  // Shorter text would make the subtraction in the next line wrap around.
  if (Text.size() < 3) return TBarcodeTurn::None;
  const std::string_view tail = std::string_view(Text).substr(Text.size() - 3);
  TBarcodeTurn turn = TBarcodeTurn::None;
  if (tail == "/RC")
    turn = TBarcodeTurn::Clockwise;
  else if (tail == "/RA")
    turn = TBarcodeTurn::Anticlockwise;
  else if (tail == "/RU")
    turn = TBarcodeTurn::UpsideDown;
  // The view in tail points into Text, so the text is shortened only after the comparisons.
  // 12345/RC leaves 12345 and a clockwise turn; lower-case endings are not recognised and stay in
  // the text.
  if (turn != TBarcodeTurn::None) Text.resize(Text.size() - 3);
  return turn;
}

// Expects Options with the bar reduction already taken off; otherwise 12 would be refused where 2
// is allowed.
bool ValidCombination(int32_t Barcode, int32_t Options) {
  switch (Barcode) {
    case btCode39:
    case btCode128:
    case btPostnet:
      return Options == 0;
    case btEAN13:
    case btInterleaved2of5:
      return Options >= 0 && Options <= 3;
    default:
      return false;
  }
}

// The digit counts a type 5 (Interleaved 2 of 5) text may have: an even
// one, an odd one that gets its check digit, or either.
enum class TDigitCount { Even, OddWithCheck, Either };

// The text a barcode type encodes, or nothing (with 302 or 303 where they
// apply) when the type cannot take it.
std::optional<TBarcodeRequest> CheckedBarcodeText(int32_t Barcode, const std::string& Text, TDigitCount Count,
                                                  int32_t& ErrorCode) {
  // ErrorCode is written only for the two EAN-13 faults. The other refusals leave it as it was, so
  // a caller who wants to rely on it has to clear it beforehand.
  TBarcodeRequest request;
  switch (Barcode) {
    case btCode39:
      request.Symbology = TBarcodeSymbology::Code39FullASCII;
      request.Data = Text;
      break;
    case btEAN13:
      // The length is settled first, which makes the substring and Text[12] below valid.
      if (Text.size() != 13) return std::nullopt;
      if (!AllDigits(Text)) {
        ErrorCode = 302;
        return std::nullopt;
      }
      if (CheckDigit(std::string_view(Text).substr(0, 12), 1, 3) != Text[12]) {
        ErrorCode = 303;
        return std::nullopt;
      }
      request.Symbology = TBarcodeSymbology::EAN13;
      // Only the twelve data digits go to the encoder. The thirteenth has just been proved equal
      // to the computed one, so HumanReadableText can work it out again.
      request.Data = Text.substr(0, 12);
      break;
    case btCode128:
      // Printable ASCII only. The casts keep bytes above 127 from comparing as negative numbers
      // where char is signed.
      for (char c : Text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return std::nullopt;
      request.Symbology = TBarcodeSymbology::Code128;
      request.Data = Text;
      break;
    case btPostnet: {
      request.Data = DigitsOf(Text);
      const size_t count = request.Data.size();
      // The lengths of a ZIP code, ZIP+4 and the delivery point form, counted after separators
      // have been dropped.
      if (count != 5 && count != 9 && count != 11) return std::nullopt;
      request.Symbology = TBarcodeSymbology::Postnet;
      break;
    }
    case btInterleaved2of5: {
      request.Data = DigitsOf(Text);
      const bool odd = request.Data.size() % 2 == 1;
      // An odd count is refused when the caller asked for even, and an even one when a check digit
      // was asked for; Either refuses neither.
      if (odd ? Count == TDigitCount::Even : Count == TDigitCount::OddWithCheck) return std::nullopt;
      // The symbology encodes digits in pairs, so the check digit also makes the count even: 12345
      // gives 3 + 2 + 9 + 4 + 15 = 33, the digit 7 and the data 123457.
      if (odd) request.Data.push_back(CheckDigit(request.Data, 3, 1));
      // Catches text without digits, whose count of 0 is even and has passed the test above.
      if (request.Data.size() < 2) return std::nullopt;
      request.Symbology = TBarcodeSymbology::Interleaved2of5;
      break;
    }
    default:
      return std::nullopt;
  }
  return request;
}

// The text written under the bars; POSTNET has none.
std::string HumanReadableText(int32_t Barcode, const TBarcodeRequest& Request) {
  switch (Barcode) {
    case btEAN13:
      // Data holds twelve digits here, so the check digit is put back for the printed line. For
      // Interleaved 2 of 5 it is already part of Data.
      return Request.Data + CheckDigit(Request.Data, 1, 3);
    case btPostnet:
      return {};
    default:
      return Request.Data;
  }
}

}  // namespace

template <typename TDraw>
int32_t TTarnwick::DrawingBarcode(bool AddFont, TDraw&& Draw) {
  // A font is needed only where one may be written with; Intelligent Mail passes false, so drawing
  // it selects none.
  if (AddFont && !FSelFont) EnsureSelectedFont();
  TPDFPainter& painter = Painter();
  return KeepingPainterState(painter, true, [&] {
    // Set inside KeepingPainterState, so the black default lasts for the barcode only and does not
    // become the caller's fill colour.
    if (!FSelDoc->FillSet) painter.SetFillColor(0, 0, 0);
    return Draw(painter);
  });
}

int32_t TTarnwick::DrawBarcode(double Left, double Top, double Width, double Height, const std::u16string& Text,
                               int32_t Barcode, int32_t Options) {
  return Trap(
      [&] {
        bool reduceBars = false;
        // 12 means option 2 with reduced bars. The 10 has to come off before ValidCombination and
        // the check digit choice look at Options.
        if (Options > 9) {
          reduceBars = true;
          Options -= kReduceBarsOption;
        }
        std::string text = folio::WideToAnsiLossy(Text);
        // The ending is removed before any check, or it would break the length test of EAN-13 and
        // be encoded as data by Code 128.
        const TBarcodeTurn turn = TakeTurnSuffix(text);
        // Cleared so that an error of an earlier call is not taken for this one: 301 for a bad
        // type and option pair, 302 for a character that is no digit, 303 for a wrong check digit.
        FLastErrorCode = 0;
        if (!ValidCombination(Barcode, Options)) {
          FLastErrorCode = 301;
          return 0;
        }
        const std::optional<TBarcodeRequest> request = CheckedBarcodeText(
            Barcode, text, Options == 1 || Options == 3 ? TDigitCount::OddWithCheck : TDigitCount::Even,
            FLastErrorCode);
        if (!request) return 0;
        TBarcodeModules modules;
        std::string error;
        if (!EncodeBarcode(*request, modules, error)) return 0;
        const TBarcodeBox box{ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height)};
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // sizes.
        if (!(box.Width > 0) || !(box.Height > 0)) return 0;
        return DrawingBarcode(true, [&](TPDFPainter& P) {
          DrawLinearBarcode(P, modules, box, turn, reduceBars, HumanReadableText(Barcode, *request));
          return 1;
        });
      },
      0);
}

double TTarnwick::GetBarcodeWidth(double NominalWidth, const std::u16string& Text, int32_t Barcode) {
  return Trap(
      [&] {
        // No options are known here, so both digit counts are accepted. An odd Interleaved 2 of 5
        // text gets its check digit, and the width includes it.
        const std::optional<TBarcodeRequest> request =
            CheckedBarcodeText(Barcode, folio::WideToAnsiLossy(Text), TDigitCount::Either, FLastErrorCode);
        if (!request) return 0.0;
        TBarcodeModules modules;
        std::string error;
        if (!EncodeBarcode(*request, modules, error)) return 0.0;
        double count = modules.Columns;
        // The nominal width counts for a different number of columns by type. With 100 columns, a
        // nominal width of 2 and a scale of 1, the answer is 50 for Code 39, 100 for Interleaved 2
        // of 5 and 200 for the rest.
        if (Barcode == btCode39) count /= 4;
        if (Barcode == btInterleaved2of5) count /= 2;
        return NominalWidth * count / FSelDoc->FScale;
      },
      0.0);
}

int32_t TTarnwick::DrawDataMatrixSymbol(double Left, double Top, double ModuleSize, const std::u16string& Text,
                                        int32_t Encoding, int32_t SymbolSize, int32_t Options) {
  return Trap(
      [&] {
        if (Encoding != 1 || SymbolSize < 0 || SymbolSize > 29 || Options < 0 || Options > 3) return 0;
        TBarcodeRequest request;
        request.Symbology = TBarcodeSymbology::DataMatrix;
        request.Data = folio::WideToAnsiLossy(Text);
        request.SymbolSize = SymbolSize;
        TBarcodeModules modules;
        std::string error;
        const double module = ToPointsLength(ModuleSize);
        // The size is tested before encoding, so a zero, negative or NaN module size costs no
        // work. The same length then serves both directions, which keeps the modules square.
        if (!(module > 0) || !EncodeBarcode(request, modules, error)) return 0;
        return DrawingBarcode(true, [&](TPDFPainter& P) {
          DrawMatrixSymbol(P, modules, ToPointsX(Left), ToPointsY(Top), module, module, TBarcodeTurn::None);
          return 1;
        });
      },
      0);
}

int32_t TTarnwick::DrawPDF417Symbol(double Left, double Top, const std::u16string& Text, int32_t Options) {
  return Trap(
      [&] {
        if (Options < 0 || Options > 3) return 0;
        TBarcodeRequest request;
        request.Symbology = TBarcodeSymbology::PDF417;
        request.Data = folio::WideToAnsiLossy(Text);
        TBarcodeModules modules;
        std::string error;
        if (!EncodeBarcode(request, modules, error)) return 0;
        return DrawingBarcode(true, [&](TPDFPainter& P) {
          // The position is converted from the caller's units, but the module size is already in
          // points, so the symbol keeps its size whatever unit is set.
          DrawMatrixSymbol(P, modules, ToPointsX(Left), ToPointsY(Top), kPDF417ModuleWidth, kPDF417RowHeight,
                           TBarcodeTurn::None);
          return 1;
        });
      },
      0);
}

int32_t TTarnwick::DrawIntelligentMailBarcode(double Left, double Top, double BarWidth, double FullBarHeight,
                                              double TrackerHeight, double SpaceWidth,
                                              const std::u16string& BarcodeData, int32_t Options) {
  return Trap(
      [&] {
        FLastErrorCode = 0;
        const bool reduceBars = Options > 9;
        std::string data = folio::WideToAnsiLossy(BarcodeData);
        const TBarcodeTurn turn = TakeTurnSuffix(data);
        // Twenty tracking digits, then the routing code.
        const std::string digits = DigitsOf(data);
        if (digits.size() < 20) return 0;
        TBarcodeRequest request;
        request.Symbology = TBarcodeSymbology::IntelligentMail;
        // The encoder gets the routing code after a hyphen: 31 digits become 20, a hyphen and 11.
        // With exactly 20 there is no routing code and no hyphen.
        request.Data = digits.size() == 20 ? digits : digits.substr(0, 20) + "-" + digits.substr(20);
        TBarcodeModules modules;
        std::string error;
        // The three rows correspond to the three bands below, so any other number could not be
        // matched to them.
        if (!EncodeBarcode(request, modules, error) || modules.Rows != 3) return 0;
        const double full = ToPointsLength(FullBarHeight);
        const double tracker = ToPointsLength(TrackerHeight);
        const double bar = ToPointsLength(BarWidth);
        const double space = ToPointsLength(SpaceWidth);
        // The full height must exceed the tracker so that ascender and descender have a height: 10
        // and 4 give bands of 3, 4 and 3. A space of zero is allowed, but NaN fails each test.
        if (!(tracker > 0) || !(full > tracker) || !(bar > 0) || !(space >= 0)) return 0;
        // Ascender, tracker and descender, top first.
        const double bands[3] = {(full - tracker) / 2, tracker, (full - tracker) / 2};
        // Only the position is filled in; the extent follows from the bar and space widths and the
        // bands passed with it.
        TBarcodeBox box{ToPointsX(Left), ToPointsY(Top), 0, 0};
        return DrawingBarcode(false, [&](TPDFPainter& P) {
          DrawBarBands(P, modules, box, bar, space, bands, turn, reduceBars);
          return 1;
        });
      },
      0);
}

}  // namespace folio::pdf
