/*
 * Keeps each program setting in a small file of its own, as raw bytes or one string. The public
 * save and load pairs only choose a file name and a byte order; the helpers above them do the
 * opening, reading and writing. Every path is built from GetConfigureDirectory at the moment of
 * use, so moving the folder affects the next save or load. The folder override is the only state
 * kept between calls, and a mutex guards it.
 */
#include "foundation/stream/settings.h"

#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "foundation/stream/object_stream.h"
#include "platform/program_folder.h"

namespace {

// A function-local static is built on first use, and C++ makes that construction thread-safe, so
// the lock works even when called during static initialisation.
std::mutex& FolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An empty path means no override. Hold FolderMutex while using the returned reference.
std::filesystem::path& TestFolder()
{
    static std::filesystem::path folder;
    return folder;
}

// The UTF-16 path of a setting file.
CString SettingPath(const char* name)
{
    return FromUtf8((GetConfigureDirectory() / name).string().c_str());
}

// Opens a setting file for writing, creating the settings folder first when
// it is missing; false when that is not possible.
bool OpenForSave(CMyFile& file, const char* name)
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing. Its result can be dropped because
    // a folder that could not be made shows up as a failed Open below.
    std::filesystem::create_directories(GetConfigureDirectory(), ignored);
    return file.Open(SettingPath(name), CMyFile::kOpenWrite | CMyFile::kOpenCreate);
}

bool OpenForLoad(CMyFile& file, const char* name)
{
    return file.Open(SettingPath(name), CMyFile::kOpenRead);
}

void SaveBytes(const char* name, std::initializer_list<uint8_t> values)
{
    // Opening with create but without kOpenKeep truncates, so no tail of an older, longer file
    // survives.
    CMyFile file;
    if (!OpenForSave(file, name))
        return;
    for (uint8_t value : values)
        file.Write(&value, 1);
}

// One byte into each output while the file holds bytes; outputs beyond its
// end keep their values.
bool LoadBytes(const char* name, std::initializer_list<uint8_t*> outputs)
{
    CMyFile file;
    if (!OpenForLoad(file, name))
        return false;
    for (uint8_t* output : outputs) {
        // A short file still counts as loaded: with two bytes in a four-value file, the first two
        // outputs change, the last two stay and the result is true.
        if (file.Read(output, 1) != 1)
            break;
    }
    return true;
}

void SaveSwitch(const char* name, bool on)
{
    SaveBytes(name, {static_cast<uint8_t>(on ? 1 : 0)});
}

bool LoadSwitch(const char* name, bool& on)
{
    // Seeded with the current value so that an empty file, which LoadBytes reports as success,
    // leaves the switch as it was.
    uint8_t value = on ? 1 : 0;
    if (!LoadBytes(name, {&value}))
        return false;
    on = value != 0;
    return true;
}

void SaveText(const char* name, const CString& text)
{
    CMyFile file;
    if (OpenForSave(file, name))
        file.WriteString(text);
}

// A negative stored count is damage, not a reason to throw into the caller's
// thread: the load fails and the output keeps its value.
bool LoadText(const char* name, CString& text)
{
    CMyFile file;
    if (!OpenForLoad(file, name))
        return false;
    // Reads into a local, so text changes only after ReadString has returned normally.
    CString read;
    try {
        file.ReadString(read);
    } catch (const std::invalid_argument&) {
        return false;
    }
    text = read;
    return true;
}

} // namespace

std::filesystem::path GetConfigureDirectory()
{
    {
        std::lock_guard<std::mutex> lock(FolderMutex());
        // Returns a copy made under the lock, so callers never hold a reference to the shared
        // path.
        if (!TestFolder().empty())
            return TestFolder();
    }
    return ProgramFolder() / "Configure";
}

void SetConfigureDirectoryForTesting(const std::filesystem::path& folder)
{
    // The lock covers this assignment only. OpenForSave asks for the folder twice, so a change
    // between the two calls could create one folder and open the file in another.
    std::lock_guard<std::mutex> lock(FolderMutex());
    TestFolder() = folder;
}

void SaveBackgroundMarginColor(uint8_t r1, uint8_t g1, uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2)
{
    SaveBytes("BackgroundMarginColor.bin", {r1, g1, b1, r2, g2, b2});
}

bool LoadBackgroundMarginColor(uint8_t& r1, uint8_t& g1, uint8_t& b1, uint8_t& r2, uint8_t& g2, uint8_t& b2)
{
    // The position in the list is the file offset: r1 is byte 0 and r2 is byte 3. Keep this order
    // equal to the one in the save.
    return LoadBytes("BackgroundMarginColor.bin", {&r1, &g1, &b1, &r2, &g2, &b2});
}

void SaveCanvasColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    SaveBytes("CanvasColor.bin", {r, g, b, a});
}

bool LoadCanvasColor(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    return LoadBytes("CanvasColor.bin", {&r, &g, &b, &a});
}

void SaveBaseColor(uint8_t r, uint8_t g, uint8_t b)
{
    SaveBytes("BaseColor.bin", {r, g, b});
}

bool LoadBaseColor(uint8_t& r, uint8_t& g, uint8_t& b)
{
    return LoadBytes("BaseColor.bin", {&r, &g, &b});
}

void SaveTransparent(bool on)
{
    SaveSwitch("Transparent.bin", on);
}

bool LoadTransparent(bool& on)
{
    return LoadSwitch("Transparent.bin", on);
}

void SavePickColorHideWindow(bool on)
{
    SaveSwitch("PickColorHideWindow.bin", on);
}

bool LoadPickColorHideWindow(bool& on)
{
    return LoadSwitch("PickColorHideWindow.bin", on);
}

void SaveHairFast(bool on)
{
    SaveSwitch("HairFast.bin", on);
}

bool LoadHairFast(bool& on)
{
    return LoadSwitch("HairFast.bin", on);
}

void SaveExportWithBackground(bool on)
{
    SaveSwitch("ExportWithBackground.bin", on);
}

bool LoadExportWithBackground(bool& on)
{
    return LoadSwitch("ExportWithBackground.bin", on);
}

void SaveExportWithTablecloth(bool on)
{
    SaveSwitch("ExportWithTablecloth.bin", on);
}

bool LoadExportWithTablecloth(bool& on)
{
    return LoadSwitch("ExportWithTablecloth.bin", on);
}

void SaveExportWithCanvas(bool on)
{
    SaveSwitch("ExportWithCanvas.bin", on);
}

bool LoadExportWithCanvas(bool& on)
{
    return LoadSwitch("ExportWithCanvas.bin", on);
}

void SaveLastFilePath(const CString& path)
{
    SaveText("LastFilePath.bin", path);
}

bool LoadLastFilePath(CString& path)
{
    return LoadText("LastFilePath.bin", path);
}

void SaveUser(const CString& text)
{
    SaveText("User.bin", text);
}

bool LoadUser(CString& text)
{
    return LoadText("User.bin", text);
}

void SaveLanguage(const CString& code)
{
    SaveText("Language.bin", code);
}

bool LoadLanguage(CString& code)
{
    // On false the argument is untouched, so a caller can set its default code before the call.
    return LoadText("Language.bin", code);
}
