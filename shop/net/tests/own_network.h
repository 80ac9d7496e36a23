// A child process in a network namespace of its own, for tests that need the
// fixed ports real shop addresses imply (80, 443, 123, 37): inside a new user
// namespace (this user mapped to root there) and a new network namespace whose
// loopback is brought up, a user may listen on them, and nothing reaches
// beyond that loopback.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace own_network {

// The exit status of a child that could not make its namespaces.
constexpr int kNoNamespaces = 77;

inline bool WriteText(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// Runs body in a child process inside a new user namespace (this user mapped
// to root there) and a new network namespace whose loopback is brought up.
// Returns the child's exit status: body's result, or kNoNamespaces.
inline int RunInOwnNetwork(const std::function<int()>& body)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            _exit(kNoNamespaces);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
        if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0)
            _exit(kNoNamespaces);
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            _exit(kNoNamespaces);
        close(fd);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace own_network
