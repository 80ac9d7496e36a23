// A painter's drawing session on the real program: a solid block drawn point
// by point, one block of every classic kind placed from the add-block tab, a
// block picked on the canvas and given a colour in the colour page, a width
// changed with a slider and walked back and forth in the history, a
// background picture set and shown, the language switched to Chinese and
// back, and the document saved through the dialog with every block in it.
#include <unistd.h>

#include <QColor>
#include <QImage>

#include "app/tests/session/session_fixture.h"
#include "blocks/block.h"
#include "document/file/document_file.h"
#include "document/lumivor.h"
#include "foundation/testing/wait_until.h"
#include "platform/clock.h"
#include "plugin/shell_section.h"
#include "plugin/tests/test_section.h"

namespace {

using Clock = SessionClock;

// Where the blocks go, in fractions of the canvas.
constexpr double kSolidX = 0.15, kSolidY = 0.17;
constexpr double kStarX = 0.15, kStarY = 0.5;

const QColor kRed(255, 0, 0);

// The number of block rows in the tool page's block tree.
int TreeRows(CPageOnScreen& tool)
{
    return atoi(tool.Evaluate("document.querySelectorAll('#tree_list .tree_row').length").c_str());
}

// The colour the first colour swatch of the panel shows ("rgb(r, g, b)").
std::string SwatchColour(CPageOnScreen& tool)
{
    return tool.Evaluate("(function(p){return p?getComputedStyle(p).backgroundColor:'';})("
                         "document.querySelector('#panel_area .swatch .paint'))");
}

// The first colour of the first block of a saved document.
QColor FirstBlockColourIn(const std::string& path)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    if (!CDocumentFile::Open(document, FromUtf8(path.c_str())).ok)
        return QColor();
    CBlockList::CNodeHeader* cursor = document.Blocks().head;
    const CBlock* block = document.Blocks().GetNext(cursor);
    if (block == nullptr)
        return QColor();
    return QColor(block->colorPair.first.red, block->colorPair.first.green, block->colorPair.first.blue);
}

// Whether two colours are within a few levels of each other.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// The number of pixels of a picture near a colour.
int64_t PixelsNear(const QImage& picture, const QColor& colour)
{
    int64_t count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (Near(picture.pixelColor(x, y), colour))
                ++count;
        }
    }
    return count;
}

class DrawingSession : public SessionTest {
protected:
    // The colour the screen shows at a point of the canvas.
    QColor CanvasColour(double fx, double fy)
    {
        int x = 0, y = 0;
        CanvasPoint(fx, fy, x, y);
        const QImage point = ScreenArea({x, y, 1, 1});
        return point.isNull() ? QColor() : point.pixelColor(0, 0);
    }
    bool CanvasShows(double fx, double fy, const QColor& colour)
    {
        return WaitUntil([&] { return Near(CanvasColour(fx, fy), colour); }, 10000);
    }

    // A click on the canvas that picks what is there: the panel is rebuilt.
    bool PickOnCanvas(double fx, double fy)
    {
        int x = 0, y = 0;
        CanvasPoint(fx, fy, x, y);
        // Right after a step of the history the canvas may still show the
        // records of the blocks it replaced: a painter clicks again.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            m_tool->MarkPanel();
            if (ClickAt(x, y) && m_tool->WaitForNewPanel(10000)) {
                if (attempt > 1)
                    m_timings += "a pick on the canvas needed " + std::to_string(attempt) + " clicks\n";
                return true;
            }
        }
        return false;
    }

    // The star picked on the canvas and its first arm shown: its width slider.
    bool ShowTheStarCurve()
    {
        if (!PickOnCanvas(kStarX, kStarY) || !m_tool->WaitForText("Curves:"))
            return false;
        m_tool->MarkPanel();
        return ClickIconLabelled(*m_tool, "Arm1") && m_tool->WaitForNewPanel() &&
               WaitUntil([&] { return !m_tool->SliderValue("Unified width").empty(); }, 10000);
    }

    // A click on the track of the slider captioned `caption`, at `fraction`
    // of it: the knob jumps there and the value is final at once.
    bool ClickSlider(const std::string& caption, double fraction)
    {
        const std::string box = "(function(){var c=document.querySelectorAll('.control .caption');"
                                "for(var i=0;i<c.length;++i)if(c[i].textContent===" +
                                page_debugger::JsonString(caption) +
                                ")return c[i].parentNode;return null;})()";
        m_tool->Evaluate("(function(b){if(b)b.scrollIntoView({block:'center'});})(" + box + ")");
        Sleep(100);
        const std::string where = m_tool->Evaluate(
            "(function(b){if(!b)return '';var s=b.querySelector('.slider').getBoundingClientRect();"
            "return (s.left+6)+' '+(s.width-12)+' '+(s.top+s.height/2);})(" +
            box + ")");
        double left = 0, width = 0, middle = 0;
        if (sscanf(where.c_str(), "%lf %lf %lf", &left, &width, &middle) != 3)
            return false;
        const CScreenBox page = WindowBox(g_child_window[0].load());
        m_tool->MarkPanel();
        return ClickAt(page.x + static_cast<int>(left + width * fraction), page.y + static_cast<int>(middle));
    }

    // Places a classic block: its icons on the add-block tab, then a click on
    // the canvas; the tree shows one row more.
    void PlaceClassic(const std::vector<std::string>& icons, double fx, double fy)
    {
        const int rows = TreeRows(*m_tool);
        ASSERT_TRUE(m_tool->WaitAndClick(Icon("new_block.png")));
        for (const std::string& icon : icons)
            ASSERT_TRUE(m_tool->WaitAndClick(Icon(icon))) << icon;
        int x = 0, y = 0;
        CanvasPoint(fx, fy, x, y);
        ASSERT_TRUE(MoveTo(x - 10, y));
        ASSERT_TRUE(MoveTo(x, y));
        ASSERT_TRUE(m_tool->WaitForText("Left click to create it,")) << icons.back();
        ASSERT_TRUE(ClickAt(x, y));
        ASSERT_TRUE(WaitUntil([&] { return TreeRows(*m_tool) == rows + 1; }, 10000))
            << icons.back() << " did not reach the tree";
        Shoot("02 " + icons.back().substr(0, icons.back().size() - 4));
    }

    // A step of the history with a key on the canvas; the panel follows.
    void HistoryStep(const std::string& keys)
    {
        m_tool->MarkPanel();
        ASSERT_TRUE(KeysOnCanvas(keys));
        ASSERT_TRUE(m_tool->WaitForNewPanel()) << keys;
    }
};

TEST_F(DrawingSession, APainterDrawsEveryKindOfBlock)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    Shoot("01 started");

    // 1. A solid block, point by point, finished with the footer's icon.
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("new_block.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("new_solid_block.png")));
    ASSERT_TRUE(m_tool->WaitForText("Click on work window, to create control point."));
    const std::vector<std::pair<double, double>> corners = {
        {0.05, 0.05}, {0.25, 0.05}, {0.25, 0.28}, {0.05, 0.28}};
    for (size_t i = 0; i < corners.size(); ++i) {
        int x = 0, y = 0;
        CanvasPoint(corners[i].first, corners[i].second, x, y);
        ASSERT_TRUE(ClickAt(x, y));
        // Two points of a closed outline are not enough; a third finishes it.
        if (i == 1) {
            EXPECT_TRUE(m_tool->WaitFor(Icon("cancel.png"))) << "two points offered to finish";
        }
    }
    ASSERT_TRUE(m_tool->WaitFor(Icon("finish.png")));
    Shoot("01 solid points");
    ASSERT_TRUE(m_tool->Click(Icon("finish.png")));
    EXPECT_TRUE(WaitUntil([&] { return TreeRows(*m_tool) == 1; })) << "the solid is not in the tree";
    EXPECT_TRUE(CanvasShows(kSolidX, kSolidY, kSolidGrey)) << "the solid is not painted";
    Shoot("01 solid");

    // 2. One block of every classic kind, each placed with a click.
    const auto placing = Clock::now();
    PlaceClassic({"new_ridge_block.png"}, 0.5, 0.17);
    PlaceClassic({"new_concenter_block.png"}, 0.82, 0.17);
    PlaceClassic({"new_star_block.png", "new_star_block_5.png"}, kStarX, kStarY);
    PlaceClassic({"new_fur_block.png", "new_hair_block.png"}, 0.45, 0.5);
    PlaceClassic({"new_fur_block.png", "new_eyebrow_block.png"}, 0.8, 0.42);
    PlaceClassic({"new_fur_block.png", "new_eyelash_block.png"}, 0.8, 0.6);
    Record("six classic blocks placed", placing);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(TreeRows(*m_tool), 7);

    // 3. The solid picked on the canvas; its colour chosen in the colour
    // page, a window of its own: a base colour, then a click outside.
    ASSERT_TRUE(PickOnCanvas(kSolidX, kSolidY)) << "a click on the solid did not pick it";
    ASSERT_TRUE(m_tool->WaitForText("Curves:"));
    EXPECT_TRUE(m_tool->Shows("solid"));
    EXPECT_EQ(SwatchColour(*m_tool), "rgb(128, 128, 128)");
    Shoot("03 solid picked");
    ASSERT_TRUE(m_tool->Click("#panel_area .swatch"));
    uint32_t colourWindow = 0;
    ASSERT_TRUE(WaitUntil([&] { return (colourWindow = FindShownWindow("^Color$")) != 0; }))
        << "no colour page";
    CPageOnScreen colourPage;
    colourPage.SetWindow(g_child_window[2].load());
    ASSERT_TRUE(colourPage.Connect(m_port, "color_select.htm"));
    const std::string red = "#basic .swatch[data-hex=\"ff0000\"]";
    ASSERT_TRUE(colourPage.WaitFor(red));
    EXPECT_TRUE(WaitUntil([&] {
        return colourPage.Evaluate("document.getElementById('value-hex').value") == "808080";
    })) << "the colour page does not start from the block's colour";
    Shoot("03 colour page");
    ASSERT_TRUE(colourPage.Click(red));
    EXPECT_TRUE(WaitUntil([&] { return SwatchColour(*m_tool) == "rgb(255, 0, 0)"; }))
        << "the chosen colour did not reach the panel";
    // A click outside closes the page once the page holds the pointer, which
    // it takes a moment after the pointer leaves it: a painter whose first
    // click was too quick clicks again.
    int x = 0, y = 0;
    CanvasPoint(0.5, 0.9, x, y);
    ASSERT_TRUE(MoveTo(x, y));
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        usleep(500000);
        ASSERT_TRUE(ClickAt(x, y));
        closed = WaitUntil([&] { return !IsViewable(colourWindow); }, 3000);
    }
    EXPECT_TRUE(closed) << "the colour page stayed";
    EXPECT_TRUE(CanvasShows(kSolidX, kSolidY, kRed)) << "the canvas does not show the chosen colour";
    Shoot("03 colour chosen");

    // A width changed with a slider: the star's outline.
    ASSERT_TRUE(ShowTheStarCurve()) << "the star's curve panel did not come";
    const std::string width = m_tool->SliderValue("Unified width");
    // (A click: a drag is cut when the panel is rebuilt under the pointer.)
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(ClickSlider("Unified width", 0.9));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    const std::string newWidth = m_tool->SliderValue("Unified width");
    EXPECT_NE(newWidth, width);
    Shoot("03 width");

    // Undo twice, redo once: the width comes back, then the colour, then the
    // colour goes again while the width stays as it was.
    HistoryStep("ctrl+z");
    ASSERT_TRUE(ShowTheStarCurve());
    EXPECT_EQ(m_tool->SliderValue("Unified width"), width) << "the first undo did not restore the width";
    EXPECT_TRUE(CanvasShows(kSolidX, kSolidY, kRed)) << "the first undo took the colour too";
    Shoot("03 undone once");
    HistoryStep("ctrl+z");
    EXPECT_TRUE(CanvasShows(kSolidX, kSolidY, kSolidGrey)) << "the second undo did not restore the colour";
    ASSERT_TRUE(PickOnCanvas(kSolidX, kSolidY));
    EXPECT_TRUE(WaitUntil([&] { return SwatchColour(*m_tool) == "rgb(128, 128, 128)"; }));
    Shoot("03 undone twice");
    HistoryStep("ctrl+y");
    EXPECT_TRUE(CanvasShows(kSolidX, kSolidY, kRed)) << "the redo did not bring the colour back";
    ASSERT_TRUE(ShowTheStarCurve());
    EXPECT_EQ(m_tool->SliderValue("Unified width"), width) << "the redo went past the colour";
    Shoot("03 redone");

    // 4. A background picture from the display tab, answered in the file
    // dialog; it shows on the canvas.
    const std::string backgroundPath = (m_folder / "background.png").string();
    QImage background(64, 48, QImage::Format_RGB32);
    background.fill(QColor(0, 0, 255));
    ASSERT_TRUE(background.save(QString::fromStdString(backgroundPath)));
    const QImage before = CanvasPicture();
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("display.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("set_background.png")));
    uint32_t dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindShownWindow("^Open")) != 0; })) << "no file dialog";
    Shoot("04 background dialog");
    ASSERT_TRUE(TypeIntoDialog(dialog, backgroundPath));
    EXPECT_TRUE(WaitUntil([&] { return PixelsNear(CanvasPicture(), QColor(0, 0, 255)) > 2000; }, 10000))
        << "the background picture is not on the canvas";
    EXPECT_GT(DifferingShare(before, CanvasPicture(), 8), 0.01);
    EXPECT_TRUE(m_tool->WaitFor(".icon:not(.disabled) > " + Icon("delete.png"))) << "no way to remove it";
    Shoot("04 background");

    // The language: Chinese, then English again; the panel's captions follow.
    const auto chooseLanguage = [&](const char* key) {
        ASSERT_TRUE(m_tool->WaitAndClick("#panel_area select"));
        Sleep(300);
        ASSERT_TRUE(PressKeys(key));
        ASSERT_TRUE(PressKeys("Return"));
    };
    ASSERT_TRUE(m_tool->WaitForText("Set background"));
    chooseLanguage("Down");
    EXPECT_TRUE(m_tool->WaitForText("设置背景")) << "the captions did not turn Chinese";
    EXPECT_FALSE(m_tool->Shows("Set background"));
    Shoot("04 Chinese");
    chooseLanguage("Up");
    EXPECT_TRUE(m_tool->WaitForText("Set background")) << "the captions did not come back";
    EXPECT_FALSE(m_tool->Shows("设置背景"));
    Shoot("04 English");

    // 5. Saved through the dialog: every block, in order, and the colour.
    const std::string document = (m_folder / "drawing.lumivor").string();
    ASSERT_TRUE(SaveThrough("file_save_as.png", document, "save")) << "the document was not saved";
    EXPECT_TRUE(WaitUntil([&] { return WindowName(MainWindow()) == "Lumivor " + document; }))
        << WindowName(MainWindow());
    EXPECT_EQ(BlockTypesIn(document),
              std::vector<int32_t>({BlockTypeSolid, BlockTypeRidge, BlockTypeConcenter, BlockTypeStar,
                                    BlockTypeHair, BlockTypeEyebrow, BlockTypeEyelash}));
    EXPECT_EQ(FirstBlockColourIn(document), kRed);
    Shoot("05 saved");
    CloseAndExpectTheEnd();
}

} // namespace
