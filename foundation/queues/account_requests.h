// Codes of the requests queued to the account thread (a CMessage queue): any thread
// queues them, the account thread handles them. The account adds the rest of its
// request types here.
#pragma once

#include <cstdint>

enum class EAccountRequest : int32_t {
    // Argument: the language code (string). Sets the account's language on the server.
    SetLanguage = 14,
    // Argument: a 32-bit page number; -1 reloads the current shop page.
    GotoPage = 26,
};
