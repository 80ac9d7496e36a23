// Gives a test program a shared section of its own.
//
// The plug-in library maps its section when it loads, before any code of the
// program runs, under the name in LUMIVOR_SHELL_SECTION. A test program must
// have the name "LumivorTest<pid>", so that it never touches the section of a
// running program nor that of another test running at the same time; page
// hosts that the test starts inherit it. A function in the program's
// pre-initialisation array, which runs before any library is initialised,
// checks the name and, when it is not that one, starts the program again in
// place (same process id) with the name added to its environment. The C
// library is not initialised at that point, so the function only uses plain
// memory and system calls. The section object is removed when the program
// exits; objects left by test programs that were killed are removed by the
// next test program that starts.
//
// Include this header in exactly one source file of a test program.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace test_section {

inline constexpr char kVariable[] = "LUMIVOR_SHELL_SECTION=";
inline constexpr char kPrefix[] = "LumivorTest";

// "LUMIVOR_SHELL_SECTION=LumivorTest<pid>" for the current process.
inline void ExpectedEntry(char* entry)
{
    char digits[16];
    int count = 0;
    for (unsigned value = static_cast<unsigned>(getpid()); value != 0 || count == 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    char* out = entry;
    for (const char* in = kVariable; *in; ++in)
        *out++ = *in;
    for (const char* in = kPrefix; *in; ++in)
        *out++ = *in;
    while (count > 0)
        *out++ = digits[--count];
    *out = 0;
}

inline void EnsureOwnSection(int, char** argv, char** envp)
{
    static char entry[96];
    ExpectedEntry(entry);
    static char* environment[4096];
    int count = 0;
    for (char** variable = envp; variable != nullptr && *variable != nullptr; ++variable) {
        if (strcmp(*variable, entry) == 0)
            return; // already started with it
        if (strncmp(*variable, kVariable, sizeof kVariable - 1) == 0)
            continue;
        if (count < 4094)
            environment[count++] = *variable;
    }
    environment[count++] = entry;
    environment[count] = nullptr;
    execve("/proc/self/exe", argv, environment);
    static const char kMessage[] = "test_section: cannot start the test again with its own shared section\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(1);
}

// The section's object name, "/LumivorTest<pid>".
inline std::string Name()
{
    return std::string("/") + (getenv("LUMIVOR_SHELL_SECTION") ? getenv("LUMIVOR_SHELL_SECTION") : "");
}

inline void RemoveSection()
{
    shm_unlink(Name().c_str());
}

// Removes "LumivorTest<pid>..." objects whose process no longer exists.
inline void RemoveLeftSections()
{
    DIR* folder = opendir("/dev/shm");
    if (folder == nullptr)
        return;
    const size_t prefixLength = strlen(kPrefix);
    while (dirent* entry = readdir(folder)) {
        if (strncmp(entry->d_name, kPrefix, prefixLength) != 0)
            continue;
        const long pid = strtol(entry->d_name + prefixLength, nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            shm_unlink((std::string("/") + entry->d_name).c_str());
        }
    }
    closedir(folder);
}

inline const bool g_removeAtExit = (RemoveLeftSections(), atexit(&RemoveSection), true);

} // namespace test_section

__attribute__((section(".preinit_array"),
               used)) static void (*const g_ensure_test_section)(int, char**,
                                                                 char**) = &test_section::EnsureOwnSection;
