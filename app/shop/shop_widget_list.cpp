/*
 * Copies what a presented page shows on the caller's thread, posts the copy to the GUI thread and
 * writes it there, together with the window's native controls, as a text file.
 * PublishShopWidgetList builds the copy; a CWidgetListWriter, found or made as a child of the
 * window, keeps it. The writer works after each present and on its own timer, so scrolling and
 * native controls are noticed without a present. It compares each new list with the last one
 * written and leaves the file alone when they match. Its members are used on the GUI thread only
 * and need no lock.
 */
#include "app/shop/shop_widget_list.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/shop/explorer_window.h"
#include "explorer/explorer.h"
#include "explorer/input_widgets.h"

namespace {

constexpr const char* kVariable = "LUMIVOR_SHOP_WIDGET_LIST";
// How often the window looks whether what it shows moved.
constexpr int kRefreshMs = 200;

// A widget of the page as it was presented, in page coordinates.
struct CPageItem {
    QString name;
    QString text;
    QRect rectangle;
};

QString ToQString(const CString& text)
{
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

QString ListPath()
{
    const char* path = std::getenv(kVariable);
    return QString::fromLocal8Bit(path != nullptr ? path : "");
}

// Keeps an item on one line and its fields in place. Each character is replaced singly, so the
// pair "\r\n" becomes two spaces.
QString Field(QString text)
{
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}

// Keeps the page's widgets of one window and writes the list when it
// changed. A child of the window, so it goes with it.
class CWidgetListWriter : public QObject {
public:
    // Must run on the GUI thread, where the timer then fires. The timer is the writer's child, so
    // it stops when the window deletes the writer.
    explicit CWidgetListWriter(CExplorerWindow& window) : QObject(&window), m_window(window)
    {
        setObjectName(QStringLiteral("shop_widget_list"));
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Write(); });
        timer->start(kRefreshMs);
    }

    static CWidgetListWriter& Of(CExplorerWindow& window)
    {
        // The class has no Q_OBJECT of its own, so the object name alone finds the writer: no
        // other direct child of the window may carry it.
        auto* writer = window.findChild<CWidgetListWriter*>(QStringLiteral("shop_widget_list"),
                                                            Qt::FindDirectChildrenOnly);
        return writer != nullptr ? *writer : *new CWidgetListWriter(window);
    }

    void SetPage(std::vector<CPageItem> items)
    {
        m_items = std::move(items);
        // Counted even when the items are the same, so the "view" line differs and the file is
        // rewritten after each present.
        ++m_presents;
        Write();
    }

private:
    void Line(QString& out, const char* kind, const QString& name, const QString& text, QRect box,
              const QRect& shown)
    {
        // Clipping can shrink an item: one at x 90, 30 wide, in an area ending at 100 is listed as
        // 10 wide. Nothing left means no line.
        box = box.intersected(shown);
        if (box.isEmpty())
            return;
        out += QString::fromLatin1(kind) + u'\t' + Field(name) + u'\t' + Field(text) + u'\t' +
               QString::number(box.x()) + u'\t' + QString::number(box.y()) + u'\t' +
               QString::number(box.width()) + u'\t' + QString::number(box.height()) + u'\n';
    }

    // The screen rectangle of a widget, clipped by each of its parents.
    static QRect ShownRect(const QWidget& widget)
    {
        QRect box(widget.mapToGlobal(QPoint(0, 0)), widget.size());
        for (const QWidget* parent = widget.parentWidget(); parent != nullptr;
             parent = parent->parentWidget())
            box = box.intersected(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));
        return box;
    }

    void Write()
    {
        QString out;
        // A hidden window gives an empty list, which also empties a file written while it was
        // visible.
        if (m_window.isVisible()) {
            QWidget* viewport = m_window.viewport();
            const QRect view = ShownRect(*viewport);
            Line(out, "view", m_window.window()->windowTitle(), QString::number(m_presents), view, view);
            // The canvas moves as the view scrolls, so its present origin puts the stored page
            // coordinates in the right place without a new present.
            const QPoint origin = m_window.GetCanvas()->mapToGlobal(QPoint(0, 0));
            for (const CPageItem& item : m_items)
                Line(out, "page", item.name, item.text, item.rectangle.translated(origin), view);
            // The window's own controls: the native ones over the page and the
            // frame's bars.
            for (QWidget* widget : m_window.window()->findChildren<QWidget*>()) {
                if (!widget->isVisible())
                    continue;
                const QRect box = ShownRect(*widget);
                if (auto* button = qobject_cast<QAbstractButton*>(widget))
                    Line(out, "button", button->objectName(), button->text(), box, box);
                else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                    Line(out, edit->echoMode() == QLineEdit::Normal ? "edit" : "password", edit->objectName(),
                         edit->echoMode() == QLineEdit::Normal ? edit->text() : QString(), box, box);
                else if (auto* textEdit = qobject_cast<QTextEdit*>(widget))
                    Line(out, "text_edit", textEdit->objectName(), textEdit->toPlainText(), box, box);
                else if (auto* list = qobject_cast<QListWidget*>(widget))
                    Line(out, "list", list->objectName(), QString(), box, box);
                else if (auto* calendar = qobject_cast<QCalendarWidget*>(widget))
                    Line(out, "calendar", calendar->objectName(), QString(), box, box);
            }
        }
        if (out == m_written)
            return;
        const QString path = ListPath();
        // QFile::rename does not overwrite, so the old file is removed before the finished one
        // takes its name.
        QFile file(path + QStringLiteral(".new"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(out.toUtf8());
        file.close();
        QFile::remove(path);
        // Remembered only once the file is in place; after a failure the next tick tries again.
        if (QFile::rename(file.fileName(), path))
            m_written = out;
    }

    CExplorerWindow& m_window;
    std::vector<CPageItem> m_items;
    int64_t m_presents = 0;
    QString m_written;
};

} // namespace

void PublishShopWidgetList(CExplorerWindow& window, const NExplorer::CExplorer& page)
{
    if (ListPath().isEmpty())
        return;
    // Copies, not pointers: the GUI thread reads them later, when the page may have changed its
    // widgets.
    std::vector<CPageItem> items;
    for (const auto& widget : page.GetObjects()) {
        if (!widget->visible || widget->width <= 0 || widget->height <= 0)
            continue;
        CPageItem item{ToQString(widget->name), QString(),
                       QRect(widget->x, widget->y, widget->width, widget->height)};
        // Only text widgets have a text to list. A password edit leaves it empty here, so the
        // password does not even reach the writer.
        if (auto* text = dynamic_cast<const NExplorer::CText*>(widget.get())) {
            auto* edit = dynamic_cast<const NExplorer::CEdit*>(text);
            if (edit == nullptr || !edit->password)
                item.text = ToQString(text->text);
        }
        items.push_back(std::move(item));
    }
    // The window lives on the GUI thread; a call it does not live to see is
    // dropped with it.
    QMetaObject::invokeMethod(
        &window,
        [&window, items = std::move(items)]() mutable {
            CWidgetListWriter::Of(window).SetPage(std::move(items));
        },
        Qt::QueuedConnection);
}
