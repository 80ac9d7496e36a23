// The shared section: the rows through which the main program and the pages
// of the page host exchange texts, owned by the plug-in library.
//
// The section is a POSIX shared-memory object, mapped when the library loads,
// so the main program and every page-host process that load the library see
// the same rows. Its name is "/LumivorCanvashel"; the environment variable
// LUMIVOR_SHELL_SECTION replaces the part after the "/" (tests use it so that
// they never touch the section of a running program; a page host inherits it
// from the program that starts it).
//
// Rows are arrays of UTF-16 units. Character 0 holds the row state: 0 free,
// 1 delivered (core-to-shell rows only), any other value pending, and then it
// is the first character of the row text. A writer fills the text from
// character 1 and stores character 0 last. A delivered row keeps the 32-bit
// tick of its delivery in bytes 4 to 7.
//
// Every scan and write of the rows happens under the section's mutex, a
// robust process-shared mutex: a process that dies holding it does not block
// the others, and every wait for it is bounded, so neither does one that is
// stopped. Beside the rows each row carries a sequence number, taken from a
// counter of its direction when the row is written, so that a reader can take
// pending rows in the order they were written whatever rows they landed in.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <string_view>
#include <sys/types.h>

#include "platform/time_limits.h"

#ifndef CANVASHELL_EXPORT
#define CANVASHELL_EXPORT __attribute__((visibility("default")))
#endif

// Row geometry.
inline constexpr int kShellRowUnits = 10240;      // shell-to-core and small core-to-shell rows
inline constexpr int kShellBigRowUnits = 1048576; // big core-to-shell rows
inline constexpr int kShellToCoreRowCount = 64;
inline constexpr int kCoreToShellSmallRowCount = 60;
inline constexpr int kCoreToShellBigRowCount = 4;
inline constexpr int kCoreToShellRowCount = kCoreToShellBigRowCount + kCoreToShellSmallRowCount;
inline constexpr int kShellWindowCount = 3; // "tool", "dialog", "color_select"

// Row states (character 0).
inline constexpr char16_t kRowFree = 0;
inline constexpr char16_t kRowDelivered = 1;

using ShellMessageRow = char16_t[kShellRowUnits];
using ShellBigMessageRow = char16_t[kShellBigRowUnits];

// The section as it lies in shared memory. Every process that maps it is
// built from the same sources; the header identifies the layout, and a
// section of another layout (an older build) is initialised afresh.
struct CShellSectionLayout {
    uint32_t magic;
    uint32_t layoutVersion;
    uint64_t layoutSize;
    pthread_mutex_t mutex;

    // Window ids (X11, 32 bits): the main program's container for "tool", and the
    // three page windows in the order "tool", "dialog", "color_select".
    std::atomic<uint32_t> parentWindow;
    std::atomic<uint32_t> childWindow[kShellWindowCount];

    // Sequence counters (under the mutex) and the sequence of each row. A row's
    // sequence is read without the mutex by a sender waiting for its row.
    uint64_t nextShellToCoreSequence;
    uint64_t nextCoreToShellSequence;
    std::atomic<uint64_t> shellToCoreSequence[kShellToCoreRowCount];
    std::atomic<uint64_t> coreToShellSequence[kCoreToShellRowCount]; // by row number

    alignas(64) ShellMessageRow shellToCore[kShellToCoreRowCount];
    alignas(64) ShellMessageRow coreToShellSmall[kCoreToShellSmallRowCount];
    alignas(64) ShellBigMessageRow coreToShellBig[kCoreToShellBigRowCount];
};

// The section and its five exported parts.
extern CANVASHELL_EXPORT CShellSectionLayout& g_shell_section;
extern CANVASHELL_EXPORT ShellMessageRow (&g_shell_to_core)[kShellToCoreRowCount];
extern CANVASHELL_EXPORT ShellMessageRow (&g_core_to_shell_small)[kCoreToShellSmallRowCount];
extern CANVASHELL_EXPORT ShellBigMessageRow (&g_core_to_shell_big)[kCoreToShellBigRowCount];
extern CANVASHELL_EXPORT std::atomic<uint32_t>& g_parent_window;
extern CANVASHELL_EXPORT std::atomic<uint32_t> (&g_child_window)[kShellWindowCount];

// The shared-memory name in use ("/LumivorCanvashel" unless overridden).
CANVASHELL_EXPORT const char* ShellSectionName();
// Gives up the library's own presence in its section now: the section is
// removed when no other process is present. For the ends that run no exit
// handlers (_exit, ending by a signal), after the page host processes have
// been ended. Async-signal-safe; true when the section was removed. Only the
// first call does anything, and the presence then no longer leaves at exit.
CANVASHELL_EXPORT bool LeaveShellSection();
// The environment variable that overrides the name, and the production name.
inline constexpr const char* kShellSectionVariable = "LUMIVOR_SHELL_SECTION";
inline constexpr const char* kShellSectionDefaultName = "LumivorCanvashel";

// A process's presence in a section object, so that the last process to
// leave removes the object and no process removes it under another.
//
// A present process holds a shared lock on byte 1 of the object's file (an
// open-file-description record lock, which the system drops when the process
// ends, however it ends). Leaving asks for that lock exclusively without
// waiting; only when no other process is present does it get it, and then it
// removes the name while holding it. A process that enters waits for the
// shared lock and then checks that its object still has the name; one that a
// leaver removed meanwhile is closed and the name opened afresh, so an
// entering process never keeps a section that later processes cannot find.
// An object with contents in which no other process is present was
// abandoned by processes that ended without leaving: the entering process
// removes it and opens the name afresh.
// A process made by fork() shares its parent's presence: its leaving only
// closes its copy of the file.
//
// One thread enters and leaves.
class CANVASHELL_EXPORT CShellSectionPresence {
public:
    CShellSectionPresence() = default;
    ~CShellSectionPresence() { Leave(); }
    CShellSectionPresence(const CShellSectionPresence&) = delete;
    CShellSectionPresence& operator=(const CShellSectionPresence&) = delete;

    // Opens the object `name` ("/..."), creating it when missing, and becomes
    // present in it. Returns its open file, or -1 with errno set.
    int Enter(const char* name);
    // Gives the presence up and closes the file; true when this process was
    // the last one present and removed the object.
    bool Leave();
    bool IsPresent() const { return m_file >= 0; }

private:
    int m_file = -1;
    pid_t m_owner = 0;
    char m_name[256] = {};
};

// Maps the section `name` (with its leading "/"), creating and initialising
// it when it does not exist or holds another layout. Initialisation is
// serialised between processes with a lock on the object itself, which the
// system drops when a process dies. With `presence` the process enters the
// object through it first and stays present until it leaves. Returns null,
// after a message on stderr, when the object cannot be opened or mapped. The
// library maps its own section with it at load time and leaves it when the
// process exits, or earlier through LeaveShellSection on the ends that run no
// exit handlers: the last process to leave, the program or a page host,
// removes the object.
CANVASHELL_EXPORT CShellSectionLayout* MapShellSection(const char* name,
                                                       CShellSectionPresence* presence = nullptr);
CANVASHELL_EXPORT void UnmapShellSection(CShellSectionLayout* section);

// Sets every row free, the window ids to 0 and the sequence counters back.
// Used at start, before a page host exists (no lock taken).
CANVASHELL_EXPORT void ClearShellSection(CShellSectionLayout& section);

// How long an operation on the rows waits for the section mutex. The mutex
// is only held for one scan or one row write, so a longer wait means that its
// holder is stopped or hangs: the operation is reported and dropped instead of
// hanging with it.
inline constexpr uint32_t kShellLockWaitMs = ScaledLimitMs(500);

// Scoped hold of the section mutex, waiting at most `timeoutMs` for it;
// Locked() tells whether it was taken. When the previous owner died holding
// it, the mutex is made consistent again and the rows are used as they are (a
// row is only ever committed by its first character, so a half-written row
// reads as free).
class CANVASHELL_EXPORT CShellSectionLock {
public:
    explicit CShellSectionLock(CShellSectionLayout& section = g_shell_section,
                               uint32_t timeoutMs = kShellLockWaitMs);
    ~CShellSectionLock();
    CShellSectionLock(const CShellSectionLock&) = delete;
    CShellSectionLock& operator=(const CShellSectionLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    pthread_mutex_t* m_mutex;
    bool m_locked = false;
};

// Messages about the channel (refused texts, recovered locks) go to a log
// sink: stderr unless a sink is set (tests collect them).
using ShellLogSink = void (*)(const char* line);
CANVASHELL_EXPORT void SetShellLogSink(ShellLogSink sink);
CANVASHELL_EXPORT void ShellLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Row access shared by both sides.

// Character 0, read and written atomically: a waiting sender polls it without
// the mutex, and its store commits the row.
inline char16_t LoadRowState(const char16_t* row)
{
    return std::atomic_ref<char16_t>(*const_cast<char16_t*>(row)).load(std::memory_order_acquire);
}
inline void StoreRowState(char16_t* row, char16_t state)
{
    std::atomic_ref<char16_t>(*row).store(state, std::memory_order_release);
}
inline bool RowIsPending(const char16_t* row)
{
    const char16_t state = LoadRowState(row);
    return state != kRowFree && state != kRowDelivered;
}

// The tick of a delivered row, bytes 4 to 7.
inline uint32_t LoadRowTick(const char16_t* row)
{
    uint32_t tick;
    std::memcpy(&tick, reinterpret_cast<const unsigned char*>(row) + 4, sizeof tick);
    return tick;
}
inline void StoreRowTick(char16_t* row, uint32_t tick)
{
    std::memcpy(reinterpret_cast<unsigned char*>(row) + 4, &tick, sizeof tick);
}

// The text of a pending row, character 0 included, up to its terminator or
// the end of the row, whichever comes first.
inline std::u16string_view RowText(const char16_t* row, int capacity)
{
    int length = 0;
    while (length < capacity && row[length] != 0)
        ++length;
    return std::u16string_view(row, static_cast<size_t>(length));
}

// Writes `text` into the row and commits it (text from character 1, then the
// terminator, then character 0). The text must be non-empty, must not begin
// with a row-state value and must fit: length < capacity.
inline void CommitRow(char16_t* row, std::u16string_view text)
{
    std::memcpy(row + 1, text.data() + 1, (text.size() - 1) * sizeof(char16_t));
    row[text.size()] = 0;
    StoreRowState(row, text[0]);
}

// The core-to-shell row of a row number: 0-3 big rows, 4-63 small rows.
inline char16_t* CoreToShellRow(CShellSectionLayout& section, int rowNumber, int* capacity = nullptr)
{
    if (rowNumber < kCoreToShellBigRowCount) {
        if (capacity)
            *capacity = kShellBigRowUnits;
        return section.coreToShellBig[rowNumber];
    }
    if (capacity)
        *capacity = kShellRowUnits;
    return section.coreToShellSmall[rowNumber - kCoreToShellBigRowCount];
}

// ---------------------------------------------------------------------------
// Replacement keys. A text that begins with "#" may replace a still-pending
// row of the same kind instead of taking a new row.

// A page command ("#word;fields...;values...;final", each field possibly
// followed by ";"): the part that names its control is the text without the
// numbers at its end, which carry the value or values and the final-value flag
// ("#curve_width;0x...;" for "#curve_width;0x...;0.5;0;" and
// "#block_set_color_1;0x...;" for "#block_set_color_1;0x...;255;0;0;255;0").
// A text without ";" is its own key.
CANVASHELL_EXPORT std::u16string_view PageCommandControlKey(std::u16string_view text);
// A page command whose last field (a trailing ";" aside) is "0": a value sent
// while the user is still dragging. Only such a pending row may be replaced, so that a final value or
// a command of another form is never lost.
CANVASHELL_EXPORT bool PageCommandIsPreview(std::u16string_view text);
// Whether the new page text `text` may replace the pending row text `pending`:
// both begin with "#", have the same control key, and the pending one is a
// preview.
CANVASHELL_EXPORT bool PageCommandReplaces(std::u16string_view text, std::u16string_view pending);

// A core-to-shell row text "window,row,message": its window id and message.
// False when the text has not that form.
CANVASHELL_EXPORT bool SplitCoreToShellText(std::u16string_view rowText, std::u16string_view* windowId,
                                            std::u16string_view* message);
// The word of a message to a page (up to its first ",").
CANVASHELL_EXPORT std::u16string_view PageMessageWord(std::u16string_view message);
