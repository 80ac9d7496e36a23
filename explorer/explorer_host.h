// What a widget page needs of the world around it, declared here so that the
// engine stays below the window (app/) and the network (shop/):
//
// - IExplorerHost, the window that shows a page: it is handed copies of the
//   changed parts of the page, the cursor to show, and the host commands (the
//   native edit box, list box and calendar floating over the page).
// - IImageFetch, the transfer that image widgets load their pictures from
//   (the shop's web client with its download cache).
//
// Host commands travel as typed values (CHostCommand), never as addresses in
// a text. A page thread hands each one to the window in a CHostCall that both
// sides share, and waits until the window has carried it out or the page is
// asked to stop; then the page gives the call up, and a window that finishes
// it later only touches the shared call, never the page.
//
// Threads: the page thread calls the host and the fetch; the window thread
// finishes calls. CHostCall is safe between the two.
#pragma once

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wide_string.h"

class CMyFile;

namespace NExplorer {

// The system cursor ids a page asks its window for.
enum ECursorId : int {
    kCursorArrow = 32512,
    kCursorIBeam = 32513,
    kCursorHand = 32649,
};

enum class EHostCommand {
    SetEditPosition, // show the native edit box (edit)
    GetEditText,     // the native edit box's text into the command's text
    HideEdit,
    SetListPosition, // show the native list box (list)
    HideList,
    SetDatePosition, // show the native calendar (date)
    HideDate,
    UpdateScrollSize, // the page's size changed (scrollWidth, scrollHeight)
};

// The native edit box over an edit widget. The background colour is white when
// the widget has no background.
struct CEditPosition {
    CString text;
    int x = 0, y = 0, width = 0, height = 0;
    int fontSize = 0;
    uint8_t red = 0, green = 0, blue = 0;
    bool background = false;
    uint8_t backRed = 255, backGreen = 255, backBlue = 255;
    bool password = false;
    bool multiLine = false;
};

// The native list box: its top-left corner, width, items and selected index.
struct CListPosition {
    int x = 0, y = 0, width = 0;
    int selected = -1;
    std::vector<CString> items;
};

// The native calendar, centred horizontally on x with its top at y, showing a
// date in seconds since 1970 (negative before).
struct CDatePosition {
    int x = 0, y = 0;
    int64_t date = 0;
};

struct CHostCommand {
    EHostCommand kind = EHostCommand::HideEdit;
    CEditPosition edit;
    CListPosition list;
    CDatePosition date;
    int scrollWidth = 0, scrollHeight = 0;
    // GetEditText: the window stores the edit box's text here before it
    // finishes the call.
    CString text;

    // The command's word ("SetEditPosition", ...), for logs and tests.
    const char16_t* GetWord() const;
};

// One host command on its way from a page thread to its window.
class CHostCall {
public:
    explicit CHostCall(CHostCommand command) : m_command(std::move(command)) {}
    CHostCall(const CHostCall&) = delete;
    CHostCall& operator=(const CHostCall&) = delete;

    // Window side: the command to carry out (and to store a result in), then
    // Finish once it is done. Finishing a call the page gave up is harmless.
    CHostCommand& Command() { return m_command; }
    void Finish();
    bool IsAbandoned() const;

    // Page side: waits until the call is finished (true) or `stop` answers
    // true (false: the call is given up). `stop` is asked every few
    // milliseconds.
    template <class Stop>
    bool Wait(Stop stop);
    // The command with its result, after a Wait that answered true.
    const CHostCommand& Result() const { return m_command; }

private:
    CHostCommand m_command;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_abandoned = false;
};

template <class Stop>
bool CHostCall::Wait(Stop stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_finished) {
        if (stop()) {
            m_abandoned = true;
            return false;
        }
        m_done.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

// The window that shows a page.
class IExplorerHost {
public:
    // Page thread: a copy of the part of the page at (x, y) that changed, in a
    // page of pageWidth x pageHeight pixels. Must not wait for the window.
    virtual void PresentPicture(const QImage& part, int x, int y, int pageWidth, int pageHeight) = 0;
    // Page thread: the cursor to show over the page (ECursorId).
    virtual void SetCursorId(int id) = 0;
    // Page thread: hands a host command to the window's thread, which carries
    // it out and finishes the call. Must not wait for the window.
    virtual void RunHostCommand(const std::shared_ptr<CHostCall>& call) = 0;

protected:
    ~IExplorerHost() = default;
};

// The transfer image widgets load their pictures from: one at a time.
class IImageFetch {
public:
    enum EPoll : int { kFetchIdle = 0, kFetchComplete = 1, kFetchRunning = 2, kFetchFailed = 3 };

    // The file of the download cache that holds the source, empty when none.
    virtual CString GetCachedFile(const CString& source) = 0;
    // Deletes the source's cache file (it did not hold a picture).
    virtual void DropCachedFile(const CString& source) = 0;
    // Starts a download of the source; false when it cannot start.
    virtual bool Start(const CString& source, const void* requestData) = 0;
    // kFetchRunning, kFetchComplete, kFetchFailed, or kFetchIdle when no
    // transfer is left to poll.
    virtual int Poll() = 0;
    // The completed reply's bytes into a memory stream; false when there are
    // none. Ends the transfer.
    virtual bool TakeReply(CMyFile& body) = 0;
    // Ends the current transfer, whatever it is.
    virtual void Cancel() = 0;

protected:
    ~IImageFetch() = default;
};

} // namespace NExplorer
