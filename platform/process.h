// Child processes: the runners that start other programs hidden (the archive
// tool that unpacks an update, command-line tools of the shop's transfers)
// and the two folder helpers the update code uses.
//
// A child is started from an argument vector with posix_spawn, never through
// a shell, so a path with quotes, blanks or "&" in it is one argument like
// any other. Its standard input is /dev/null; it runs in a process group of
// its own with default signal handling, whatever this process has set up.
// What a captured child writes is read while it runs, so a child never
// blocks on a full pipe; only the first kMaxCapturedBytes bytes are kept.
// Every wait has a time limit that the caller chooses (an unpack may take
// minutes); a child that is still running then is killed with its process
// group and reaped. A child started without waiting is reaped by a thread of
// its own when it ends.
//
// Each call is self-contained and may run on any thread; the pipe and the
// child belong to the call.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <vector>

#include "platform/wide_string.h"

// The most bytes of a child's output that a runner returns.
inline constexpr int kMaxCapturedBytes = 16383;

// Owns one file descriptor and closes it when destroyed.
class CFileDescriptor {
public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() { Reset(); }
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(other.Release()) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept;
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Closes the descriptor held and holds `fd` instead.
    void Reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int Release();

private:
    int m_fd = -1;
};

// Owns one started child. A child that has not been reaped when its holder is
// destroyed is killed with its process group and reaped, so none is left
// running or as a zombie.
class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess() { Kill(); }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts argv[0] with the arguments argv[1...]. argv[0] is a path; with
    // searchPath a name without "/" is looked for in PATH. The child's standard
    // output and standard error go to outputFd when it is not negative, else
    // they are this process's. Returns 0, or the errno that kept the program
    // from starting (a missing program is ENOENT).
    int Start(const std::vector<CString>& argv, bool searchPath, int outputFd);

    pid_t GetPid() const { return m_pid; }
    // Started and not yet reaped.
    bool IsRunning() const { return m_pid > 0; }
    // Reaps the child when it has ended; true once it is reaped.
    bool TryReap();
    // Kills a running child with its process group and reaps it.
    void Kill();
    // Gives the child up without killing or reaping it: the holder forgets it
    // and returns its id (0 when none was running).
    pid_t Release();
    // The exit status of a reaped child; 128 plus the signal number for a child
    // that a signal ended; -1 while it runs or when the status is unknown.
    int GetExitCode() const { return m_exitCode; }

private:
    void Reaped(int status);

    pid_t m_pid = 0;
    int m_exitCode = -1;
};

// Runs argv[0] (a path) hidden with the arguments argv[1...] and waits at most
// timeoutMs for it to end, reading its standard output and standard error as
// it runs. True when the child was started and ended within the limit; the
// output (its first kMaxCapturedBytes bytes, as UTF-8, up to a zero byte)
// then goes to *output when output is not null. False, with *output
// untouched, when argv is empty, the program cannot be started or the limit
// passed (the child is then killed).
bool RunHiddenCaptured(CString* output, const std::vector<CString>& argv, uint32_t timeoutMs);

// RunHiddenCaptured for a command: argv[0] may be a bare name looked for in
// PATH, as a command line would find it.
bool RunCommand(CString* output, const std::vector<CString>& argv, uint32_t timeoutMs);

// Deletes the file at path (UTF-16, "/"-separated). True when it was deleted;
// false for a missing file, a folder or a file that may not be deleted.
bool RunShellDelete(const CString& path);

// Runs argv[0] (a path) hidden with the arguments argv[1...], its output going
// where this process's goes, and waits at most timeoutMs for it to end.
// Returns its exit code (see CChildProcess::GetExitCode), or -1 when argv is
// empty, it cannot be started or the limit passed (the child is then killed).
int RunProcessAndWait(const std::vector<CString>& argv, uint32_t timeoutMs);

// Starts argv[0] hidden with the arguments argv[1...] and returns without
// waiting; with searchPath a name without "/" is looked for in PATH. Its
// output goes where this process's goes. The child keeps running when this
// process ends; while this process runs, a thread of its own reaps the child
// when it ends, so none is left as a zombie. Returns 0, or the errno that kept
// the program from starting (a missing program is ENOENT, an empty argv
// EINVAL).
int StartDetached(const std::vector<CString>& argv, bool searchPath);

// Folder paths use "/" on this system; "\" is taken as a separator too.
// An empty path stays empty. Otherwise every "\" becomes "/", every pair "//"
// becomes "/" (one left-to-right pass over pairs that do not overlap, so
// "///" leaves "//"), and a "/" is appended unless the path ends with one.
void NormalizeFolderPath(CString& path);
// The folder above a folder, ending with "/": "/a/b/" and "/a/b" both give
// "/a/"; "/" and a name without separator give the empty text.
void GetParentFolder(CString& path);
