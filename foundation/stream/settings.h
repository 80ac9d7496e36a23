// The program's persistent settings: one small file per setting in the
// settings folder, "Configure/" in the program folder. A file holds raw bytes
// (one per value, in the order of the arguments) or one string in the
// layout of CMyFile::WriteString (a 32-bit little-endian count of UTF-16
// units, then the units), with no header, chunk or version.
//
// Saves create the settings folder when it is missing. A save that cannot
// write its file is lost without a word (the option simply is not kept). A
// load returns false and leaves every output as it was when its file cannot
// be opened (also when the folder is missing or cannot be made); a file
// shorter than its layout fills the outputs it holds bytes for and keeps the
// others; a string whose stored count is negative returns false.
//
// The routines run on the thread that calls them (the UI thread; the account
// thread for the user and language files); no two threads use one file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/wide_string.h"

// The settings folder: "Configure" in the program folder, unless a test has
// moved it.
std::filesystem::path GetConfigureDirectory();
// Tests: keep the setting files in `folder`; an empty path restores the
// program's own folder. Not for use while other threads use the settings.
void SetConfigureDirectoryForTesting(const std::filesystem::path& folder);

// "BackgroundMarginColor.bin": the two canvas margin colours.
void SaveBackgroundMarginColor(uint8_t r1, uint8_t g1, uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2);
bool LoadBackgroundMarginColor(uint8_t& r1, uint8_t& g1, uint8_t& b1, uint8_t& r2, uint8_t& g2, uint8_t& b2);

// "CanvasColor.bin": the canvas colour with its alpha.
void SaveCanvasColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
bool LoadCanvasColor(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);

// "BaseColor.bin": the colour picking dialog's base colour.
void SaveBaseColor(uint8_t r, uint8_t g, uint8_t b);
bool LoadBaseColor(uint8_t& r, uint8_t& g, uint8_t& b);

// One-byte switches (1 on, 0 off; any non-zero byte loads as on):
// "Transparent.bin" (the colour picking dialog's transparency),
// "PickColorHideWindow.bin" (hide the window while a colour is picked from
// the screen), "HairFast.bin" (fast painting of hair blocks) and the image
// export options "ExportWithBackground.bin", "ExportWithTablecloth.bin",
// "ExportWithCanvas.bin".
void SaveTransparent(bool on);
bool LoadTransparent(bool& on);
void SavePickColorHideWindow(bool on);
bool LoadPickColorHideWindow(bool& on);
void SaveHairFast(bool on);
bool LoadHairFast(bool& on);
void SaveExportWithBackground(bool on);
bool LoadExportWithBackground(bool& on);
void SaveExportWithTablecloth(bool on);
bool LoadExportWithTablecloth(bool& on);
void SaveExportWithCanvas(bool on);
bool LoadExportWithCanvas(bool& on);

// "LastFilePath.bin": the path of the last document opened or saved under a
// new name; the file dialogs start in its folder after a new start.
void SaveLastFilePath(const CString& path);
bool LoadLastFilePath(CString& path);

// "User.bin": the stored login, as the account prepared it.
void SaveUser(const CString& text);
bool LoadUser(CString& text);

// "Language.bin": the interface language code ("en-us" or "zh-cn").
void SaveLanguage(const CString& code);
bool LoadLanguage(CString& code);
