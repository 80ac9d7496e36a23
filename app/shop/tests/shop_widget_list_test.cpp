// The list of the shop window's visible widgets that driving tests aim with:
// what it holds and what it leaves out.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdlib>

#include "app/shop/explorer_window.h"
#include "app/shop/shop_widget_list.h"
#include "app/shop/tests/shop_window_testing.h"

namespace {

using namespace NExplorer;

// A page with one widget for each rule of the list: a text with control characters, a password, a
// plain edit, a hidden button and a button far down the page.
class ListedPage : public CExplorer {
public:
    using CExplorer::CExplorer;
    // Stops the page while this class is still whole; from the base destructor on, virtual calls
    // no longer reach BuildPage.
    ~ListedPage() override { Stop(); }

protected:
    void BuildPage() override
    {
        // Returns the widget with its own type, so a call can go on to set a member such as
        // password or visible.
        const auto place = [](auto* widget, const char16_t* name, int y, const char16_t* text) {
            widget->name = name;
            widget->x = 10, widget->y = y, widget->width = 150, widget->height = 24;
            widget->text = text;
            return widget;
        };
        place(AddText(), u"title", 10, u"Shop\tof\r\nthe week");
        place(AddEdit(), u"secret", 40, u"Paint_2024!")->password = true;
        place(AddEdit(), u"words", 70, u"flowers");
        place(AddButton(), u"hidden", 100, u"Gone")->visible = false;
        place(AddButton(), u"below", 900, u"Far down");
    }
};

class ShopWidgetList : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureApplication());
        ASSERT_TRUE(folder.isValid());
        // Names the file the list is written to. It is set before the window is shown and the page
        // starts, and TearDown removes it so that later tests run without it.
        setenv("LUMIVOR_SHOP_WIDGET_LIST", path.toLocal8Bit().constData(), 1);
        window.resize(300, 200);
        window.Attach(&page);
        // Larger than the window's 300 by 200, so that part of the page is out of sight and can be
        // scrolled to.
        page.SetSize(400, 1000);
        window.show();
        page.Start();
        page.PostText(u"Go");
    }
    void TearDown() override { unsetenv("LUMIVOR_SHOP_WIDGET_LIST"); }

    QStringList Lines()
    {
        // A file that does not exist yet gives no lines, so the waiting conditions simply ask
        // again.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The line of the page widget of that name; empty when there is none.
    QString PageLine(const QString& name)
    {
        // The tab after the name makes the whole name match, not just its beginning.
        for (const QString& line : Lines())
            if (line.startsWith(QStringLiteral("page\t") + name + u'\t'))
                return line;
        return {};
    }

    QTemporaryDir folder;
    // Built from folder, which must therefore stay declared before it.
    const QString path = folder.filePath(QStringLiteral("widgets.txt"));
    ListedPage page{&window};
    CExplorerWindow window;
};

// A line holds the kind, name, text, x, y, width and height, parted by tabs. Each tab, carriage
// return and line feed inside a text becomes one blank, so "of\r\nthe" is expected with two
// blanks.
TEST_F(ShopWidgetList, ListsWhatShowsInScreenPlacesAndNoPassword)
{
    ASSERT_TRUE(ServeUntil([&] { return !PageLine(QStringLiteral("title")).isEmpty(); }));
    const QPoint origin = window.GetCanvas()->mapToGlobal(QPoint(0, 0));
    const auto at = [&](int x, int y) {
        return QString::number(origin.x() + x) + u'\t' + QString::number(origin.y() + y) +
               QStringLiteral("\t150\t24");
    };
    // Texts stay on one line; the password's is never written.
    EXPECT_EQ(PageLine(QStringLiteral("title")),
              QStringLiteral("page\ttitle\tShop of  the week\t") + at(10, 10));
    // The password's line stays in the list with an empty text field, hence the two tabs in a row.
    EXPECT_EQ(PageLine(QStringLiteral("secret")), QStringLiteral("page\tsecret\t\t") + at(10, 40));
    EXPECT_EQ(PageLine(QStringLiteral("words")), QStringLiteral("page\twords\tflowers\t") + at(10, 70));
    // Hidden, and out of the window's sight.
    EXPECT_EQ(PageLine(QStringLiteral("hidden")), QString());
    EXPECT_EQ(PageLine(QStringLiteral("below")), QString());
    EXPECT_TRUE(Lines().value(0).startsWith(QStringLiteral("view\t")));

    // Scrolled down, the far widget comes into the list where it now shows.
    window.verticalScrollBar()->setValue(800);
    ASSERT_TRUE(ServeUntil([&] { return !PageLine(QStringLiteral("below")).isEmpty(); }));
    // Mapped again after scrolling, because the canvas has moved on the screen. Page row 900 now
    // shows at 900 - 800 = 100 in the window, while the title, which ends at row 34, is out of
    // sight.
    const QPoint moved = window.GetCanvas()->mapToGlobal(QPoint(10, 900));
    EXPECT_TRUE(PageLine(QStringLiteral("below"))
                    .startsWith(QStringLiteral("page\tbelow\tFar down\t") + QString::number(moved.x()) +
                                u'\t' + QString::number(moved.y())));
    EXPECT_EQ(PageLine(QStringLiteral("title")), QString());
}

TEST_F(ShopWidgetList, TheNativePasswordBoxKeepsItsTextOutOfTheList)
{
    ASSERT_TRUE(ServeUntil([&] { return !PageLine(QStringLiteral("secret")).isEmpty(); }));
    // The point (20, 50) lies in the secret edit, which covers x 10 to 159 and y 40 to 63. The
    // click brings up the native box, listed under the kind "password".
    page.PostText(u"OnClick;20;50");
    ASSERT_TRUE(ServeUntil([&] {
        for (const QString& line : Lines())
            if (line.startsWith(QStringLiteral("password\t")))
                return true;
        return false;
    }));
    // Looks through the whole list, since the text could leak through the page's line as well as
    // the box's.
    for (const QString& line : Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("Paint_2024"))) << line.toStdString();
}

} // namespace
