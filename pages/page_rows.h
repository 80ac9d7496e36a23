// The rows the pages' messages travel in: their capacities and the choice
// between a small and a big row. A row text is "<window id>,<row number>,
// <message>"; only the pages layer knows these sizes.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/wide_string.h"

// The window ids of the pages.
inline constexpr char16_t kToolPage[] = u"tool";
inline constexpr char16_t kDialogPage[] = u"dialog";
inline constexpr char16_t kColorSelectPage[] = u"color_select";

// Row capacities of the channel, in characters, for the whole row text.
inline constexpr int32_t kSmallRowCharacters = 10239;
inline constexpr int32_t kBigRowCharacters = 1048575;
// Room a row text needs besides the message: the longest window id
// ("color_select"), two commas and a two-digit row number.
inline constexpr int32_t kRowOverhead = 16;

// One message for one page: in a big or a small row; with wait the sender
// returns once the page has taken it.
struct CPageRow {
    CString text;
    CString window;
    bool big = false;
    bool wait = false;
};

// What puts a row on the channel.
using CPageRowSender = std::function<void(const CPageRow& row)>;

// Whether a message is too long for a small row.
bool NeedsBigRow(const CString& message);

// A page gives the fields it relays with ";" so that they pass through its
// own command as one field; the relayed message takes them back with ",".
CString SemicolonsToCommas(const CString& fields);
