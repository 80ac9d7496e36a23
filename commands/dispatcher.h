// The command dispatcher: every command text of the pages (and of the canvas,
// the workspace view and the shop window, which speak the same words) is cut
// into its word and fields, looked up in the tables of words that the areas
// registered (argument forms, handler, undo rule, re-entry rule; see
// command_words.h) and run against the document (CCommandTarget) or the
// program (CCommandHost).
//
// Rules kept here:
//  - A leading "#" is dropped from the word and from the text; the history
//    never records it. Words compare exactly; unknown words do nothing.
//  - Object fields ("0x%p") carry stream ids. An id that resolves to nothing
//    or to an object of another kind, and a field that is missing or does not
//    parse, drop the command with a line in the refusal log; nothing runs.
//    Numbers are read as in the "C" locale; non-finite numbers do not parse.
//  - An operation that reports that it changed nothing (a refused link, a
//    value it cannot store, an object that left the document meanwhile)
//    records nothing in the undo history.
//  - The start completion runs from the third page (counted by window id)
//    that reports "intialize", and again for every later report (a reloaded
//    page), but it opens the command-line document, or starts a new one, and
//    records that only once.
//  - Re-entry: the modal loops of pop-ups keep the channel's poll running,
//    so a command may arrive while another is still running. A command that
//    changes the document waits, queued in order, while a document command is
//    running; the queue runs when that command has returned, each command
//    resolving its ids anew. The canvas's clicks and keys hold nothing while
//    they run: the commands the canvas sends meanwhile are their own steps
//    and run at once. Words that only drive the pages (the message
//    box's answer, the colour pages' words, container settings) run at once.
//
// Threads: the user-interface thread, which constructs the dispatcher. The
// shop's command thread may dispatch "set_language" and "official_website",
// which touch only the host's any-thread methods and none of the dispatcher's
// state; any other word from another thread is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "commands/command_host.h"
#include "commands/command_target.h"
#include "commands/command_words.h"
#include "commands/dialog_commands.h"
#include "platform/wide_string.h"

// A slider value 0..1 as a zoom factor: 1/3 at 0, 1 at 0.5, 3 at 1 (linear
// on each half). Values outside 0..1 are taken as the nearer end.
double MapSliderToFactor(double x);

// Whether either option field, read from its second character on (the first
// is the option's separator), begins with the word.
bool MatchOptionPrefix(const CString& first, const CString& second, const char16_t* word);

class CDispatcher {
public:
    // Commands held back while a document command runs, at most; more are
    // dropped with a log line.
    static constexpr size_t kMaxWaiting = 1000;
    // Pages whose "intialize" completes the start.
    static constexpr size_t kPagesToStart = 3;

    CDispatcher(CCommandTarget& target, CCommandHost& host);
    CDispatcher(const CDispatcher&) = delete;
    CDispatcher& operator=(const CDispatcher&) = delete;

    // Runs one command text (see the file comment).
    void DispatchShellCommand(const CString& text);

    // Adds an area's table (the program's areas are added on construction):
    // on the user-interface thread, before commands of other threads come.
    // A word already in an earlier table keeps that table's row.
    void AddWords(std::span<const CCommandWord> words);

    // The words of the program's tables, in table order (tests feed each of them).
    static std::vector<CString> Words();
    // The words that may record their command in the undo history (each
    // needs a readable line there).
    static std::vector<CString> RecordingWords();

    // ---- For the table's handlers ----
    CCommandTarget& Target() { return m_target; }
    CCommandHost& Host() { return m_host; }
    CDialogCommands& Dialogs() { return m_dialogs; }
    void Record(const CString& text);
    void Refuse(const CString& command, const char16_t* reason) { m_target.LogRefused(command, reason); }
    // "intialize" from a page.
    void OnInitialize(const CString& windowId);
    // Whether the start's own document (the command line's, or a new one)
    // has been opened; a document handed over by another start waits for it,
    // so that it is not replaced by it.
    bool HasStartedDocument() const { return m_startDocumentDone; }

private:
    const CCommandWord* FindWord(const CString& word) const;
    void Run(const CCommandWord& row, const CString& command);
    bool Parse(const CCommandWord& row, const CString& command, CCommandArgs& args);
    void Wait(const CString& command);
    void RunWaiting();
    void CompleteStart();
    void StartDocument();

    CCommandTarget& m_target;
    CCommandHost& m_host;
    CDialogCommands m_dialogs;
    std::vector<std::span<const CCommandWord>> m_tables;
    std::thread::id m_thread;
    std::set<CString> m_initialisedPages;
    bool m_documentStarted = false;
    bool m_startDocumentDone = false;
    int m_documentCommandsRunning = 0;
    bool m_runningWaiting = false;
    std::deque<CString> m_waiting;
};
