// What the server search needs besides the account thread: the network time,
// read from SNTP (UDP) or time-protocol (TCP) servers, and the marker that a
// discovery page hides the shop server's address and base URL behind.
//
// The time servers and discovery pages come from the program's configuration
// (none by default: no public shop server exists). A server may be written
// "host" or "host:port"; without a port SNTP uses 123 and the time protocol 37.
//
// Threads: any; the functions keep no state. The network time waits, at most
// receiveMs for each server's answer, in slices after which the run flag is
// read, so clearing it ends the search within one slice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time_limits.h"

// How long the search for the shop server may take in all.
inline constexpr uint32_t kDiscoverySearchLimitMs = ScaledLimitMs(30000);

struct NetworkTimeServers {
    std::vector<std::string> sntp; // tried first, in order
    std::vector<std::string> time; // tried when no SNTP server answered
};

// The seconds since 1900 (modulo 2^32) that the first server to answer gave:
// an SNTP reply of exactly 48 bytes (its transmit timestamp) or a time-protocol
// answer of exactly 4 bytes. False when none answered, or when the run flag was
// cleared.
bool QueryNetworkTime(const NetworkTimeServers& servers, uint32_t& secondsSince1900,
                      const std::atomic<bool>* run = nullptr, uint32_t receiveMs = 2000);

// Where the server search looks: the time servers and the discovery pages
// (full URLs), empty unless configured; and how long the pages may take in
// all: each page is tried once, and the search gives up on the pages left
// once this time has passed since it began.
struct DiscoverySettings {
    NetworkTimeServers timeServers;
    std::vector<std::string> pages;
    uint32_t searchLimitMs = kDiscoverySearchLimitMs;
};

// The settings the environment gives: LUMIVOR_SHOP_SNTP and LUMIVOR_SHOP_TIME
// list time servers ("host" or "host:port"), LUMIVOR_SHOP_PAGES discovery
// page URLs, each list separated by commas or white space. Unset variables
// leave their list empty.
DiscoverySettings DiscoverySettingsFromEnvironment();
// One such list split into its items.
std::vector<std::string> SplitSettingList(std::string_view text);

// The network time (seconds since 1970, unsigned 32-bit) from an answer in
// seconds since 1900.
uint32_t NetworkTimeFrom1900(uint32_t secondsSince1900);

// The shop server's base URL as a discovery page may give it: printable
// ASCII, at most 256 characters, "http://" or "https://", a host of letters,
// digits, dots and hyphens, an optional port (1-65535), then a path of
// letters, digits and "-._~%/" that ends with "/". Anything else (quotes, a
// newline, other schemes) is refused.
bool IsAcceptableServerBase(std::string_view base);
inline constexpr size_t kMaxServerBaseLength = 256;

// Scans a page body for the server marker: ten "X", eight hexadecimal digits
// (the IPv4 address, highest byte first), then pairs of hexadecimal digits
// (the base URL, a character a pair) ended by a pair with a byte that is not a
// hexadecimal digit. The first marker with a non-empty, acceptable base wins;
// a marker without one is passed over and the scan goes on. False (address 0,
// base empty) when the page holds none.
bool FindServerMarker(const uint8_t* body, size_t length, uint32_t& address, std::string& base);

// The order in which the five discovery pages are tried: the urn's draws
// without repetition over their count, seeded with the tick count, under the
// scrambler's lock (the urn is the scrambler's).
std::vector<int> DiscoveryPageOrder(int pageCount, uint32_t tick);
