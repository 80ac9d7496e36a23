// NExplorer::CExplorer, a widget page: a paint surface holding an ordered list
// of positioned widgets (widgets.h, input_widgets.h), a ring of command texts
// with its own thread (CMessageString), and a queue of image downloads.
//
// The window that shows the page (IExplorerHost) posts the user's input into
// the ring as event texts ("OnClick;x;y", "OnButtonDown;x;y",
// "OnCharacter;code", "OnListSelectionChange;index;text",
// "OnDateSelectionChange;seconds", "Go") and stores the newest pointer point.
// The page's thread hit-tests the widgets (last to first), moves the focus,
// runs the widgets' handlers and redraws what changed; widgets post their
// command texts into the same ring, where a page class handles them
// (OnPageCommand). Drawing goes from the first widget to the last, so a later
// widget lies on top. Each redraw hands a copy of the changed part to the
// window (PresentPicture).
//
// Host commands (the native controls over the page) go to the window as typed
// values and the page thread waits for the window to carry them out, but only
// while the ring runs: a page asked to stop gives a pending command up, so a
// window that stops its page never waits on a page that waits on it.
//
// Images load one at a time in the order they were queued, through the
// page's IImageFetch; a page class learns of each picture that loads
// (ImageLoaded).
//
// The page has a backdrop colour: what its window paints where the page does
// not reach, so that the page's own background seems to go on there.
//
// Threads: everything but Post/SetPendingPair/Start/Stop and the backdrop
// colour runs on the page's
// thread (or, before Start and in tests, on the one thread that owns it). The
// ring's thread calls the page's virtual handlers: a page class that
// overrides them stops the ring in its own destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "explorer/explorer_host.h"
#include "explorer/input_widgets.h"
#include "explorer/widgets.h"
#include "foundation/queues/message_queue.h"
#include "foundation/raster/paint_surface.h"

namespace NExplorer {

class CExplorer : public CPaint, public CMessageString {
public:
    // One image download. Jobs run from the first.
    struct CJob {
        int32_t kind = 1; // always an image download
        CImage* image = nullptr;
        bool started = false;
        // Starts of a transfer that left nothing to poll, and when the next
        // start may be tried.
        int32_t attempts = 0;
        uint32_t retryAt = 0;
    };
    // A transfer that leaves nothing to poll is started again this much later,
    // at most this many times in all; then the image fails.
    static constexpr uint32_t kRetryDelayMs = 200;
    static constexpr int32_t kMaxAttempts = 3;

    // Either may be null: a page without a window presents nothing and drops
    // its host commands; one without a fetch fails its image jobs.
    explicit CExplorer(IExplorerHost* host = nullptr, IImageFetch* fetch = nullptr);
    ~CExplorer() override;

    // Building (used by BuildPage): a widget of that kind with its defaults,
    // appended to the list. NewImage also queues the image's download job.
    CObject* AddObject() { return Append<CObject>(); }
    CText* AddText() { return Append<CText>(); }
    CButton* AddButton() { return Append<CButton>(); }
    CCheckBox* AddCheckBox() { return Append<CCheckBox>(); }
    CRadio* AddRadio() { return Append<CRadio>(); }
    CImage* AddImage() { return Append<CImage>(); }
    CDropList* AddDropList() { return Append<CDropList>(); }
    CEdit* AddEdit() { return Append<CEdit>(); }
    CDate* AddDate() { return Append<CDate>(); }
    CPrice* AddPrice() { return Append<CPrice>(); }
    CImage* NewImage();
    // Appends a widget of a page class's own kind, made for this page.
    CObject* AddWidget(std::unique_ptr<CObject> widget);

    CJob& QueueJob(CImage* image);
    const std::deque<CJob>& GetJobs() const { return m_jobs; }
    // The first widget of that name, or null.
    CObject* FindObject(const CString& name) const;
    // Removes the widget's image jobs, unlinks and destroys it.
    void DeleteObject(CObject* widget);
    const std::vector<std::unique_ptr<CObject>>& GetObjects() const { return m_objects; }

    CObject* GetFocus() const { return m_focus; }
    // LoseFocus of the old focus, GainFocus of the widget.
    void SetFocusObject(CObject* widget);

    // Draws the widget alone and presents it; while drawing is suspended only
    // notes that a redraw is pending. A widget that does not cover its
    // rectangle redraws the whole page.
    void RedrawObject(CObject* widget);
    // The whole page (or only the pending note while drawing is suspended).
    void RedrawPage();
    void SuspendDrawing(bool suspend) { m_drawingSuspended = suspend; }
    bool IsDrawingSuspended() const { return m_drawingSuspended; }
    bool IsRedrawPending() const { return m_redrawPending; }
    void SetRedrawPending(bool pending) { m_redrawPending = pending; }

    // Removes every job whose image is loaded.
    void RemoveFinishedJobs();
    // Removes the first job of that image.
    void RemoveImageJobs(CImage* image);

    // Hands a host command to the window and waits until it is carried out;
    // false (the command dropped or given up) without a window, while the ring
    // does not run, or when the page is asked to stop meanwhile. The command
    // comes back with its result.
    bool SendHostCommand(CHostCommand& command);
    bool SendHostCommand(EHostCommand kind);

    // The name the price widgets show for a currency code; the code itself
    // unless the owner sets a namer.
    void SetCurrencyNamer(std::function<CString(const CString&)> namer)
    {
        m_currencyNamer = std::move(namer);
    }
    CString GetCurrencyName(const CString& code) const;

    // The colour the window paints where the page does not reach; white
    // until the page sets one. Any thread.
    void SetBackdropColour(const CRgba& colour);
    CRgba GetBackdropColour() const;

    // CPaint: the redraw target alone, else the whole page on white.
    void Draw() override;
    // Hands the part drawn last to the window.
    void Present() override;

    // The "Go" event: ends the running transfer, drops focus, widgets and jobs,
    // builds the page again and draws it.
    void RebuildPage();
    // Builds the widgets of the page; the base page shows one text.
    virtual void BuildPage();

    // Event handling, on the page's thread.
    void HitClick(int x, int y);
    void TrackHover(int x, int y);
    // Handles an event word and its fields; false when the word is none.
    bool OnEvent(const CString& word, const CString& arguments, const CString& first, const CString& second);
    // One idle step of the image jobs.
    void ProcessJobs();

    int GetCursorId() const { return m_cursorId; }
    IImageFetch* GetFetch() const { return m_fetch; }
    // Called by a widget's destructor: the page forgets it as focus and target.
    void Forget(const CObject* widget);
    // Called by an image whose picture has loaded (from the server or the
    // download cache). The base page does nothing.
    virtual void ImageLoaded(CImage& image);

protected:
    // A command that is no event: the page class handles it. The base page
    // ignores it.
    virtual bool OnPageCommand(const CString& word, const CString& arguments);
    // The tick count; tests replace it.
    virtual uint32_t Now() const;

    // CMessageString.
    void MouseMoved(int32_t x, int32_t y) override { TrackHover(x, y); }
    bool HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                       const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                       const CString& f8) override;
    void OnIdle() override { ProcessJobs(); }

private:
    template <class T>
    T* Append()
    {
        m_objects.push_back(std::make_unique<T>(*this));
        return static_cast<T*>(m_objects.back().get());
    }
    void ClearPage();
    void FinishJob(bool loaded);

    IExplorerHost* m_host;
    IImageFetch* m_fetch;
    std::vector<std::unique_ptr<CObject>> m_objects;
    std::deque<CJob> m_jobs;
    CObject* m_focus = nullptr;
    CObject* m_redrawTarget = nullptr;
    CObject* m_previousFocus = nullptr;
    int m_cursorId = kCursorArrow;
    bool m_drawingSuspended = false;
    bool m_redrawPending = false;
    // The part of the page the last Draw changed: x, y, width, height.
    int m_drawn[4] = {0, 0, 0, 0};
    std::function<CString(const CString&)> m_currencyNamer;
    // Red, green, blue and alpha, a byte each from the lowest.
    std::atomic<uint32_t> m_backdrop{0xFFFFFFFFu};
};

} // namespace NExplorer
