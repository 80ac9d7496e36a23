// Shared pieces of the block tests: a small document double and shape makers.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "blocks/block.h"
#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "blocks/panel/panel_text.h"
#include "blocks/types/concenter_block.h"
#include "blocks/types/hair_block.h"
#include "blocks/types/hilltop_block.h"
#include "blocks/types/ridge_block.h"
#include "blocks/types/ring_block.h"
#include "blocks/types/snake_block.h"
#include "blocks/types/eyebrow_block.h"
#include "blocks/types/eyelash_block.h"
#include "blocks/types/solid_block.h"
#include "blocks/types/star_block.h"

// The document as the blocks see it: a block list with the factory, the
// membership test, a record of the notifications and the panel texts.
class CTestDocument : public CBlockDocument {
public:
    struct CNotification {
        EUpdateUrgency urgency;
        CBlock* block;
        CCurve* curve;
    };

    void InvalidateAndRender(EUpdateUrgency urgency, CBlock* block, CCurve* curve) override
    {
        if (block != nullptr) {
            block->renderBuffer.state = BufferMustRender;
            block->iconBuffer.state = BufferMustRender;
        }
        if (curve != nullptr)
            curve->InvalidateOutlines();
        notifications.push_back({urgency, block, curve});
    }

    bool IsBlockValid(const CBlock* block) const override
    {
        CBlockList::CNodeHeader* cursor = blocks.head;
        while (CBlock* b = blocks.GetNext(cursor)) {
            if (b == block)
                return true;
        }
        return false;
    }

    // A plain block of the type, without the settings the program gives new blocks.
    CBlock* AddNewBlock(int32_t typeCode) override
    {
        const CBlockTypeInfo* type = FindBlockType(typeCode);
        return type != nullptr ? type->addTo(blocks) : nullptr;
    }

    CPanelText* GetPanelText() override { return &panel; }

    CBlockList blocks;
    std::vector<CNotification> notifications;
    CPanelText panel;
};

// A curve of the block through the given world points.
inline CCurve* AddCurve(CBlock& block, const std::vector<std::pair<double, double>>& points,
                        bool open = false)
{
    CCurve* curve = block.AddNew();
    curve->open = open ? 1 : 0;
    for (const auto& [x, y] : points) {
        CCurvePoint* p = curve->AddPoint();
        p->x = x;
        p->y = y;
    }
    return curve;
}
