/*
 * Carries out one HTTP request at a time from one of three sources: a cache file, the socket
 * client or a curl run. Get and Post reset the last request, choose the source and record it in
 * m_mode, which the later calls branch on. The caller then polls until the code is no longer
 * kPollWaiting and takes the reply with GetBody, or with GetText or SaveToFile, which also close
 * the request. The poll that completes a transfer stores a cacheable body and copies the header
 * text, so the headers outlive the carrier's connection.
 */
#include "shop/net/web_client.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "foundation/text/text_utilities.h"
#include "platform/program_folder.h"
#include "shop/protocol/url_hash.h"

namespace {

std::filesystem::path PathOf(const CString& path)
{
    return std::filesystem::path(ToUtf8Std(path.View()));
}

// Writes the bytes to a ".part" file of this writer alone and renames it over
// the target, so the target is always absent or whole.
bool WriteWholeFile(const CString& target, const uint8_t* data, size_t size)
{
    // The counter is shared by all threads of the process and the process id tells processes
    // apart, so two writers of one target get different ".part" names, such as "X.41-1.part" and
    // "X.41-2.part".
    static std::atomic<uint32_t> counter{0};
    CString part;
    part.Format(u"%s.%d-%u.part", target.GetString(), static_cast<int>(getpid()), counter.fetch_add(1) + 1);
    {
        std::ofstream out(PathOf(part), std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        // An empty body skips the write but still leaves an empty file, so data may be null when
        // size is 0.
        if (size > 0)
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Closing flushes the buffered bytes, so a full disk may show only now; the stream is
        // therefore tested after the close and before the rename.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(PathOf(part), ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(PathOf(part), PathOf(target), error);
    if (error) {
        std::filesystem::remove(PathOf(part), error);
        return false;
    }
    return true;
}

// The cache folder is made when a reply is first stored or curl first writes
// there.
void EnsureFolder(const CString& folder)
{
    // An error is not reported here; if the folder is still missing, opening the ".part" file
    // fails and the store is skipped.
    std::error_code ignored;
    std::filesystem::create_directories(PathOf(folder), ignored);
}

} // namespace

CWebClient::CWebClient()
{
    SetCacheFolder(CString(FromUtf8Std(ProgramPath("CookieAndTempl").string())));
}

bool CWebClient::IsCacheableUrl(const CString& url)
{
    // This test must come first: "download.asp?id=5" would be refused by the last one, as it has a
    // "=" after ".asp?".
    if (url.Find(u"download.asp?") >= 0)
        return true;
    if (EndsWith(url, CString(u".asp")))
        return false;
    // "list.asp?page=2" has a "=" after ".asp?" and is not cacheable; "logo.png" has no ".asp?"
    // and is, and so is "list.asp?help", which has no "=".
    const int query = url.Find(u".asp?");
    return query < 0 || url.Find(u'=', query) < 0;
}

CString CWebClient::GetCacheFileName(const CString& url)
{
    return CacheFileName(url);
}

void CWebClient::SetCacheFolder(const CString& folder)
{
    m_cacheFolder = folder;
    // File names are later appended to m_cacheFolder with nothing between, so the code relies on
    // the normalized path ending in a separator.
    NormalizeFolderPath(m_cacheFolder);
    m_curl.SetFolder(m_cacheFolder);
}

void CWebClient::SetLimits(const CNetLimits& limits)
{
    m_socket.SetLimits(limits);
    m_curl.SetLimits(limits);
}

void CWebClient::SetRunFlag(const std::atomic<bool>* run)
{
    m_socket.SetRunFlag(run);
    m_curl.SetRunFlag(run);
}

void CWebClient::SetScramble(bool on)
{
    m_socket.SetScramble(on);
    m_curl.SetScramble(on);
}

// Goes further than Close: it stops both carriers whatever the mode, and forgets the headers and
// the final code. Were m_result kept, Poll would return the last request's outcome without polling
// the new one.
void CWebClient::Reset()
{
    m_headers.Empty();
    m_socket.Close();
    m_cacheFile.Close();
    m_cacheName.Empty();
    m_curl.Cancel();
    m_mode = kIdle;
    m_result = kPollWaiting;
    m_transferring = false;
}

bool CWebClient::Get(const CString& url, const CString* cookie, bool noCache, uint32_t address)
{
    Reset();
    const bool cacheable = IsCacheableUrl(url);
    const uint32_t limit = cacheable ? kMaxDownloadBytes : kMaxTextReplyBytes;
    m_socket.SetBodyLimit(limit);
    m_curl.SetBodyLimit(limit);
    // With noCache the name stays empty, so the reply is neither looked up in the cache nor stored
    // there afterwards.
    if (!noCache && cacheable) {
        m_cacheName = GetCacheFileName(url);
        std::error_code error;
        const CString path = m_cacheFolder + m_cacheName;
        // If the file exists but can't be opened, the request goes to the network, and since
        // m_cacheName is already set, a good reply replaces that file.
        if (std::filesystem::is_regular_file(PathOf(path), error) &&
            m_cacheFile.Open(path.GetString(), CMyFile::kOpenRead)) {
            m_mode = kCacheHit;
            return true;
        }
    }
    bool started;
    if (StartsWith(url, CString(u"http://"))) {
        started = m_socket.Get(url, cookie, address);
        m_mode = started ? kSocket : kFailedToStart;
    } else {
        EnsureFolder(m_cacheFolder);
        started = m_curl.Start(url, cookie, address);
        m_mode = started ? kCurl : kFailedToStart;
    }
    m_transferring = started;
    if (!started)
        std::fprintf(stderr, "Request not started: %s\n", ToUtf8Std(UrlForLog(url).View()).c_str());
    return started;
}

// Leaves m_cacheName empty, as Reset made it, so the reply to a Post is never stored, even for a
// URL that Get would cache.
bool CWebClient::Post(const CString& url, const CString& data, const CString* cookie, uint32_t address)
{
    Reset();
    m_socket.SetBodyLimit(kMaxTextReplyBytes);
    m_curl.SetBodyLimit(kMaxTextReplyBytes);
    bool started;
    if (StartsWith(url, CString(u"http://"))) {
        started = m_socket.Post(url, data, cookie, address);
        m_mode = started ? kSocket : kFailedToStart;
    } else {
        EnsureFolder(m_cacheFolder);
        started = m_curl.StartPost(url, data, cookie, address);
        m_mode = started ? kCurl : kFailedToStart;
    }
    m_transferring = started;
    if (!started)
        std::fprintf(stderr, "Request not started: %s\n", ToUtf8Std(UrlForLog(url).View()).c_str());
    return started;
}

int CWebClient::Poll()
{
    switch (m_mode) {
    case kIdle:
    case kFailedToStart:
        return kPollFailed;
    // A cache hit is complete at the first poll and has no headers, as only a network reply fills
    // m_headers.
    case kCacheHit:
        return kPollComplete;
    default:
        break;
    }
    if (m_result != kPollWaiting)
        return m_result;
    const int result = m_mode == kSocket ? m_socket.Poll() : m_curl.Poll();
    if (result == kPollComplete) {
        StoreInCache();
        m_headers = m_mode == kSocket ? m_socket.GetHeaderText() : m_curl.GetHeaderText();
    }
    if (result == kPollComplete || result == kPollFailed)
        m_result = result;
    // A carrier with nothing to poll will not finish this request, so idle becomes a final failure
    // and the caller's loop ends.
    if (result == kPollIdle)
        m_result = kPollFailed;
    if (m_result != kPollWaiting)
        m_transferring = false;
    return m_result == kPollWaiting ? result : m_result;
}

void CWebClient::StoreInCache()
{
    if (m_cacheName.IsEmpty())
        return;
    // The name is taken and cleared before anything can fail, so each Get tries to store its reply
    // once at most.
    const CString name = m_cacheName;
    m_cacheName.Empty();
    // The socket client hands over any status; the curl runner only 2xx ones.
    if (m_mode == kSocket) {
        const int status = m_socket.GetStatus();
        if (status < 200 || status > 299)
            return;
    }
    CMyFile* body = GetBody();
    if (body == nullptr)
        return;
    // A cache write that fails is skipped; the reply is still delivered.
    EnsureFolder(m_cacheFolder);
    WriteWholeFile(m_cacheFolder + name, body->GetBuffer(), body->GetLength());
}

bool CWebClient::IsOpen()
{
    switch (m_mode) {
    case kIdle:
        return false;
    case kSocket:
        return m_socket.IsOpen() || m_socket.IsComplete();
    case kCurl:
        return m_curl.IsRunning() || m_curl.HasReply();
    // Covers a cache hit and a failed start: both count as open until Close or the next request.
    default:
        return true;
    }
}

// The client keeps ownership of the returned file; Close, GetText, SaveToFile or the next request
// closes the source behind it.
CMyFile* CWebClient::GetBody()
{
    if (m_mode == kSocket && m_socket.IsComplete())
        return &m_socket.Body();
    if (m_mode == kCurl && m_curl.HasReply())
        return &m_curl.Body();
    if (m_mode == kCacheHit && m_cacheFile.IsOpen())
        return &m_cacheFile;
    return nullptr;
}

std::string CWebClient::ReadCacheFile()
{
    // A caller of GetBody may have moved the position of this same file.
    m_cacheFile.SeekToBegin();
    std::string bytes(m_cacheFile.GetLength(), '\0');
    // Read gives the number of bytes it got, and the string is cut to that if the read falls
    // short.
    bytes.resize(m_cacheFile.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

void CWebClient::GetText(CString& text)
{
    text.Empty();
    if (m_mode == kSocket)
        m_socket.GetText(text);
    else if (m_mode == kCurl)
        m_curl.GetReply(text);
    else if (m_mode == kCacheHit)
        text = CString(FromUtf8Std(ReadCacheFile()));
    // The reply can be taken once: the mode is now kIdle, so a second call gives an empty text.
    Close();
}

bool CWebClient::SaveToFile(const CString& path)
{
    bool saved = false;
    switch (m_mode) {
    case kIdle:
    case kFailedToStart:
        RunShellDelete(path);
        return false;
    case kSocket:
        saved = m_socket.IsComplete() && m_socket.SaveReceivedData(path);
        break;
    case kCurl:
        saved = m_curl.HasReply() && m_curl.SaveReceivedData(path);
        break;
    default: {
        const std::string bytes = ReadCacheFile();
        // The bytes are in memory by now, so the cache file is no longer held open while the
        // target is written.
        m_cacheFile.Close();
        saved = SaveBytesToFile(path, reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size()));
        break;
    }
    }
    Close();
    return saved;
}

void CWebClient::GetResponseName(CString& name) const
{
    // Unescaping changes the text in place, so it works on a copy. The headers survive Close, so
    // the name can still be asked for after GetText or SaveToFile.
    CString headers = m_headers;
    UnescapeText(headers);
    FindKeyValue(name, CString(u"name"), headers);
}

void CWebClient::Close()
{
    if (m_mode == kSocket)
        m_socket.Close();
    else if (m_mode == kCurl)
        m_curl.Cancel();
    else if (m_mode == kCacheHit)
        m_cacheFile.Close();
    // m_headers and m_result stay as they are, but in kIdle a poll reports kPollFailed whatever
    // the last outcome was.
    m_mode = kIdle;
    m_transferring = false;
}

bool CWebClient::IsCached(const CString& url) const
{
    std::error_code error;
    return std::filesystem::is_regular_file(PathOf(m_cacheFolder + GetCacheFileName(url)), error);
}

void CWebClient::ClearCache() const
{
    // Cache files, the header dumps beside them, and the ".part" files that a
    // killed write or run left behind.
    static const std::regex kOurs(R"(tmp[0-9a-f]{16}\.bin(\.head\.bin|\..*\.part)?|curl-.*\.part)");
    std::error_code error;
    // With the error code given, a missing folder yields an empty iteration instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(m_cacheFolder), error)) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        // The whole name has to match, so "tmp0123456789abcdef.bin.41-1.part" goes while other
        // files in the folder stay.
        if (std::regex_match(name, kOurs) && !entry.is_directory(ignored))
            std::filesystem::remove(entry.path(), ignored);
    }
}
