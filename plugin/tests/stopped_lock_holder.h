// A process that holds the section lock and is stopped (SIGSTOP), not dead:
// to every other process the lock is taken and stays taken, and no robust
// take-over happens. The holder is a child of the test (fork), so it shares
// the test's section; it is killed and reaped when the object goes (or with
// the test, should the test be killed), and the next locker then takes the
// lock over from a dead owner.
//
// Test threads only; construct it from the test's main thread.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin/shell_section.h"

class CStoppedLockHolder {
public:
    CStoppedLockHolder()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        const pid_t test = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != test)
                _exit(1);
            // Waits long enough for a holder of the moment to let go.
            auto* lock = new CShellSectionLock(g_shell_section, 5000);
            const char locked = lock->Locked() ? 1 : 0;
            (void)!write(ends[1], &locked, 1);
            raise(SIGSTOP);
            _exit(0);
        }
        close(ends[1]);
        char locked = 0;
        if (m_pid > 0 && read(ends[0], &locked, 1) == 1 && locked == 1) {
            int status = 0;
            m_holding = waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
        }
        close(ends[0]);
    }
    ~CStoppedLockHolder() { End(); }
    CStoppedLockHolder(const CStoppedLockHolder&) = delete;
    CStoppedLockHolder& operator=(const CStoppedLockHolder&) = delete;

    // The child has the lock and is stopped.
    bool Holding() const { return m_holding; }
    // Kills the holder, which leaves the lock to be taken over.
    void End()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
        m_holding = false;
    }

private:
    pid_t m_pid = 0;
    bool m_holding = false;
};
