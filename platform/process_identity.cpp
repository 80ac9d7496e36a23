#include "platform/process_identity.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string Executable(pid_t pid)
{
    const std::string link = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/exe";
    char buffer[4096];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The fields of /proc/<pid>/stat after the program's name (which may hold
// blanks and parentheses).
std::string StatFields(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close == std::string::npos ? std::string() : stat.substr(close + 2);
}

} // namespace

bool IsProcessOfThisProgram(pid_t pid)
{
    const std::string fields = StatFields(pid);
    // A process that has ended only waits to be reaped.
    if (fields.empty() || fields[0] == 'Z' || fields[0] == 'X')
        return false;
    const std::string own = Executable(0);
    return !own.empty() && Executable(pid) == own;
}

int64_t ProcessAgeMs(pid_t pid)
{
    // Field 22 of the stat line (the 20th after the name): the start in clock
    // ticks since boot.
    std::istringstream fields(StatFields(pid));
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    const long long startTicks = atoll(field.c_str());
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0 || startTicks <= 0)
        return 0;
    return static_cast<int64_t>(uptime * 1000) - startTicks * 1000 / ticksPerSecond;
}
