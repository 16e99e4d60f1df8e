#pragma once
// What the program asks of its surroundings, each replaceable (tests fix
// the clock, answer the overwrite question and record folder openings):
// the program's own folder, the user's home and Documents folders, the local time,
// the Yes/No question of the "Confirmation" existing-file mode and the
// shell that opens a folder in the file browser.
#include <functional>
#include <optional>
#include <string>

#include "platform/DateTime.h"
// ReturnFreedMemory, which a run and the thumbnail readers call when they end.
#include "platform/SystemInfo.h"

namespace folio::app {

struct TAppServices {
  // The folder that holds the program (and "default.xml"), ending in "/".
  std::u16string ProgramFolder;
  // The user's Documents folder, without a trailing "/".
  std::u16string DocumentsFolder;
  // The user's home folder, without a trailing "/": what a leading "~" of a
  // path names, and where a relative path of a profile starts.
  std::u16string HomeFolder;
  // The local date and time.
  std::function<folio::TDateTime()> Clock;
  // Asked whether an existing output file may be overwritten; true is Yes.
  // Called on the run's thread; a window answers it on its own thread.
  std::function<bool(const std::u16string& Text, const std::u16string& Caption)> ConfirmOverwrite;
  // Opens a folder in the file browser; failures are not reported. Empty:
  // the window opens it through xdg-open itself, and says where the PDFs
  // went when no file browser shows them.
  std::function<void(const std::u16string& Folder)> OpenFolder;
};

// The services of the program on this system: the executable's folder, the
// Documents folder of xdg-user-dir (else $HOME/Documents), the home folder
// ($HOME, else the user's entry in the password database), the system clock,
// and an overwrite question that answers No (a window replaces it); no
// folder opener (the window has its own).
TAppServices DefaultAppServices();

// The executable's folder, ending in "/".
std::u16string ExecutableFolder();
// `xdg-user-dir DOCUMENTS` when it names an absolute path other than the
// home folder itself (what it says where no Documents folder is set), else
// $HOME/Documents.
std::u16string UserDocumentsFolder();
// $HOME when it names an absolute path, else the home folder of the user's
// entry in the password database, else "/".
std::u16string UserHomeFolder();

// Starts a program with its standard streams on /dev/null, without waiting
// for it: its process id, or -1 when it could not be started. Through
// posix_spawn, not a fork of the whole program (a window's threads and the
// sanitizers' runtimes do not survive one).
long StartQuietly(const char* const* Argv);
// Whether a program started so has ended: empty while it runs, then true
// when it ended with 0 (it is reaped then, and asked no more).
std::optional<bool> QuietProgramEnded(long Pid);

// Puts the calling thread last in line for the processor (the highest nice
// value; Linux keeps it per thread, and it cannot be lowered again): for
// work that can wait, such as the list's thumbnails, which then take only
// the cores a conversion run and the window leave free.
void YieldProcessorToOtherWork();

}  // namespace folio::app
