#include "app/ConversionSettings.h"

namespace folio::app {

double UnitToInch(double Value, int Unit) {
  switch (Unit) {
    case uiCentimeter:
      return Value * 10 / kMillimetresPerInch;
    case uiMillimeter:
      return Value / kMillimetresPerInch;
    default:
      return Value;
  }
}

double InchToUnit(double Value, int Unit) {
  switch (Unit) {
    case uiCentimeter:
      return Value * kMillimetresPerInch / 10;
    case uiMillimeter:
      return Value * kMillimetresPerInch;
    default:
      return Value;
  }
}

}  // namespace folio::app
