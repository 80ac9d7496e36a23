// The two small windows the shop frame lays over and beside its page while a
// user is logged in:
//
// - CDialogExplorerTool, the navigation bar: four buttons (Backward, Forward,
//   Refresh, Clear cache) that slide down out of the top edge of the
//   shop view when the pointer comes near and back up when it leaves. Only
//   its grip (the lowest 19 pixel rows) shows while it is up. Every 100 ms
//   the bar looks at the pointer and moves 16 pixels, three moves a slide.
// - CDialogExplorerAdvertisement, the advertisement panel beside the
//   800-pixel page: a see-through text browser (the page's backdrop shows
//   where the advertisement paints nothing) that runs no script and loads
//   nothing remote itself. Inline HTML ("data:text/html,...") shows there as it is;
//   a web address is fetched by a worker through the shop's web client and
//   its HTML shown. Its links are the program's: an address that ends with
//   "_pop_window_for_advertisement" opens, without that ending, in the
//   desktop's browser when it is an http or https address (never a script or
//   a local file); another web address is shown in the panel.
//
// Threads: GUI thread, but for CDialogExplorerAdvertisement::Navigate (any
// thread, queued to the GUI thread). The panel's fetch worker touches only
// its own web client and hands the text back through the GUI thread.
#pragma once

#include <QRect>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/wide_string.h"

class QLabel;
class QPushButton;

// The bar's slide: where it is, what the pointer makes of it. Coordinates
// are the shop view's client coordinates.
class CToolSlide {
public:
    enum EState { Shown = 0, SlidingDown = 1, Hidden = 2, SlidingUp = 3 };
    static constexpr int kPageX = 103; // the bar's left edge in page coordinates
    static constexpr int kWidth = 182;
    static constexpr int kHeight = 67;
    static constexpr int kStepPixels = 16;
    static constexpr int kTickMs = 100;

    // Hidden, at the horizontal scroll position h.
    explicit CToolSlide(int h = 0);

    // One tick with the pointer at (x, y): true when the bar is to move to
    // GetRectangle().
    bool Tick(int x, int y);
    // The bar's rectangle as QRect (its right and bottom edges inclusive).
    QRect GetRectangle() const { return QRect(m_left, m_top, kWidth, kHeight); }
    EState GetState() const { return m_state; }
    // The side-bar layout moved the bar horizontally by dx.
    void Shift(int dx)
    {
        m_left += dx;
        m_right += dx;
    }

private:
    // The bar's top at b - 68 (b one past the bar and its one-pixel gap).
    void Place(int b);
    bool Inside(int x, int y) const { return x >= m_left && x < m_right && y >= m_top && y < m_bottom; }

    EState m_state = Hidden;
    int m_step = 0;
    // The remembered rectangle: left and top inclusive, right and bottom
    // exclusive.
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

class CDialogExplorerTool : public QWidget {
public:
    // What the buttons do.
    struct CActions {
        std::function<void()> back, forward, refresh, deleteCache;
    };

    // A child of the frame, over the view (whose pointer position it follows),
    // hidden up at the horizontal scroll position h; its timer runs.
    CDialogExplorerTool(QWidget* frame, QWidget* view, CActions actions, int h);

    // The captions in the current language.
    void SetButtonTexts();
    // The history's Back and Forward buttons.
    void SetPageButtons(bool back, bool forward);
    // The side-bar layout: the bar's left edge goes to x (client coordinates).
    void MoveLeftTo(int x);
    // One tick with the pointer at a point of the view (the timer's step).
    void Tick(const QPoint& pointer);

    const CToolSlide& Slide() const { return m_slide; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* ForwardButton() const { return m_forward; }
    QPushButton* RefreshButton() const { return m_refresh; }
    QPushButton* DeleteButton() const { return m_delete; }

private:
    QWidget* m_view;
    CActions m_actions;
    CToolSlide m_slide;
    QTimer m_timer;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_grip = nullptr;
};

class CDialogExplorerAdvertisement : public QTextBrowser {
public:
    static constexpr char16_t kInlinePrefix[] = u"data:text/html,";
    static constexpr char16_t kPopOutSuffix[] = u"_pop_window_for_advertisement";

    using COpener = std::function<void(const QUrl&)>;

    // The opener takes the pop-out addresses (default: the desktop's browser).
    explicit CDialogExplorerAdvertisement(QWidget* parent, COpener opener = {});
    ~CDialogExplorerAdvertisement() override;

    // Shows the advertisement: inline HTML, a web address (fetched), or
    // nothing for any other text. Any thread; the last one called wins.
    void Navigate(const CString& advertisement);
    // The advertisement last asked for.
    const CString& GetAdvertisement() const { return m_advertisement; }

    // The panel's own links and the inline HTML's resources: data: only.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void Show(const CString& advertisement);
    void OnLink(const QUrl& link);
    // Fetches the address on the worker; its text comes back to the GUI
    // thread unless another navigation came first.
    void Fetch(const CString& address);
    void StopFetch();

    COpener m_opener;
    CString m_advertisement;
    std::thread m_worker;
    std::shared_ptr<std::atomic<bool>> m_run;
    // Counts navigations: a fetch whose number is old shows nothing.
    int m_generation = 0;
};
