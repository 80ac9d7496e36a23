// A widget page of 800 x 2100 pixels with 150 widgets (texts, buttons, check
// boxes, edits, drop lists, date and price ranges, loaded pictures): drawn
// whole, one changed widget redrawn alone, and pointer moves that change
// nothing. Each pass includes the copy the page hands to its window. The
// counter "presents" of the hover benchmark must stay 0.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <atomic>

#include "explorer/explorer.h"
#include "foundation/maths/rectangle.h"

namespace {

using namespace NExplorer;

// A window that only counts what it is handed.
class CountingHost : public IExplorerHost {
public:
    // Counts each hand-over and adds its area, wherever on the page it lies; the picture itself is
    // not kept.
    void PresentPicture(const QImage& part, int, int, int, int) override
    {
        ++presents;
        pixels += part.width() * part.height();
    }
    void SetCursorId(int) override {}
    // Finishes the call before returning, without carrying out any command.
    void RunHostCommand(const std::shared_ptr<CHostCall>& call) override { call->Finish(); }
    int64_t presents = 0;
    int64_t pixels = 0;
};

// Creates the Qt application on the first call; later calls find that instance and return. It is
// never deleted, so it lasts until the process ends and all the benchmarks share it.
void EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    // Qt picks its platform while the application is constructed, so this must come first. A
    // platform already set in the environment is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication takes argc by reference and needs it and argv for its whole life, hence the
    // statics.
    static int argc = 1;
    static char name[] = "bench_explorer_page";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Ten rows of 15 widgets, 210 pixels apart, across the page.
void BuildPage(CExplorer& page)
{
    page.SetSize(800, 2100);
    for (int row = 0; row < 10; ++row) {
        const int top = row * 210 + 10;
        for (int i = 0; i < 15; ++i) {
            const int x = 10 + (i % 5) * 155, y = top + (i / 5) * 60;
            CObject* widget = nullptr;
            switch (i) {
            case 0:
            case 5:
            case 10: {
                // The picture is painted here and marked loaded by hand. It is 300 x 200 against a
                // widget of 150 x 55, so the two sizes differ.
                CImage* image = page.AddImage();
                image->picture.SetSize(300, 200);
                image->picture.SetColor(30, 90, 160, 255);
                image->picture.FillRect(CRectangle{0, 0, 299, 199});
                image->state = CImage::kLoaded;
                image->width = 150, image->height = 55;
                widget = image;
                break;
            }
            case 1:
            case 6: {
                CButton* button = page.AddButton();
                button->text = u"Add to cart";
                button->command = u"buy";
                widget = button;
                break;
            }
            case 2:
            case 7:
                widget = page.AddCheckBox();
                static_cast<CCheckBox*>(widget)->text = u"Include & more";
                break;
            case 3:
                widget = page.AddEdit();
                static_cast<CEdit*>(widget)->text = u"Search words";
                break;
            case 4: {
                CDropList* list = page.AddDropList();
                list->items = {u"Newest", u"Cheapest"};
                // Follows the filling of the items, since the index refers to them: 0 is "Newest".
                list->SetSelection(0);
                widget = list;
                break;
            }
            case 8: {
                CDate* date = page.AddDate();
                date->range = true;
                date->background = true;
                date->SetRange(1546300800, 1577836800);
                widget = date;
                break;
            }
            case 9: {
                CPrice* price = page.AddPrice();
                price->range = true;
                price->background = true;
                price->SetRange(1.0, 100.0);
                widget = price;
                break;
            }
            // Takes i = 11 to 14, so each row has four texts.
            default: {
                CText* text = page.AddText();
                text->text = u"A product with a long name, by its author";
                text->multiLine = true;
                text->fontSize = 14;
                widget = text;
                break;
            }
            }
            widget->x = x, widget->y = y;
            // Pictures keep the height of 55 set above; every other widget gets 24.
            if (widget->type != kTypeImage)
                widget->width = 150, widget->height = 24;
        }
    }
}

void BM_WholePage(benchmark::State& state)
{
    EnsureApplication();
    CountingHost host;
    CExplorer page(&host);
    BuildPage(page);
    for (auto _ : state)
        page.RedrawPage();
    state.counters["widgets"] = static_cast<double>(page.GetObjects().size());
}
BENCHMARK(BM_WholePage)->Unit(benchmark::kMillisecond);

void BM_OneChangedWidget(benchmark::State& state)
{
    EnsureApplication();
    CountingHost host;
    CExplorer page(&host);
    BuildPage(page);
    page.RedrawPage();
    CButton* button = nullptr;
    // Without a break the loop ends on the last button in the page's order. BuildPage adds two per
    // row, so one is always found.
    for (const auto& widget : page.GetObjects())
        if (widget->type == kTypeButton)
            button = static_cast<CButton*>(widget.get());
    bool pressed = false;
    for (auto _ : state) {
        // Flips the border on every pass, so each redraw has a real change to show.
        pressed = !pressed;
        button->borderStyle = pressed ? kBorderSunken : kBorderRaised;
        page.RedrawObject(button);
    }
    state.counters["pixels/present"] = static_cast<double>(host.pixels) / static_cast<double>(host.presents);
}
BENCHMARK(BM_OneChangedWidget)->Unit(benchmark::kMicrosecond);

void BM_HoverThatChangesNothing(benchmark::State& state)
{
    EnsureApplication();
    CountingHost host;
    CExplorer page(&host);
    BuildPage(page);
    page.RedrawPage();
    // Moves the pointer into the first picture before counting. The reset below then drops
    // whatever this move and the full redraw presented.
    page.TrackHover(20, 20);
    host.presents = 0;
    int step = 0;
    // x runs from 20 to 69 and starts again at 20 every 50 steps; the picture covers x 10 to 159
    // and y 10 to 64, so the pointer never leaves it.
    for (auto _ : state)
        page.TrackHover(20 + (++step % 50), 20); // within the first picture
    state.counters["presents"] = static_cast<double>(host.presents);
}
BENCHMARK(BM_HoverThatChangesNothing)->Unit(benchmark::kMicrosecond);

} // namespace
