/*
 * Gives the user a chance to keep the picture when the program crashes, is told to end, or stops
 * answering. The guard's constructor stores itself in g_active and installs three plain functions
 * as hooks, which find the guard again through that pointer. Heartbeat stores the time of the
 * latest beat, and the watchdog thread compares it with the clock and asks through the prompt when
 * the gap is too long. Crash and hang questions both lead to SaveAs, which turns to the fallback
 * folders when the chosen file fails. A termination request asks nothing: it writes the published
 * snapshot and ends the process.
 */
#include "app/crash/emergency_save.h"

#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "app/crash/fatal_handlers.h"
#include "app/crash/recovery_file.h"
#include "document/model/history.h"
#include "foundation/text/dictionary.h"
#include "foundation/threads/fatal_error.h"
#include "foundation/threads/thread_registry.h"
#include "platform/clock.h"
#include "platform/time_limits.h"

namespace {

constexpr uint32_t kHangMs = ScaledLimitMs(10000);
// 50 polls of 20 ms make about one second between heartbeat checks, while a stop request or the
// save keys are noticed within one poll.
constexpr int kPollsPerCheck = 50;
constexpr uint32_t kPollMs = 20;
// Counts the characters of kExtension, dot included. Names are cut by this number, so the two
// constants must change together.
constexpr int kExtensionLength = 8;
constexpr const char16_t* kExtension = u".lumivor";

constexpr const char16_t* kCrashQuestion =
    u"Software may be crashed. Do you want to emergently save to file?";
constexpr const char16_t* kCrashQuestionCaption = u"Do you want to emergently save?";
constexpr const char16_t* kCrashExit = u"Software may be crashed. Exiting...";
constexpr const char16_t* kCrashExitCaption = u"Error";
constexpr const char16_t* kHangQuestion = u"Software may be blocked. Do you want to emergently save to "
                                          u"file?\r\n(If 'No' is selected, Press Ctrl+Alt+s "
                                          u"later can also emergently save, when software blocked.)";
constexpr const char16_t* kHangQuestionCaption = u"Lumivor --  Do you want to emergently save?";
constexpr const char16_t* kHangNotice = u"Software may be blocked. Please wait!";
constexpr const char16_t* kHangNoticeCaption = u"Lumivor --  Software may be blocked";
// The failed path fills the first %s and the written path the second. A translation must keep
// both, in this order, because the looked-up text is itself the format string.
constexpr const char16_t* kSavedElsewhere =
    u"The file could not be written:\r\n%s\r\nThe picture was saved to:\r\n%s";
constexpr const char16_t* kSavedNowhere =
    u"The file could not be written:\r\n%s\r\nNor could the picture be saved "
    u"in the documents folder or the temporary folder.";
constexpr const char16_t* kSaveFailedCaption = u"Emergency save";
// A name taken in a fallback folder gets " (2)" up to this number.
constexpr int kMaxNameNumber = 99;

std::atomic<CEmergencySaveGuard*> g_active{nullptr};

// The text as the dictionary gives it in the current language; the English
// text itself when it is not a key.
CString Looked(const char16_t* text)
{
    // The translation comes back through the pointer itself, so the next line copies whichever
    // text it now points to.
    GetDictionary().Lookup(text);
    return CString(text);
}

// What follows the last "/" of a path.
CString FileNameOf(const CString& path)
{
    // Without a slash ReverseFind gives -1, so Mid(0) keeps the whole text. In "/tmp/cat.lumivor"
    // the last slash is at 4 and Mid(5) gives "cat.lumivor".
    return path.Mid(path.ReverseFind(u'/') + 1);
}

bool Exists(const CString& path)
{
    // Any error counts as absent, a missing folder included. A path reported free may therefore
    // still be unwritable, which SaveToFallback learns from the result of Save.
    return access(ToUtf8(path).GetString(), F_OK) == 0;
}

// `name` (which ends in the extension) in `folder`; when that is taken, the
// name numbered " (2)", " (3)" and so on before the extension. Empty when
// every number is taken: a file of the user's is never written over.
CString FreePathIn(const CString& folder, const CString& name)
{
    const CString base = folder.Right(1) == u"/" ? folder : folder + u"/";
    // Relies on the name ending in the extension: "cat.lumivor" has 11 characters, and 11 - 8
    // leaves "cat".
    const CString stem = name.Left(name.GetLength() - kExtensionLength);
    CString path = base + name;
    // The plain name is tested first, then " (2)" to " (99)". If " (99)" is taken as well, number
    // has become 100 and the search gives up after 99 names.
    for (int number = 2; Exists(path); ++number) {
        if (number > kMaxNameNumber)
            return CString();
        path.Format(u"%s%s (%d)%s", base.GetString(), stem.GetString(), number, kExtension);
    }
    return path;
}

void RunFatalPrompt()
{
    if (CEmergencySaveGuard* guard = g_active.load())
        guard->OnFatalPrompt();
}

void RunRecovery()
{
    if (CEmergencySaveGuard* guard = g_active.load())
        guard->WriteRecoveryFromSnapshot();
}

void RunTermination(int signal)
{
    if (CEmergencySaveGuard* guard = g_active.load())
        guard->OnTerminationRequest(signal);
}

class CSystemWatchdogClock final : public CWatchdogClock {
public:
    uint32_t GetTick() override { return GetTickCount(); }
    // The :: is needed: an unqualified Sleep would call this method again without end.
    void Sleep(uint32_t ms) override { ::Sleep(ms); }
};

} // namespace

CWatchdogClock& SystemWatchdogClock()
{
    // Built on first use, so it is ready even when a guard among the globals asks for it during
    // its own construction.
    static CSystemWatchdogClock clock;
    return clock;
}

std::vector<CString> SystemFallbackFolders()
{
    std::vector<CString> folders;
    for (const QString& folder :
         {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::tempPath()}) {
        if (!folder.isEmpty())
            folders.emplace_back(reinterpret_cast<const char16_t*>(folder.utf16()),
                                 static_cast<int>(folder.size()));
    }
    return folders;
}

CString EmergencySaveFileName(const CString& chosen)
{
    // The comparison is exact, so "a.LUMIVOR" becomes "a.LUMIVOR.lumivor". The length test comes
    // first because a shorter name cannot hold the extension.
    if (chosen.GetLength() >= kExtensionLength && chosen.Right(kExtensionLength) == kExtension)
        return chosen;
    return chosen + kExtension;
}

CEmergencySaveGuard::CEmergencySaveGuard(const CEmergencySaveServices& services)
    : m_services(services), m_handlers(std::make_unique<CFatalHandlers>())
{
    if (m_services.clock == nullptr)
        m_services.clock = &SystemWatchdogClock();
    // Found now, on the thread that starts the program: the fatal path
    // reads no environment or settings file.
    if (m_services.fallbackFolders.empty())
        m_services.fallbackFolders = SystemFallbackFolders();
    // Stored before the hooks are set, so a hook that fires at once already finds the guard.
    g_active.store(this);
    CEmergencySave::SetRecoveryHook(RunRecovery);
    CEmergencySave::SetTerminationHook(RunTermination);
    CEmergencySave::SetHook(RunFatalPrompt);
}

CEmergencySaveGuard::~CEmergencySaveGuard()
{
    // Comes first because the watchdog thread uses this object's members until its loop has ended.
    StopWatchdog();
    CEmergencySaveGuard* self = this;
    // Clears the hooks only if this guard is still the active one; a guard built later keeps its
    // own. The local copy is needed because a failed exchange overwrites it with the current
    // pointer.
    if (g_active.compare_exchange_strong(self, nullptr)) {
        CEmergencySave::SetHook(nullptr);
        CEmergencySave::SetRecoveryHook(nullptr);
        CEmergencySave::SetTerminationHook(nullptr);
    }
}

CEmergencySaveGuard* CEmergencySaveGuard::GetActive()
{
    return g_active.load();
}

void CEmergencySaveGuard::RegisterDocument(CEmergencyDocument* document)
{
    m_document.store(document);
}

bool CEmergencySaveGuard::HasContent() const
{
    // Loaded once, so the null test and the call use the same pointer even if the registration
    // changes in between.
    CEmergencyDocument* document = m_document.load();
    return document != nullptr && document->IsModified();
}

void CEmergencySaveGuard::RegisterCrashDocument(CEmergencyDocument* document)
{
    m_crashDocument.store(document);
}

void CEmergencySaveGuard::SetRecoverySource(const CHistory* history, const CRecoveryFile* file)
{
    m_recoveryHistory.store(history);
    m_recoveryFile.store(file);
}

bool CEmergencySaveGuard::WriteRecoveryFromSnapshot()
{
    const CHistory* history = m_recoveryHistory.load();
    const CRecoveryFile* file = m_recoveryFile.load();
    if (history == nullptr || file == nullptr)
        return false;
    // Held while the file is written: the user interface thread may still run.
    const CPublishedSnapshotReader reader(*history);
    const CPublishedSnapshot* published = reader.Get();
    // Nothing published yet, no unsaved changes or no bytes: an existing recovery file is then
    // left as it is.
    if (published == nullptr || !published->modified || published->bytes.empty())
        return false;
    return file->Write(published->path, published->bytes.data(), published->bytes.size());
}

bool CEmergencySaveGuard::ClaimTermination()
{
    bool expected = false;
    // The exchange succeeds only while the flag is still false, so two threads calling at the same
    // moment cannot both win. Nothing resets the flag.
    return m_terminationClaimed.compare_exchange_strong(expected, true);
}

void CEmergencySaveGuard::OnTerminationRequest(int signal)
{
    // Time is counted in requested sleeps, not read from the clock: a grace of 3000 ms is at most
    // 150 polls. A claim by the other thread ends the wait early.
    for (uint32_t waited = 0; waited < kTerminationGraceMs && !m_terminationClaimed.load(); waited += kPollMs)
        m_services.clock->Sleep(kPollMs);
    // The claim decides, not the loop's end: if the user interface thread claims just after the
    // last poll, this fails and the longer wait below applies.
    if (ClaimTermination()) {
        // The user interface thread did not answer: it is hung.
        WriteRecoveryFromSnapshot();
        if (m_services.killHostProcesses != nullptr)
            m_services.killHostProcesses();
        CEmergencySave::EndBySignal(signal);
    }
    // The user interface thread is saving and ends the process; should that
    // never finish, the process still ends.
    for (uint32_t waited = 0; waited < kTerminationSaveMs; waited += kPollMs)
        m_services.clock->Sleep(kPollMs);
    CEmergencySave::EndBySignal(signal);
}

void CEmergencySaveGuard::Heartbeat()
{
    if (!m_running.load()) {
        StartWatchdog();
        return;
    }
    if (m_savePromptOpen.load() || m_waitNoticeOpen.load())
        DismissOpenPrompt();
    // Cleared by each beat, so the next hang can ask again. This also disarms the save keys, which
    // are polled only while the save question counts as shown.
    m_savePromptShown.store(false);
    m_waitNoticeShown.store(false);
    m_heartbeat.store(m_services.clock->GetTick());
}

void CEmergencySaveGuard::StartWatchdog()
{
    // Everything the watchdog reads is set before it runs: a store after its
    // start could put back an older beat or clear a prompt it has just shown.
    m_stop.store(false);
    m_savePromptShown.store(false);
    m_waitNoticeShown.store(false);
    m_heartbeat.store(m_services.clock->GetTick());
    // Set here and not by the new thread, so a Heartbeat or StopWatchdog that follows at once
    // already sees the watchdog as running.
    m_running.store(true);
    StartRegisteredThread(WatchdogThread, this);
}

void CEmergencySaveGuard::DismissOpenPrompt()
{
    // Both flags fall whichever box is open, as the two kinds share m_caption and that caption
    // picks the box to close.
    m_savePromptOpen.store(false);
    m_waitNoticeOpen.store(false);
    if (m_services.prompt != nullptr)
        m_services.prompt->Dismiss(m_caption);
}

void CEmergencySaveGuard::StopWatchdog()
{
    if (!m_running.load())
        return;
    m_stop.store(true);
    // Waits for the loop's own signal that it has ended. The stop flag is lowered only afterwards,
    // or the thread could miss it.
    while (m_running.load())
        ::Sleep(1);
    m_stop.store(false);
}

int32_t CEmergencySaveGuard::WatchdogThread(void* guard)
{
    static_cast<CEmergencySaveGuard*>(guard)->WatchdogLoop();
    return 0;
}

void CEmergencySaveGuard::WatchdogLoop()
{
    while (WatchOneSecond())
        CheckHeartbeat();
    // The thread's last use of the guard: once StopWatchdog sees this, the object may be
    // destroyed.
    m_running.store(false);
}

bool CEmergencySaveGuard::WatchOneSecond()
{
    for (int poll = 0; poll < kPollsPerCheck; ++poll) {
        m_services.clock->Sleep(kPollMs);
        if (m_stop.load())
            return false;
        // Stays armed after the user answered No, until the next beat. SaveAs runs on this thread,
        // so no heartbeat is checked while its dialog is open.
        if (m_savePromptShown.load() && m_services.keys != nullptr && m_services.keys->AreSaveKeysDown())
            SaveAs();
    }
    return true;
}

void CEmergencySaveGuard::CheckHeartbeat()
{
    // Unsigned difference: the tick's wrap-around does not matter.
    if (m_services.clock->GetTick() - m_heartbeat.load() <= kHangMs)
        return;
    if (HasContent())
        OfferSaveDuringHang();
    else
        ShowWaitNotice();
}

void CEmergencySaveGuard::OfferSaveDuringHang()
{
    if (m_savePromptShown.load() || m_services.prompt == nullptr)
        return;
    m_caption = Looked(kHangQuestionCaption);
    // Set before asking and left set, so one hang brings the question once however long it lasts.
    m_savePromptShown.store(true);
    const CString text = Looked(kHangQuestion);
    // Yes followed by a cancelled dialog or a failed save asks again. The open flag is up only
    // during Ask, so a beat that arrives during SaveAs does not try to dismiss a box.
    for (;;) {
        m_savePromptOpen.store(true);
        const CEmergencyPrompt::EAnswer answer =
            m_services.prompt->Ask(CEmergencyPrompt::EKind::Question, text, m_caption);
        m_savePromptOpen.store(false);
        if (answer != CEmergencyPrompt::EAnswer::Yes || SaveAs())
            return;
    }
}

void CEmergencySaveGuard::ShowWaitNotice()
{
    if (m_waitNoticeShown.load() || m_services.prompt == nullptr)
        return;
    m_caption = Looked(kHangNoticeCaption);
    m_waitNoticeShown.store(true);
    m_waitNoticeOpen.store(true);
    m_services.prompt->Ask(CEmergencyPrompt::EKind::Information, Looked(kHangNotice), m_caption);
    m_waitNoticeOpen.store(false);
}

bool CEmergencySaveGuard::SaveAs()
{
    return SaveAs(m_document.load());
}

bool CEmergencySaveGuard::SaveAs(CEmergencyDocument* document)
{
    if (document == nullptr || m_services.prompt == nullptr)
        return true; // nothing to save, nothing to ask again
    // Save writes to the document's own path, so that path is changed for the save and this copy
    // put back at the end.
    const CString kept = document->GetPath();
    CString chosen;
    if (!m_services.prompt->ChooseSavePath(kept.Left(kSaveAsNameLimit), &chosen))
        return false;
    const CString target = EmergencySaveFileName(chosen);
    document->SetPath(target);
    CString written;
    CEmergencySave::NoteProgress();
    const bool saved = document->Save(/*skipPreview=*/true, /*recordSave=*/false);
    CEmergencySave::NoteProgress();
    if (!saved) {
        written = SaveToFallback(*document, target);
        ReportFailedSave(target, written);
    } else {
        written = target;
    }
    // Also undoes the paths that SaveToFallback set while trying its folders.
    document->SetPath(kept);
    return !written.IsEmpty();
}

CString CEmergencySaveGuard::SaveToFallback(CEmergencyDocument& document, const CString& failed)
{
    const CString name = FileNameOf(failed);
    for (const CString& folder : m_services.fallbackFolders) {
        const CString path = FreePathIn(folder, name);
        // Every numbered name is taken in this folder, so the next one gets its turn.
        if (path.IsEmpty())
            continue;
        document.SetPath(path);
        const bool saved = document.Save(/*skipPreview=*/true, /*recordSave=*/false);
        CEmergencySave::NoteProgress();
        if (saved)
            return path;
    }
    return CString();
}

void CEmergencySaveGuard::ReportFailedSave(const CString& failed, const CString& written)
{
    CString text;
    if (written.IsEmpty())
        text.Format(Looked(kSavedNowhere).GetString(), failed.GetString());
    else
        text.Format(Looked(kSavedElsewhere).GetString(), failed.GetString(), written.GetString());
    // Needs a prompt, which SaveAs has checked. m_caption is left alone, since it names the
    // watchdog's own box.
    m_services.prompt->Ask(CEmergencyPrompt::EKind::Information, text, Looked(kSaveFailedCaption));
}

void CEmergencySaveGuard::OnFatalPrompt()
{
    CEmergencyDocument* crashDocument = m_crashDocument.load();
    // The crash document is preferred even when it is unmodified; the registered one is used only
    // when there is none.
    CEmergencyDocument* document = crashDocument != nullptr ? crashDocument : m_document.load();
    if (m_services.prompt != nullptr) {
        if (document != nullptr && document->IsModified()) {
            const CString text = Looked(kCrashQuestion);
            const CString caption = Looked(kCrashQuestionCaption);
            bool saved = false;
            // SaveAs runs only after Yes, and its failure repeats the question. An answer of No
            // leaves saved false, so the recovery file stays for the next start.
            while (m_services.prompt->Ask(CEmergencyPrompt::EKind::Question, text, caption) ==
                       CEmergencyPrompt::EAnswer::Yes &&
                   !(saved = SaveAs(document))) {
            }
            // The picture is where the user chose: the next start need not
            // offer the recovered copy.
            const CRecoveryFile* recovery = m_recoveryFile.load();
            if (saved && recovery != nullptr)
                recovery->Remove();
        } else {
            m_services.prompt->Ask(CEmergencyPrompt::EKind::Information, Looked(kCrashExit),
                                   Looked(kCrashExitCaption));
        }
    }
    // Reached with or without a prompt, and last before _exit, which runs no destructors that
    // could end these processes.
    if (m_services.killHostProcesses != nullptr)
        m_services.killHostProcesses();
    // A crash is not a normal end: session managers and scripts must see it.
    _exit(kFatalErrorExitCode);
}
