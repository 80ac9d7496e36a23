/*
 * Encodes a request's query as symbols that can be decoded again from the two seeds in its own
 * header, and checks replies against those seeds. A request makes its seeds from the clock,
 * pointer sums and session, shuffles the text, permutes it pair by pair, then rebuilds the URL and
 * marks the User-Agent; a reply goes through the shuffle and permutation backwards. The urn, the
 * permutation tables and g_state share one mutex, while the mouse sums stay outside it in an
 * atomic. Set the network time and session before making requests that should carry them.
 */
#include "shop/protocol/scrambler.h"

#include <array>
#include <atomic>
#include <ctime>

#include "foundation/maths/random_table.h"
#include "foundation/text/text_utilities.h"
#include "platform/clock.h"

namespace {

constexpr int kSymbolCount = 75;
// Two symbols make one pair value, first + 75 * second, from 0 to 5624, so the alphabet and the
// permutation size can only change together.
static_assert(sizeof(kScrambleSymbols) - 1 == kSymbolCount);
static_assert(kScramblePermutationSize == kSymbolCount * kSymbolCount);

std::mutex g_scrambleMutex;

// Guarded by g_scrambleMutex.
struct ScrambleState {
    // While both clock fields are 0, before a sync, the server's time works out as the local clock
    // cut to 32 bits.
    uint32_t networkTime = 0;
    uint64_t localClockAtSync = 0;
    int32_t session1 = 0;
    int32_t session2 = 0;
    ScrambleSeeds lastSeeds;
};
ScrambleState g_state;

// x sum in the low half, y sum in the high half; written by the pointer's
// thread without the lock.
std::atomic<uint32_t> g_mouseSums{0};

constexpr std::array<int8_t, 128> MakeSymbolValues()
{
    std::array<int8_t, 128> values{};
    for (int8_t& v : values)
        v = -1;
    for (int i = 0; i < kSymbolCount; ++i)
        values[static_cast<unsigned char>(kScrambleSymbols[i])] = static_cast<int8_t>(i);
    return values;
}
constexpr std::array<int8_t, 128> kSymbolValues = MakeSymbolValues();

int HexDigitValue(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// Eight hexadecimal digits at text[start]; false when any is not a digit.
bool ReadHex8(const char16_t* text, uint32_t& value)
{
    // The caller checks that eight characters are there. They fill the 32 bits exactly; on failure
    // value holds the digits read so far, which UnscrambleText clears.
    value = 0;
    for (int i = 0; i < 8; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

// Fills from the last digit backwards, so leading zeros are kept: 200 gives "000000c8". No
// terminator is written.
void WriteHex8(char16_t* out, uint32_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<char16_t>(kDigits[value & 0xF]);
        value >>= 4;
    }
}

} // namespace

// The returned lock belongs to the caller and frees the mutex when destroyed. The mutex is not
// recursive: a thread holding it must not call ScrambleText, UnscrambleText or the state functions
// that lock it too.
std::unique_lock<std::mutex> ScrambleLock()
{
    return std::unique_lock<std::mutex>(g_scrambleMutex);
}

int ScrambleSymbolValue(char16_t ch)
{
    // The range test guards the table index. U+0141 gives -1 here, although ScrambleText accepts
    // it as "A", because only scrambling narrows to the low byte first.
    return ch < 128 ? kSymbolValues[ch] : -1;
}

namespace {

// The body carries one byte a character: a wide character goes as its low
// byte, which must be a symbol.
char16_t LowByte(char16_t ch)
{
    return static_cast<char16_t>(ch & 0xFFu);
}

// ScrambleText with the scramble lock held by the caller.
bool ScrambleTextLocked(CString& text, uint32_t seed1, uint32_t seed2)
{
    const int n = text.GetLength();
    if (n > kMaxScrambledLength) {
        text.Empty();
        return false;
    }
    const char16_t* clear = text.GetString();
    // Every character is checked before any is encoded, because the pair step below indexes
    // kSymbolValues without a range test.
    for (int i = 0; i < n; ++i) {
        if (ScrambleSymbolValue(LowByte(clear[i])) < 0) {
            text.Empty();
            return false;
        }
    }

    const int bodyLength = (n + 1) & ~1;
    CString result;
    char16_t* out = result.GetBufferSetLength(kScrambleHeaderLength + bodyLength);
    WriteHex8(out, seed1);
    WriteHex8(out + 8, seed2);
    WriteHex8(out + 16, static_cast<uint32_t>(n));
    char16_t* body = out + kScrambleHeaderLength;
    InitRandomUrn(n, seed1);
    for (int i = 0; i < n; ++i)
        body[i] = LowByte(clear[DrawRandomUrn()]);
    // Padding goes in after the shuffle, so it is always the last symbol before pairing, and
    // unscrambling can drop it by position.
    if (n != bodyLength)
        body[n] = u'_';
    BuildScramblePermutation(0, seed2);
    for (int k = 0; k < bodyLength; k += 2) {
        // For the shuffled body "10" with seed 2 of 0, v is 1 + 75 * 0 = 1 and p is 468; 468 % 75
        // = 18 gives "i" and 468 / 75 = 6 gives "6".
        const int v = kSymbolValues[body[k]] + kSymbolCount * kSymbolValues[body[k + 1]];
        const int p = g_scramblePermutation[v];
        body[k] = static_cast<char16_t>(kScrambleSymbols[p % kSymbolCount]);
        body[k + 1] = static_cast<char16_t>(kScrambleSymbols[p / kSymbolCount]);
    }
    result.ReleaseBuffer(kScrambleHeaderLength + bodyLength);
    text = std::move(result);
    return true;
}

} // namespace

bool ScrambleText(CString& text, uint32_t seed1, uint32_t seed2)
{
    std::unique_lock<std::mutex> lock = ScrambleLock();
    return ScrambleTextLocked(text, seed1, seed2);
}

bool UnscrambleText(CString& text, ScrambleSeeds* seeds)
{
    ScrambleSeeds read;
    uint32_t n = 0;
    const int length = text.GetLength();
    const char16_t* in = text.GetString();
    const bool headerRead = length >= kScrambleHeaderLength && ReadHex8(in, read.seed1) &&
                            ReadHex8(in + 8, read.seed2) && ReadHex8(in + 16, n);
    // A header that fails halfway may have filled seed 1 already; clearing both keeps a partial
    // read from reaching the caller.
    if (!headerRead)
        read = ScrambleSeeds{};
    if (seeds != nullptr)
        *seeds = read;
    // The body is the n characters rounded up to even after the header; what
    // follows them (a line end, more symbols) is no part of the text.
    if (!headerRead || n > static_cast<uint32_t>(kMaxScrambledLength) ||
        length < kScrambleHeaderLength + static_cast<int>((n + 1) & ~1u)) {
        // The limit on n is tested before n + 1 is formed, so a length field of "ffffffff" is
        // refused there and cannot wrap round to an empty body. The seeds have already been handed
        // out.
        text.Empty();
        return false;
    }

    const int count = static_cast<int>(n);
    const int bodyLength = (count + 1) & ~1;
    const char16_t* body = in + kScrambleHeaderLength;
    // Holds the symbols after the permutation is undone but while they are still shuffled. The
    // loop below checks the whole body before the lock is taken.
    std::u16string pairs(static_cast<size_t>(bodyLength), u'\0');
    for (int k = 0; k < bodyLength; ++k) {
        if (ScrambleSymbolValue(body[k]) < 0) {
            text.Empty();
            return false;
        }
    }

    CString result;
    char16_t* out = result.GetBufferSetLength(count);
    {
        std::unique_lock<std::mutex> lock = ScrambleLock();
        BuildScramblePermutation(0, read.seed2);
        for (int k = 0; k < bodyLength; k += 2) {
            const int v = kSymbolValues[body[k]] + kSymbolCount * kSymbolValues[body[k + 1]];
            const int p = g_scrambleInverse[v];
            pairs[k] = static_cast<char16_t>(kScrambleSymbols[p % kSymbolCount]);
            pairs[k + 1] = static_cast<char16_t>(kScrambleSymbols[p / kSymbolCount]);
        }
        // The same count and seed repeat the draws made when scrambling, so draw i names the clear
        // position of body symbol i. Stopping at count leaves out the padding symbol.
        InitRandomUrn(count, read.seed1);
        for (int i = 0; i < count; ++i) {
            const int k = DrawRandomUrn();
            // k is used as a write index into the result, so a draw outside the text ends the call
            // instead of writing past the buffer.
            if (k < 0 || k >= count) {
                lock.unlock();
                result.ReleaseBuffer(0);
                text.Empty();
                return false;
            }
            out[k] = pairs[i];
        }
    }
    result.ReleaseBuffer(count);
    text = std::move(result);
    return true;
}

bool CheckScrambledReply(CString& reply, const ScrambleSeeds& expected)
{
    ScrambleSeeds seeds;
    // A text can unscramble correctly and still fail here, when its header carries another
    // request's seeds.
    const bool passed = UnscrambleText(reply, &seeds) && seeds == expected;
    if (!passed)
        reply = kChecksumErrorReply;
    UnescapeText(reply);
    return passed;
}

bool CheckScrambledReply(CString& reply)
{
    // Any newer request replaces the last seeds, so a caller with several requests under way
    // should keep its own and use the other overload.
    return CheckScrambledReply(reply, LastScrambleSeeds());
}

void SetScrambleNetworkTime(uint32_t networkTime, uint64_t localClockAtSync)
{
    std::unique_lock<std::mutex> lock = ScrambleLock();
    g_state.networkTime = networkTime;
    g_state.localClockAtSync = localClockAtSync;
}

void AddScrambleMouseSums(int x, int y)
{
    // A failed exchange reloads old, and the loop adds the position again to the fresh sums, so no
    // concurrent update is lost.
    uint32_t old = g_mouseSums.load(std::memory_order_relaxed);
    uint32_t sums;
    do {
        // Each half wraps on its own: no carry from x into y.
        const uint32_t xSum = (old + static_cast<uint32_t>(x)) & 0xFFFFu;
        // A negative step works through unsigned wrapping: a y sum of 3 plus -3 returns to 0.
        const uint32_t ySum = ((old >> 16) + static_cast<uint32_t>(y)) & 0xFFFFu;
        sums = xSum | (ySum << 16);
    } while (!g_mouseSums.compare_exchange_weak(old, sums, std::memory_order_relaxed));
}

void SetScrambleSession(int32_t session1, int32_t session2)
{
    std::unique_lock<std::mutex> lock = ScrambleLock();
    g_state.session1 = session1;
    g_state.session2 = session2;
}

void GetScrambleSession(int32_t& session1, int32_t& session2)
{
    std::unique_lock<std::mutex> lock = ScrambleLock();
    session1 = g_state.session1;
    session2 = g_state.session2;
}

ScrambleSeeds LastScrambleSeeds()
{
    std::unique_lock<std::mutex> lock = ScrambleLock();
    return g_state.lastSeeds;
}

uint32_t MakeFirstSeed(uint32_t networkTime, uint64_t localClockAtSync, uint64_t localClockNow,
                       uint32_t tickCount, uint32_t mouseSums)
{
    const uint32_t serverTime =
        networkTime + static_cast<uint32_t>(localClockNow) - static_cast<uint32_t>(localClockAtSync);
    // 100 is a multiple of 4, so the low two bits of the seed are exactly the mark: time 250 and
    // tick 7 with no sums give 200 + 3 = 203. The y sum lies in the high half, also a multiple of
    // 4, so only the tick count and the x sum move the mark.
    return serverTime / 100 * 100 + (tickCount + mouseSums) % 4;
}

uint32_t MakeSecondSeed(int32_t session1, int32_t session2)
{
    const uint32_t v = static_cast<uint32_t>(session2);
    // Reversing puts the byte that counts requests on top: 0x01020304 becomes 0x04030201, and the
    // next value, 0x01020305, becomes 0x05030201.
    const uint32_t reversed = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return reversed + static_cast<uint32_t>(session1);
}

void WriteSeedMark(std::string& agent, uint32_t seed1)
{
    const size_t mozi = agent.find("Mozi");
    // Characters are overwritten in place, so the text keeps its length. A missing place is
    // skipped without an error, and ReadSeedMark then returns -1.
    if (mozi != std::string::npos) {
        const char ch = (seed1 & 1u) != 0 ? 'l' : '1';
        for (size_t i = mozi + 4; i < mozi + 6 && i < agent.size(); ++i)
            agent[i] = ch;
    }
    static constexpr std::string_view kWindows = "Windows NT 6.";
    const size_t windows = agent.find(kWindows);
    if (windows != std::string::npos && windows + kWindows.size() < agent.size())
        agent[windows + kWindows.size()] = (seed1 & 2u) != 0 ? 'l' : '1';
}

int ReadSeedMark(std::string_view agent)
{
    const size_t mozi = agent.find("Mozi");
    static constexpr std::string_view kWindows = "Windows NT 6.";
    const size_t windows = agent.find(kWindows);
    if (mozi == std::string_view::npos || windows == std::string_view::npos || mozi + 6 > agent.size() ||
        windows + kWindows.size() >= agent.size())
        return -1;
    // Both characters must agree; a mixed pair such as "1l" is no mark.
    const std::string_view pair = agent.substr(mozi + 4, 2);
    int mark = 0;
    if (pair == "ll")
        mark |= 1;
    else if (pair != "11")
        return -1;
    const char ch = agent[windows + kWindows.size()];
    if (ch == 'l')
        mark |= 2;
    else if (ch != '1')
        return -1;
    return mark;
}

bool ScrambleRequestUrl(std::string& agent, CString& url, ScrambleSeeds* seeds)
{
    return ScrambleRequestUrl(agent, url, static_cast<uint64_t>(std::time(nullptr)), GetTickCount(), seeds);
}

bool ScrambleRequestUrl(std::string& agent, CString& url, uint64_t localClockNow, uint32_t tickCount,
                        ScrambleSeeds* seeds)
{
    // Only the first "?" splits the URL. A later one stays in the query and makes scrambling fail,
    // since "?" is not a symbol.
    const int question = url.Find(u'?');
    CString query = question >= 0 ? url.Mid(question + 1) : CString();

    ScrambleSeeds made;
    {
        // One lock over the seeds, the scrambling and the session step, so that
        // two requests never share seeds.
        std::unique_lock<std::mutex> lock = ScrambleLock();
        made.seed1 = MakeFirstSeed(g_state.networkTime, g_state.localClockAtSync, localClockNow, tickCount,
                                   g_mouseSums.load(std::memory_order_relaxed));
        made.seed2 = MakeSecondSeed(g_state.session1, g_state.session2);
        // Leaving here comes before any change to the last seeds, the session, the agent, the URL
        // or the caller's seeds, so a refused query uses up nothing.
        if (!ScrambleTextLocked(query, made.seed1, made.seed2))
            return false;
        g_state.lastSeeds = made;
        // The step is made unsigned because signed overflow past 0x7FFFFFFF would be undefined.
        if (g_state.session2 != 0)
            g_state.session2 = static_cast<int32_t>(static_cast<uint32_t>(g_state.session2) + 1u);
    }
    WriteSeedMark(agent, made.seed1);
    if (question >= 0)
        url = url.Left(question + 1);
    else
        url.AppendChar(u'?');
    url.Append(query);
    if (seeds != nullptr)
        *seeds = made;
    return true;
}
