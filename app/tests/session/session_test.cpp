// A painter's session on the real program: a classic block is placed,
// saved, exported, the program closed and started again with the document,
// the same picture seen; sliders change the block, undo and redo walk the
// history, and a save with the key lets the program close without a question.
#include "app/tests/session/session_fixture.h"

#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"
#include "blocks/block.h"

namespace {

namespace fs = std::filesystem;
using Clock = SessionClock;

TEST_F(SessionTest, APainterDrawsSavesReopensAndExports)
{
    // 1. The start: the splash, then the main window with the tool panel.
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    EXPECT_TRUE(m_splashSeen) << "no splash before the main window";
    EXPECT_TRUE(WaitUntil([&] { return FindShownWindow("^" + std::string(kSplashTitle) + "$") == 0; }))
        << "the splash stayed";
    EXPECT_TRUE(IsViewable(g_child_window[0].load()));
    Shoot("01 started");

    // 2. A classic block from the add-block tab, placed with a click.
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    Shoot("02 classic block");

    // 5. Save as, close, start again with the document: the same picture.
    const std::string document = (m_folder / "session picture.lumivor").string();
    ASSERT_TRUE(SaveThrough("file_save_as.png", document, "save")) << "the document was not saved";
    EXPECT_EQ(BlockTypesIn(document), std::vector<int32_t>({BlockTypeHair}));
    const QImage before = Export((m_folder / "before.png").string());
    ASSERT_FALSE(before.isNull()) << "no exported picture";
    Shoot("05 saved and exported");

    CloseAndExpectTheEnd();

    const auto opening = Clock::now();
    ASSERT_TRUE(StartProgram({document}, "Lumivor " + document)) << "the document did not open";
    Record("open", opening);
    Shoot("05 reopened");

    // 3. The block selected and its properties shown; two sliders dragged and released,
    // each a change of its own: the canvas re-renders, the rebuilt panel
    // shows the value, and one undo takes back one change.
    // (A click on the block in the canvas does not select it yet: it is
    // picked in the block tree instead.)
    ASSERT_TRUE(ShowTheBlock()) << "the block's panel did not come";
    Shoot("03 selected");

    // The same picture as before the close.
    const QImage after = Export((m_folder / "after.png").string());
    EXPECT_LT(DifferingShare(before, after, 2), 0.001) << "the reopened document looks different";
    ASSERT_TRUE(ShowTheBlock()) << "the block's panel did not come back";
    const std::string density = m_tool->SliderValue("Density");
    const std::string layers = m_tool->SliderValue("Layer count");
    const QImage canvas = CanvasPicture();
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider("Density", 0.9));
    const auto released = Clock::now();
    EXPECT_TRUE(WaitUntil([&] { return CanvasPicture() != canvas; }, 10000))
        << "the canvas was not re-rendered";
    Record("slider release to the re-rendered canvas", released);
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    const std::string newDensity = m_tool->SliderValue("Density");
    EXPECT_NE(newDensity, density);
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider("Layer count", 0.1));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    const std::string newLayers = m_tool->SliderValue("Layer count");
    EXPECT_NE(newLayers, layers);
    const std::string extra = m_tool->SliderValue("DensityEx");
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider("DensityEx", 0.9));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    const std::string newExtra = m_tool->SliderValue("DensityEx");
    EXPECT_NE(newExtra, extra);
    Shoot("03 sliders");

    // Undo walks back through the history: an integer slider records each
    // value the program took while it was dragged, so "DensityEx" comes back
    // to its old value after one or more steps while "Layer count" keeps its
    // new one; one redo brings a dragged "DensityEx" back. A step of the
    // history drops the selection: the block is picked again to read its
    // values (picking records nothing).
    constexpr int kMostSteps = 8;
    std::string shown = newExtra;
    for (int step = 0; step < kMostSteps && shown != extra; ++step) {
        m_tool->MarkPanel();
        ASSERT_TRUE(KeysOnCanvas("ctrl+z"));
        ASSERT_TRUE(m_tool->WaitForNewPanel());
        ASSERT_TRUE(ShowTheBlock("DensityEx"));
        const std::string before = shown;
        shown = m_tool->SliderValue("DensityEx");
        EXPECT_NE(shown, before) << "an undo step changed nothing";
    }
    EXPECT_EQ(shown, extra);
    EXPECT_EQ(m_tool->SliderValue("Layer count"), newLayers);
    m_tool->MarkPanel();
    ASSERT_TRUE(KeysOnCanvas("ctrl+y"));
    ASSERT_TRUE(m_tool->WaitForNewPanel());
    ASSERT_TRUE(ShowTheBlock("DensityEx"));
    EXPECT_NE(m_tool->SliderValue("DensityEx"), extra);
    EXPECT_EQ(m_tool->SliderValue("Layer count"), newLayers);
    Shoot("03 undone and redone");

    // Saved with the key, the program closes without a question.
    ASSERT_TRUE(KeysOnCanvas("ctrl+s"));
    EXPECT_TRUE(WaitUntil([&] { return WindowName(MainWindow()) == "Lumivor " + document; }))
        << WindowName(MainWindow());
    CloseAndExpectTheEnd();
    EXPECT_EQ(BlockTypesIn(document), std::vector<int32_t>({BlockTypeHair}));
}

} // namespace
