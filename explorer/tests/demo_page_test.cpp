// A demo page driven the way its window drives it: a scripted window posts
// the user's clicks, keys and list choices into the page's ring, moves the
// pointer, scrolls, carries out the host commands as the native controls
// would, and composes what the page presents into its own picture.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/tests/explorer_test_support.h"

namespace NExplorer {
namespace {

using testing::FakeFetch;
using testing::TestPage;
using testing::Utf8;
using Words = std::vector<std::string>;

// The window: a view over the page, scrolled by `scrollY`.
class ScriptedWindow : public IExplorerHost {
public:
    void PresentPicture(const QImage& part, int x, int y, int pageWidth, int pageHeight) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_picture.size() != QSize(pageWidth, pageHeight))
            m_picture = QImage(pageWidth, pageHeight, QImage::Format_RGB32);
        for (int row = 0; row < part.height(); ++row)
            for (int column = 0; column < part.width(); ++column)
                m_picture.setPixel(x + column, y + row, part.pixel(column, row));
    }
    void SetCursorId(int id) override { m_cursor.store(id); }
    void RunHostCommand(const std::shared_ptr<CHostCall>& call) override
    {
        // The native controls, as the window's thread would run them.
        std::lock_guard<std::mutex> lock(m_mutex);
        CHostCommand& command = call->Command();
        m_words.push_back(Utf8(command.GetWord()));
        switch (command.kind) {
        case EHostCommand::SetEditPosition:
            m_editText = command.edit.text;
            break;
        case EHostCommand::GetEditText:
            command.text = m_editText;
            break;
        case EHostCommand::SetListPosition:
            m_list = command.list.items;
            break;
        case EHostCommand::HideList:
            m_list.clear();
            break;
        default:
            break;
        }
        call->Finish();
    }

    void Attach(TestPage& page) { m_page = &page; }
    // The user's acts, in view coordinates.
    void Click(int x, int y)
    {
        Hover(x, y);
        m_page->Post(u"OnButtonDown;%d;%d", x, y + scrollY);
        m_page->Post(u"OnClick;%d;%d", x, y + scrollY);
        // A user's next act comes after the page has handled this one.
        m_page->Call([] {});
    }
    // Moves the pointer and waits until the page has seen it there.
    void Hover(int x, int y)
    {
        m_page->SetPendingPair(x, y + scrollY);
        m_page->WaitForPoint(x, y + scrollY);
    }
    void Type(const char16_t* text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_editText += text;
    }
    void Key(int code) { m_page->Post(u"OnCharacter;%d", code); }
    // Chooses an item of the list box the page showed last.
    void Choose(int index)
    {
        CString item;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ASSERT_LT(index, static_cast<int>(m_list.size()));
            item = m_list[index];
        }
        m_page->Post(u"OnListSelectionChange;%d;%s", index, item);
    }
    int Cursor() const { return m_cursor.load(); }
    Words TakeWords()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Words words;
        words.swap(m_words);
        return words;
    }
    // The view's pixel (x, y) as 0xRRGGBB.
    uint32_t ViewPixel(int x, int y)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_picture.valid(x, y + scrollY))
            return 0;
        return m_picture.pixel(x, y + scrollY) & 0xFFFFFFu;
    }

    int scrollY = 0;

private:
    TestPage* m_page = nullptr;
    std::mutex m_mutex;
    QImage m_picture;
    std::atomic<int> m_cursor{kCursorArrow};
    Words m_words;
    CString m_editText;
    std::vector<CString> m_list;
};

void BuildDemo(CExplorer& page)
{
    auto place = [](CObject* widget, const char16_t* name, int x, int y, int w, int h) {
        widget->name = name;
        widget->x = x, widget->y = y, widget->width = w, widget->height = h;
    };
    CObject* frame = page.AddObject(); // covers the page: the arrow elsewhere
    place(frame, u"frame", 0, 0, 400, 600);
    CText* title = page.AddText();
    place(title, u"title", 10, 10, 300, 24);
    title->text = u"Demo & shop";
    CEdit* name = page.AddEdit();
    place(name, u"name", 10, 40, 150, 22);
    name->text = u"Ann";
    name->command = u"set_name";
    CDropList* colour = page.AddDropList();
    place(colour, u"colour", 10, 70, 150, 22);
    colour->items = {u"red", u"green", u"blue"};
    colour->command = u"set_colour;";
    colour->SetSelection(0);
    CCheckBox* agree = page.AddCheckBox();
    place(agree, u"agree", 10, 100, 150, 20);
    agree->text = u"Agree";
    agree->command = u"agree";
    CButton* buy = page.AddButton();
    place(buy, u"buy", 200, 100, 80, 24);
    buy->text = u"Buy";
    buy->command = u"buy";
    CImage* picture = page.NewImage();
    place(picture, u"picture", 10, 520, 80, 80);
    picture->fitMode = CImage::kFitTop;
    picture->SetSource(u"http://shop/picture.png", nullptr);
}

TEST(DemoPage, DrivenThroughAScriptedWindow)
{
    ASSERT_TRUE(testing::EnsureGuiApplication());
    ScriptedWindow window;
    FakeFetch fetch;
    fetch.reply = testing::PngBytes(40, 20, QColor(0, 0, 200));
    fetch.answers = {IImageFetch::kFetchRunning, IImageFetch::kFetchComplete};
    TestPage page(&window, &fetch);
    window.Attach(page);
    page.build = BuildDemo;
    page.SetSize(400, 600);
    page.Start();
    page.PostText(u"Go");

    // The picture arrives and the page is drawn again.
    ASSERT_TRUE(WaitUntil([&] { return window.ViewPixel(30, 5) == 0xFFFFFFu; }));
    CImage* picture = nullptr;
    page.Call([&] { picture = static_cast<CImage*>(page.FindObject(u"picture")); });
    ASSERT_TRUE(WaitUntil([&] {
        bool loaded = false;
        page.Call([&] { loaded = picture->state == CImage::kLoaded; });
        return loaded;
    }));

    // Hover: the hand over the button, the I-beam over the edit, the arrow
    // over the frame.
    window.Hover(210, 110);
    ASSERT_TRUE(WaitUntil([&] { return window.Cursor() == kCursorHand; }));
    window.Hover(20, 50);
    ASSERT_TRUE(WaitUntil([&] { return window.Cursor() == kCursorIBeam; }));
    window.Hover(390, 290);
    ASSERT_TRUE(WaitUntil([&] { return window.Cursor() == kCursorArrow; }));

    // Type into the edit; leaving it (a click on the check box) takes the text.
    window.Click(20, 50);
    window.Type(u" Lee");
    window.Click(15, 105);
    // Choose from the drop list.
    window.Click(20, 80);
    page.Call([] {});
    window.Choose(2);
    // The button.
    window.Click(220, 110);
    window.Key(13);
    page.Call([] {});

    EXPECT_EQ(page.Commands(), (Words{"set_name", "agree", "set_colour;blue", "buy"}));
    EXPECT_EQ(window.TakeWords(), (Words{"SetEditPosition", "GetEditText", "HideEdit", "SetListPosition",
                                         "HideList", "HideList"}));
    page.Call([&] {
        EXPECT_EQ(Utf8(static_cast<CEdit*>(page.FindObject(u"name"))->text), "Ann Lee");
        EXPECT_TRUE(static_cast<CCheckBox*>(page.FindObject(u"agree"))->checked);
        EXPECT_EQ(Utf8(static_cast<CDropList*>(page.FindObject(u"colour"))->text), "blue");
    });

    // What the window shows is what the page holds, after whole and partial
    // presents alike.
    page.Call([&] {
        for (int y = 0; y < 600; y += 3)
            for (int x = 0; x < 400; x += 3)
                ASSERT_EQ(window.ViewPixel(x, y), testing::PixelAt(page, x, y)) << x << "," << y;
    });

    // Scroll down: the picture, fitted to the top of its place, shows.
    window.scrollY = 300;
    EXPECT_EQ(window.ViewPixel(30, 225), 0x0000C8u);
    EXPECT_EQ(window.ViewPixel(30, 265), 0xFFFFFFu) << "the fitted picture is 40 pixels high";
    window.Hover(30, 225);
    window.Click(30, 225); // a picture without a command
    page.Call([] {});
    EXPECT_EQ(page.Commands().size(), 4u);
    page.Stop();
}

} // namespace
} // namespace NExplorer
