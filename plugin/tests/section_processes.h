// The processes that run with a shell section: the tests that start the page
// host or the whole program list them to check that nothing is left running.
// A process belongs to a section when its environment names it; ended
// processes that only wait to be reaped do not count. Any thread may call it.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/shell_section.h"

namespace section_processes {

// A whole file of /proc; what was read counts when the process ends meanwhile.
inline std::string ReadProcFile(const std::string& path)
{
    std::string content;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
            content.append(buffer, got);
        fclose(file);
    }
    return content;
}

// Whether a NUL-separated environment holds the entry "NAME=value".
inline bool HasEnvironmentEntry(const std::string& environment, const std::string& entry)
{
    for (size_t at = 0; at < environment.size();) {
        const size_t end = std::min(environment.find('\0', at), environment.size());
        if (environment.compare(at, end - at, entry) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// A file of /proc/<pid>; empty when the process has gone.
inline std::string ProcessFile(pid_t pid, const char* name)
{
    return ReadProcFile("/proc/" + std::to_string(pid) + "/" + name);
}

// The parent of process `pid`; 0 when it has gone.
inline pid_t ParentOf(pid_t pid)
{
    const std::string stat = ProcessFile(pid, "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size())
        return 0;
    return static_cast<pid_t>(atoi(stat.c_str() + close + 4));
}

// Every live process but this one; ended processes that only wait to be
// reaped are left out.
inline std::vector<pid_t> LiveProcesses()
{
    std::vector<pid_t> found;
    DIR* folder = opendir("/proc");
    if (folder == nullptr)
        return found;
    while (dirent* item = readdir(folder)) {
        const pid_t pid = static_cast<pid_t>(atoi(item->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        const std::string stat = ReadProcFile(std::string("/proc/") + item->d_name + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        found.push_back(pid);
    }
    closedir(folder);
    return found;
}

// Every live process but this one started with the section `name`; X servers
// are left out unless `withXServers` (a test's own X server inherits it).
inline std::vector<pid_t> ProcessesOfSection(const std::string& name, bool withXServers = true)
{
    const std::string entry = std::string(kShellSectionVariable) + "=" + name;
    std::vector<pid_t> found;
    for (const pid_t pid : LiveProcesses()) {
        if (!withXServers && ProcessFile(pid, "comm") == "Xvfb\n")
            continue;
        if (HasEnvironmentEntry(ProcessFile(pid, "environ"), entry))
            found.push_back(pid);
    }
    return found;
}

// The processes `pids` as "pid (parent) name: command line" lines, for a
// failure's message.
inline std::string DescribeProcesses(const std::vector<pid_t>& pids)
{
    std::string text;
    for (const pid_t pid : pids) {
        std::string name = ProcessFile(pid, "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        std::string command = ProcessFile(pid, "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        text += "\n  " + std::to_string(pid) + " (" + std::to_string(ParentOf(pid)) + ") " + name + ": " +
                command;
    }
    return text;
}

} // namespace section_processes
