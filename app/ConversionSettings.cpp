/*
 * Tells which settings still keep a conversion from starting and converts lengths between inches
 * and the page units; both work on plain values and change nothing.
 */
#include "app/ConversionSettings.h"

namespace folio::app {

std::vector<TRunNeed> UnsetRunNeeds(const ConversionSettings& Settings) {
  std::vector<TRunNeed> unset;
  if (Settings.OutputMode == TOutputMode::None) unset.push_back(TRunNeed::OutputMode);
  if (Settings.SavePath.empty()) unset.push_back(TRunNeed::SavePath);
  if (!HasPageSize(Settings)) unset.push_back(TRunNeed::PageSize);
  // An empty password asked for would protect nothing.
  if (Settings.EnablePassword && Settings.RequireOpenPassword && Settings.OpenPassword.empty())
    unset.push_back(TRunNeed::OpenPassword);
  // Reported beside a missing open password, not instead of it: each password counts only while
  // encryption and its own switch are on.
  if (Settings.EnablePassword && Settings.RequirePermissionPassword && Settings.PermissionPassword.empty())
    unset.push_back(TRunNeed::PermissionPassword);
  return unset;
}

double UnitToInch(double Value, int Unit) {
  switch (Unit) {
    case uiCentimeter:
      // Centimetres become millimetres first: 25.39 cm is 253.9 mm, so 10 inches.
      return Value * 10 / kMillimetresPerInch;
    case uiMillimeter:
      return Value / kMillimetresPerInch;
    default:
      return Value;
  }
}

// Must mirror UnitToInch, same constant included, or sizes would drift on each round trip.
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
