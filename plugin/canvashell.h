// The plug-in of the page host: a message pump between each page's script and
// the rows of the shared section.
//
// Each page has one CCanvashellInstance. Its polling thread moves the
// core-to-shell rows addressed to the page (the page's window id, learnt from
// the page's "intialize;" message) into the page, oldest first, and marks
// them delivered. HandleMessage stores each page message in a shell-to-core
// row, and frees the core-to-shell row that a "kernel_command_finished;"
// message acknowledges, if that row was delivered to this page and still
// holds what was delivered: a page frees only its own rows.
//
// HandleMessage runs on the host's main thread and waits at most
// kShellLockWaitMs for the section lock; a page message or acknowledgement
// that cannot take it is reported and dropped.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/time_limits.h"
#include "plugin/plugin_interface.h"
#include "plugin/shell_section.h"

class CCanvashellModule : public pp::Module {
public:
    pp::Instance* CreateInstance(PP_Instance instance) override;
};

// What an instance shares with its polling thread. The thread keeps it alive,
// so a thread that has not stopped when its instance ends never reaches freed
// memory.
struct CCanvashellPollState {
    explicit CCanvashellPollState(PP_Instance id) : instance(id) {}
    const PP_Instance instance;
    // 0 running, 1 stop asked, 2 stopped.
    std::atomic<int> threadState{0};
    // The page's window id followed by ","; used under the section lock.
    bool hasPrefix = false;
    std::u16string prefix;
    // The core-to-shell rows delivered to this page and not yet acknowledged,
    // by row number, with the sequence of the message delivered; used under the
    // section lock.
    struct Delivery {
        bool delivered = false;
        uint64_t sequence = 0;
    };
    Delivery deliveries[kCoreToShellRowCount];
};

class CCanvashellInstance : public pp::Instance {
public:
    explicit CCanvashellInstance(PP_Instance instance);
    // Stops the polling thread, waiting for it at most kThreadStopWaitMs.
    ~CCanvashellInstance() override;

    void HandleMessage(const pp::Var& message) override;

    static void ThreadProc(std::shared_ptr<CCanvashellPollState> state);
    // One scan of the core-to-shell rows, under the section lock held by the
    // caller: posts every pending row addressed to the page, in the order the
    // rows were written, and marks each delivered.
    static void PollCoreToShell(CCanvashellPollState& state);

    static constexpr uint32_t kThreadStopWaitMs = ScaledLimitMs(2000);

private:
    void AcknowledgeRow(std::u16string_view number);
    void StorePageMessage(const std::u16string& text);

    std::shared_ptr<CCanvashellPollState> m_state;
};
