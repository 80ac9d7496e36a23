#include "document/render/render_pool.h"

#include <sched.h>

#include <algorithm>

#include "foundation/threads/thread_registry.h"
#include "platform/allocator_settings.h"

namespace {

// What a started thread needs to know before it takes jobs.
struct CStartArguments {
    CRenderPool* pool;
    int index;
};

} // namespace

CRenderPool::~CRenderPool()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_stop = true;
    m_count = m_next;
    m_wake.notify_all();
    m_idle.wait(guard, [&] { return m_live == 0; });
}

int CRenderPool::DefaultThreadCount()
{
    // The affinity mask, not the machine's cores: a process kept on two cores
    // (taskset) renders on two.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0;
    return std::max(CPU_COUNT(&set) - 1, 0);
}

void CRenderPool::SetThreadCount(int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_wanted = std::max(count, 0);
}

int CRenderPool::GetThreadCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_wanted;
}

void CRenderPool::Begin(int count, std::function<void(int)> job)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_wanted == 0 || count <= 0)
        return;
    StartThreads();
    m_job = std::move(job);
    m_count = count;
    m_next = 0;
    m_wake.notify_all();
}

void CRenderPool::RunUntaken()
{
    std::unique_lock<std::mutex> guard(m_lock);
    while (m_next < m_count) {
        const int job = m_next++;
        guard.unlock();
        m_job(job);
        guard.lock();
    }
}

void CRenderPool::End()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_count = m_next;
    m_idle.wait(guard, [&] { return m_running == 0; });
    m_job = nullptr;
    m_count = m_next = 0;
}

int CRenderPool::Width()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_wanted + 1;
}

void CRenderPool::Run(int count, const std::function<void(int)>& job)
{
    if (count <= 0)
        return;
    std::unique_lock<std::mutex> guard(m_lock);
    StartThreads();
    // Piece 0 is the caller's own.
    CPieces& pieces = m_pieces.emplace_back(CPieces{&job, count, 1});
    m_wake.notify_all();
    RunPiece(guard, pieces, 0);
    while (pieces.next < pieces.count)
        RunPiece(guard, pieces, pieces.next++);
    m_piecesEnded.wait(guard, [&] { return pieces.ended == pieces.count; });
    for (auto it = m_pieces.begin(); it != m_pieces.end(); ++it) {
        if (&*it == &pieces) {
            m_pieces.erase(it);
            break;
        }
    }
}

void CRenderPool::StartThreads()
{
    while (m_started < m_wanted) {
        // The thread copies its arguments before anything else; the pointer
        // stays valid until the registry's thread runs (it is deleted there).
        auto* arguments = new CStartArguments{this, m_started};
        ++m_started;
        ++m_live;
        StartRegisteredThread(&CRenderPool::ThreadProc, arguments);
    }
}

CRenderPool::CPieces* CRenderPool::PiecesToTake()
{
    for (CPieces& pieces : m_pieces) {
        if (pieces.next < pieces.count)
            return &pieces;
    }
    return nullptr;
}

void CRenderPool::RunPiece(std::unique_lock<std::mutex>& guard, CPieces& pieces, int piece)
{
    guard.unlock();
    (*pieces.job)(piece);
    guard.lock();
    if (++pieces.ended == pieces.count)
        m_piecesEnded.notify_all();
}

int CRenderPool::ThreadProc(void* data)
{
    const CStartArguments arguments = *static_cast<CStartArguments*>(data);
    delete static_cast<CStartArguments*>(data);
    // Its heap is made ready for rendering before it takes a job, so that
    // its first render does not pay for it; the pieces of its renders go to
    // the pool.
    PrepareThreadHeapForRendering();
    SetRenderJobs(arguments.pool);
    arguments.pool->Serve(arguments.index);
    return 1;
}

void CRenderPool::Serve(int index)
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        // A thread beyond the wanted count stays idle until it is wanted again.
        // A batch is served by its first threads only, as many as it has
        // jobs: the blocks of a small picture render on the same threads
        // every time, whose kept grids and heap are already the size they
        // need.
        // The pieces of a render come first: their render waits for them.
        m_wake.wait(guard, [&] {
            return m_stop ||
                   (index < m_wanted && (PiecesToTake() != nullptr || (m_next < m_count && index < m_count)));
        });
        if (m_stop)
            break;
        if (CPieces* pieces = PiecesToTake()) {
            RunPiece(guard, *pieces, pieces->next++);
            continue;
        }
        const int job = m_next++;
        ++m_running;
        guard.unlock();
        m_job(job);
        guard.lock();
        if (--m_running == 0)
            m_idle.notify_all();
    }
    // Nothing of the pool is touched once the destructor may go on.
    --m_live;
    m_idle.notify_all();
}
