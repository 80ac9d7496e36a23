// The bound on the memory of the blocks' render buffers in total. Each block
// keeps the render buffer of its last view so that a repaint does not render
// it again; a picture of many blocks would keep them all. The budget counts
// the bytes of every block's render buffer, newest use last, and once the
// total passes the limit it frees the buffers of the blocks used longest ago:
// they (and the outlines of their curves that the render keeps) are rendered
// again when they are next shown.
//
// Threads: any rendering thread. The budget's own lock is never taken while a
// block's render lock is held by the caller of Note; Trim takes a render lock
// only by trying, so no order between the locks can deadlock.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>

class CBlock;
class CBlockBuffer;

class CRenderBufferBudget {
public:
    // The program's budget, with the default limit.
    static CRenderBufferBudget& Get();

    // A sixteenth of physical memory, at most 256 MiB.
    static size_t DefaultLimit();
    // The most recently used buffers that are never freed to keep the limit:
    // a mask and its block, or the renders of several threads at once, are
    // used together.
    static constexpr size_t kKeptRecent = 16;

    explicit CRenderBufferBudget(size_t limitBytes);
    CRenderBufferBudget(const CRenderBufferBudget&) = delete;
    CRenderBufferBudget& operator=(const CRenderBufferBudget&) = delete;

    void SetLimit(size_t bytes);
    size_t GetLimit() const;
    // The bytes of the buffers counted now.
    size_t GetTotal() const;

    // The block's render buffer, holding `bytes`, was just used; then the
    // buffers used longest ago are freed until the total is within the limit.
    // Call it without holding any block's render lock.
    void Note(CBlock& block, size_t bytes);
    // The block goes away: its buffer is no longer counted.
    void Forget(CBlock& block);

    // The bytes a buffer's grids take.
    static size_t BytesOf(const CBlockBuffer& buffer);

private:
    struct CEntry {
        std::list<CBlock*>::iterator position;
        size_t bytes = 0;
    };
    void Trim(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_lock;
    size_t m_limit;
    size_t m_total = 0;
    std::list<CBlock*> m_order; // least recently used first
    std::unordered_map<CBlock*, CEntry> m_entries;
};
