/*
 * Derives the enabled commands from a snapshot of the window's state and keeps nothing between
 * calls, so the caller must compute again after a change. NewProfile and OpenProfile are not
 * assigned and keep their default, true.
 */
#include "app/ui/ActionRules.h"

namespace folio::app {

TActionStates ComputeActionStates(const TUiState& State) {
  TActionStates states;
  states.Navigator = State.ProjectValid;
  states.SaveProfile = State.HasProfilePath;
  states.SaveProfileAs = State.HasProfilePath && State.ProfileExists;
  states.AddImages = State.ProjectValid;
  states.Remove = State.SelectedCount > 0;
  states.Clear = State.RowCount > 0;
  // Moving needs exactly one selected row with room in its direction.
  const bool one = State.SelectedCount == 1 && State.SelectedRow >= 0 && State.SelectedRow < State.RowCount;
  states.MoveUp = one && State.SelectedRow > 0;
  // With three rows, row 1 can move both ways and row 2 only up.
  states.MoveDown = one && State.SelectedRow < State.RowCount - 1;
  states.CreatePDF = State.CanCreatePDF;
  return states;
}

}  // namespace folio::app
