/*
 * Gathers what the program needs from its Linux surroundings: where its own executable, the
 * Documents folder and the home folder lie, a clock, and a default answer to the overwrite
 * question. DefaultAppServices calls the folder lookups and bundles their results. The Documents
 * lookup runs a helper program and waits for its output, while StartQuietly returns at once and
 * leaves the child to be polled through QuietProgramEnded. No state is kept between calls apart
 * from the child processes themselves.
 */
#include "app/AppServices.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Files.h"

extern char** environ;

namespace folio::app {
namespace {

// Runs a program and waits for it; its standard output, or nothing when it
// could not be started or failed.
bool RunForOutput(const char* const* argv, std::string& output) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes into the pipe as its standard output; its copy of the read end is closed so
  // that only the parent holds one.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // The parent's write end must be closed by now: while it stayed open, read would never return 0
  // and the loop would not end.
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    // A folder name is short; more than this is no answer to use.
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 && output.size() < 65536) output.append(buffer, n);
  }
  ::close(pipeEnds[0]);
  if (spawned != 0) return false;
  int status = 0;
  // The read end is closed before this wait, so a child still writing past the size limit gets
  // SIGPIPE or EPIPE instead of blocking forever on a full pipe.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

long StartQuietly(const char* const* Argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for Argv[0] and returns an error number rather than setting errno.
  // Argv must end with a null pointer.
  const int spawned = ::posix_spawnp(&pid, Argv[0], &actions, nullptr, const_cast<char* const*>(Argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? static_cast<long>(pid) : -1;
}

// Poll with the id StartQuietly returned, but not with its -1: waitpid takes that as any child and
// could reap another one. Until a call here reaps it, an ended child stays a zombie.
std::optional<bool> QuietProgramEnded(long Pid) {
  int status = 0;
  pid_t ended;
  while ((ended = ::waitpid(static_cast<pid_t>(Pid), &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (ended == 0) return std::nullopt;
  // An exit code other than 0, death by a signal and a failed waitpid (an id already reaped, say)
  // all give false.
  return ended == static_cast<pid_t>(Pid) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::u16string ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return u"./";
  std::string folder = self.parent_path().string();
  // "/opt/folio/app" gives "/opt/folio/"; a program directly in "/" keeps the single slash.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folio::NativePathToWide(folder);
}

std::u16string UserDocumentsFolder() {
  const char* homeVariable = std::getenv("HOME");
  std::string home = (homeVariable && *homeVariable) ? homeVariable : "/";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const char* argv[] = {"xdg-user-dir", "DOCUMENTS", nullptr};
  std::string output;
  if (RunForOutput(argv, output)) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // Only one absolute path is accepted; a line break left inside means several lines, and the
    // fallback below is used.
    if (!output.empty() && output.front() == '/' && output.find('\n') == std::string::npos) {
      while (output.size() > 1 && output.back() == '/') output.pop_back();
      // Where no Documents folder is set (no user-dirs.dirs, or one that
      // sets it to the home folder, which means none), xdg-user-dir names
      // the home folder itself: PDFs would land among the user's dot files.
      std::error_code error;
      // The text comparison catches the same spelling, equivalent a symlink to the home folder. On
      // an error equivalent returns false, so a folder that does not exist yet is still accepted.
      if (output != home && !std::filesystem::equivalent(output, home, error)) return folio::NativePathToWide(output);
    }
  }
  // A home of "/" is dropped here to give "/Documents", not "//Documents".
  return folio::NativePathToWide((home == "/" ? "" : home) + "/Documents");
}

std::u16string UserHomeFolder() {
  std::string folder;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    folder = home;
  } else {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // getpwuid_r also returns 0 when the user has no entry, so found is tested too. pw_dir points
    // into buffer and must be copied before that goes out of scope.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      folder = found->pw_dir;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folio::NativePathToWide(folder.empty() ? "/" : folder);
}

TAppServices DefaultAppServices() {
  TAppServices services;
  services.ProgramFolder = ExecutableFolder();
  services.DocumentsFolder = UserDocumentsFolder();
  services.HomeFolder = UserHomeFolder();
  services.Clock = folio::NowLocal;
  services.ConfirmOverwrite = [](const std::u16string&, const std::u16string&) { return false; };
  // OpenFolder stays empty, and calling an empty std::function throws, so test it first.
  return services;
}

void YieldProcessorToOtherWork() {
  // Raising one's own nice value needs no privilege; a failure leaves the
  // thread as it was.
  constexpr int kLowestPriority = 19;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowestPriority);
}

}  // namespace folio::app
