// The freedesktop files that associate ".lumivor" documents with the program
// for one user: a shared-mime-info package that defines the document type
// (application/x-lumivor, glob *.lumivor) and a desktop entry that opens such
// a document with the program. Both live in the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share): the package under
// mime/packages/, the entry under applications/. They take effect once
// update-mime-database and update-desktop-database have rebuilt the caches of
// those folders.
//
// Texts are returned as UTF-16 and written as UTF-8, as both formats require.
// The functions keep no state; any thread may call them.
#pragma once

#include <filesystem>

#include "platform/wide_string.h"

inline constexpr const char16_t* kDocumentMimeType = u"application/x-lumivor";
// The file names inside mime/packages/ and applications/.
inline constexpr const char* kMimePackageName = "lumivor.xml";
inline constexpr const char* kDesktopEntryName = "lumivor.desktop";

// The user's data folder: XDG_DATA_HOME when it is set to an absolute path,
// else HOME/.local/share (either may be null). Empty when neither gives one.
std::filesystem::path DataHomeFolder(const char* xdgDataHome, const char* home);

// The shared-mime-info package of the document type.
CString BuildMimePackage();

// The desktop entry that opens a document (%f) with the program at
// programPath. It stays out of the menus: it exists for the association. A
// path with a '%' is started through /bin/sh, so that launchers which look
// for the program file before undoing the escapes still find it.
CString BuildDesktopEntry(const CString& programPath);

// One argument of an Exec value: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash and '%' doubled; then the key file's own string
// escapes (a backslash doubled, line feed, tab and carriage return as \n, \t
// and \r).
CString QuoteExecArgument(const CString& argument);
