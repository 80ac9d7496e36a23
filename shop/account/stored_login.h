// The stored login, "User.bin" in the settings folder: the text
// "name=%s;password=%s", escaped (EscapeText) and then scrambled
// (ScrambleText), kept in the settings' string layout (a 32-bit count of
// UTF-16 units, then the units).
//
// The file is written whole to a temporary file of mode 0600 beside it and
// renamed over it, so a reader sees the old login or the new one, never a
// part, and no other user can read it. The account saves a login only after
// the server accepted it.
//
// Threads: the account thread saves; the account thread and the shop's
// threads load. The scrambler is thread-safe; saves do not race each other.
#pragma once

#include "platform/wide_string.h"

// False when the file could not be written (the old one then stays).
bool SaveUserCredentials(const CString& name, const CString& password);
// True with both values when the stored login is usable; else both emptied.
bool LoadUserCredentials(CString& name, CString& password);
