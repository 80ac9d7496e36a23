#include "app/crash/emergency_save.h"

#include <unistd.h>

#include "app/crash/fatal_handlers.h"
#include "foundation/text/dictionary.h"
#include "foundation/threads/fatal_error.h"
#include "foundation/threads/thread_registry.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kHangMs = 10000;
constexpr int kPollsPerCheck = 50;
constexpr uint32_t kPollMs = 20;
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

std::atomic<CEmergencySaveGuard*> g_active{nullptr};

// The text as the dictionary gives it in the current language; the English
// text itself when it is not a key.
CString Looked(const char16_t* text)
{
    GetDictionary().Lookup(text);
    return CString(text);
}

void RunFatalPrompt()
{
    if (CEmergencySaveGuard* guard = g_active.load())
        guard->OnFatalPrompt();
}

class CSystemWatchdogClock final : public CWatchdogClock {
public:
    uint32_t GetTick() override { return GetTickCount(); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }
};

} // namespace

CWatchdogClock& SystemWatchdogClock()
{
    static CSystemWatchdogClock clock;
    return clock;
}

CString EmergencySaveFileName(const CString& chosen)
{
    if (chosen.GetLength() >= kExtensionLength && chosen.Right(kExtensionLength) == kExtension)
        return chosen;
    return chosen + kExtension;
}

CEmergencySaveGuard::CEmergencySaveGuard(const CEmergencySaveServices& services)
    : m_services(services), m_handlers(std::make_unique<CFatalHandlers>())
{
    if (m_services.clock == nullptr)
        m_services.clock = &SystemWatchdogClock();
    g_active.store(this);
    CEmergencySave::SetHook(RunFatalPrompt);
}

CEmergencySaveGuard::~CEmergencySaveGuard()
{
    StopWatchdog();
    CEmergencySaveGuard* self = this;
    if (g_active.compare_exchange_strong(self, nullptr))
        CEmergencySave::SetHook(nullptr);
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
    CEmergencyDocument* document = m_document.load();
    return document != nullptr && document->IsModified();
}

void CEmergencySaveGuard::Heartbeat()
{
    if (!m_running.load()) {
        StartWatchdog();
        return;
    }
    if (m_savePromptOpen.load() || m_waitNoticeOpen.load())
        DismissOpenPrompt();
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
    m_running.store(true);
    StartRegisteredThread(WatchdogThread, this);
}

void CEmergencySaveGuard::DismissOpenPrompt()
{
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
    m_running.store(false);
}

bool CEmergencySaveGuard::WatchOneSecond()
{
    for (int poll = 0; poll < kPollsPerCheck; ++poll) {
        m_services.clock->Sleep(kPollMs);
        if (m_stop.load())
            return false;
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
    m_savePromptShown.store(true);
    const CString text = Looked(kHangQuestion);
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
    CEmergencyDocument* document = m_document.load();
    if (document == nullptr || m_services.prompt == nullptr)
        return true; // nothing to save, nothing to ask again
    const CString kept = document->GetPath();
    CString chosen;
    if (!m_services.prompt->ChooseSavePath(kept.Left(kSaveAsNameLimit), &chosen))
        return false;
    document->SetPath(EmergencySaveFileName(chosen));
    document->Save(/*skipPreview=*/true, /*recordSave=*/false);
    document->SetPath(kept);
    return true;
}

void CEmergencySaveGuard::OnFatalPrompt()
{
    if (m_services.prompt != nullptr) {
        if (HasContent()) {
            const CString text = Looked(kCrashQuestion);
            const CString caption = Looked(kCrashQuestionCaption);
            while (m_services.prompt->Ask(CEmergencyPrompt::EKind::Question, text, caption) ==
                       CEmergencyPrompt::EAnswer::Yes &&
                   !SaveAs()) {
            }
        } else {
            m_services.prompt->Ask(CEmergencyPrompt::EKind::Information, Looked(kCrashExit),
                                   Looked(kCrashExitCaption));
        }
    }
    if (m_services.killHostProcesses != nullptr)
        m_services.killHostProcesses();
    // A crash is not a normal end: session managers and scripts must see it.
    _exit(kFatalErrorExitCode);
}
