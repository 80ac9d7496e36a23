// The program's emergency save: the one object that ends every fatal error
// with an offer to save the picture, and the hang watchdog that offers the
// same while the user interface thread does not answer.
//
// The fatal path: the foundation's CEmergencySave::OnFatalError parks every
// other registered thread and then calls the hook that the guard below
// installs. The hook asks through the prompt (a small process of its own:
// the user interface thread is parked or broken), saves on the failing
// thread when the user wants it, ends the page host processes and ends the
// process with the fatal path's exit code (kFatalErrorExitCode), so that
// whoever started the program sees that it crashed.
//
// The fatal path runs on the foundation's crash thread, which the failing
// thread wakes: first the recovery file is written from the undo history's
// newest published snapshot (no allocation, no lock), then the other threads
// are parked and the prompt asks; the Save As of the fatal path saves from
// that snapshot too (the crash document) when one is registered.
//
// The termination signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) reach both the
// user interface thread (through the fatal handlers' pipe) and the crash
// thread. Whichever claims the termination first writes the recovery file
// when the picture has unsaved changes and ends the process by the signal;
// the crash thread claims it only when the user interface thread has not
// within kTerminationGraceMs (it is hung), and writes the published snapshot.
//
// The watchdog: the workspace view's 100 ms timer calls Heartbeat on the UI
// thread; the first heartbeat starts the watchdog thread. Once a second the
// watchdog compares the clock with the latest heartbeat; a gap of more than
// 10000 ms (kTimeLimitFactor times that in a build with a sanitizer) is a
// hang. A hang with unsaved changes brings the save question once and arms
// Ctrl+Alt+S; a hang without them brings a please-wait notice once. The next heartbeat closes the prompt that is still open and disarms
// the keys.
//
// The emergency save writes the picture to a file the user chooses, without
// a preview, and records nothing in the history: the picture stays
// modified, so a later close still asks to save it where the user keeps it.
// When the chosen file cannot be written (a full disk, a folder the user may
// not write to), the same name goes to the fallback folders in turn, the
// documents folder and then the temporary folder, and a box tells the user
// where the picture went or that it went nowhere; in the latter case the
// question is asked again.
//
// Threads: Heartbeat and StopWatchdog on the UI thread; WatchdogLoop on its
// own registered thread; the fatal hook on whatever thread failed. The flags
// and the heartbeat tick are atomics, each written by one side and read by
// the other; no lock is taken (the UI thread may hold any lock when it hangs).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/time_limits.h"
#include "platform/wide_string.h"

// The picture as the emergency save sees it. The document registers itself
// when it is built and unregisters when it is destroyed. Called from the
// watchdog thread or a failing thread while the UI thread is hung or parked:
// no implementation may wait for the UI thread.
class CEmergencyDocument {
public:
    // The history's current entry differs from its saved entry.
    virtual bool IsModified() const = 0;
    // The document's full path; empty for an unnamed document.
    virtual CString GetPath() const = 0;
    virtual void SetPath(const CString& path) = 0;
    // Writes the document to its path. `skipPreview` leaves the preview
    // picture out (no rendering); `recordSave` records "file_save" in the
    // history, which marks the document saved, and only when the file was
    // written. False when the file could not be written completely.
    virtual bool Save(bool skipPreview, bool recordSave) = 0;

protected:
    ~CEmergencyDocument() = default;
};

// The prompts of the emergency save: system-modal boxes and the Save As
// dialog, shown while the UI thread cannot show anything. Ask and ChooseSavePath
// block the calling thread; Dismiss may come from another thread.
class CEmergencyPrompt {
public:
    enum class EKind {
        Question,    // question icon, Yes and No
        Information, // information icon, OK
    };
    // A box that could not be shown or was dismissed answers No (question)
    // or Ok (information).
    enum class EAnswer { Yes, No, Ok };

    virtual EAnswer Ask(EKind kind, const CString& text, const CString& caption) = 0;
    // Closes the open box with this caption as if its No button (question)
    // or its only button (information) was pressed. Nothing when none is open.
    virtual void Dismiss(const CString& caption) = 0;
    // Runs the Save As dialog with `initialName` proposed; false when the
    // user cancelled it, else the chosen name is in *chosen.
    virtual bool ChooseSavePath(const CString& initialName, CString* chosen) = 0;

protected:
    ~CEmergencyPrompt() = default;
};

// The state of the keyboard, read from the watchdog thread while the UI
// thread does not pump its events.
class CSaveKeyState {
public:
    // S, Ctrl and Alt are all held down right now.
    virtual bool AreSaveKeysDown() = 0;

protected:
    ~CSaveKeyState() = default;
};

// Time as the watchdog sees it: a 32-bit millisecond tick and a sleep.
class CWatchdogClock {
public:
    virtual uint32_t GetTick() = 0;
    virtual void Sleep(uint32_t ms) = 0;

protected:
    ~CWatchdogClock() = default;
};

// What the guard uses of the world around it; all of it must outlive the guard.
// Without a prompt nothing is asked (the fatal path just ends the process);
// without keys Ctrl+Alt+S does nothing; without a clock the system clock runs.
struct CEmergencySaveServices {
    CEmergencyPrompt* prompt = nullptr;
    CSaveKeyState* keys = nullptr;
    CWatchdogClock* clock = nullptr;
    // Ends the page host processes; runs on the fatal path before the exit.
    void (*killHostProcesses)() = nullptr;
    // Where the picture goes, in this order, when the chosen file cannot be
    // written. Empty: the user's documents folder, then the temporary folder.
    std::vector<CString> fallbackFolders;
};

// The user's documents folder and the temporary folder, as the system names
// them now.
std::vector<CString> SystemFallbackFolders();

// The system clock (GetTickCount and Sleep of the platform layer).
CWatchdogClock& SystemWatchdogClock();

class CFatalHandlers;
class CHistory;
class CRecoveryFile;

// The emergency-save object; the program has exactly one, among its globals.
class CEmergencySaveGuard {
public:
    // Installs the fatal handlers (crash signals on an alternate stack,
    // allocation failure, terminate, pure virtual call) and becomes the
    // guard that the fatal path asks.
    explicit CEmergencySaveGuard(const CEmergencySaveServices& services);
    // Stops the watchdog, puts the previous handlers back and leaves the
    // fatal path without a guard.
    ~CEmergencySaveGuard();
    CEmergencySaveGuard(const CEmergencySaveGuard&) = delete;
    CEmergencySaveGuard& operator=(const CEmergencySaveGuard&) = delete;

    // The guard that the fatal path asks, or null.
    static CEmergencySaveGuard* GetActive();

    // The document to save; null unregisters it.
    void RegisterDocument(CEmergencyDocument* document);
    // The document the fatal path saves instead of the registered one (the
    // snapshot document); null unregisters it.
    void RegisterCrashDocument(CEmergencyDocument* document);
    // Where the recovery file comes from and goes; both must outlive the
    // registration. Nulls unregister.
    void SetRecoverySource(const CHistory* history, const CRecoveryFile* file);
    // Writes the history's published snapshot to the recovery file when it
    // has unsaved changes. Allocates nothing and takes no lock. True when a
    // file was written.
    bool WriteRecoveryFromSnapshot();

    // The user interface thread waits this long for the termination request
    // before the crash thread takes it over.
    static constexpr uint32_t kTerminationGraceMs = ScaledLimitMs(3000);
    // After the user interface thread took it, the crash thread ends the
    // process anyway once this has passed.
    static constexpr uint32_t kTerminationSaveMs = ScaledLimitMs(15000);
    // True for the first caller only: that one writes the recovery file and
    // ends the process. Any thread.
    bool ClaimTermination();
    // The crash thread's part of a termination request (see the file comment).
    [[noreturn]] void OnTerminationRequest(int signal);

    // UI thread, every 100 ms: starts the watchdog on the first call;
    // afterwards ends the current hang, closing its prompt when it is open.
    void Heartbeat();
    // UI thread, when the main frame closes: asks the watchdog to end and
    // waits until it has. Returns at once when it never started.
    void StopWatchdog();
    bool IsWatchdogRunning() const { return m_running.load(); }

    // The watchdog thread's body; returns when asked to stop.
    void WatchdogLoop();

    // The Save As dialog, then the save to the chosen name (".lumivor"
    // appended unless it ends so) with the document's own path put back.
    // When that file cannot be written, its name in each fallback folder in
    // turn (numbered when the name is taken there), and then a box that
    // tells where the picture went or that it went nowhere. False when the
    // user cancelled the dialog or the picture was written nowhere: the
    // callers ask again.
    bool SaveAs();
    // The same for `document` (the fatal path passes its crash document).
    bool SaveAs(CEmergencyDocument* document);
    // A document is registered and has unsaved changes.
    bool HasContent() const;

    // The fatal path's dialogue after the other threads are parked: ask,
    // save, end the page host and end the process with kFatalErrorExitCode.
    [[noreturn]] void OnFatalPrompt();

    // Flags, readable for the main frame and for tests.
    bool IsSavePromptShown() const { return m_savePromptShown.load(); }
    bool IsSavePromptOpen() const { return m_savePromptOpen.load(); }
    bool IsWaitNoticeShown() const { return m_waitNoticeShown.load(); }
    bool IsWaitNoticeOpen() const { return m_waitNoticeOpen.load(); }

private:
    // Sets the watch's state from a fresh beat, then starts the thread.
    void StartWatchdog();
    static int32_t WatchdogThread(void* guard);
    // One second of watching: 50 short sleeps with the stop check and the
    // Ctrl+Alt+S poll. False when asked to stop.
    bool WatchOneSecond();
    void CheckHeartbeat();
    void OfferSaveDuringHang();
    void ShowWaitNotice();
    void DismissOpenPrompt();
    // Writes the document to the first fallback folder that takes the file
    // named like `failed`; the path written, or empty. The document's path
    // is left at the last one tried.
    CString SaveToFallback(CEmergencyDocument& document, const CString& failed);
    void ReportFailedSave(const CString& failed, const CString& written);

    CEmergencySaveServices m_services;
    std::unique_ptr<CFatalHandlers> m_handlers;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_heartbeat{0};
    std::atomic<bool> m_savePromptShown{false};
    std::atomic<bool> m_savePromptOpen{false};
    std::atomic<bool> m_waitNoticeShown{false};
    std::atomic<bool> m_waitNoticeOpen{false};
    std::atomic<CEmergencyDocument*> m_document{nullptr};
    std::atomic<CEmergencyDocument*> m_crashDocument{nullptr};
    std::atomic<const CHistory*> m_recoveryHistory{nullptr};
    std::atomic<const CRecoveryFile*> m_recoveryFile{nullptr};
    std::atomic<bool> m_terminationClaimed{false};
    // The caption of the prompt on screen. Written by the watchdog before it
    // sets an open flag, read by the UI thread only while that flag is set.
    CString m_caption;
};

// The name the emergency save writes to: `chosen` with ".lumivor" appended
// unless its last 8 characters are exactly ".lumivor".
CString EmergencySaveFileName(const CString& chosen);

// The file name buffer of the Save As dialog: at most 260 characters.
inline constexpr int kSaveAsNameLimit = 260;
