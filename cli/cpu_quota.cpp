// cli/cpu_quota.cpp - counts the CPUs a render may keep busy. A process pinned to some CPUs
// (taskset, a container's cpuset, a Slurm allocation) or held to a share of them by its cgroup's
// quota, that planned for all the machine shows, would run more spinning encoder threads than
// it has CPUs: at 2 of 15 CPUs a 320x180 render took 37 s instead of a few. Read by the render
// plan and by the scheduling of a run of many songs.
#include "cli/cpu_quota.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vorbel::cli {

namespace {

constexpr char OWN_CGROUP[] = "/proc/self/cgroup";

// Where a cgroup hierarchy keeps its CPU quota: cgroup v2's cpu.max, or v1's cpu controller
// with the quota and the period in two files (written "QUOTA PERIOD" as cpu.max writes them).
struct QuotaPlace {
    const char *line_prefix; // of its line in /proc/self/cgroup, before the path
    const char *mount;       // where its hierarchy is mounted
    bool v1;
};

constexpr QuotaPlace QUOTA_PLACES[] = {
    {"0::", "/sys/fs/cgroup", false},
    {":cpu:", "/sys/fs/cgroup/cpu", true},
    {":cpu,cpuacct:", "/sys/fs/cgroup/cpu,cpuacct", true},
};

// Returns this process's path in the hierarchy ("/a/b"; "/" for the root), "" when not in it.
std::string own_cgroup_path(const QuotaPlace &place)
{
    std::ifstream file(OWN_CGROUP);
    std::string line;
    while (std::getline(file, line)) {
        const size_t at = line.find(place.line_prefix);
        // v2's line is "0::/path", v1's "N:controllers:/path".
        if (at != std::string::npos && (at == 0) == !place.v1)
            return line.substr(at + std::strlen(place.line_prefix));
    }
    return "";
}

std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return file ? text.str() : "";
}

int read_quota(const QuotaPlace &place, const std::string &folder)
{
    if (!place.v1)
        return cpus_of_cpu_max(read_text(folder + "/cpu.max"));
    return cpus_of_cpu_max(read_text(folder + "/cpu.cfs_quota_us") + " " +
                           read_text(folder + "/cpu.cfs_period_us"));
}

// Returns the tightest quota of the cgroup at path and the cgroups above it, 0 for none.
int tightest_quota(const QuotaPlace &place, std::string path)
{
    int limit = 0;
    while (true) {
        const int here = read_quota(place, place.mount + (path == "/" ? "" : path));
        if (here > 0)
            limit = limit == 0 ? here : std::min(limit, here);
        if (path == "/")
            return limit;
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

} // namespace

int cpus_of_cpu_max(const std::string &text)
{
    std::istringstream fields(text);
    std::string quota_text;
    long long period = 0;
    if (!(fields >> quota_text >> period) || period <= 0 || quota_text == "max")
        return 0;
    char *end = nullptr;
    const long long quota = std::strtoll(quota_text.c_str(), &end, 10);
    if (*end != '\0' || quota <= 0)
        return 0;
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, CPU_SETSIZE));
}

int cgroup_cpu_limit()
{
    int limit = 0;
    for (const QuotaPlace &place : QUOTA_PLACES) {
        const std::string path = own_cgroup_path(place);
        if (path.empty() || path[0] != '/')
            continue;
        const int here = tightest_quota(place, path);
        if (here > 0)
            limit = limit == 0 ? here : std::min(limit, here);
    }
    return limit;
}

std::vector<int> allowed_cpus()
{
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                cpus.push_back(cpu);
        }
    }
    if (cpus.empty()) {
        const long online = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (int cpu = 0; cpu < online; ++cpu)
            cpus.push_back(cpu);
    }
    return cpus;
}

int usable_cpu_count()
{
    const int allowed = static_cast<int>(allowed_cpus().size());
    const int quota = cgroup_cpu_limit();
    return std::max(1, quota > 0 ? std::min(allowed, quota) : allowed);
}

} // namespace vorbel::cli
