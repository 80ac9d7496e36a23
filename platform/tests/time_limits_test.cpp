#include <gtest/gtest.h>

#include <cstdint>

#include "platform/time_limits.h"

// A normal build keeps every limit as written; an instrumented one lengthens
// them all by the one factor, without wrapping a long limit round to a short one.
TEST(TimeLimitsTest, LimitsGrowOnlyInAnInstrumentedBuildAndNeverWrap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool instrumented = true;
#elif defined(__has_feature)
    const bool instrumented = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
    const bool instrumented = false;
#endif
    EXPECT_EQ(kBuiltWithSanitizer, instrumented);
    EXPECT_EQ(kTimeLimitFactor > 1, instrumented);

    struct Case {
        uint32_t ms;
        uint64_t expected;
    };
    const Case cases[] = {
        {0, 0},
        {500, 500ull * kTimeLimitFactor},
        {20000, 20000ull * kTimeLimitFactor},
        {UINT32_MAX / kTimeLimitFactor, uint64_t{UINT32_MAX / kTimeLimitFactor} * kTimeLimitFactor},
        {UINT32_MAX, UINT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledLimitMs(c.ms), c.expected) << c.ms;
    // Usable where a constant is.
    static_assert(ScaledLimitMs(1000) >= 1000);
}
