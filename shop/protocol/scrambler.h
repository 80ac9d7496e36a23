// The request scrambler shared by the shop's client and our shop server.
//
// A scrambled text is "%08x%08x%08x" of seed 1, seed 2 and the clear length n,
// followed by n symbols (rounded up to even with one "_"): the clear text is
// shuffled by draws seeded with seed 1, then every pair of symbols is replaced
// through a permutation of the 5625 pair values seeded with seed 2. The draws
// come from the fixed random table (foundation/maths/random_table.h), which
// the server holds too.
//
// The client scrambles the query of every shop request (ScrambleRequestUrl):
// seed 1 is the server's time with a two-bit mark that the User-Agent also
// carries, seed 2 comes from the two session values of the login. The server
// answers ScrambleText(EscapeText(reply)) with the same seeds, and the client
// accepts a reply only when it unscrambles with them (CheckScrambledReply).
//
// Threads: every function may be called from any thread. The urn, the
// permutation and the scrambler's state (clock, session, last seeds) are
// process-wide and guarded by one lock; ScrambleLock() gives it to other users
// of the urn (InitRandomUrn, DrawRandomUrn) so that they do not draw while a
// text is being scrambled.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/wide_string.h"

// The longest clear text a scrambled text may carry.
constexpr int kMaxScrambledLength = 65536;
// The 24 hexadecimal digits in front of every scrambled text.
constexpr int kScrambleHeaderLength = 24;
// The 75 symbols in the order of their values 0 to 74.
inline constexpr char kScrambleSymbols[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ*@-_+./%=,:!&";
// What a reply becomes when it does not unscramble with the request's seeds.
inline constexpr char16_t kChecksumErrorReply[] = u"Error,Checksum error!";

struct ScrambleSeeds {
    uint32_t seed1 = 0;
    uint32_t seed2 = 0;
    bool operator==(const ScrambleSeeds&) const = default;
};

// The lock over the urn, the permutation and the scrambler's state.
std::unique_lock<std::mutex> ScrambleLock();

// The value 0..74 of a symbol, or -1 for any other character.
int ScrambleSymbolValue(char16_t ch);

// Replaces text by its scrambled form; each character goes as its low byte
// (U+0141 as "A"). False, with the text emptied, when the text is longer than
// kMaxScrambledLength or holds a character whose low byte is not one of the 75
// symbols (callers escape the text first: EscapeText leaves only symbols).
bool ScrambleText(CString& text, uint32_t seed1, uint32_t seed2);

// Replaces a scrambled text by its clear form and gives its seeds. The text is
// 24 hexadecimal digits, then the body their length field announces (at most
// kMaxScrambledLength characters, rounded up to even); anything after the body
// is ignored. False, with the text emptied, when the digits or the body are
// not all there or the body holds a character that is not a symbol. The seeds
// are read whenever the 24 digits are there, and are 0 otherwise. seeds may
// be null.
bool UnscrambleText(CString& text, ScrambleSeeds* seeds);

// The reply check of a transport: the reply passes when it unscrambles and
// carries the expected seeds; otherwise it becomes kChecksumErrorReply. Either
// way it is then unescaped (UnescapeText). Returns whether it passed.
bool CheckScrambledReply(CString& reply, const ScrambleSeeds& expected);
// The same against the seeds of the most recent ScrambleRequestUrl.
bool CheckScrambledReply(CString& reply);

// The scrambler's picture of the clock: the server's time read at a known
// moment of the local clock, and the sums of the pointer positions.
// Network time in Unix seconds; local clock in seconds since 1970.
void SetScrambleNetworkTime(uint32_t networkTime, uint64_t localClockAtSync);
// Adds one pointer position to the mouse sums (each sum is 16 bits, wrapping).
void AddScrambleMouseSums(int x, int y);

// The two session values that login hands out; both 0 when logged out.
void SetScrambleSession(int32_t session1, int32_t session2);
void GetScrambleSession(int32_t& session1, int32_t& session2);

// The seeds of the most recent ScrambleRequestUrl.
ScrambleSeeds LastScrambleSeeds();

// Seed 1 at a moment: the server's time (network time + local clock now -
// local clock at sync, 32-bit), rounded down to a multiple of 100, plus the
// mark (tick count + mouse sums) modulo 4.
uint32_t MakeFirstSeed(uint32_t networkTime, uint64_t localClockAtSync, uint64_t localClockNow,
                       uint32_t tickCount, uint32_t mouseSums);
// Seed 2: session value 2 with its bytes reversed, plus session value 1.
uint32_t MakeSecondSeed(int32_t session1, int32_t session2);

// Writes the mark (the low two bits of seed 1) into a User-Agent text: after
// the first "Mozi" the two characters become "ll" (bit 0 set) or "11", after
// the first "Windows NT 6." the character becomes "l" (bit 1 set) or "1".
void WriteSeedMark(std::string& agent, uint32_t seed1);
// The mark a User-Agent carries, 0..3; -1 when either place is missing or holds
// anything else.
int ReadSeedMark(std::string_view agent);

// Scrambles the query of a GET: the URL keeps everything up to and including
// its first "?" (one is appended when it has none) and gets the scrambled
// query; the mark goes into the User-Agent text; the seeds become the last
// seeds, and a session value 2 that is not 0 grows by one. The clock is the
// machine's (time and tick count); the overload takes the moment instead.
// False, with the URL unchanged, when the query cannot be scrambled.
bool ScrambleRequestUrl(std::string& agent, CString& url, ScrambleSeeds* seeds = nullptr);
bool ScrambleRequestUrl(std::string& agent, CString& url, uint64_t localClockNow, uint32_t tickCount,
                        ScrambleSeeds* seeds = nullptr);
