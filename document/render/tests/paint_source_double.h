// A picture for the paint thread without the document: a flat list of blocks
// (each may carry effectors under it), a canvas view, a background and the hit
// handlers, with a count of the pictures the thread reported ready. Shared by
// the paint thread's tests and its benchmark.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "blocks/testing/test_document.h"
#include "document/model/background.h"
#include "document/render/paint_thread.h"
#include "foundation/maths/rectangle.h"

class CPaintSourceDouble final : public CPaintSource, public CPixelHandlerObject {
public:
    // A canvas of `width` pixels across (the picture fits it), aspect 0.75.
    explicit CPaintSourceDouble(int width = 100, double aspect = 0.75)
    {
        SetView(width, aspect);
        CCanvasColours colours;
        colours.canvas = CRgba{250, 240, 230, 255};
        background.SetColours(colours);
    }

    void SetView(int width, double aspect)
    {
        std::lock_guard<std::mutex> guard(m_viewLock);
        m_view.zoom = aspect <= 1 ? width / 800.0 : width * aspect / 800.0;
        m_view.aspect = aspect;
        int w = 0, h = 0;
        m_view.GetPixelSize(w, h);
        m_view.width = m_view.contentWidth = w;
        m_view.height = m_view.contentHeight = h;
        m_view.scrollX = m_view.scrollY = 0;
    }

    // A block of the document's list, with a closed curve through the world
    // points, painted in one colour.
    template <class T>
    T& Add(const std::vector<std::pair<double, double>>& points, CRgba colour)
    {
        T* block = document.blocks.AddNew<T>();
        AddCurve(*block, points);
        block->colorPair.first = colour;
        block->colorPair.second = colour;
        return *block;
    }

    // An axis-aligned rectangle in world units.
    static std::vector<std::pair<double, double>> Box(double left, double top, double right, double bottom)
    {
        return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    }

    void ListRootBlocks(std::vector<CBlock*>& out) override { out = roots; }
    void ListEffecteesUnder(std::vector<CBlock*>& out, CBlock* block) override
    {
        auto found = under.find(block);
        out = found != under.end() ? found->second : std::vector<CBlock*>{};
    }
    void ListEffectors(std::vector<CBlock*>& out, CBlock* block) override
    {
        auto found = effectors.find(block);
        out = found != effectors.end() ? found->second : std::vector<CBlock*>{};
    }
    CPaintNormalBase GetCanvasView() const override
    {
        std::lock_guard<std::mutex> guard(m_viewLock);
        return m_view;
    }
    void DrawCanvasBackground(CPaintNormal& surface, bool margins) override
    {
        const CCanvasColours colours = background.GetColours();
        if (margins) {
            surface.SetColor(colours.margin1.red, colours.margin1.green, colours.margin1.blue, 255);
            surface.FillRect(CRectangle{0, 0, surface.GetBufferWidth() - 1, surface.GetBufferHeight() - 1});
        }
        int w = 0, h = 0;
        surface.GetPixelSize(w, h);
        const CRgba& k = colours.canvas;
        surface.SetColor(k.red, k.green, k.blue, k.alpha);
        surface.FillRect(
            CRectangle{-surface.scrollX, -surface.scrollY, w - 1 - surface.scrollX, h - 1 - surface.scrollY});
        surface.color.alpha = 255;
    }
    const CBackground& GetBackground() const override { return background; }
    CBlockDocument& GetBlockDocument() override { return document; }
    CPixelHandlerObject* GetHitHandlerObject() override { return this; }
    void OnScreenPictureReady() override { ++ready; }

    bool BlockClickHandler(int, int, intptr_t argument) override
    {
        clicked = reinterpret_cast<CBlock*>(argument);
        return true;
    }
    bool CanvasClickHandler(int, int, intptr_t) override
    {
        clicked = nullptr;
        ++canvasClicks;
        return true;
    }

    // Waits until `count` pictures were reported ready; false after 10 s.
    bool WaitForPictures(int count)
    {
        for (int i = 0; i < 10000 && ready.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ready.load() >= count;
    }

    CTestDocument document;
    CBackground background;
    std::vector<CBlock*> roots;
    std::map<CBlock*, std::vector<CBlock*>> under;
    std::map<CBlock*, std::vector<CBlock*>> effectors;
    std::atomic<int> ready{0};
    CBlock* clicked = nullptr;
    int canvasClicks = 0;

private:
    mutable std::mutex m_viewLock;
    CPaintNormalBase m_view;
};

// Moves and scales every point of the block so that its points' box is
// centred on (cx, cy) with its longer side `size` (world units).
inline void Place(CBlock& block, double cx, double cy, double size)
{
    double left = 1e100, top = 1e100, right = -1e100, bottom = -1e100;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c)) {
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
            left = std::min(left, p->x), right = std::max(right, p->x);
            top = std::min(top, p->y), bottom = std::max(bottom, p->y);
        }
    }
    const double extent = std::max(right - left, bottom - top);
    if (!(extent > 0))
        return;
    const double f = size / extent;
    const double mx = (left + right) / 2, my = (top + bottom) / 2;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c)) {
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
            p->x = cx + (p->x - mx) * f;
            p->y = cy + (p->y - my) * f;
        }
    }
    block.OnEdited();
}

// Waits until the predicate holds; false after 10 s.
template <class F>
bool WaitUntil(F&& done)
{
    for (int i = 0; i < 10000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
