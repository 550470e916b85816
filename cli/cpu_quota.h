// cli/cpu_quota.h - the CPUs a process may use: its affinity, and its cgroup's CPU quota.
#pragma once

#include <sched.h>

#include <string>
#include <vector>

namespace vorbel::cli {

// Reads a cgroup's cpu.max ("QUOTA PERIOD" in microseconds, or "max PERIOD" for none) as the
// CPUs the quota is worth, a part of one rounded up; 0 for no quota or a text it cannot read.
int cpus_of_cpu_max(const std::string &text);

// Returns the CPUs the quota of this process's cgroup, or of a cgroup above it, is worth at
// the least (cgroup v2's cpu.max, or v1's cpu.cfs_quota_us over cpu.cfs_period_us); 0 when
// none sets a quota.
int cgroup_cpu_limit();

// Returns the CPUs this process may run on (its affinity: taskset, a cpuset), in order.
std::vector<int> allowed_cpus();

// Counts the CPUs this process may keep busy: those it may run on, fewer where the cgroup's
// quota is worth fewer; 1 at least.
int usable_cpu_count();

} // namespace vorbel::cli
