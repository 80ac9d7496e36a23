// The typed request queue: values arrive whole and in order, beside their
// kind; a request of bytes without a value, a discarded one and one a stop
// left behind are taken without effect.
#include "shop/account/request_queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "foundation/testing/wait_until.h"

namespace {

struct CWord {
    std::string text;
};
struct CNumber {
    int value = 0;
};
using CTestRequest = std::variant<CWord, CNumber>;

class CRecordingQueue : public CRequestQueue<CTestRequest> {
public:
    ~CRecordingQueue() override { Stop(); }
    std::vector<std::string> Taken()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_taken;
    }

protected:
    void HandleRequest(CTestRequest& request) override
    {
        std::string text = std::to_string(GetCurrentCode()) + ":";
        if (const auto* word = std::get_if<CWord>(&request))
            text += word->text;
        else
            text += std::to_string(std::get<CNumber>(request).value);
        std::lock_guard<std::mutex> guard(m_lock);
        m_taken.push_back(text);
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_taken;
};

using Texts = std::vector<std::string>;

} // namespace

TEST(RequestQueue, ValuesArriveInOrderWithTheirKind)
{
    CRecordingQueue queue;
    queue.Start();
    EXPECT_TRUE(queue.Post(CWord{"search"}));
    EXPECT_TRUE(queue.Post(CNumber{26}));
    {
        // Bytes without a value: nothing to hand over.
        CMessage::CRequest raw(queue, 0);
        raw.WriteString(CString(u"ignored"));
    }
    EXPECT_TRUE(queue.Post(CWord{"last"}));
    ASSERT_TRUE(WaitUntil([&] { return queue.IsIdle(); }));
    EXPECT_EQ(queue.Taken(), (Texts{"0:search", "1:26", "0:last"}));
}

TEST(RequestQueue, DiscardedAndLeftValuesAreNotHandedOver)
{
    CRecordingQueue queue;
    // No consumer yet: the values wait in the ring.
    queue.Reset();
    EXPECT_TRUE(queue.Post(CWord{"kept"}));
    EXPECT_TRUE(queue.Post(CNumber{1}));
    queue.DiscardPending([](int32_t kind) { return kind == 0; });
    // A start forgets what waits; a request of bytes in the same slot finds
    // no value of the one before.
    queue.Start();
    {
        CMessage::CRequest raw(queue, 0);
    }
    EXPECT_TRUE(queue.Post(CNumber{2}));
    ASSERT_TRUE(WaitUntil([&] { return queue.IsIdle(); }));
    EXPECT_EQ(queue.Taken(), (Texts{"1:2"}));
    queue.Stop();

    // Discarded by kind while a consumer runs later: only the kept kind.
    CRecordingQueue other;
    other.Reset();
    EXPECT_TRUE(other.Post(CWord{"kept"}));
    EXPECT_TRUE(other.Post(CNumber{1}));
    other.DiscardPending([](int32_t kind) { return kind == 0; });
    std::thread consumer([&] { other.Run(); });
    ASSERT_TRUE(WaitUntil([&] { return other.IsIdle(); }));
    other.Stop();
    consumer.join();
    EXPECT_EQ(other.Taken(), (Texts{"0:kept"}));
}
