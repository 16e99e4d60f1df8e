#pragma once
// What the machine grants this process: physical memory, capped by the memory
// limit of the process's control group (what a container really may use), and
// the processor cores it may run on; and handing memory back to the system.
#include <cstdint>
#include <optional>
#include <string>

namespace folio {

// Physical memory in bytes, never more than the control group's limit; 0 when
// the system does not tell.
int64_t PhysicalMemoryTotal();
// The same from given figures: the machine's memory (0 when unknown) and the
// cgroup file system at mountRoot, read for the group selfCgroup names (the
// text of /proc/self/cgroup).
int64_t PhysicalMemoryTotal(int64_t machineMemory, const std::string& mountRoot, const std::string& selfCgroup);
// Memory the process could still take: the system's available memory, further
// limited by what the control group has left; never more than the total.
int64_t PhysicalMemoryAvailable();

// The tightest memory limit from the process's control group up to the root.
// mountRoot is where the cgroup file system is mounted ("/sys/fs/cgroup");
// selfCgroup the text of /proc/self/cgroup. cgroup v2 keeps the limit in
// "memory.max" ("max" meaning none), v1 in "memory/memory.limit_in_bytes".
// Nothing when no limit is set.
std::optional<int64_t> CgroupMemoryLimit(const std::string& mountRoot, const std::string& selfCgroup);
std::optional<int64_t> CgroupMemoryLimit();

// The processor cores the calling thread may run on (at least 1).
int ProcessorCoreCount();

// Hands the memory the process has freed back to the system (the allocator
// keeps it in its pools otherwise). The allocator keeps its own settings:
// while work lasts, pooled blocks are used again instead of being mapped,
// faulted in and zeroed anew each time.
void ReturnFreedMemory();

}  // namespace folio
