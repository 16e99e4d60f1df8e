#pragma once
// The common base of the engine's classes that lists and events refer to
// (PDF objects, fonts, images, nested lists). Lists never own what they
// carry; they hold plain pointers to this base.
namespace folio::pdf {

class TObject {
public:
  virtual ~TObject() = default;
};

}  // namespace folio::pdf
