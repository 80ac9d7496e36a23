/*
 * Turns a command text into a handler call. DispatchShellCommand finds the word's row, and the
 * row's re-entry rule decides whether the command runs now, waits or is dropped. Run then parses
 * the fields by the row's form letters, calls the handler and records the text by the undo rule,
 * while RunWaiting works off what queued up meanwhile. The count of running document commands and
 * the queue tie these steps together. Separately, OnInitialize counts the pages that report and
 * leads through CompleteStart to the first document.
 */
#include "commands/dispatcher.h"

#include "document/file/file_commands.h"
#include "document/model/history.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "pages/dialog_page.h"
#include "pages/page_rows.h"
#include "pages/tool_page.h"
#include "platform/format.h"

namespace {

// The program's areas, in the order their words are looked up.
using AreaWords = std::span<const CCommandWord> (*)();
// The order matters: FindWord returns the first match, so a word in two areas takes the row of the
// earlier one.
constexpr AreaWords kAreas[] = {PageWords,   CanvasWords, BlockWords,   DisplayWords,
                                EffectWords, FileWords,   HistoryWords, TreeWords};

// The command text without its leading "#".
CString WithoutMark(const CString& text)
{
    // Just one mark is dropped: "##a" becomes "#a", which then has to match a word as it stands.
    if (!text.IsEmpty() && text[0] == u'#')
        return text.Mid(1);
    return text;
}

CString WordOf(const CString& command)
{
    const int end = command.Find(u';');
    // Without a ";" the whole command is the word; "a;b;c" gives "a".
    return end < 0 ? command : command.Left(end);
}

} // namespace

// ---------------------------------------------------------------------------
// Field parsers

bool ParseCommandInt(const CString& field, int32_t& value)
{
    return ScanText(field.GetString(), u"%d", &value) == 1;
}

bool ParseCommandDouble(const CString& field, double& value)
{
    // The scan accepts "inf" and "nan", so the finite test has to follow it.
    return ScanText(field.GetString(), u"%lf", &value) == 1 && std::isfinite(value);
}

bool ParseCommandId(const CString& field, uint32_t& id)
{
    void* pointer = nullptr;
    if (ScanText(field.GetString(), u"0x%p", &pointer) != 1)
        return false;
    const uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    // The scan reads a value as wide as a pointer. On a 64-bit system 0x100000000 would be cut to
    // id 0 by the cast below, so anything over 32 bits is refused, and id keeps its old value.
    if (value > std::numeric_limits<uint32_t>::max())
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

bool ParseFinalFlag(const CString& field, bool& final)
{
    int32_t flag = 0;
    if (!ParseCommandInt(field, flag))
        return false;
    // Any number but 0 counts as final, so 2 does as well as 1.
    final = flag != 0;
    return true;
}

EUpdateUrgency UrgencyOf(bool final)
{
    return final ? UpdateUrgencyFull : UpdateUrgencyDragPreview;
}

// ---------------------------------------------------------------------------
// Helpers of the words

double MapSliderToFactor(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    // The lower half rises by 4/3 per unit and the upper by 4, and both give 1 at 0.5. A slider at
    // 0.25 gives 2/3, one at 0.75 gives 2.
    if (x <= 0.5)
        return x * 4.0 / 3.0 + 1.0 / 3.0;
    return (x - 0.5) * 4.0 + 1.0;
}

bool MatchOptionPrefix(const CString& first, const CString& second, const char16_t* word)
{
    const CString prefix(word);
    for (const CString* field : {&first, &second}) {
        // The length test keeps Mid(1) off an empty field. For the word "no_alpha", "-no_alpha"
        // and "-no_alpha_x" both match, while "no_alpha" without a separator does not.
        if (field->GetLength() >= 1 && StartsWith(field->Mid(1), prefix))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Dispatching

CDispatcher::CDispatcher(CCommandTarget& target, CCommandHost& host)
    : m_target(target), m_host(host), m_dialogs(host), m_thread(std::this_thread::get_id())
{
    for (AreaWords area : kAreas)
        AddWords(area());
}

void CDispatcher::Record(const CString& text)
{
    m_target.History().Add(text);
}

void CDispatcher::AddWords(std::span<const CCommandWord> words)
{
    // Only the span is kept, not the rows, so a table must live as long as the dispatcher. Row
    // pointers from FindWord stay valid when more tables are added.
    m_tables.push_back(words);
}

const CCommandWord* CDispatcher::FindWord(const CString& word) const
{
    for (std::span<const CCommandWord> table : m_tables) {
        for (const CCommandWord& row : table) {
            if (word == row.word)
                return &row;
        }
    }
    return nullptr;
}

std::vector<CString> CDispatcher::Words()
{
    // Reads kAreas and not m_tables, so it needs no dispatcher and leaves out words added later
    // through AddWords.
    std::vector<CString> words;
    for (AreaWords area : kAreas) {
        for (const CCommandWord& row : area())
            words.emplace_back(row.word);
    }
    return words;
}

std::vector<CString> CDispatcher::RecordingWords()
{
    std::vector<CString> words;
    for (AreaWords area : kAreas) {
        for (const CCommandWord& row : area()) {
            // Words with kOwn are included: Run writes nothing for them, but their handlers can
            // call Record.
            if (row.undo != EUndo::kNo)
                words.emplace_back(row.word);
        }
    }
    return words;
}

void CDispatcher::DispatchShellCommand(const CString& text)
{
    // This text without the mark is the one that is run, queued and recorded.
    const CString command = WithoutMark(text);
    const CCommandWord* row = FindWord(WordOf(command));
    if (row == nullptr)
        return;
    // Tested before the thread check below, which would otherwise drop these words when they come
    // from another thread.
    if (row->reentry == EReentry::kAnyThread) {
        Run(*row, command);
        return;
    }
    // Any other word belongs to the user-interface thread; from another
    // thread it is dropped (the log is the document's, so without a line).
    if (std::this_thread::get_id() != m_thread)
        return;
    // Page words must not queue: a document command that waits in a message box would never get
    // its answer if the answer waited behind it.
    if (row->reentry == EReentry::kPage) {
        Run(*row, command);
        return;
    }
    // Behind a running document command, or behind commands that wait for
    // their turn, a command waits too.
    if (m_documentCommandsRunning > 0 || !m_waiting.empty()) {
        // RunWaiting returns at once while a document command or its own loop is active. Otherwise
        // it works off the older commands here, with the new one last.
        Wait(command);
        RunWaiting();
        return;
    }
    Run(*row, command);
    RunWaiting();
}

void CDispatcher::Wait(const CString& command)
{
    // At the limit the new command is the one refused; those already queued keep their places.
    if (m_waiting.size() >= kMaxWaiting) {
        Refuse(command, u"too many commands wait for the running one");
        return;
    }
    m_waiting.push_back(command);
}

void CDispatcher::RunWaiting()
{
    // One loop at a time, and only while no document command runs: a command
    // that arrives inside a waiting one's modal queues behind the others.
    if (m_runningWaiting || m_documentCommandsRunning > 0)
        return;
    m_runningWaiting = true;
    while (!m_waiting.empty() && m_documentCommandsRunning == 0) {
        // Copied and removed before it runs, because commands that arrive during the run are added
        // to the same queue.
        const CString next = m_waiting.front();
        m_waiting.pop_front();
        // The row cannot be null: a command is queued only after its word was found, and tables
        // are never removed.
        Run(*FindWord(WordOf(next)), next);
    }
    m_runningWaiting = false;
}

void CDispatcher::Run(const CCommandWord& row, const CString& command)
{
    CCommandArgs args;
    // Parsing comes before the counting, so a refused command never holds others back.
    if (!Parse(row, command, args))
        return;
    // Counts the running document command until the handler returns, also
    // when it throws.
    struct SRunning {
        int* count;
        ~SRunning()
        {
            if (count != nullptr)
                --*count;
        }
    } running{row.reentry == EReentry::kDocument ? &m_documentCommandsRunning : nullptr};
    if (running.count != nullptr)
        ++*running.count;
    // On false nothing is recorded. The count still drops, through the destructor of running.
    if (!row.handler(*this, args))
        return;
    switch (row.undo) {
    case EUndo::kAlways:
        Record(command);
        break;
    case EUndo::kIfFinal:
        // With a final flag of 0, as during a drag, nothing is recorded; the closing command with
        // 1 makes the one entry.
        if (args.final)
            Record(command);
        break;
    case EUndo::kWordAndText:
        // Keeps just the word and its first text: the word "x" with the text "abc" is recorded as
        // "x;abc", its other fields left out.
        Record(CString(row.word) + u";" + args.texts[0]);
        break;
    case EUndo::kNo:
    case EUndo::kOwn:
        break;
    }
}

bool CDispatcher::Parse(const CCommandWord& row, const CString& command, CCommandArgs& a)
{
    a.command = command;
    SplitFields(command, u';', a.fields);
    // Each kind of value has its own counter, so the forms "kIkI" fill blocks[0], ints[0],
    // blocks[1] and ints[1]. A row may not have more letters of a kind than CCommandArgs has
    // places for it.
    int blocks = 0, items = 0, ints = 0, doubles = 0, flags = 0, texts = 0;
    int n = 1;
    for (const char16_t* form = row.forms; *form != 0; ++form, ++n) {
        const CString& field = a.A(n);
        uint32_t id = 0;
        bool ok = true;
        switch (*form) {
        case u'k':
            ok = ParseCommandId(field, id) && (a.blocks[blocks++] = m_target.ResolveBlock(id)) != nullptr;
            break;
        case u'c':
            // Curve and point have a single place each, so a second letter of the same kind would
            // replace the first one's object.
            ok = ParseCommandId(field, id) && (a.curve = m_target.ResolveCurve(id, a.ownerBlock)) != nullptr;
            break;
        case u'p':
            ok = ParseCommandId(field, id) &&
                 (a.point = m_target.ResolvePoint(id, a.ownerBlock, a.ownerCurve)) != nullptr;
            break;
        case u'e':
            ok = ParseCommandId(field, id) && (a.items[items++] = m_target.ResolveTreeItem(id)) != nullptr;
            break;
        case u'o':
            // An optional item: an empty field or id 0 passes as null, which the handler must
            // expect. Any other id still has to resolve, or the command is refused.
            if (field.IsEmpty() || (ParseCommandId(field, id) && id == 0))
                a.items[items++] = nullptr;
            else
                ok =
                    ParseCommandId(field, id) && (a.items[items++] = m_target.ResolveTreeItem(id)) != nullptr;
            break;
        case u'I':
            ok = ParseCommandInt(field, a.ints[ints++]);
            break;
        case u'B': {
            int32_t flag = 0;
            ok = ParseCommandInt(field, flag);
            a.flags[flags++] = flag != 0;
            break;
        }
        case u'D':
            ok = ParseCommandDouble(field, a.doubles[doubles++]);
            break;
        case u'T':
            a.texts[texts++] = field;
            break;
        case u'U':
            a.texts[texts] = field;
            // Unescaped only after the split, so a ";" that comes out of an escape does not cut
            // the text.
            UnescapeText(a.texts[texts++]);
            break;
        case u'F':
            ok = ParseFinalFlag(field, a.final);
            a.urgency = UrgencyOf(a.final);
            break;
        // An unknown letter passes over its field without a check.
        default:
            break;
        }
        if (!ok) {
            Refuse(command, u"a field is missing, does not parse or names no object of its kind");
            return false;
        }
    }
    // Fields beyond the last form letter are not checked; they stay in a.fields.
    return true;
}

// ---------------------------------------------------------------------------
// Start completion

void CDispatcher::OnInitialize(const CString& windowId)
{
    m_host.NoteInitialise();
    // Pages count by window id: a page that reloads before the start counts
    // once. Nothing more is kept once the start has run.
    if (m_initialisedPages.size() < kPagesToStart)
        m_initialisedPages.insert(windowId);
    // Reports from "a", "a" and "b" make two pages and stop here; one from "c" makes three and
    // goes on.
    if (m_initialisedPages.size() < kPagesToStart)
        return;
    CompleteStart();
}

void CDispatcher::CompleteStart()
{
    m_host.SetChannelReady();
    m_target.DrawCanvasBackground();
    m_host.PushToolPanel();
    m_host.BringToolWindowToTop();
    m_host.SendToPage(tool_page::kKernelInitialized, kToolPage);
    m_host.CloseSplash();
    m_host.ShowMainFrame();
    m_host.SendLanguageToPages();
    // A reloaded page repeats the steps above, but not the opening of a document.
    if (m_documentStarted)
        return;
    // Set before the callback is handed over, so a report that comes before it runs does not ask
    // for a second document. The callback holds this, so the dispatcher must outlive it.
    m_documentStarted = true;
    // The window shows first; the new or opened document follows it.
    m_host.AfterMainFrameDrawn([this] { StartDocument(); });
}

void CDispatcher::StartDocument()
{
    const std::vector<CString> commandLine = m_host.CommandLine();
    // The first entry is the program itself, so fewer than two means no path was given; entries
    // after the second are not used.
    if (commandLine.size() < 2) {
        m_target.Files().OnFileNew();
        Record(u"file_new");
    } else {
        const CString& path = commandLine[1];
        m_target.Files().OnFileOpen(path, dialog_page::CommandLineOpenFailure(path));
        Record(u"file_open;" + path);
    }
    // Set last, so HasStartedDocument stays false while the opening is still under way.
    m_startDocumentDone = true;
}
