/*
 * Runs a private CUPS scheduler for a test, whose single queue writes each job to a file instead
 * of a printer. Start builds the directory tree, configuration and backend, launches cupsd and
 * hands its socket to folio::UsePrintServer. The backend then leaves a job's data, title and
 * copies under one output path, where TakeJob and JobFile pick them up. Start must come first, and
 * the destructor ends the scheduler.
 */
#include "tests/support/PrintScheduler.h"

#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <thread>
#include <utility>

#include "platform/PrintJobs.h"
#include "tests/support/TestSupport.h"

namespace folio::test {
namespace {

// A failing command is recorded but does not stop the test; its output is returned all the same.
std::string MustRun(const std::string& Command) {
  const TRunResult result = RunCommand(Command, true);
  EXPECT_EQ(result.ExitCode, 0) << Command << "\n" << result.Output;
  return result.Output;
}

std::string Quoted(const std::filesystem::path& Path) { return ShellQuote(Path.string()); }

// The first line a command prints.
std::string FirstLine(const std::string& Command) {
  std::string text = MustRun(Command);
  return text.substr(0, text.find('\n'));
}

}  // namespace

// Tests first and sleeps after, so a condition already met costs no delay; gives up after 1200
// waits of 100 ms, about two minutes.
bool WaitFor(const std::function<bool()>& Done) {
  for (int i = 0; i < 1200; ++i) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TPrintScheduler::~TPrintScheduler() {
  // fPid is empty where Start stopped before launching cupsd.
  if (!fPid.empty()) RunCommand("kill " + fPid);
  folio::UsePrintServer("");
}

void TPrintScheduler::Start(const std::filesystem::path& Dir) {
  REQUIRE_TOOL("cupsd");
  REQUIRE_TOOL("lpadmin");
  const std::filesystem::path root = Dir / "cups";
  for (const char* folder : {"spool", "cache", "state", "log", "out", "bin/backend"})
    std::filesystem::create_directories(root / folder);
  // The scheduler runs its backend as an unprivileged user.
  for (const auto& path : {Dir, root, root / "bin", root / "bin/backend"})
    std::filesystem::permissions(path, std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                           ~std::filesystem::perms::group_write);
  // The backend's user creates the job files here, and that may be another user than the test's.
  std::filesystem::permissions(root / "out", std::filesystem::perms::all);
  // ServerBin points at this private bin, so the scheduler's own helper programs have to be
  // reachable from it.
  std::filesystem::create_directory_symlink("/usr/lib/cups/daemon", root / "bin/daemon");
  // Without arguments the script describes its device, as CUPS expects when it lists backends. For
  // a job it saves the title ($3) and copies ($4), then the data from the file $6 or standard
  // input. The data goes to a .tmp name and is renamed last, so once the output exists it is
  // complete and its companions are there.
  WriteFileBytes(root / "bin/backend/filewrite",
                 "#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct filewrite \"Unknown\" \"File writer\"'; exit 0; fi\n"
                 "out=\"${DEVICE_URI#filewrite:}\"\necho \"$3\" > \"$out.title\"\necho \"$4\" > \"$out.copies\"\n"
                 "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.tmp\"; else cat > \"$out.tmp\"; fi\n"
                 "mv \"$out.tmp\" \"$out\"\n");
  // Execute permission for others matters: CUPS runs a backend that lacks it as root.
  std::filesystem::permissions(root / "bin/backend/filewrite",
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  // A Unix socket path holds at most 107 characters on Linux, so Dir must be short.
  fSocket = (root / "cups.sock").string();
  WriteFileBytes(root / "cupsd.conf", "Listen " + fSocket +
                                          "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                          "</Policy>\n");
  // cupsd does not run its helpers as root, so a root test uses lp; otherwise the scheduler keeps
  // the caller's own user and group.
  const std::string user = ::geteuid() == 0 ? "lp" : FirstLine("id -un");
  const std::string group = ::geteuid() == 0 ? "lp" : FirstLine("id -gn");
  std::string files = "FileDevice Yes\nSandboxing Relaxed\nUser " + user + "\nGroup " + group + "\n";
  for (const auto& [key, folder] :
       std::initializer_list<std::pair<const char*, const char*>>{{"ServerRoot", ""},
                                                                  {"ServerBin", "bin"},
                                                                  {"RequestRoot", "spool"},
                                                                  {"TempDir", "spool"},
                                                                  {"CacheDir", "cache"},
                                                                  {"StateDir", "state"},
                                                                  {"ErrorLog", "log/error_log"},
                                                                  {"AccessLog", "log/access_log"},
                                                                  {"PageLog", "log/page_log"}})
    files += std::string(key) + " " + (root / folder).string() + "\n";
  WriteFileBytes(root / "cups-files.conf", files);
  // With -f cupsd stays in the foreground of its background job, so $! remains its process id for
  // the destructor's kill.
  fPid = FirstLine("setsid cupsd -f -c " + Quoted(root / "cupsd.conf") + " -s " + Quoted(root / "cups-files.conf") +
                   " >/dev/null 2>&1 & echo $!");
  // The socket appears once cupsd listens; lpadmin below needs that.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(fSocket); })) << ReadFileBytes(root / "log/error_log");
  fOutput = root / "out" / "job.pdf";
  const std::string server = "CUPS_SERVER=" + ShellQuote(fSocket);
  // The device URI carries the output path, which the backend cuts out of DEVICE_URI; the raw
  // model passes the data on unfiltered.
  MustRun(server + " lpadmin -p FileQ -E -v " + ShellQuote("filewrite:" + fOutput.string()) + " -m raw 2>/dev/null");
  MustRun(server + " lpadmin -d FileQ");
  folio::UsePrintServer(fSocket);
}

bool TPrintScheduler::TakeJob(const std::filesystem::path& To) {
  if (!WaitFor([&] { return std::filesystem::exists(fOutput); })) return false;
  // Moving the file away lets the next call wait for a new job. Both paths must be on one file
  // system.
  std::filesystem::rename(fOutput, To);
  return true;
}

std::string TPrintScheduler::JobFile(const char* Suffix) const {
  std::string text = ReadFileBytes(fOutput.string() + Suffix);
  // Drops the newline echo added. For empty text, find_last_not_of gives npos, npos + 1 wraps to
  // 0, and nothing is left to erase.
  text.erase(text.find_last_not_of("\n") + 1);
  return text;
}

}  // namespace folio::test
