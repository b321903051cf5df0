#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/types.h>

// The processes that descend from one process, read from /proc, and their
// end: what a test program leaves running holds CTest's output open and
// outlives the run. No Qt and no GoogleTest: the watchdog and the suites'
// runner use it where neither is at hand.
namespace testsupport {

struct ProcessEntry
{
    pid_t pid = 0;
    pid_t parent = 0;
    char state = 0;
    std::string name; // as /proc/<pid>/stat gives it, at most 15 characters
};

// Every process there is now, its parent and state; threads are not listed.
inline std::vector<ProcessEntry> processTable()
{
    std::vector<ProcessEntry> table;
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return table;
    while (const dirent *entry = ::readdir(processes)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *file = std::fopen(path, "re");
        if (!file)
            continue;
        // "pid (name) state parent ...", the name in parentheses of its own.
        char line[512];
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        const char *open = read ? std::strchr(line, '(') : nullptr;
        const char *close = read ? std::strrchr(line, ')') : nullptr;
        ProcessEntry process;
        long parent = 0;
        if (!open || !close || close < open || std::sscanf(close + 1, " %c %ld", &process.state, &parent) != 2)
            continue;
        process.pid = static_cast<pid_t>(pid);
        process.parent = static_cast<pid_t>(parent);
        process.name.assign(open + 1, close);
        table.push_back(std::move(process));
    }
    ::closedir(processes);
    return table;
}

// The processes below root, children first found first; those that have
// ended and wait to be reaped (zombies) only when withEnded.
inline std::vector<ProcessEntry> descendantsOf(pid_t root, bool withEnded = false)
{
    const std::vector<ProcessEntry> table = processTable();
    std::vector<ProcessEntry> found;
    std::set<pid_t> parents{root};
    for (bool more = true; more;) {
        more = false;
        for (const ProcessEntry &process : table) {
            if (!parents.count(process.parent) || parents.count(process.pid))
                continue;
            parents.insert(process.pid);
            found.push_back(process);
            more = true;
        }
    }
    if (!withEnded)
        std::erase_if(found, [](const ProcessEntry &p) { return p.state == 'Z' || p.state == 'X'; });
    return found;
}

// Ends every process below root. Each is stopped first, so that none forks
// or leaves a child to its parent's parent while the tree is walked, then
// all are killed.
inline void killDescendants(pid_t root)
{
    std::set<pid_t> stopped;
    for (bool fresh = true; fresh;) {
        fresh = false;
        for (const ProcessEntry &process : descendantsOf(root, true)) {
            if (stopped.insert(process.pid).second) {
                ::kill(process.pid, SIGSTOP);
                fresh = true;
            }
        }
    }
    for (const pid_t pid : stopped)
        ::kill(pid, SIGKILL);
}

// The command line of a process, its arguments joined by spaces; empty when
// it cannot be read (it has ended).
inline std::string commandLine(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/cmdline", static_cast<long>(pid));
    FILE *file = std::fopen(path, "re");
    if (!file)
        return {};
    std::string line;
    char buffer[512];
    size_t read = 0;
    while (line.size() < 4096 && (read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        line.append(buffer, read);
    std::fclose(file);
    while (!line.empty() && line.back() == '\0')
        line.pop_back();
    for (char &c : line)
        if (c == '\0')
            c = ' ';
    return line;
}

} // namespace testsupport
