#include "blocks/buffer_budget.h"

#include <algorithm>
#include <unistd.h>

#include "blocks/block.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"

namespace {

constexpr size_t kMaxDefaultLimit = size_t{256} << 20;

template <class T>
size_t GridBytes(const TGrid<T>& grid)
{
    size_t bytes = 0;
    for (int row = 0; row < grid.rows.GetCount(); ++row)
        bytes += static_cast<size_t>(grid.rows[row].GetCount()) * sizeof(T);
    return bytes;
}

// The render buffer and the outlines it was rendered from, which a render
// builds again. Under the block's render lock.
void FreeRenderBuffer(CBlock& block)
{
    CBlockBuffer& buffer = block.renderBuffer;
    buffer.cells = TGrid<CBufferCell>();
    buffer.secondValues = TGrid<double>();
    buffer.state = BufferMustRender;
    for (CCurve* curve = block.head; curve != nullptr; curve = CBlock::GetNext(curve)) {
        if (CCurveOutline* outline = curve->outlines[CCurve::kOutlineBuffer]) {
            outline->Release();
            outline->state = OutlineRebuild;
        }
    }
}

} // namespace

CRenderBufferBudget& CRenderBufferBudget::Get()
{
    // Never destroyed: blocks that are statics (the classic prototypes) may
    // go after it at the end of the program.
    static CRenderBufferBudget* const budget = new CRenderBufferBudget(DefaultLimit());
    return *budget;
}

size_t CRenderBufferBudget::DefaultLimit()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMaxDefaultLimit;
    return std::min(kMaxDefaultLimit, static_cast<size_t>(pages) * static_cast<size_t>(pageSize) / 16);
}

CRenderBufferBudget::CRenderBufferBudget(size_t limitBytes) : m_limit(limitBytes) {}

void CRenderBufferBudget::SetLimit(size_t bytes)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_limit = bytes;
    Trim(lock);
}

size_t CRenderBufferBudget::GetLimit() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_limit;
}

size_t CRenderBufferBudget::GetTotal() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_total;
}

size_t CRenderBufferBudget::BytesOf(const CBlockBuffer& buffer)
{
    return GridBytes(buffer.cells) + GridBytes(buffer.secondValues);
}

void CRenderBufferBudget::Note(CBlock& block, size_t bytes)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto [found, added] = m_entries.try_emplace(&block);
    CEntry& entry = found->second;
    if (added) {
        entry.position = m_order.insert(m_order.end(), &block);
    } else {
        m_order.splice(m_order.end(), m_order, entry.position);
        m_total -= entry.bytes;
    }
    entry.bytes = bytes;
    m_total += bytes;
    Trim(lock);
}

void CRenderBufferBudget::Forget(CBlock& block)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(&block);
    if (found == m_entries.end())
        return;
    m_total -= found->second.bytes;
    m_order.erase(found->second.position);
    m_entries.erase(found);
}

void CRenderBufferBudget::Trim(std::unique_lock<std::mutex>&)
{
    if (m_total <= m_limit || m_entries.size() <= kKeptRecent)
        return;
    // The candidates end where the kept recent ones begin.
    auto end = m_order.end();
    for (size_t kept = 0; kept < kKeptRecent; ++kept)
        --end;
    for (auto at = m_order.begin(); at != end && m_total > m_limit;) {
        CBlock& block = **at;
        // A block whose buffer another thread is rendering or painting now is
        // in use: it stays. Trying keeps the lock order free.
        if (!block.renderLock.TryEnter()) {
            ++at;
            continue;
        }
        FreeRenderBuffer(block);
        block.renderLock.Leave();
        const auto found = m_entries.find(&block);
        m_total -= found->second.bytes;
        m_entries.erase(found);
        at = m_order.erase(at);
    }
}
