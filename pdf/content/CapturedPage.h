#pragma once
#include <string>
#include <string_view>

#include "pdf/core/ContentWriter.h"
#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFIndRef;

// A page captured as a form XObject, kept in the document's CapturedPages
// list and placed by the painter under XObjectName.
class TPDFCapturedPage : public TObject, public TPDFResourceObject {
public:
  std::string ResourceName() const override { return XObjectName; }
  TPDFIndRef* ResourceRef() const override { return XObject; }

  // Gives the form a transparency group: "Group" << /Type /Group
  // /S /Transparency /CS /<CS> /I <IsolateFlag> /K <KnockoutFlag> >>,
  // updating a Group dictionary the form already has.
  void SetTransparencyGroup(std::string_view CS, bool IsolateFlag, bool KnockoutFlag);

  TPDFIndRef* XObject = nullptr;  // belongs to the document's structure
  std::string XObjectName;
  double OriginalWidth = 0;  // the captured box
  double OriginalHeight = 0;
  double XOffset = 0;  // its lower-left corner in the form's coordinates
  double YOffset = 0;
};

}  // namespace folio::pdf
