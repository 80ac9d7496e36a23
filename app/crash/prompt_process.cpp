#include "app/crash/prompt_process.h"

#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/program_folder.h"

namespace {

// A Save As dialog waits for the user; a day is a limit no user reaches.
constexpr uint32_t kSaveDialogLimitMs = 24u * 60u * 60u * 1000u;
constexpr uint32_t kBoxPollMs = 10;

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

bool CPromptProcess::TryTrack(COpenBox* box)
{
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    m_open = box;
    return true;
}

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
    if (child.Start({m_program, CString(KindArgument(kind)), caption, text}, false, -1) == 0) {
        while (!child.TryReap()) {
            if (tracked && IsDismissed(box)) {
                child.Kill();
                break;
            }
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
    CString output;
    if (!RunHiddenCaptured(&output, {m_program, CString(u"save-as"), initialName}, kSaveDialogLimitMs))
        return false;
    return ParseChosenPath(output, chosen);
}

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
