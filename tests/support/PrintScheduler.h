#pragma once
// A print service of the test's own: a CUPS scheduler on a socket in a
// temporary folder, with the queue FileQ (the default) whose backend copies
// each job's data into a file, and its title and copies into files beside
// it. While it runs, the process's print jobs go to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace folio::test {

// Asks Done every 100 ms until it answers true, for two minutes at most:
// under the sanitizers on a busy machine a job can take many seconds, and a
// wait ends as soon as it is done.
bool WaitFor(const std::function<bool()>& Done);

class TPrintScheduler {
public:
  TPrintScheduler() = default;
  // Stops the scheduler and points the process at the system's service again.
  ~TPrintScheduler();
  TPrintScheduler(const TPrintScheduler&) = delete;
  TPrintScheduler& operator=(const TPrintScheduler&) = delete;

  // Starts the scheduler with its files under Dir (which must outlive it);
  // a fatal test failure when it does not come up.
  void Start(const std::filesystem::path& Dir);
  const std::string& Socket() const { return fSocket; }
  // Waits for the next job's data and moves them to To.
  bool TakeJob(const std::filesystem::path& To);
  // What the backend wrote beside the last job's data (Suffix ".title" or
  // ".copies"), without its line end.
  std::string JobFile(const char* Suffix) const;

private:
  std::string fSocket;
  std::filesystem::path fOutput;
  std::string fPid;
};

}  // namespace folio::test
