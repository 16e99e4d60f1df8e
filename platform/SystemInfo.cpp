/*
 * Works out how much memory and how many cores the process may use, from sysinfo, /proc and the
 * cgroup file system. The limit side turns the text of /proc/self/cgroup into group folders, reads
 * a byte count from each and keeps the smallest, which then caps the total and the available
 * figure. A file that cannot be opened or parsed becomes an empty optional rather than an error,
 * so it simply drops out of the minimum. Nothing is cached: the figures are read again on each
 * call.
 */
#include "platform/SystemInfo.h"

#include <malloc.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace folio {
namespace {

const char* const kCgroupMount = "/sys/fs/cgroup";

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A byte count of a cgroup file; nothing for "max" or anything unreadable.
std::optional<int64_t> ParseByteCount(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The kernel ends these files with a newline, and from_chars would stop before it and fail the
  // end check below.
  const std::string value = Trimmed(*text);
  int64_t bytes = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bytes);
  // The whole text must be one number: "max" fails at its first letter, "12x" leaves end short of
  // the text's end, and a value past int64_t sets error.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || bytes < 0) {
    return std::nullopt;
  }
  return bytes;
}

// The group path of one hierarchy in /proc/self/cgroup: "0::/a/b" for v2,
// "4:memory:/a/b" for the v1 memory controller.
std::optional<std::string> GroupPath(const std::string& selfCgroup, bool version2) {
  std::istringstream lines(selfCgroup);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t first = line.find(':');
    // For "4:memory:/a/b" the colons are at 1 and 8, giving controllers "memory" and path "/a/b";
    // later colons stay part of the path.
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool match = version2 ? (line.compare(0, first, "0") == 0 && controllers.empty())
                                : ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (match) return line.substr(second + 1);
  }
  return std::nullopt;
}

// The group folder and every parent up to the mount point.
std::vector<std::string> FoldersUpward(const std::string& base, std::string group) {
  // With base "/m", the group "/a/b" gives "/m/a/b", "/m/a" and "/m"; "/" is stripped to empty and
  // gives "/m" alone.
  std::vector<std::string> folders;
  while (!group.empty() && group.back() == '/') group.pop_back();
  for (;;) {
    folders.push_back(base + group);
    if (group.empty()) break;
    const size_t slash = group.rfind('/');
    group = slash == std::string::npos ? std::string() : group.substr(0, slash);
  }
  return folders;
}

// A group is bound by its ancestors' limits too, so the smallest one counts; folders without a
// readable number are skipped.
std::optional<int64_t> TightestLimit(const std::vector<std::string>& folders, const char* fileName) {
  std::optional<int64_t> limit;
  for (const auto& folder : folders) {
    const auto value = ParseByteCount(ReadSmallFile(folder + "/" + fileName));
    if (value && (!limit || *value < *limit)) limit = value;
  }
  return limit;
}

// The memory in use by the group whose limit applies (v2 "memory.current",
// v1 "memory.usage_in_bytes"); nothing when unknown.
std::optional<int64_t> CgroupMemoryUsage(const std::string& mountRoot, const std::string& selfCgroup) {
  if (const auto group = GroupPath(selfCgroup, true)) {
    // A hybrid setup has a v2 line but may keep memory under v1, so an unreadable memory.current
    // falls through to the v1 file.
    if (auto usage = ParseByteCount(ReadSmallFile(mountRoot + *group + "/memory.current"))) return usage;
  }
  if (const auto group = GroupPath(selfCgroup, false)) {
    return ParseByteCount(ReadSmallFile(mountRoot + "/memory" + *group + "/memory.usage_in_bytes"));
  }
  return std::nullopt;
}

std::string SelfCgroupText() { return ReadSmallFile("/proc/self/cgroup").value_or(std::string()); }

// "MemAvailable" of /proc/meminfo in bytes.
std::optional<int64_t> MemInfoAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t kilobytes = 0;
  std::string unit;
  while (in >> key >> kilobytes) {
    // Takes the rest of the line, with or without a unit, so the next key is read from the start
    // of a line.
    std::getline(in, unit);
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> CgroupMemoryLimit(const std::string& mountRoot, const std::string& selfCgroup) {
  std::optional<int64_t> limit;
  const auto tighten = [&limit](std::optional<int64_t> value) {
    if (value && (!limit || *value < *limit)) limit = value;
  };
  // The root file stands for a container whose group namespace starts at its own group.
  tighten(ParseByteCount(ReadSmallFile(mountRoot + "/memory.max")));
  if (const auto group = GroupPath(selfCgroup, true)) {
    tighten(TightestLimit(FoldersUpward(mountRoot, *group), "memory.max"));
  }
  if (const auto group = GroupPath(selfCgroup, false)) {
    tighten(TightestLimit(FoldersUpward(mountRoot + "/memory", *group), "memory.limit_in_bytes"));
  }
  return limit;
}

std::optional<int64_t> CgroupMemoryLimit() { return CgroupMemoryLimit(kCgroupMount, SelfCgroupText()); }

int64_t PhysicalMemoryTotal(int64_t machineMemory, const std::string& mountRoot, const std::string& selfCgroup) {
  int64_t total = std::max<int64_t>(machineMemory, 0);
  // A machine figure of 0 stays 0 here even when a limit is known.
  if (const auto limit = CgroupMemoryLimit(mountRoot, selfCgroup)) total = std::min(total, *limit);
  return total;
}

int64_t PhysicalMemoryTotal() {
  struct sysinfo info {};
  int64_t machine = 0;
  if (::sysinfo(&info) == 0) machine = static_cast<int64_t>(info.totalram) * info.mem_unit;
  return PhysicalMemoryTotal(machine, kCgroupMount, SelfCgroupText());
}

int64_t PhysicalMemoryAvailable() {
  const int64_t total = PhysicalMemoryTotal();
  int64_t available = 0;
  if (const auto fromMemInfo = MemInfoAvailable()) {
    available = *fromMemInfo;
  } else if (struct sysinfo info{}; ::sysinfo(&info) == 0) {
    available = static_cast<int64_t>(info.freeram + info.bufferram) * info.mem_unit;
  }
  const std::string self = SelfCgroupText();
  if (const auto limit = CgroupMemoryLimit(kCgroupMount, self)) {
    // Unknown usage counts as 0, leaving the whole limit; usage above the limit, say 600 against
    // 512, gives 0 instead of -88.
    const int64_t used = CgroupMemoryUsage(kCgroupMount, self).value_or(0);
    available = std::min(available, std::max<int64_t>(0, *limit - used));
  }
  return std::clamp<int64_t>(available, 0, total);
}

int ProcessorCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread. The call fails when the kernel's mask is larger than
  // cpu_set_t, and then the hardware count serves, raised to 1 when it is unknown.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The 0 asks for no spare room to be kept at the top of the heap.
void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace folio
