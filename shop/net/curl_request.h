// CCurlRequest: one run of the curl program per request, for the URLs the
// socket client does not take (https).
//
// curl is started from an argument vector through the platform's process
// runner, never through a shell; the URL must be http:// or https:// without
// blanks, control characters or double quotes, and a cookie must be
// "name=value" pairs (curl reads a cookie without "=" as a file name). The
// body and the header dump go to files of this run alone beside the cache
// (".part" names), which are read once curl has ended and then deleted; only
// an exit status of 0 with a 2xx status is a success. A run is bounded by
// --connect-timeout, --max-time and a stall limit, and a cancelled run's child
// is killed and reaped.
//
// Not thread-safe: the web client's thread owns it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/stream/object_stream.h"
#include "platform/process.h"
#include "platform/wide_string.h"
#include "shop/net/http_client.h"

class CCurlRequest {
public:
    CCurlRequest();
    ~CCurlRequest() { Cancel(); }
    CCurlRequest(const CCurlRequest&) = delete;
    CCurlRequest& operator=(const CCurlRequest&) = delete;

    // Whether the URL may be handed to curl, and whether a cookie may.
    static bool IsAcceptedUrl(const CString& url);
    static bool IsAcceptedCookie(const CString& cookie);

    // Starts curl for a GET (extra arguments appended before the URL). False
    // when the URL or the cookie is refused, the host does not resolve (no
    // address given) or curl cannot be started.
    bool Start(const CString& url, const CString* cookie, uint32_t address,
               const std::vector<CString>& extra = {});
    // A POST of the form text, sent as it stands.
    bool StartPost(const CString& url, const CString& data, const CString* cookie, uint32_t address);
    // kPollIdle without a run; kPollWaiting while curl runs; kPollComplete when
    // it ended with status 0 and a 2xx reply, both files read; kPollFailed
    // otherwise (the runner is then cancelled).
    int Poll();
    // The body as text (the gb2312 rule; the reply check under the scramble flag).
    void GetReply(CString& text);
    // Writes the whole body to a new file at path.
    bool SaveReceivedData(const CString& path);
    // Kills a running curl (and reaps it), deletes the run's files, drops the
    // reply.
    void Cancel();

    bool IsRunning() const { return m_child.IsRunning(); }
    bool HasReply() const { return m_hasReply; }
    CMyFile& Body() { return m_received; }
    const CString& GetHeaderText() const { return m_header; }
    // curl's exit status of the last run (-1 when none ended).
    int GetExitCode() const { return m_exitCode; }
    // The argument vector of the last start (tests read it).
    const std::vector<CString>& GetArguments() const { return m_arguments; }

    void SetFolder(const CString& folder) { m_folder = folder; }
    void SetCurlPath(const CString& path) { m_curlPath = path; }
    void SetLimits(const CNetLimits& limits) { m_limits = limits; }
    void SetRunFlag(const std::atomic<bool>* run) { m_run = run; }
    void SetBodyLimit(uint32_t bytes) { m_bodyLimit = bytes; }
    void SetScramble(bool on) { m_scramble = on; }

private:
    bool ReadResult();
    void DeleteFiles();

    bool m_scramble = false;
    CChildProcess m_child;
    CString m_folder;
    CString m_curlPath = CString(u"curl");
    CString m_outputPath;
    CString m_headerPath;
    CMyFile m_received;
    CString m_header;
    std::vector<CString> m_arguments;
    CNetLimits m_limits;
    const std::atomic<bool>* m_run = nullptr;
    uint32_t m_bodyLimit = kMaxTextReplyBytes;
    int m_exitCode = -1;
    // Set once a run completed and its body was read.
    bool m_hasReply = false;
};
