// One block of every type with a shape spanning most of the picture, for the
// tests and benchmarks that go over all types: the default shapes where a type
// has one, an ellipse for the ring, a hill footprint for the hilltop, a wave
// for the snake and a star-like polygon for the solid.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "blocks/block.h"
#include "blocks/testing/test_document.h"
#include "blocks/types/concenter_block.h"
#include "blocks/types/eyebrow_block.h"
#include "blocks/types/eyelash_block.h"
#include "blocks/types/hair_block.h"
#include "blocks/types/hilltop_block.h"
#include "blocks/types/ridge_block.h"
#include "blocks/types/ring_block.h"
#include "blocks/types/snake_block.h"
#include "blocks/types/solid_block.h"
#include "blocks/types/star_block.h"

namespace block_samples {

// Pairs a type's name with a factory. Listing samples builds no block; each call of make builds a
// new one that the caller owns, so a test may change its block without affecting another's.
struct CSample {
    const char* type;
    std::function<std::unique_ptr<CBlock>()> make;
};

// Applies the default shape only; settings stay as T's constructor left them, unlike MakeDefault.
template <class T>
std::unique_ptr<CBlock> MakeShape()
{
    auto block = std::make_unique<T>();
    block->BuildDefaultShape();
    return block;
}

template <class T>
std::unique_ptr<CBlock> MakeDefault()
{
    auto block = std::make_unique<T>();
    block->SetDefaultSettings(block->gradientSets);
    block->BuildDefaultShape();
    return block;
}

inline std::unique_ptr<CBlock> MakeStar(int arms = 5)
{
    // The arm count belongs to the CBlockStar class, not to one block, so it is set just for this
    // build and then put back. Otherwise a star with, say, 7 arms would change the count that
    // later stars start from.
    const int saved = CBlockStar::GetArmCount();
    CBlockStar::SetArmCount(arms);
    std::unique_ptr<CBlock> block = MakeDefault<CBlockStar>();
    CBlockStar::SetArmCount(saved);
    return block;
}

inline std::unique_ptr<CBlock> MakeHilltop(double enlarge = 1.0)
{
    auto block = std::make_unique<CBlockHilltop>();
    block->SetDefaultSettings(block->gradientSets);
    AddCurve(*block,
             {{0.15, 0.55}, {0.3, 0.2}, {0.6, 0.15}, {0.85, 0.4}, {0.8, 0.75}, {0.5, 0.88}, {0.25, 0.8}});
    // Runs once the curve is in place, and before enlarge gets the caller's value.
    block->OnEdited();
    block->enlarge = enlarge;
    return block;
}

inline std::unique_ptr<CBlock> MakeSnake(bool connectable = false)
{
    auto block = std::make_unique<CBlockSnake>();
    block->SetDefaultSettings(block->gradientSets);
    CCurve* curve = AddCurve(*block, {{0.12, 0.62}, {0.35, 0.3}, {0.62, 0.68}, {0.88, 0.38}}, true);
    curve->name = u"snake";
    // The coordinate pairs carry no width, so every point gets the block's default here.
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        p->width = block->GetDefaultPointWidth();
    block->startTipConnectable = connectable;
    block->endTipConnectable = connectable;
    return block;
}

inline std::unique_ptr<CBlock> MakeRing()
{
    auto block = std::make_unique<CBlockRing>();
    CCurve* curve = block->AddNew();
    // Eight points 45 degrees apart on an ellipse: k = 0 gives (0.82, 0.5), k = 2 gives (0.5,
    // 0.74). Stopping before k = 8 avoids repeating the first point.
    for (int k = 0; k < 8; ++k) {
        const double a = 2 * std::numbers::pi * k / 8;
        CCurvePoint* p = curve->AddPoint();
        p->x = 0.5 + 0.32 * std::cos(a);
        p->y = 0.5 + 0.24 * std::sin(a);
        p->width = block->GetDefaultPointWidth();
    }
    return block;
}

inline std::unique_ptr<CBlock> MakeSolid()
{
    auto block = std::make_unique<CBlockSolid>();
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < 10; ++k) {
        const double a = 2 * std::numbers::pi * k / 10;
        // Even points lie on the outer radius and odd ones on the inner, giving five tips: k = 0
        // is at (0.9, 0.5), k = 5 at (0.28, 0.5).
        const double r = k % 2 == 0 ? 0.4 : 0.22;
        points.emplace_back(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
    }
    AddCurve(*block, points);
    block->colorPair.first = CRgba{40, 90, 160, 255};
    return block;
}

// The ten types.
inline std::vector<CSample> EveryType()
{
    // The snake, hilltop and star makers need lambdas because a function pointer drops default
    // arguments, and make is called with none.
    return {
        {"solid", MakeSolid},
        {"ridge", MakeDefault<CBlockRidge>},
        {"snake", [] { return MakeSnake(); }},
        {"ring", MakeRing},
        {"hilltop", [] { return MakeHilltop(); }},
        {"concenter", MakeDefault<CBlockConcenter>},
        {"star", [] { return MakeStar(); }},
        {"hair", MakeShape<CBlockHair>},
        {"eyebrow", MakeShape<CBlockEyebrow>},
        {"eyelash", MakeShape<CBlockEyelash>},
    };
}

} // namespace block_samples
