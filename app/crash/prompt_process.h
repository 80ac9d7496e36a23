// The emergency prompts shown by a small program of their own, lumivor_prompt,
// beside the main program: the crash and hang boxes and the emergency Save
// As dialog must appear while the main program's UI thread is hung or
// parked, and Qt widgets may only be touched on that thread.
//
// The prompt program's command line and answers:
//   lumivor_prompt question <caption> <text>     exit kPromptExitYes or kPromptExitNo
//   lumivor_prompt information <caption> <text>  exit kPromptExitOk
//   lumivor_prompt save-as <proposed name>       prints kPromptPathMarker, the
//                                                chosen name and a line end on
//                                                its standard output; prints
//                                                nothing when cancelled
// Texts are passed as UTF-8. A box that is dismissed is ended by killing its
// process; a program that cannot start or ends otherwise answers No (or OK).
//
// Threads: Ask and ChooseSavePath block the calling thread (the watchdog or a
// failing thread) until the user answers; Dismiss comes from the UI thread.
// One box at a time is tracked for Dismiss.
#pragma once

#include <mutex>

#include "app/crash/emergency_save.h"

inline constexpr int kPromptExitYes = 6;
inline constexpr int kPromptExitNo = 7;
inline constexpr int kPromptExitOk = 1;
inline constexpr int kPromptExitUsage = 2;
inline constexpr const char* kPromptPathMarker = "lumivor-prompt-path:";
// The file name of the prompt program in the program folder.
inline constexpr const char* kPromptProgramName = "lumivor_prompt";

// The prompt program beside the running program.
CString PromptProgramPath();

class CPromptProcess final : public CEmergencyPrompt {
public:
    // Runs the program at `programPath` for every prompt.
    explicit CPromptProcess(CString programPath);

    EAnswer Ask(EKind kind, const CString& text, const CString& caption) override;
    void Dismiss(const CString& caption) override;
    bool ChooseSavePath(const CString& initialName, CString* chosen) override;

private:
    struct COpenBox {
        CString caption;
        bool dismissed = false;
    };

    // Makes `box` the tracked box unless the lock is taken (a thread parked
    // while holding it must not keep the fatal path from asking).
    bool TryTrack(COpenBox* box);
    // Stops tracking `box` unless another box has been tracked since.
    void Untrack(COpenBox* box);
    bool IsDismissed(const COpenBox& box);

    CString m_program;
    std::mutex m_lock;
    COpenBox* m_open = nullptr;
};

// The chosen name in the prompt program's Save As output: what follows the
// last marker, up to its line end. False when the output holds no marker.
bool ParseChosenPath(const CString& output, CString* chosen);
