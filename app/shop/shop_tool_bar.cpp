/*
 * Provides the two panels over the shop view: a button bar that slides down when the pointer
 * reaches its visible strip and up again when it leaves, and a see-through browser for the
 * advertisement. A timer samples the pointer and passes it to the slide, which keeps only position
 * and state, and the bar takes over the resulting rectangle. The browser shows inline HTML
 * directly or lets a worker thread fetch a web address. A shared flag stops the worker, and a
 * generation number discards results that newer content has overtaken.
 */
#include "app/shop/shop_tool_bar.h"

#include <QPalette>

#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <chrono>

#include "app/qt_document_shell.h"
#include "foundation/text/dictionary.h"
#include "shop/net/web_client.h"

// ---------------------------------------------------------------------------
// The slide

CToolSlide::CToolSlide(int h)
{
    // Scrolling the view right by h moves the bar h pixels to the left, along with the page.
    m_left = kPageX - h;
    m_right = m_left + kWidth;
    Place(20);
    m_state = Hidden;
}

// Sets only the vertical edges, so sliding and sideways shifts do not disturb each other.
// Place(68) gives rows 0 to 67, fully shown; Place(20) gives -48 to 19, which leaves 20 rows in
// view.
void CToolSlide::Place(int b)
{
    m_top = b - 68;
    m_bottom = b - 1;
}

// Returns true when the bar has moved and its widget needs the new rectangle. The pointer counts
// only at rest: a slide once begun runs its three steps to the end, wherever the pointer goes.
bool CToolSlide::Tick(int x, int y)
{
    if (m_state == Shown) {
        // Leaving upwards above the bar (out of the view) keeps it down.
        const bool above = y <= m_top && x >= m_left && x <= m_right;
        if (Inside(x, y) || above)
            return false;
        // Falls through to the code below, so the first step is made in this same tick.
        m_step = 1;
        m_state = SlidingUp;
    } else if (m_state == Hidden) {
        if (!Inside(x, y))
            return false;
        m_step = 1;
        m_state = SlidingDown;
    }
    EState target = Shown;
    if (m_state == SlidingUp) {
        // Up starts from 68 and down from 20, so three steps have to cover the 48 between them.
        Place(68 - kStepPixels * m_step);
        target = Hidden;
    } else {
        Place(20 + kStepPixels * m_step);
    }
    // The third step ends the slide; from the next tick the pointer is looked at again.
    if (m_step == 3)
        m_state = target;
    ++m_step;
    return true;
}

// ---------------------------------------------------------------------------
// The navigation bar

CDialogExplorerTool::CDialogExplorerTool(QWidget* frame, QWidget* view, CActions actions, int h)
    : QWidget(frame), m_view(view), m_actions(std::move(actions)), m_slide(h)
{
    setAutoFillBackground(true);
    // The captions fit the 84-pixel buttons in a small dialog font.
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
    m_refresh = new QPushButton(this);
    m_delete = new QPushButton(this);
    m_back = new QPushButton(this);
    m_forward = new QPushButton(this);
    m_grip = new QLabel(QStringLiteral("V V V V V V V V V V V V"), this);
    m_grip->setAlignment(Qt::AlignCenter);
    m_grip->setEnabled(false);
    m_refresh->setGeometry(1, 3, 84, 22);
    m_delete->setGeometry(92, 3, 84, 22);
    m_back->setGeometry(1, 26, 84, 22);
    m_forward->setGeometry(92, 26, 84, 22);
    // With the bar's top at -48, the grip's rows 48 to 65 land on rows 0 to 17 of the frame, so it
    // is what shows of the hidden bar.
    m_grip->setGeometry(3, 48, 173, 18);
    for (QPushButton* button : {m_refresh, m_delete, m_back, m_forward})
        button->setFocusPolicy(Qt::NoFocus);
    // An action left empty makes its button do nothing; calling an empty std::function would
    // throw.
    const auto run = [](const std::function<void()>& action) {
        if (action)
            action();
    };
    connect(m_back, &QPushButton::clicked, this, [this, run] { run(m_actions.back); });
    connect(m_forward, &QPushButton::clicked, this, [this, run] { run(m_actions.forward); });
    connect(m_refresh, &QPushButton::clicked, this, [this, run] { run(m_actions.refresh); });
    connect(m_delete, &QPushButton::clicked, this, [this, run] { run(m_actions.deleteCache); });
    SetPageButtons(false, false);
    setGeometry(m_slide.GetRectangle());
    SetButtonTexts();
    connect(&m_timer, &QTimer::timeout, this,
            [this] { Tick(m_view != nullptr ? m_view->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1)); });
    m_timer.start(CToolSlide::kTickMs);
}

void CDialogExplorerTool::SetButtonTexts()
{
    m_back->setText(ToQString(Translated(CString(u"Backward"))));
    m_forward->setText(ToQString(Translated(CString(u"Forward"))));
    m_refresh->setText(ToQString(Translated(CString(u"Refresh"))));
    m_delete->setText(ToQString(Translated(CString(u"Clear cache"))));
}

void CDialogExplorerTool::SetPageButtons(bool back, bool forward)
{
    m_back->setEnabled(back);
    m_forward->setEnabled(forward);
}

void CDialogExplorerTool::MoveLeftTo(int x)
{
    // Shifts by the difference instead of setting a position, which leaves a slide in progress at
    // its height.
    const int dx = x - m_slide.GetRectangle().left();
    m_slide.Shift(dx);
    setGeometry(m_slide.GetRectangle());
}

void CDialogExplorerTool::Tick(const QPoint& pointer)
{
    if (m_slide.Tick(pointer.x(), pointer.y()))
        setGeometry(m_slide.GetRectangle());
}

// ---------------------------------------------------------------------------
// The advertisement panel

namespace {

// A host is required too, so relative links and addresses such as "http:" are turned down.
bool IsWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The page at the address, as text; empty when the transfer failed or was
// stopped.
CString FetchText(const CString& address, const std::atomic<bool>& run)
{
    CWebClient client;
    client.SetRunFlag(&run);
    if (!client.Get(address, nullptr, true, 0))
        return CString();
    // Starts as waiting, so a stop before the first poll is not taken for a finished transfer.
    int code = kPollWaiting;
    // The flag is checked before each poll, so a stop is noticed after about one 10-millisecond
    // pause.
    while (run.load() && (code = client.Poll()) == kPollWaiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CString text;
    if (run.load() && code == kPollComplete)
        client.GetText(text);
    client.Close();
    return text;
}

} // namespace

CDialogExplorerAdvertisement::CDialogExplorerAdvertisement(QWidget* parent, COpener opener)
    : QTextBrowser(parent), m_opener(std::move(opener))
{
    if (!m_opener)
        m_opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Links are the program's to follow; the browser itself opens nothing.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // See-through where the advertisement paints nothing: the shop view's
    // backdrop shows there, and over the whole panel while there is none.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { OnLink(link); });
}

CDialogExplorerAdvertisement::~CDialogExplorerAdvertisement()
{
    // The worker names this panel, and destroying a thread that was not joined would end the
    // program.
    StopFetch();
}

// Always goes through the event queue, so the stored advertisement text changes only when Show
// runs, not when this returns.
void CDialogExplorerAdvertisement::Navigate(const CString& advertisement)
{
    QPointer<CDialogExplorerAdvertisement> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, advertisement] {
            if (self)
                self->Show(advertisement);
        },
        Qt::QueuedConnection);
}

void CDialogExplorerAdvertisement::Show(const CString& advertisement)
{
    m_advertisement = advertisement;
    // Raised before the fetch is stopped: the old worker may already have queued its text, which
    // the join cannot take back. Its number no longer matches, so it is dropped.
    ++m_generation;
    StopFetch();
    const CString prefix(kInlinePrefix);
    if (advertisement.Left(prefix.GetLength()) == prefix) {
        setHtml(ToQString(advertisement.Mid(prefix.GetLength())));
        return;
    }
    clear();
    if (advertisement.Left(4) == CString(u"http"))
        Fetch(advertisement);
}

void CDialogExplorerAdvertisement::OnLink(const QUrl& link)
{
    QString address = link.toString();
    const QString suffix = QString::fromUtf16(kPopOutSuffix);
    // The suffix marks links for the opener. It is cut off before the address is checked; other
    // web links load inside the panel.
    if (address.endsWith(suffix)) {
        address.chop(suffix.size());
        const QUrl target(address);
        if (IsWebAddress(target))
            m_opener(target);
        return;
    }
    if (IsWebAddress(link)) {
        ++m_generation;
        StopFetch();
        Fetch(FromQString(address));
    }
}

// Call StopFetch first: assigning to a thread that is still joinable ends the program.
void CDialogExplorerAdvertisement::Fetch(const CString& address)
{
    // A new flag for each fetch, so stopping an earlier one cannot affect this one.
    m_run = std::make_shared<std::atomic<bool>>(true);
    const int generation = m_generation;
    // The panel joins the worker before it goes, so the worker may name it;
    // a queued call dies with the panel.
    CDialogExplorerAdvertisement* panel = this;
    m_worker = std::thread([panel, address, generation, run = m_run] {
        const CString text = FetchText(address, *run);
        if (!run->load())
            return;
        QMetaObject::invokeMethod(
            panel,
            [panel, text, generation] {
                // Text fetched under generation 4 is ignored once the panel is at 5. A failed
                // transfer delivers empty text, which blanks the panel.
                if (panel->m_generation == generation)
                    panel->setHtml(ToQString(text));
            },
            Qt::QueuedConnection);
    });
}

// Blocks the caller until the worker has ended. The flag has to be cleared before the join, or the
// wait would last for the whole transfer. Does nothing when no fetch was started.
void CDialogExplorerAdvertisement::StopFetch()
{
    if (m_run)
        m_run->store(false);
    if (m_worker.joinable())
        m_worker.join();
    m_run.reset();
}

QVariant CDialogExplorerAdvertisement::loadResource(int type, const QUrl& name)
{
    // Only images embedded in the HTML are loaded; files and web addresses it names yield nothing.
    if (name.scheme() != QLatin1String("data"))
        return QVariant();
    return QTextBrowser::loadResource(type, name);
}
