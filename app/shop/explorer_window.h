// CExplorerWindow: the window that shows a widget page (explorer/explorer.h).
// It shows the picture the page presents, scrolled when the page is larger
// than the window; turns the pointer into event texts posted into the page's
// ring ("OnButtonDown" on a press, "OnClick" on the release, the newest
// pointer point as the page's pending pair); shows the cursor the page asks
// for; and carries out the page's host commands with native controls floating
// over the page: a line or multi-line edit box, a list box and a calendar.
// Enter and Escape in a control post "OnCharacter;13" and "OnCharacter;27";
// a list choice posts "OnListSelectionChange;index;text", a calendar choice
// "OnDateSelectionChange;seconds" (local midnight).
//
// A window class may paint the page's backdrop colour where the page does
// not reach and widen the scrolled area beyond the page (SetBackdrop), and
// take the keys of the window and of its native controls (KeyDown): Tab goes
// there instead of moving the focus. The window posts "OnCharacter;code" for
// the characters typed while the page itself has the focus.
//
// Threads: the page's thread calls the IExplorerHost side; each call is
// queued to this window's (GUI) thread, which never waits for the page.
// Destroying the window stops the attached page first: a host command the
// page waits for is then given up, not carried out.
#pragma once

#include <QColor>
#include <QImage>
#include <QScrollArea>

#include <memory>

#include "explorer/explorer.h"

class QCalendarWidget;
class QLineEdit;
class QListWidget;
class QPainter;
class QTextEdit;

class CExplorerWindow : public QScrollArea, public NExplorer::IExplorerHost {
public:
    explicit CExplorerWindow(QWidget* parent = nullptr);
    ~CExplorerWindow() override;

    // The page this window shows and posts to (not owned; it lives as long
    // as the window, which stops it when it goes).
    void Attach(NExplorer::CExplorer* page) { m_page = page; }

    // IExplorerHost, called on the page's thread.
    void PresentPicture(const QImage& part, int x, int y, int pageWidth, int pageHeight) override;
    void SetCursorId(int id) override;
    void RunHostCommand(const std::shared_ptr<NExplorer::CHostCall>& call) override;

    // GUI thread: what the window shows, and its native controls.
    const QImage& GetPicture() const { return m_picture; }
    QWidget* GetCanvas() const;
    QLineEdit* GetLineEdit() const { return m_lineEdit; }
    QTextEdit* GetTextEdit() const { return m_textEdit; }
    QListWidget* GetList() const { return m_list; }
    QCalendarWidget* GetCalendar() const { return m_calendar; }

    // GUI thread. The page's backdrop colour around the page (white while
    // no page is attached), and the width the scrolled area has beyond the
    // page's.
    void SetBackdrop(int extraWidth);
    // The page's size as last presented (0 x 0 before).
    QSize GetPageSize() const { return m_picture.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A key pressed in the window or in one of its native controls (Qt key,
    // auto-repeated or not); true when it was used. The base uses none.
    virtual bool KeyDown(int key, bool repeated);
    // The page's size changed (GUI thread, after the scrolled area's).
    virtual void PageSizeChanged() {}
    NExplorer::CExplorer* Page() const { return m_page; }
    void Post(const CString& text);

private:
    class CCanvas;

    void SetScrolledSize(int pageWidth, int pageHeight);
    // The backdrop colour over the area.
    void PaintBackdrop(QPainter& painter, const QRect& area) const;
    QColor BackdropColour() const;
    // After a present: the whole view again when the backdrop changed.
    void FollowBackdrop();
    void CarryOut(NExplorer::CHostCommand& command);
    void ShowEdit(const NExplorer::CEditPosition& position);
    void ShowList(const NExplorer::CListPosition& position);
    void ShowDate(const NExplorer::CDatePosition& position);
    void PostListChoice(int row);

    NExplorer::CExplorer* m_page = nullptr;
    QImage m_picture;
    CCanvas* m_canvas = nullptr;
    QLineEdit* m_lineEdit = nullptr;
    QTextEdit* m_textEdit = nullptr;
    QListWidget* m_list = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    QWidget* m_shownEdit = nullptr;
    bool m_backdrop = false;
    QColor m_backdropShown{Qt::white};
    int m_extraWidth = 0;
};
