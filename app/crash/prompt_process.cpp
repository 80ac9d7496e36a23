/*
 * Runs the prompt program as a child process for each prompt and waits for it by polling, so that
 * the waiting thread can report progress to the fatal path between looks. Ask turns the child's
 * exit code into an answer; ChooseSavePath collects the child's output through a pipe and has
 * ParseChosenPath pick out the name. A box lives on the stack of the thread in Ask, and m_open
 * points to it under m_lock so that Dismiss, on another thread, can flag it.
 */
#include "app/crash/prompt_process.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foundation/threads/fatal_error.h"

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/program_folder.h"

namespace {

// A Save As dialog waits for the user; a day is a limit no user reaches.
constexpr uint32_t kSaveDialogLimitMs = 24u * 60u * 60u * 1000u;
// Also bounds how long a dismissed box stays up before Ask notices the flag.
constexpr uint32_t kBoxPollMs = 10;

// An information box gives Ok whatever the exit code. For a question just kPromptExitYes means
// Yes; a usage error, or the -1 left when the child never started, gives No.
CEmergencyPrompt::EAnswer AnswerOfExitCode(CEmergencyPrompt::EKind kind, int exitCode)
{
    if (kind == CEmergencyPrompt::EKind::Information)
        return CEmergencyPrompt::EAnswer::Ok;
    return exitCode == kPromptExitYes ? CEmergencyPrompt::EAnswer::Yes : CEmergencyPrompt::EAnswer::No;
}

const char16_t* KindArgument(CEmergencyPrompt::EKind kind)
{
    return kind == CEmergencyPrompt::EKind::Question ? u"question" : u"information";
}

} // namespace

CString PromptProgramPath()
{
    return FromUtf8(ProgramPath(kPromptProgramName).string().c_str());
}

CPromptProcess::CPromptProcess(CString programPath) : m_program(std::move(programPath)) {}

// On false the box is still shown, but Dismiss cannot reach it.
bool CPromptProcess::TryTrack(COpenBox* box)
{
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    m_open = box;
    return true;
}

// Must run before Ask returns: the box is a local of Ask, and Dismiss would otherwise write into a
// dead stack frame.
void CPromptProcess::Untrack(COpenBox* box)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open == box)
        m_open = nullptr;
}

bool CPromptProcess::IsDismissed(const COpenBox& box)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return box.dismissed;
}

// Sets the flag and returns at once; the thread in Ask sees it at its next poll and kills the
// child.
void CPromptProcess::Dismiss(const CString& caption)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open != nullptr && m_open->caption == caption)
        m_open->dismissed = true;
}

CEmergencyPrompt::EAnswer CPromptProcess::Ask(EKind kind, const CString& text, const CString& caption)
{
    COpenBox box{caption};
    const bool tracked = TryTrack(&box);
    CChildProcess child;
    int exitCode = -1;
    // The command line takes the caption before the text, the reverse of Ask's parameters.
    if (child.Start({m_program, CString(KindArgument(kind)), caption, text}, false, -1) == 0) {
        while (!child.TryReap()) {
            if (tracked && IsDismissed(box)) {
                child.Kill();
                break;
            }
            // The fatal path waits for the user, not for a stuck thread.
            CEmergencySave::NoteProgress();
            Sleep(kBoxPollMs);
        }
        exitCode = child.GetExitCode();
    }
    if (tracked)
        Untrack(&box);
    return AnswerOfExitCode(kind, exitCode);
}

bool CPromptProcess::ChooseSavePath(const CString& initialName, CString* chosen)
{
    // The dialog's output is read while it runs, and every poll tells the
    // fatal path that its thread still works.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    CFileDescriptor readEnd(fds[0]);
    CFileDescriptor writeEnd(fds[1]);
    // A blocking read would hold this thread until the dialog prints something, and no progress
    // would be noted meanwhile.
    fcntl(readEnd.Get(), F_SETFL, fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
    CChildProcess child;
    if (child.Start({m_program, CString(u"save-as"), initialName}, false, writeEnd.Get()) != 0)
        return false;
    writeEnd.Reset();
    std::string output;
    const uint32_t start = GetTickCount();
    // Reads until the pipe is empty or closed, retrying after a signal. Once the output has
    // reached the limit, further bytes are read and dropped, so the child does not block on a full
    // pipe.
    const auto drain = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(readEnd.Get(), buffer, sizeof(buffer));
            if (got > 0 && output.size() < static_cast<size_t>(kMaxCapturedBytes))
                output.append(buffer, static_cast<size_t>(got));
            else if (got <= 0 && !(got < 0 && errno == EINTR))
                return;
        }
    };
    while (!child.TryReap()) {
        if (GetTickCount() - start > kSaveDialogLimitMs) {
            child.Kill();
            return false;
        }
        drain();
        CEmergencySave::NoteProgress();
        Sleep(kBoxPollMs);
    }
    // The child may have printed its answer and ended after the last drain in the loop.
    drain();
    return ParseChosenPath(FromUtf8(output.c_str()), chosen);
}

// With "noise\nlumivor-prompt-path:/tmp/a.lumivor\n" the marker is found at 6, the name starts at
// 26 and its line ends at 40, which gives the 14 characters of "/tmp/a.lumivor". An empty name
// after the marker returns false too.
bool ParseChosenPath(const CString& output, CString* chosen)
{
    const CString marker(kPromptPathMarker);
    int found = -1;
    for (int at = output.Find(marker); at >= 0; at = output.Find(marker, at + 1))
        found = at;
    if (found < 0)
        return false;
    const int start = found + marker.GetLength();
    const int end = output.Find(u'\n', start);
    *chosen = end < 0 ? output.Mid(start) : output.Mid(start, end - start);
    return !chosen->IsEmpty();
}
