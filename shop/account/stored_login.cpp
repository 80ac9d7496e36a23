#include "shop/account/stored_login.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/stream/settings.h"
#include "foundation/text/text_utilities.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "shop/protocol/scrambler.h"

namespace {

// The settings' string layout: a 32-bit little-endian count, then the units.
std::string StringLayout(const CString& text)
{
    std::string bytes;
    const uint32_t count = static_cast<uint32_t>(text.GetLength());
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((count >> shift) & 0xff));
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t unit = text[i];
        bytes.push_back(static_cast<char>(unit & 0xff));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool WriteWhole(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Writes the bytes to a new mode-0600 file beside path and renames it over
// path; on failure the temporary file goes and path stays as it was.
bool ReplaceFilePrivately(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteWhole(fd, bytes) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool SaveUserCredentials(const CString& name, const CString& password)
{
    CString text = FormatText(u"name=%s;password=%s", name, password);
    EscapeText(text);
    const uint32_t seed1 = static_cast<uint32_t>(static_cast<uint64_t>(time(nullptr)) / 2);
    const uint32_t seed2 = GetTickCount() / 2;
    if (!ScrambleText(text, seed1, seed2))
        return false;
    return ReplaceFilePrivately(GetConfigureDirectory() / "User.bin", StringLayout(text));
}

bool LoadUserCredentials(CString& name, CString& password)
{
    name.Empty();
    password.Empty();
    CString text;
    if (!LoadUser(text))
        return false;
    // Unscrambling takes the scrambler's lock, so a load on a shop thread
    // never meets the account thread's scrambling half way.
    UnscrambleText(text, nullptr);
    UnescapeText(text);
    // "name=<name>;password=<password>", split where it says so: a password
    // holds any character, "!#%&*" among them, which a key-value scan would
    // take for separators.
    static constexpr char16_t kNameKey[] = u"name=";
    static constexpr char16_t kPasswordKey[] = u";password=";
    if (!StartsWith(text, CString(kNameKey)))
        return false;
    const int split = text.Find(kPasswordKey);
    if (split < 5)
        return false;
    name = text.Mid(5, split - 5);
    password = text.Mid(split + 10);
    if (name.IsEmpty() || password.IsEmpty()) {
        name.Empty();
        password.Empty();
        return false;
    }
    return true;
}
