// cli/cpu_quota.cpp - counts the CPUs a render may keep busy. A process pinned to some CPUs
// (taskset, a container's cpuset, a Slurm allocation) or held to a share of them by its cgroup's
// quota, that planned for all the machine shows, would run more spinning encoder threads than
// it has CPUs: at 2 of 15 CPUs a 320x180 render took 37 s instead of a few. Read by the render
// plan and by the scheduling of a run of many songs.
#include "cli/cpu_quota.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorbel::cli {

namespace {

constexpr char CGROUP_ROOT[] = "/sys/fs/cgroup";
constexpr char OWN_CGROUP[] = "/proc/self/cgroup";

// Returns this process's cgroup v2 path ("/a/b"; "/" for the root), "" when it has none.
std::string own_cgroup_path()
{
    std::ifstream file(OWN_CGROUP);
    std::string line;
    while (std::getline(file, line)) {
        // The unified hierarchy's line is "0::/path"; v1 controllers have names between.
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
    }
    return "";
}

int read_cpu_max(const std::string &folder)
{
    std::ifstream file(folder + "/cpu.max");
    std::stringstream text;
    text << file.rdbuf();
    return file ? cpus_of_cpu_max(text.str()) : 0;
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
    std::string path = own_cgroup_path();
    if (path.empty() || path[0] != '/')
        return 0;
    // A quota anywhere above holds too; the tightest one counts.
    int limit = 0;
    while (true) {
        const int here = read_cpu_max(CGROUP_ROOT + (path == "/" ? "" : path));
        if (here > 0)
            limit = limit == 0 ? here : std::min(limit, here);
        if (path == "/")
            return limit;
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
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
