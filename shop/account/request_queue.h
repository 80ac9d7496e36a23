// CRequestQueue: a CMessage whose requests are values of one type (a
// std::variant of request structs) instead of arguments packed into bytes.
// The message ring carries each request's kind (the variant's index) and so
// keeps everything it does for its readers: the consumer thread, the wait of
// a producer for room, IsIdle, GetCurrentCode and DiscardPending by kind. A
// ring of the same size beside it carries the values: a value is written
// into the slot of the entry its Post begins, under the queue's lock, and
// taken out by the consumer while it still holds that lock.
//
// A request begun through the bytes interface (CMessage::CRequest) has no
// value and is taken without effect, as a discarded one is.
//
// Threads: Post on any thread; HandleRequest on the consumer's thread.
#pragma once

#include <optional>
#include <utility>

#include "foundation/queues/message_queue.h"

template <class T>
class CRequestQueue : public CMessage {
public:
    // Queues a request; false when it was dropped (the ring full on the
    // consumer's own thread, or no consumer runs while it is full).
    bool Post(T request)
    {
        const int32_t kind = static_cast<int32_t>(request.index());
        const bool queued = Begin(kind);
        if (queued)
            m_values[LastWritten()] = std::move(request);
        End();
        return queued;
    }

protected:
    // The request's work; called without the queue's lock.
    virtual void HandleRequest(T& request) = 0;
    // A start forgets the values of requests a stop left untaken, so that no
    // later request finds one in its slot.
    void OnReset() override
    {
        CMessage::OnReset();
        for (std::optional<T>& value : m_values)
            value.reset();
    }

private:
    void HandleMessage() final
    {
        // The entry taken is the one before the read count (HandleNext
        // counted it already); its kind is discarded when DiscardPending
        // refused it.
        std::optional<T> value = std::exchange(m_values[LastRead()], std::nullopt);
        const bool discarded = GetCurrentCode() == kDiscardedCode;
        EndRead();
        if (value && !discarded)
            HandleRequest(*value);
    }
    int32_t LastWritten() const { return (WriteIndex() + kRingSize - 1) % kRingSize; }
    int32_t LastRead() const { return (ReadIndex() + kRingSize - 1) % kRingSize; }

    std::optional<T> m_values[kRingSize];
};
