/*
 * Runs one curl child process per request and turns the two files it writes into a reply held in
 * memory. Start checks the URL and cookie, builds the argument vector and launches the child; Poll
 * reaps it and, on exit status 0, has ReadResult load the header dump and the body. GetReply and
 * SaveReceivedData then work from m_received. Cancel brings the object back to idle, and runs
 * before a new start, after a failure and on destruction.
 */
#include "shop/net/curl_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/text/text_utilities.h"
#include "platform/ansi_text.h"
#include "shop/protocol/scrambler.h"

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1;)";

std::filesystem::path PathOf(const CString& path)
{
    return std::filesystem::path(ToUtf8Std(path.View()));
}

// A name no other run of any process uses: the process id and a counter.
CString UniquePartName()
{
    static std::atomic<uint32_t> counter{0};
    CString name;
    name.Format(u"curl-%d-%u", static_cast<int>(getpid()), counter.fetch_add(1) + 1);
    return name;
}

bool StartsWithNoCase(const CString& text, const char16_t* prefix)
{
    const CString head = text.Left(static_cast<int>(std::char_traits<char16_t>::length(prefix)));
    return head.CompareNoCase(prefix) == 0;
}

// The host and port of an http or https URL.
bool HostOf(const CString& url, CString& host, uint16_t& port)
{
    const bool secure = StartsWithNoCase(url, u"https://");
    const int begin = secure ? 8 : 7;
    int end = url.Find(u'/', begin);
    if (end < 0)
        end = url.GetLength();
    const int query = url.Find(u'?', begin);
    if (query >= 0 && query < end)
        end = query;
    host = url.Mid(begin, end - begin);
    port = secure ? 443 : 80;
    const int colon = host.Find(u':');
    if (colon >= 0) {
        // SplitUrl checks the port, and takes only http URLs, so the host is wrapped in one:
        // "h:8443" gives 8443, while "h:0" and "h:99999" are refused.
        CHTMLClient::CUrlParts parts;
        if (!CHTMLClient::SplitUrl(CString(u"http://") + host + u"/", parts))
            return false;
        port = parts.port;
        host = host.Left(colon);
    }
    return !host.IsEmpty();
}

bool ReadWholeFile(const CString& path, uint32_t cap, std::string& bytes)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(PathOf(path), error);
    if (error || size > cap)
        return false;
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The status of the last reply in a header dump (curl writes a "100
// Continue" before the real reply of a POST).
int LastStatus(const std::string& header)
{
    int status = 0;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find('\n', start);
        if (end == std::string::npos)
            end = header.size();
        const int found = ParseStatusLine(std::string_view(header).substr(start, end - start));
        // A later status replaces an earlier one, so 100 followed by 200 gives 200; other lines
        // yield 0 and change nothing.
        if (found != 0)
            status = found;
        start = end + 1;
    }
    return status;
}

} // namespace

CCurlRequest::CCurlRequest() = default;

bool CCurlRequest::IsAcceptedUrl(const CString& url)
{
    if (!StartsWithNoCase(url, u"http://") && !StartsWithNoCase(url, u"https://"))
        return false;
    return HasNoBlankOrControl(url) && url.Find(u'"') < 0;
}

bool CCurlRequest::IsAcceptedCookie(const CString& cookie)
{
    if (cookie.IsEmpty())
        return true;
    if (cookie.Find(u'=') < 0)
        return false;
    for (int i = 0; i < cookie.GetLength(); ++i) {
        const char16_t c = cookie[i];
        // Blanks are allowed here, unlike in a URL, since "a=1; b=2" needs them; a line break
        // would start another header line.
        if (c < u' ' || c == 0x7F)
            return false;
    }
    return true;
}

bool CCurlRequest::Start(const CString& url, const CString* cookie, uint32_t address,
                         const std::vector<CString>& extra)
{
    // Comes before the checks, so that a refused request leaves no earlier reply for Poll to
    // report as complete.
    Cancel();
    const CString cookieText = cookie != nullptr ? *cookie : CString();
    CString host;
    uint16_t port = 0;
    if (!IsAcceptedUrl(url) || !IsAcceptedCookie(cookieText) || !HostOf(url, host, port))
        return false;
    // Without a given address the look-up only tests that the host resolves in time; the result is
    // dropped, and curl resolves the name itself.
    if (address == 0) {
        uint32_t resolved = 0;
        if (!CClientSocket::ResolveHostAddress(WideToAnsiText(host.View()).c_str(), resolved,
                                               m_limits.connectMs, m_run))
            return false;
    }
    std::string userAgent = kUserAgent;
    CString sent = url;
    if (m_scramble) {
        // The scrambled URL is checked again because it, and not the original, becomes curl's
        // argument.
        if (!ScrambleRequestUrl(userAgent, sent) || !IsAcceptedUrl(sent))
            return false;
    }
    const CString part = m_folder + UniquePartName();
    m_outputPath = part + u".part";
    m_headerPath = part + u".head.part";

    // --disable, which curl takes only as the first argument, keeps a user's
    // .curlrc from adding options of its own (a proxy, a range, another
    // output) to the shop's transfers.
    std::vector<CString> argv{m_curlPath, CString(u"--disable"), CString(u"--silent"), CString(u"--globoff")};
    auto add = [&argv](const char16_t* option, const CString& value) {
        argv.emplace_back(option);
        argv.push_back(value);
    };
    CString number;
    add(u"--user-agent", CString(AnsiToWideText(userAgent)));
    if (!cookieText.IsEmpty())
        add(u"--cookie", cookieText);
    add(u"--output", m_outputPath);
    add(u"--dump-header", m_headerPath);
    // Limits are passed in whole seconds, rounded up: 3000 ms gives 3, 3001 ms gives 4, and 1 ms
    // gives 1 instead of 0.
    number.Format(u"%u", (m_limits.connectMs + 999) / 1000);
    add(u"--connect-timeout", number);
    number.Format(u"%u", (m_limits.TotalTimeMs(m_bodyLimit) + 999) / 1000);
    add(u"--max-time", number);
    // A transfer that moves no byte for the stall limit ends with status 28.
    number.Format(u"%u", (m_limits.idleMs + 999) / 1000);
    add(u"--speed-time", number);
    add(u"--speed-limit", CString(u"1"));
    number.Format(u"%u", m_bodyLimit);
    add(u"--max-filesize", number);
    for (const CString& argument : extra)
        argv.push_back(argument);
    if (address != 0) {
        CString resolve;
        // Pins the host to the given address while the URL keeps its name. The address is in host
        // byte order, so 0x7F000001 is written as 127.0.0.1.
        resolve.Format(u"%s:%u:%u.%u.%u.%u", host.GetString(), static_cast<unsigned>(port), address >> 24,
                       (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
        add(u"--resolve", resolve);
    }
    argv.push_back(sent);
    m_arguments = argv;

    CFileDescriptor quiet(open("/dev/null", O_WRONLY | O_CLOEXEC));
    // The flag is true for a bare program name such as the default "curl", and false for a path
    // with a slash.
    if (m_child.Start(argv, m_curlPath.Find(u'/') < 0, quiet.Get()) != 0) {
        DeleteFiles();
        return false;
    }
    return true;
}

bool CCurlRequest::StartPost(const CString& url, const CString& data, const CString* cookie, uint32_t address)
{
    // --data-raw: a form text that begins with "@" is data, never a file name.
    return Start(url, cookie, address, {CString(u"-X"), CString(u"POST"), CString(u"--data-raw"), data});
}

int CCurlRequest::Poll()
{
    // With no child left, m_hasReply alone tells a finished request from none. Completion is thus
    // reported on each further call, but a failure only once, since Cancel has cleared the reply.
    if (!m_child.IsRunning())
        return m_hasReply ? kPollComplete : kPollIdle;
    if (!m_child.TryReap()) {
        // The run flag counts only while curl is still running; a child that has ended is judged
        // by its result.
        if (m_run != nullptr && !m_run->load()) {
            Cancel();
            return kPollFailed;
        }
        return kPollWaiting;
    }
    // Cancel does not touch this value, so the exit status can still be read after a failure.
    m_exitCode = m_child.GetExitCode();
    if (m_exitCode != 0 || !ReadResult()) {
        Cancel();
        return kPollFailed;
    }
    DeleteFiles();
    return kPollComplete;
}

bool CCurlRequest::ReadResult()
{
    std::string header;
    std::string body;
    if (!ReadWholeFile(m_headerPath, CHttpReply::kMaxHeaderBytes * 4, header) ||
        !ReadWholeFile(m_outputPath, m_bodyLimit, body))
        return false;
    const int status = LastStatus(header);
    // A dump without a status line gives status 0 and fails here too.
    if (status < 200 || status > 299)
        return false;
    m_header = CString(AnsiToWideText(header));
    m_received.Open(nullptr, CMyFile::kOpenMemory);
    // An empty body is a valid reply, so it sets the flag without a write.
    m_hasReply =
        body.empty() || m_received.Write(body.data(), static_cast<uint32_t>(body.size())) == body.size();
    return m_hasReply;
}

void CCurlRequest::GetReply(CString& text)
{
    text = ReplyText(m_header, m_received.GetBuffer(), m_hasReply ? m_received.GetLength() : 0, m_scramble);
}

bool CCurlRequest::SaveReceivedData(const CString& path)
{
    return SaveBytesToFile(path, m_received.GetBuffer(), m_hasReply ? m_received.GetLength() : 0);
}

void CCurlRequest::DeleteFiles()
{
    std::error_code ignored;
    if (!m_outputPath.IsEmpty())
        std::filesystem::remove(PathOf(m_outputPath), ignored);
    if (!m_headerPath.IsEmpty())
        std::filesystem::remove(PathOf(m_headerPath), ignored);
    // With the names emptied, a second call has nothing to remove.
    m_outputPath.Empty();
    m_headerPath.Empty();
}

void CCurlRequest::Cancel()
{
    // The child must be gone before its files are deleted, or it could still create or write them
    // afterwards.
    m_child.Kill();
    DeleteFiles();
    m_received.Close();
    m_hasReply = false;
    m_header.Empty();
}
