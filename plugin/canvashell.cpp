#include "plugin/canvashell.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/wide_string.h"
#include "plugin/shell_section.h"

namespace {

constexpr std::u16string_view kAcknowledgement = u"kernel_command_finished;";
constexpr std::u16string_view kInitialise = u"intialize;";

// How long the polling thread waits for the section lock before it looks at
// its stop request again.
constexpr uint32_t kPollLockWaitMs = 100;

// Reads a decimal integer the way "%d" does: leading blanks, an optional sign,
// digits. False when there are no digits or the value is out of int range.
bool ReadInteger(std::u16string_view text, int* value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const size_t first = i;
    long long number = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        number = number * 10 + (text[i++] - u'0');
        if (number > 0x7FFFFFFFLL + 1)
            return false;
    }
    if (i == first)
        return false;
    number = negative ? -number : number;
    if (number > 0x7FFFFFFFLL)
        return false;
    *value = static_cast<int>(number);
    return true;
}

struct PendingRow {
    uint64_t sequence;
    int number;
    char16_t* row;
    int capacity;
};

} // namespace

pp::Module* pp::CreateModule()
{
    return new CCanvashellModule();
}

pp::Instance* CCanvashellModule::CreateInstance(PP_Instance instance)
{
    return new CCanvashellInstance(instance);
}

CCanvashellInstance::CCanvashellInstance(PP_Instance instance)
    : pp::Instance(instance), m_state(std::make_shared<CCanvashellPollState>(instance))
{
    std::thread(&CCanvashellInstance::ThreadProc, m_state).detach();
}

CCanvashellInstance::~CCanvashellInstance()
{
    m_state->threadState.store(1);
    const uint32_t start = GetTickCount();
    while (m_state->threadState.load() != 2) {
        if (GetTickCount() - start >= kThreadStopWaitMs) {
            // The thread owns its share of the state, so leaving it is safe; it ends
            // at its next look at the stop request.
            ShellLog("the polling thread of page instance %d did not stop within %u ms", pp_instance(),
                     kThreadStopWaitMs);
            break;
        }
        Sleep(1);
    }
}

void CCanvashellInstance::ThreadProc(std::shared_ptr<CCanvashellPollState> state)
{
    while (state->threadState.load() != 1) {
        {
            CShellSectionLock lock(g_shell_section, kPollLockWaitMs);
            if (lock.Locked())
                PollCoreToShell(*state);
        }
        Sleep(1);
    }
    state->threadState.store(2);
}

void CCanvashellInstance::PollCoreToShell(CCanvashellPollState& state)
{
    if (!state.hasPrefix)
        return;
    const std::u16string_view prefix(state.prefix);
    std::vector<PendingRow> rows;
    for (int number = 0; number < kCoreToShellRowCount; ++number) {
        int capacity = 0;
        char16_t* row = CoreToShellRow(g_shell_section, number, &capacity);
        if (!RowIsPending(row))
            continue;
        if (RowText(row, static_cast<int>(prefix.size()) + 1).substr(0, prefix.size()) != prefix)
            continue;
        rows.push_back({g_shell_section.coreToShellSequence[number].load(), number, row, capacity});
    }
    // Rows are taken in the order they were written, not in row order: a sender
    // fills the first free row, so a later message can sit in a lower row.
    std::sort(rows.begin(), rows.end(),
              [](const PendingRow& a, const PendingRow& b) { return a.sequence < b.sequence; });
    for (const PendingRow& pending : rows) {
        const std::u16string_view text = RowText(pending.row, pending.capacity).substr(prefix.size());
        // The UTF-8 text is sized for what it holds, whatever the length of the row.
        pp::Instance::PostMessage(state.instance, pp::Var(ToUtf8Std(text)));
        StoreRowTick(pending.row, GetTickCount());
        StoreRowState(pending.row, kRowDelivered);
        state.deliveries[pending.number] = {true, pending.sequence};
    }
}

void CCanvashellInstance::HandleMessage(const pp::Var& message)
{
    if (!message.is_string())
        return;
    const std::u16string text = FromUtf8Std(message.AsString());
    if (text.empty())
        return;
    if (text.compare(0, kAcknowledgement.size(), kAcknowledgement) == 0) {
        AcknowledgeRow(std::u16string_view(text).substr(kAcknowledgement.size()));
        return;
    }
    StorePageMessage(text);
}

void CCanvashellInstance::AcknowledgeRow(std::u16string_view number)
{
    int rowNumber = -1;
    if (!ReadInteger(number, &rowNumber) || rowNumber < 0 || rowNumber >= kCoreToShellRowCount)
        return;
    CShellSectionLock lock;
    if (!lock.Locked()) {
        ShellLog("the section lock was not free within %u ms; the acknowledgement of row %d was dropped",
                 kShellLockWaitMs, rowNumber);
        return;
    }
    // The page's acknowledgement ends its hold on the row whatever happens to it.
    const CCanvashellPollState::Delivery delivery = std::exchange(m_state->deliveries[rowNumber], {});
    char16_t* row = CoreToShellRow(g_shell_section, rowNumber);
    // Freed only when this page was given the row's present message: a row
    // delivered to another page, or taken back by the sender and written again,
    // keeps its message.
    if (delivery.delivered && delivery.sequence == g_shell_section.coreToShellSequence[rowNumber].load() &&
        LoadRowState(row) == kRowDelivered)
        StoreRowState(row, kRowFree);
}

void CCanvashellInstance::StorePageMessage(const std::u16string& text)
{
    // A text that does not fit a row, or that holds a zero unit (which would end
    // it early), would reach the program as another command: it is refused.
    if (text.size() > static_cast<size_t>(kShellRowUnits - 1)) {
        ShellLog("a page message of %zu characters does not fit a row and was dropped: %.80s", text.size(),
                 ToUtf8Std(text).c_str());
        return;
    }
    if (text.find(u'\0') != std::u16string::npos) {
        ShellLog("a page message holding a zero character was dropped: %.80s", ToUtf8Std(text).c_str());
        return;
    }
    // Its first character is the row state once written: a text that begins
    // with the "delivered" value would be no command and would hold its row.
    if (text[0] == kRowDelivered) {
        ShellLog("a page message beginning with a row state was dropped: %.80s", ToUtf8Std(text).c_str());
        return;
    }
    CShellSectionLock lock;
    if (!lock.Locked()) {
        ShellLog("the section lock was not free within %u ms; a page message was dropped: %.80s",
                 kShellLockWaitMs, ToUtf8Std(text).c_str());
        return;
    }
    int chosen = -1;
    if (text[0] == u'#') {
        for (int i = 0; i < kShellToCoreRowCount && chosen < 0; ++i) {
            const char16_t* row = g_shell_section.shellToCore[i];
            if (RowIsPending(row) && PageCommandReplaces(text, RowText(row, kShellRowUnits)))
                chosen = i;
        }
    }
    for (int i = 0; i < kShellToCoreRowCount && chosen < 0; ++i) {
        if (LoadRowState(g_shell_section.shellToCore[i]) == kRowFree)
            chosen = i;
    }
    if (chosen < 0) {
        ShellLog("every row to the program is pending; a page message was dropped: %.80s",
                 ToUtf8Std(text).c_str());
        return;
    }
    if (text.compare(0, kInitialise.size(), kInitialise) == 0) {
        m_state->prefix = text.substr(kInitialise.size()) + u",";
        m_state->hasPrefix = true;
    }
    // A replaced row takes a new place in the order too: it now carries the
    // newest message.
    g_shell_section.shellToCoreSequence[chosen].store(g_shell_section.nextShellToCoreSequence++);
    CommitRow(g_shell_section.shellToCore[chosen], text);
}
