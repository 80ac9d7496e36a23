// The two registry scripts the installer leaves beside itself: "Install.reg",
// which associates the ".lumivor" extension with the program and names the
// picture thumbnail handler for it, and "Uninstall.reg", which removes the
// association again. They carry the association's texts in the registry
// editor's format for a Windows system; on this system the association itself
// is made by the freedesktop files (install/desktop_entries.h).
//
// Every line ends with CR LF, the last one included. The installer writes
// them in the locale's character set without a byte-order mark
// (install/installer.h).
//
// The functions keep no state; any thread may call them.
#pragma once

#include "platform/wide_string.h"

// The handler pair depends on the system's major version: above 5 the
// thumbnail provider, otherwise the image extraction interface. This system
// has no such version; the scripts name the handlers of the current systems.
inline constexpr int kDefaultSystemMajorVersion = 6;

// The install script for the program at programPath, with the handler pair of
// systemMajorVersion. Every backslash of the path is doubled, as the format
// escapes it inside a quoted value.
CString BuildInstallScript(const CString& programPath, int systemMajorVersion);

// The uninstall script: it deletes the extension's key.
CString BuildUninstallScript();
