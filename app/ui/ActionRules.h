#pragma once
// Which commands of the main window are enabled, from the window's state
// alone, so that the rules hold without widgets.
namespace folio::app {

struct TUiState {
  bool ProjectValid = false;    // a profile exists on disk
  bool CanCreatePDF = false;    // the list holds a row
  bool HasProfilePath = false;  // a profile name is in use
  bool ProfileExists = false;   // a file of that name exists
  int RowCount = 0;             // rows of the image list
  int SelectedCount = 0;        // selected rows
  int SelectedRow = -1;         // the selected row when exactly one is
};

struct TActionStates {
  bool Navigator = false;
  bool NewProfile = true;
  bool OpenProfile = true;
  bool SaveProfile = false;
  bool SaveProfileAs = false;
  bool AddImages = false;
  bool Remove = false;
  bool Clear = false;
  bool MoveUp = false;
  bool MoveDown = false;
  bool CreatePDF = false;
  bool operator==(const TActionStates&) const = default;
};

TActionStates ComputeActionStates(const TUiState& State);

}  // namespace folio::app
