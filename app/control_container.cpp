/*
 * Gives page windows owned by another process a place inside the program's windows and runs the
 * questions asked through them. Worker threads hand the GUI thread a shared request whose state
 * both sides change under its lock. The tool container adopts the host's windows while events keep
 * running, then drives the channel from timers and covers resizes with a screen copy. A pop-up
 * sizes itself, has the page window placed in it, turns a nested event loop until an answer,
 * cancel or lost page ends it, then hands the window back. Lost pages turn a question into a
 * native box.
 */
#include "app/control_container.h"

#include "app/qt_document_shell.h"

#include <QApplication>
#include <QCursor>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/dictionary.h"
#include "pages/dialog_page.h"
#include "platform/clock.h"
#include "plugin/shell_section.h"
#include "shell/shell_channel.h"

namespace {

// Pause before a call that returned false is tried again.
constexpr int kRetryMs = 50;
// A waiting thread wakes this often because neither CGuiWaitScope nor application shutdown signals
// its condition variable.
constexpr int kWaitSliceMs = 10;
// The "tool" page is raised above the resize shadow at the latest this long
// after a resize, should the page not ask for it.
constexpr int kShadowLongestMs = 500;
// How often the page host's windows are looked for while they are awaited.
constexpr int kAdoptPollMs = 20;

// A count rather than a flag, so overlapping scopes keep IsWaiting() true until the last one ends.
std::atomic<int> s_guiWaits{0};

// One call queued for the GUI thread and the caller waiting for it.
struct CGuiCall {
    // Queued becomes Running, then Finished, or Queued again when the call returned false. Only
    // the waiting caller sets Abandoned, and only from Queued, so a call in progress is always
    // waited out.
    enum EState { Queued, Running, Finished, Abandoned };
    std::function<bool()> call;
    std::mutex lock;
    std::condition_variable changed;
    EState state = Queued;
};

// Runs on the GUI thread. The shared pointer keeps the request alive in the event queue even after
// its caller has given up and returned.
void RunQueued(const std::shared_ptr<CGuiCall>& request)
{
    {
        std::lock_guard<std::mutex> lock(request->lock);
        // Checked and claimed under one lock: either the caller abandons first and nothing runs,
        // or the call is marked Running and the caller stays until it returns.
        if (request->state == CGuiCall::Abandoned)
            return;
        request->state = CGuiCall::Running;
    }
    // Run without the lock, since the call may turn a modal loop for a long time and the waiting
    // thread takes the lock in every slice.
    const bool finished = request->call();
    std::lock_guard<std::mutex> lock(request->lock);
    // Going back to Queued between tries lets the caller give up if the GUI thread starts waiting
    // for workers meanwhile.
    request->state = finished ? CGuiCall::Finished : CGuiCall::Queued;
    request->changed.notify_all();
    if (!finished)
        QTimer::singleShot(kRetryMs, qApp, [request] { RunQueued(request); });
}

// The list is built on first use, so it exists before the first container registers itself. It
// does not own the containers: their constructor adds them and their destructor takes them out.
std::vector<CControlDialogContainer*>& Containers()
{
    static std::vector<CControlDialogContainer*> containers;
    return containers;
}

uint32_t NativeIdOf(QWidget* widget)
{
    return static_cast<uint32_t>(widget->winId());
}

// A zero slot is a window the host has not published yet; one such slot is enough to keep Adopt
// waiting.
bool AllPageWindowsPublished()
{
    for (const auto& window : g_child_window) {
        if (window.load() == 0)
            return false;
    }
    return true;
}

// The page host has not ended (a host that has ended only waits to be reaped).
bool HostRunning(pid_t pid)
{
    // Without a process id there is nothing to look up; counting the host as running leaves the
    // wait to its time limit.
    if (pid == 0)
        return true;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or ")", so the last ")" is
    // the one to search for; the state letter follows two places on. In "12 (a) b) S 1" it is at 8
    // and the state "S" at 10. A process that is gone leaves the text empty and counts as ended.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

} // namespace

// ---------------------------------------------------------------------------
// Calls from other threads

bool IsGuiThread()
{
    return qApp != nullptr && QThread::currentThread() == qApp->thread();
}

CGuiWaitScope::CGuiWaitScope()
{
    ++s_guiWaits;
}

CGuiWaitScope::~CGuiWaitScope()
{
    --s_guiWaits;
}

bool CGuiWaitScope::IsWaiting()
{
    return s_guiWaits.load() > 0;
}

bool RunOnGuiThread(const std::function<bool()>& call)
{
    if (qApp == nullptr)
        return false;
    // On the GUI thread the call runs once and its own result is returned: a false is not retried
    // here, as waiting would block the very loop that has to free what is busy.
    if (IsGuiThread())
        return call();
    // Shared by the queued event and this waiting thread, because either may be the last to need
    // it.
    auto request = std::make_shared<CGuiCall>();
    request->call = call;
    QMetaObject::invokeMethod(
        qApp, [request] { RunQueued(request); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(request->lock);
    while (request->state != CGuiCall::Finished) {
        // Not started yet while the GUI thread waits for the workers (or no
        // longer runs its loop): it would never start.
        if (request->state == CGuiCall::Queued &&
            (CGuiWaitScope::IsWaiting() || QCoreApplication::closingDown())) {
            // RunQueued sees this and leaves the call alone, so whatever the call captured by
            // reference from the caller's stack is not touched after this return.
            request->state = CGuiCall::Abandoned;
            return false;
        }
        request->changed.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs));
    }
    return true;
}

// ---------------------------------------------------------------------------
// The "tool" page

CWindowShadow::CWindowShadow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
    // paintEvent covers the whole widget with the snapshot, so Qt need not clear the background
    // first, which would show as a flash.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(0, 0, 100, 100);
}

void CWindowShadow::Capture(int x, int y, int width, int height)
{
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    if (x == -1 && y == -1 && width == -1 && height == -1) {
        x = origin.x(), y = origin.y(), width = this->width(), height = this->height();
    }
    m_snapshot = QPixmap(size());
    m_snapshot.fill(Qt::white);
    QPainter painter(&m_snapshot);
    // The border goes in before the screen copy, which then covers part of it. With a 1920x1080
    // shadow and a 300x900 area, the copy fills the top left corner and the rest stays white,
    // edged in black at the right and bottom.
    if (QRect(x, y, width, height) != QRect(origin, size())) {
        painter.setPen(Qt::black);
        painter.drawRect(QRect(0, 0, this->width() - 1, this->height() - 1));
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        painter.drawPixmap(0, 0, screen->grabWindow(0, x, y, width, height));
    // The painter must let go of the pixmap before repaint(), which draws from it at once.
    painter.end();
    repaint();
}

void CWindowShadow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_snapshot);
}

CControlContainer::CControlContainer(QWidget* parent) : QWidget(parent), m_shadow(new CWindowShadow(this))
{
    setAttribute(Qt::WA_NativeWindow);
    m_shadow->hide();
    // The timers are only prepared here: Adopt starts the two poll timers and AdoptRestarted the
    // third.
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &CControlContainer::OnPollTimer);
    m_startPollTimer.setInterval(kStartPollIntervalMs);
    connect(&m_startPollTimer, &QTimer::timeout, this, &CControlContainer::OnStartPollTimer);
    m_adoptTimer.setInterval(kAdoptPollMs);
    connect(&m_adoptTimer, &QTimer::timeout, this, &CControlContainer::OnAdoptTimer);
}

CControlContainer::~CControlContainer()
{
    m_pollTimer.stop();
    m_startPollTimer.stop();
    m_adoptTimer.stop();
    // Only Adopt sets m_adopted, so a container that never got that far does not close the shell
    // windows.
    if (m_adopted)
        g_shell_channel.CloseShellWindows();
}

uint32_t CControlContainer::NativeId()
{
    return NativeIdOf(this);
}

void CControlContainer::Adopt(const std::function<void()>& pump)
{
    const uint32_t id = NativeId();
    // The host takes a while to publish its windows; the splash goes on
    // painting meanwhile. The thread sleeps in the event loop between looks,
    // woken by the splash's events or the look's timer: the host's start
    // shares the processor with this wait. AdoptShellWindows then only checks
    // and reports.
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    // The timer has no slot; its timeout only wakes processEvents below, which could otherwise
    // sleep past the time limit or miss the published windows.
    look.start(kAdoptPollMs);
    // The wait ends when every window is published, when the time limit has passed or when the
    // host process has ended.
    while (!AllPageWindowsPublished() && waited.elapsed() < CShellChannel::kAdoptWaitMs &&
           HostRunning(g_shell_channel.HostProcess())) {
        if (pump)
            pump();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    look.stop();
    g_shell_channel.AdoptShellWindows(id, width(), height());
    // Recorded as the size the page already has, so that a Place with the same size only raises
    // it.
    m_placed = size();
    m_adopted = true;
    m_pollTimer.start();
    m_startPollTimer.start();
}

void CControlContainer::Place(int width, int height)
{
    const QSize requested(width, height);
    // Before adoption there is no page to move; the geometry set here is what Adopt later passes
    // on as the page's size.
    if (!m_adopted) {
        setGeometry(0, 0, width, height);
        return;
    }
    if (requested == m_placed) {
        g_shell_channel.BringToolWindowToTop();
        setGeometry(0, 0, width, height);
        return;
    }
    // The old picture is put up before the host is told the new size, so that the page's redrawing
    // happens behind it. Growing from 300x900 to 400x900 shows the old 300x900 copy with white
    // beside it. An empty m_placed means no earlier page to copy.
    if (!m_placed.isEmpty()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            m_shadow->setGeometry(QRect(QPoint(0, 0), screen->size()));
        const QPoint origin = m_shadow->mapToGlobal(QPoint(0, 0));
        m_shadow->Capture(origin.x(), origin.y(), m_placed.width(), m_placed.height());
        m_shadow->show();
        m_shadow->raise();
        // With this container as its context, the timer is dropped if the container is destroyed
        // first.
        QTimer::singleShot(kShadowLongestMs, this, [] { g_shell_channel.BringToolWindowToTop(); });
    }
    g_shell_channel.PlaceShellWindow(u"tool", NativeId(), 0, 0, width, height);
    m_placed = requested;
    setGeometry(0, 0, width, height);
}

void CControlContainer::OnPollTimer()
{
    g_shell_channel.OnPollTimer();
}

void CControlContainer::OnStartPollTimer()
{
    // Once the pages are ready the quick timer stops itself; the slower poll timer, running since
    // Adopt, carries on alone.
    if (g_shell_channel.m_ready.load()) {
        m_startPollTimer.stop();
        return;
    }
    g_shell_channel.OnPollTimer();
}

void CControlContainer::AdoptRestarted(std::function<void(bool adopted)> done)
{
    m_adoptDone = std::move(done);
    m_adoptTimer.start();
}

void CControlContainer::OnAdoptTimer()
{
    const CShellChannel::EAdoptStep step =
        g_shell_channel.AdoptRestartedWindows(NativeId(), width(), height());
    // Nothing blocks here: each tick makes one attempt and returns to the event loop until the
    // channel reports an end, good or bad.
    if (step == CShellChannel::EAdoptStep::Waiting)
        return;
    m_adoptTimer.stop();
    const bool adopted = step == CShellChannel::EAdoptStep::Adopted;
    if (adopted)
        m_placed = size();
    // Moved out and cleared before the call, so that the callback may start another AdoptRestarted
    // without its new callback being wiped.
    std::function<void(bool)> done = std::move(m_adoptDone);
    m_adoptDone = {};
    if (done)
        done(adopted);
}

// ---------------------------------------------------------------------------
// The pop-up pages

CControlDialogContainer::CControlDialogContainer(const CString& windowId) : m_windowId(windowId)
{
    setAttribute(Qt::WA_NativeWindow);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(ToQString(Translated(m_title)));
    m_captureTimer.setInterval(1);
    connect(&m_captureTimer, &QTimer::timeout, this, &CControlDialogContainer::OnCaptureTimer);
    Containers().push_back(this);
}

CControlDialogContainer::~CControlDialogContainer()
{
    auto& containers = Containers();
    containers.erase(std::remove(containers.begin(), containers.end(), this), containers.end());
}

// Only a call on the GUI thread gets the result code back. Other threads get 0 and read
// ResultCode() instead, which stays ResultNone when the run was given up.
int32_t CControlDialogContainer::DoModalAnyThread(bool post)
{
    m_result.store(ResultNone);
    if (IsGuiThread())
        return m_open ? 0 : RunModal();
    if (post) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_open)
                    RunModal();
            },
            Qt::QueuedConnection);
        return 0;
    }
    // The call reports itself finished even when the container was already open, so unlike a
    // question it does not wait for its turn.
    RunOnGuiThread([this] {
        if (!m_open)
            RunModal();
        return true;
    });
    return 0;
}

CString CControlDialogContainer::ShowMessage(const CString& title, const CString& text,
                                             const CString& buttons)
{
    if (IsGuiThread())
        return ShowMessageHere(title, text, buttons);
    // One question at a time; each waits until the box is free.
    static std::mutex questionLock;
    std::lock_guard<std::mutex> question(questionLock);
    // Set beforehand, so that a call given up before it ran still returns the default button's
    // answer.
    CString answer = DefaultMessageAnswer(MessageButtons(buttons));
    RunOnGuiThread([&] {
        // False makes RunQueued try again every kRetryMs until the open box has closed.
        if (m_open)
            return false;
        answer = ShowMessageHere(title, text, buttons);
        return true;
    });
    return answer;
}

CString CControlDialogContainer::ShowMessageHere(const CString& title, const CString& text,
                                                 const CString& askedButtons)
{
    const CString buttons = MessageButtons(askedButtons);
    const CString fallback = DefaultMessageAnswer(buttons);
    // Waiting here would block the GUI thread that must close the open box, so the question is
    // answered at once with its default.
    if (m_open) {
        fprintf(stderr, "Lumivor: a message box was asked while \"%s\" is open; it answers \"%s\"\n",
                ToUtf8Std(m_windowId.View()).c_str(), ToUtf8Std(fallback.View()).c_str());
        return fallback;
    }
    // No page would show it.
    if (g_shell_channel.PagesLost())
        return AskInNativeBox(title, text, askedButtons);
    // A quarter of the screen's width, 480 on a 1920 wide screen; the height keeps its last
    // requested value.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_width = screen->size().width() / 4;
    SetTitle(title);
    m_messageMode = true;
    // Until the page answers, the box ends as closed without a button.
    m_answer = DismissMessageAnswer(buttons);
    // Enter and dismissal can differ: with "[Save]*Save[Cancel]Cancel", Enter answers "Save" and
    // Escape "Cancel".
    m_enterAnswer = fallback;
    m_askNatively = false;
    // The texts the callers pass are English keys or already translated.
    g_shell_channel.Send(dialog_page::MessageSelectCommand(Translated(text), Translated(buttons)), m_windowId,
                         false, false);
    // Lost before or while the message was written: the box would stay empty.
    if (g_shell_channel.PagesLost()) {
        m_messageMode = false;
        return AskInNativeBox(title, text, askedButtons);
    }
    RunModal();
    m_messageMode = false;
    // OnPageLost set this while the modal loop was running; the box has ended unanswered, so the
    // same question is put again natively.
    if (m_askNatively) {
        m_askNatively = false;
        return AskInNativeBox(title, text, askedButtons);
    }
    return m_answer;
}

int32_t CControlDialogContainer::RunModal()
{
    // A guarded pointer, because the window may be destroyed while the loop runs; it is then null
    // and the focus is left alone.
    QPointer<QWidget> focusOwner = QApplication::activeWindow();
    m_open = true;
    m_captureHeld = false;
    setWindowTitle(ToQString(Translated(m_title)));
    ResizeClient();
    // Centred by the requested size: 480x300 on a 1920x1080 screen at the origin goes to (719,
    // 389), as QRect::center() gives (959, 539).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(m_width / 2, m_height / 2));
    PlacePage();
    if (!m_messageMode)
        m_captureTimer.start();
    RunModalLoop();
    m_captureTimer.stop();
    ReleaseCapture();
    // The page goes back to the root, hidden, until the next opening.
    g_shell_channel.PlaceShellWindow(m_windowId, 0, 0, 0, m_width, m_height);
    // Leaving out "clear" holds for one ending only; the flag returns to true for the next.
    if (m_sendClear)
        g_shell_channel.Send(dialog_page::kClear, m_windowId, false, false);
    else
        m_sendClear = true;
    m_open = false;
    if (focusOwner) {
        focusOwner->raise();
        focusOwner->activateWindow();
    }
    return m_result.load();
}

void CControlDialogContainer::RunModalLoop()
{
    QEventLoop loop;
    // done() ends the loop through this pointer. The loop lives on this stack frame, so the
    // pointer is reset before returning.
    m_loop = &loop;
    show();
    raise();
    activateWindow();
    // Ended already while it was being shown: the loop would never hear it.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
}

void CControlDialogContainer::PlacePage()
{
    g_shell_channel.PlaceShellWindow(m_windowId, NativeIdOf(this), 0, 0, width(), height());
}

void CControlDialogContainer::SetTitle(const CString& title)
{
    // Kept untranslated, so that each opening can translate it into the language current by then.
    m_title = title;
    if (m_open)
        setWindowTitle(ToQString(Translated(title)));
}

void CControlDialogContainer::SetResizable(bool resizable)
{
    m_resizable = resizable;
    if (m_open)
        ApplyResizable();
}

void CControlDialogContainer::ApplyResizable()
{
    if (m_resizable) {
        setMinimumSize(1, 1);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Pins the minimum and maximum to the present size; ResizeClient has to lift them before
        // another size can take effect.
        setFixedSize(size());
    }
}

void CControlDialogContainer::SetRequestedSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void CControlDialogContainer::ApplySize()
{
    // A closed container only keeps the requested size; RunModal applies it at the next opening.
    if (!m_open)
        return;
    ResizeClient();
    PlacePage();
}

void CControlDialogContainer::ResizeClient()
{
    // A fixed size of an earlier opening must not hold the new one back.
    setMinimumSize(1, 1);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(m_width, m_height);
    ApplyResizable();
}

// Ends through reject(), so the result code is ResultCancelled even when a message box was
// answered; the answer itself travels in m_answer. The flag is set first because RunModal reads it
// once the loop has ended.
void CControlDialogContainer::EndWithMode(bool sendClear)
{
    if (!m_open)
        return;
    m_sendClear = sendClear;
    reject();
}

void CControlDialogContainer::SuspendCapture(bool on)
{
    if (on == m_captureSuspended)
        return;
    m_captureSuspended = on;
    if (!m_open)
        return;
    if (on) {
        // Remembered in m_captureHeld for the way back.
        if (m_captureHeld)
            releaseMouse();
        return;
    }
    if (m_captureHeld)
        grabMouse();
    // The system dialog may have left other windows above the container.
    raise();
}

void CControlDialogContainer::SetAnswer(const CString& answer)
{
    m_answer = answer;
}

void CControlDialogContainer::OnPageLost()
{
    if (!m_open)
        return;
    if (m_messageMode)
        m_askNatively = true;
    // The page that is gone takes no "clear".
    EndWithMode(false);
}

void CControlDialogContainer::accept()
{
    // Stored before the base call, which leads to done() and so ends the loop; RunModal then
    // returns this value.
    m_result.store(ResultConfirmed);
    QDialog::accept();
}

void CControlDialogContainer::reject()
{
    m_result.store(ResultCancelled);
    QDialog::reject();
}

void CControlDialogContainer::done(int result)
{
    // Not QDialog::done: it closes the window, and Qt then destroys the X
    // window with the page window still inside it.
    hide();
    setResult(result);
    // A quit() before exec() has no lasting effect, which is why RunModalLoop also checks that the
    // window is still visible.
    if (m_loop)
        m_loop->quit();
}

void CControlDialogContainer::closeEvent(QCloseEvent* event)
{
    // An accepted close event would let Qt go on closing the window; ignoring it leaves the ending
    // to reject(), which hides it.
    event->ignore();
    if (m_open)
        reject();
}

void CControlDialogContainer::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The keypad's Enter carries KeypadModifier, so that bit is masked out; with Ctrl, Alt or
    // Shift the key goes to QDialog. Escape goes there too and ends in reject(), leaving m_answer
    // at the dismissal answer.
    if (m_open && m_messageMode && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        m_answer = m_enterAnswer;
        EndWithMode(true);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Outside the window the mouse is grabbed, so that a press anywhere on the screen arrives here and
// can close the pop-up. Inside it is let go, so that the page's own window gets the mouse. The
// frame counts as inside, which keeps the title bar usable.
void CControlDialogContainer::OnCaptureTimer()
{
    // A message box takes no capture, so a click beside it does not dismiss the question.
    if (m_captureSuspended || m_messageMode)
        return;
    const bool inside = frameGeometry().contains(QCursor::pos());
    if (inside && m_captureHeld) {
        ReleaseCapture();
    } else if (!inside && !m_captureHeld) {
        grabMouse();
        m_captureHeld = true;
    }
}

void CControlDialogContainer::ReleaseCapture()
{
    if (m_captureHeld)
        releaseMouse();
    // With the flag cleared, a later SuspendCapture(false) does not grab the mouse again.
    m_captureHeld = false;
}

void CControlDialogContainer::mousePressEvent(QMouseEvent* event)
{
    // With the capture held, a press reaches the dialog only from outside.
    if (m_captureHeld && !m_captureSuspended && !m_messageMode && m_open &&
        event->button() == Qt::LeftButton) {
        EndWithMode(true);
        return;
    }
    QDialog::mousePressEvent(event);
}

void CControlDialogContainer::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Follows the user's dragging. A container of fixed size has its page placed by RunModal and
    // ApplySize instead.
    if (m_open && m_resizable)
        PlacePage();
}

// ---------------------------------------------------------------------------
// Free functions

CString DefaultMessageAnswer(const CString& buttons)
{
    // Walks back from the first star to the "]" and "[" before it. In "[Save]*Save[Discard]Drop"
    // the star is at 6, close is 5 and open 0, so Mid(1, 4) gives "Save". Without a star the first
    // bracket pair counts.
    const int star = buttons.Find(u'*');
    int open = -1;
    int close = -1;
    if (star >= 0) {
        for (int i = star - 1; i >= 0 && close < 0; --i) {
            if (buttons[i] == u']')
                close = i;
        }
        for (int i = close - 1; i >= 0 && open < 0 && close >= 0; --i) {
            if (buttons[i] == u'[')
                open = i;
        }
    } else {
        open = buttons.Find(u'[');
        close = open >= 0 ? buttons.Find(u']', open + 1) : -1;
    }
    // No complete pair of brackets gives an empty answer; ShowMessage and ShowMessageHere avoid
    // this by passing the list through MessageButtons first.
    if (open < 0 || close < 0)
        return CString();
    return buttons.Mid(open + 1, close - open - 1);
}

std::vector<SMessageButton> MessageButtonList(const CString& buttons)
{
    std::vector<SMessageButton> list;
    const std::u16string_view text = buttons.View();
    size_t at = text.find(u'[');
    // Each turn takes one button, and its label runs to the next "[". In
    // "[Save]*Save[Discard]Drop" close is 5, the star moves the label's start to 7, and the label
    // ends at 11, where the next turn begins. A label therefore cannot contain "[".
    while (at != std::u16string_view::npos) {
        const size_t close = text.find(u']', at + 1);
        // An unclosed "[" ends the list; the buttons read so far are kept.
        if (close == std::u16string_view::npos)
            break;
        SMessageButton button;
        button.answer = CString(text.substr(at + 1, close - at - 1));
        size_t labelAt = close + 1;
        if (labelAt < text.size() && text[labelAt] == u'*') {
            button.isDefault = true;
            ++labelAt;
        }
        const size_t next = text.find(u'[', labelAt);
        const size_t labelEnd = next == std::u16string_view::npos ? text.size() : next;
        button.label = CString(text.substr(labelAt, labelEnd - labelAt));
        if (!button.answer.IsEmpty())
            list.push_back(std::move(button));
        at = next;
    }
    return list;
}

CString AskInNativeBox(const CString& title, const CString& text, const CString& askedButtons)
{
    // Shown in the painter's language, as the page shows it; the button ids
    // in brackets stay as they are.
    const CString buttons = MessageButtons(Translated(askedButtons));
    QMessageBox box(QMessageBox::Question, ToQString(Translated(title)), ToQString(Translated(text)),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::RichText);
    // Pairs each button with its answer, since the box reports the button clicked and callers
    // expect the bracketed id, not the translated label.
    std::vector<std::pair<QAbstractButton*, CString>> answers;
    for (const SMessageButton& button : MessageButtonList(buttons)) {
        // Labels are HTML like the text; a push button shows plain text.
        const QString label = QTextDocumentFragment::fromHtml(ToQString(button.label)).toPlainText();
        const QMessageBox::ButtonRole role = button.answer == u"Cancel"    ? QMessageBox::RejectRole
                                             : button.answer == u"Discard" ? QMessageBox::DestructiveRole
                                                                           : QMessageBox::AcceptRole;
        QPushButton* pushButton = box.addButton(label, role);
        if (button.isDefault)
            box.setDefaultButton(pushButton);
        if (role == QMessageBox::RejectRole)
            box.setEscapeButton(pushButton);
        answers.emplace_back(pushButton, button.answer);
    }
    box.exec();
    for (const auto& [pushButton, answer] : answers) {
        if (box.clickedButton() == pushButton)
            return answer;
    }
    // Reached when the box ended without one of the listed buttons being clicked.
    return DismissMessageAnswer(buttons);
}

CString MessageButtons(const CString& buttons)
{
    const int open = buttons.Find(u'[');
    // Find gives -1 when there is no "]" after the "[", so "[OK" and plain text both fall through
    // to the OK button.
    if (open >= 0 && buttons.Find(u']', open + 1) > open)
        return buttons;
    return dialog_page::OkButtons();
}

CString DismissMessageAnswer(const CString& buttons)
{
    if (buttons.Find(u"[Cancel]") >= 0)
        return CString(u"Cancel");
    return DefaultMessageAnswer(buttons);
}

CControlDialogContainer* GetDialogContainer(const CString& windowId)
{
    for (CControlDialogContainer* container : Containers()) {
        if (container->WindowId() == windowId)
            return container;
    }
    return nullptr;
}

void OnMessageSelected(const CString& answer)
{
    CControlDialogContainer* dialog = GetDialogContainer(u"dialog");
    if (dialog == nullptr)
        return;
    // The answer replaces the dismissal answer before the loop ends, because ShowMessageHere
    // returns m_answer as soon as RunModal is over.
    dialog->SetAnswer(answer);
    dialog->EndWithMode(true);
}

void CloseDialogContainers()
{
    for (const char16_t* id : {u"dialog", u"color_select"}) {
        // Containers that do not exist are skipped here, and EndWithMode leaves closed ones alone.
        if (CControlDialogContainer* container = GetDialogContainer(id))
            container->EndWithMode(true);
    }
}
