/*
 * Shows a page's picture in a scrolled canvas and turns mouse and key input into event texts for
 * the page. Presented parts are gathered in m_picture on the GUI thread, and the canvas repaints
 * from what the window holds, without drawing the page anew. Host commands arrive through
 * RunHostCommand and end in CarryOut, which places or hides native controls that are children of
 * the canvas, so page coordinates place them and they scroll with the picture. The window filters
 * the controls' events and sees their keys before they do.
 */
#include "app/shop/explorer_window.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QTextEdit>

#include "app/shop/shop_widget_list.h"
#include "platform/format.h"

using namespace NExplorer;

namespace {

QString ToQString(const CString& text)
{
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

CString FromQString(const QString& text)
{
    return CString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
}

Qt::CursorShape ShapeOf(int id)
{
    switch (id) {
    case kCursorIBeam:
        return Qt::IBeamCursor;
    case kCursorHand:
        return Qt::PointingHandCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// The edit boxes hide a password behind "#" characters.
class CHashPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '#';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The page's picture at its own size, inside the scroll area.
class CExplorerWindow::CCanvas : public QWidget {
public:
    explicit CCanvas(CExplorerWindow& window) : QWidget(nullptr), m_window(window)
    {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QRect area = event->rect();
        if (m_window.m_backdrop)
            m_window.PaintBackdrop(painter, area);
        else
            painter.fillRect(area, Qt::white);
        // The canvas can be wider than the picture, and the picture is empty before the first
        // present. With a picture 800 wide and an exposed strip from 700 to 999, only columns 700
        // to 799 are drawn.
        const QRect page = area.intersected(m_window.m_picture.rect());
        if (!page.isEmpty())
            painter.drawImage(page.topLeft(), m_window.m_picture, page);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (m_window.KeyDown(event->key(), event->isAutoRepeat()))
            return;
        // Text of exactly one UTF-16 unit is posted, so the letter a becomes "OnCharacter;97".
        // Keys without text, such as the arrows, go to the base class, which leaves them to the
        // scroll area.
        const QString text = event->text();
        if (text.size() == 1 && text[0].unicode() != 0) {
            m_window.Post(FormatText(u"OnCharacter;%d", static_cast<int>(text[0].unicode())));
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Refusing the focus change makes Qt deliver Tab to keyPressEvent like other keys.
    bool focusNextPrevChild(bool) override { return false; }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = event->position().toPoint();
        Point(at);
        m_window.Post(FormatText(u"OnButtonDown;%d;%d", at.x(), at.y()));
    }
    // Qt sends the release to the widget that took the press, so the point posted here may lie
    // outside the canvas, even at negative coordinates.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = event->position().toPoint();
        m_window.Post(FormatText(u"OnClick;%d;%d", at.x(), at.y()));
    }
    void mouseMoveEvent(QMouseEvent* event) override { Point(event->position().toPoint()); }

private:
    void Point(const QPoint& at)
    {
        if (m_window.m_page != nullptr)
            m_window.m_page->SetPendingPair(at.x(), at.y());
    }
    CExplorerWindow& m_window;
};

CExplorerWindow::CExplorerWindow(QWidget* parent) : QScrollArea(parent)
{
    m_canvas = new CCanvas(*this);
    m_canvas->resize(1, 1);
    setWidget(m_canvas);
    setWidgetResizable(false);

    m_lineEdit = new QLineEdit(m_canvas);
    auto* hashStyle = new CHashPasswordStyle;
    // setStyle does not take ownership, so the line edit is made the parent and deletes the style
    // with itself.
    hashStyle->setParent(m_lineEdit);
    m_lineEdit->setStyle(hashStyle);
    m_textEdit = new QTextEdit(m_canvas);
    m_textEdit->setAcceptRichText(false);
    m_list = new QListWidget(m_canvas);
    m_calendar = new QCalendarWidget(m_canvas);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    for (QWidget* control : {static_cast<QWidget*>(m_lineEdit), static_cast<QWidget*>(m_textEdit),
                             static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_calendar)}) {
        control->hide();
        control->installEventFilter(this);
    }
    // A keyboard move posts every change; a click posts even the chosen item.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { PostListChoice(row); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { PostListChoice(m_list->row(item)); });
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate date) {
        const qint64 seconds = QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
        Post(FormatText(u"OnDateSelectionChange;%I64d", static_cast<int64_t>(seconds)));
    });
}

QWidget* CExplorerWindow::GetCanvas() const
{
    return m_canvas;
}

CExplorerWindow::~CExplorerWindow()
{
    // The page's thread may wait in a host command queued to this window: the
    // stop gives that command up, so this never waits for a page that waits.
    if (m_page != nullptr)
        m_page->Stop();
}

void CExplorerWindow::Post(const CString& text)
{
    if (m_page != nullptr)
        m_page->PostText(text);
}

void CExplorerWindow::PostListChoice(int row)
{
    // Row -1 means no current item. isHidden asks about the list itself, not its parents, so a
    // list placed on a window not yet shown still posts.
    if (row < 0 || row >= m_list->count() || m_list->isHidden())
        return;
    Post(FormatText(u"OnListSelectionChange;%d;%s", row, FromQString(m_list->item(row)->text())));
}

void CExplorerWindow::SetBackdrop(int extraWidth)
{
    // The extra width counts from the next SetScrolledSize on; the canvas is not resized here.
    m_backdrop = true;
    m_extraWidth = extraWidth;
    m_backdropShown = BackdropColour();
    // The view beyond the scrolled area shows the same colour.
    viewport()->installEventFilter(this);
    viewport()->update();
    m_canvas->update();
}

QColor CExplorerWindow::BackdropColour() const
{
    if (m_page == nullptr)
        return Qt::white;
    const CRgba colour = m_page->GetBackdropColour();
    return QColor(colour.red, colour.green, colour.blue);
}

void CExplorerWindow::PaintBackdrop(QPainter& painter, const QRect& area) const
{
    painter.fillRect(area, m_backdropShown);
}

// A present repaints only its own part, so a new backdrop colour needs both widgets painted whole;
// comparing with the colour last used avoids that on the other presents.
void CExplorerWindow::FollowBackdrop()
{
    const QColor colour = BackdropColour();
    if (!m_backdrop || colour == m_backdropShown)
        return;
    m_backdropShown = colour;
    viewport()->update();
    m_canvas->update();
}

void CExplorerWindow::SetScrolledSize(int pageWidth, int pageHeight)
{
    m_canvas->resize(pageWidth + m_extraWidth, pageHeight);
}

bool CExplorerWindow::KeyDown(int key, bool repeated)
{
    (void)key;
    (void)repeated;
    return false;
}

bool CExplorerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Paint && m_backdrop) {
        QPainter painter(viewport());
        PaintBackdrop(painter, static_cast<QPaintEvent*>(event)->rect());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // The window's own keys (F5, Tab) work the same in a native control;
        // Tab never moves the focus out of the window.
        if (KeyDown(key, press->isAutoRepeat()) || key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
        // Enter makes a new line in the multi-line box; elsewhere it goes to the page and the
        // control does not see it.
        const bool multiLine = watched == m_textEdit;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !multiLine) {
            Post(u"OnCharacter;13");
            return true;
        }
        if (key == Qt::Key_Escape) {
            Post(u"OnCharacter;27");
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void CExplorerWindow::PresentPicture(const QImage& part, int x, int y, int pageWidth, int pageHeight)
{
    QMetaObject::invokeMethod(
        this,
        [this, part, x, y, pageWidth, pageHeight] {
            // A new page size starts from a white picture with nothing kept of the old one, so the
            // presented parts must fill it again. PageSizeChanged runs before the part below is
            // drawn.
            if (m_picture.size() != QSize(pageWidth, pageHeight)) {
                QImage resized(pageWidth, pageHeight, QImage::Format_RGB32);
                resized.fill(Qt::white);
                m_picture = resized;
                SetScrolledSize(pageWidth, pageHeight);
                PageSizeChanged();
            }
            QPainter painter(&m_picture);
            painter.drawImage(x, y, part);
            painter.end();
            m_canvas->update(x, y, part.width(), part.height());
            FollowBackdrop();
        },
        Qt::QueuedConnection);
    // This runs at once on the calling thread, so the list can be published before the queued
    // lambda has drawn the picture.
    if (m_page != nullptr)
        PublishShopWidgetList(*this, *m_page);
}

void CExplorerWindow::SetCursorId(int id)
{
    QMetaObject::invokeMethod(
        this, [this, id] { m_canvas->setCursor(ShapeOf(id)); }, Qt::QueuedConnection);
}

// The queued lambda shares ownership of the call, so the command stays alive until it has run,
// even when the page no longer waits.
void CExplorerWindow::RunHostCommand(const std::shared_ptr<CHostCall>& call)
{
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            // A command the page gave up (it is stopping) is not carried out.
            if (!call->IsAbandoned())
                CarryOut(call->Command());
            // Finish comes last so that an answer such as the edit text is already in the command,
            // and it is called for an abandoned command too.
            call->Finish();
        },
        Qt::QueuedConnection);
}

void CExplorerWindow::CarryOut(CHostCommand& command)
{
    switch (command.kind) {
    case EHostCommand::SetEditPosition:
        ShowEdit(command.edit);
        return;
    // With no edit box shown the text is left as it came. HideEdit clears m_shownEdit, so the page
    // has to ask for the text before it hides the box.
    case EHostCommand::GetEditText:
        if (m_shownEdit == m_lineEdit)
            command.text = FromQString(m_lineEdit->text());
        else if (m_shownEdit == m_textEdit)
            command.text = FromQString(m_textEdit->toPlainText());
        return;
    case EHostCommand::HideEdit:
        if (m_shownEdit != nullptr)
            m_shownEdit->hide();
        m_shownEdit = nullptr;
        return;
    case EHostCommand::SetListPosition:
        ShowList(command.list);
        return;
    case EHostCommand::HideList:
        m_list->hide();
        return;
    case EHostCommand::SetDatePosition:
        ShowDate(command.date);
        return;
    case EHostCommand::HideDate:
        m_calendar->hide();
        return;
    case EHostCommand::UpdateScrollSize:
        SetScrolledSize(command.scrollWidth, command.scrollHeight);
        return;
    }
}

void CExplorerWindow::ShowEdit(const CEditPosition& position)
{
    QWidget* edit =
        position.multiLine ? static_cast<QWidget*>(m_textEdit) : static_cast<QWidget*>(m_lineEdit);
    if (position.multiLine)
        m_textEdit->setPlainText(ToQString(position.text));
    else {
        m_lineEdit->setText(ToQString(position.text));
        // One line edit serves every single-line field, so the echo mode is set each time, or an
        // earlier password field would keep hiding the text.
        m_lineEdit->setEchoMode(position.password ? QLineEdit::Password : QLineEdit::Normal);
    }
    QFont font = edit->font();
    // The pixel size is three quarters of the given one: 16 gives 12, while 1 gives 0 by integer
    // division and is raised to 1, as Qt wants a size above zero.
    font.setPixelSize(std::max(1, position.fontSize * 3 / 4));
    edit->setFont(font);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, QColor(position.red, position.green, position.blue));
    palette.setColor(QPalette::Base, QColor(position.backRed, position.backGreen, position.backBlue));
    edit->setPalette(palette);
    edit->setGeometry(position.x, position.y, position.width, position.height);
    edit->show();
    edit->raise();
    edit->setFocus();
    m_shownEdit = edit;
}

void CExplorerWindow::ShowList(const CListPosition& position)
{
    // Clearing and refilling would otherwise emit currentRowChanged and could be posted as the
    // user's choice.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const CString& item : position.items)
        m_list->addItem(ToQString(item));
    m_list->setCurrentRow(position.selected);
    // Between 1 and 8 rows are shown, and longer lists scroll. An empty list has a row hint of -1,
    // so 16 is used. Three rows of 20 with a frame of 1 give a height of 62.
    const int rows = std::min(8, std::max(1, m_list->count()));
    const int rowHeight = std::max(16, m_list->sizeHintForRow(0));
    m_list->setGeometry(position.x, position.y, position.width, rows * rowHeight + 2 * m_list->frameWidth());
    m_list->show();
    m_list->raise();
    m_list->setFocus();
}

void CExplorerWindow::ShowDate(const CDatePosition& position)
{
    // Read as local time, like the midnight posted on a click, so a date sent back comes up as the
    // same day.
    const QDate date = QDateTime::fromSecsSinceEpoch(position.date).date();
    {
        const QSignalBlocker quiet(m_calendar);
        m_calendar->setSelectedDate(date);
    }
    const QSize size = m_calendar->sizeHint();
    // position.x is the middle of the calendar, not its left edge: x 300 and a width of 200 put
    // the left edge at 200.
    m_calendar->setGeometry(position.x - size.width() / 2, position.y, size.width(), size.height());
    m_calendar->show();
    m_calendar->raise();
    m_calendar->setFocus();
}
