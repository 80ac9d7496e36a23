// The program's own time limits in a build with a sanitizer. An instrumented
// program runs several times slower than a normal one (ThreadSanitizer most),
// so a limit written for the normal program (how long the user interface may
// go without a heartbeat, how long the page host may take to show its pages,
// how long a reply may take) trips where nothing is wrong. Every such limit is
// written as ScaledLimitMs(ms): the limit itself in a normal build, the limit
// times kTimeLimitFactor in an instrumented one. The factor is known when the
// program is compiled; the tests built the same way multiply their own waits
// by it too (foundation/testing/wait_until.h), so a test still waits longer
// than the program it watches.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kBuiltWithSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kBuiltWithSanitizer = true;
#else
inline constexpr bool kBuiltWithSanitizer = false;
#endif
#else
inline constexpr bool kBuiltWithSanitizer = false;
#endif

inline constexpr uint32_t kTimeLimitFactor = kBuiltWithSanitizer ? 4 : 1;

// `ms` times the factor, at most the largest 32-bit tick difference.
constexpr uint32_t ScaledLimitMs(uint32_t ms)
{
    const uint64_t scaled = static_cast<uint64_t>(ms) * kTimeLimitFactor;
    return scaled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(scaled);
}
