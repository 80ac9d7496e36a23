// CWebClient: every HTTP transfer of the program, one request at a time. It
// picks the carrier of each request: the reply cache for a cacheable URL whose
// cache file exists, the socket client (http_client.h) for "http://" URLs, and
// one curl run (curl_request.h) for every other URL. Modes: 0 idle, 1 failed
// to start, 2 socket client, 3 curl, 4 cache hit.
//
// The cache: one file per URL in the cache folder, named by the URL hash,
// holding the raw body. Only a reply that completed with a 2xx status is
// stored, written to a ".part" file of its own and renamed over the cache
// name, so a reader (or another client storing the same URL at once) never
// sees half a file. Shop pages are never cached; downloads and plain files
// are, and may be up to kMaxDownloadBytes long (a shop page kMaxTextReplyBytes).
//
// Not thread-safe: one thread owns a web client (the account thread, or a
// page's command thread); only IsTransferring may be asked from any thread.
// Several clients may share one cache folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/stream/object_stream.h"
#include "platform/wide_string.h"
#include "shop/net/curl_request.h"
#include "shop/net/http_client.h"

// What a download sends besides its URL (the request data of a widget
// page's pictures): the cookie text, none when empty, and the server's IPv4
// address in host byte order, connected to instead of looking up the URL's
// host; 0 looks the host up.
struct CWebRequestData {
    CString cookie;
    uint32_t address = 0;
};

class CWebClient {
public:
    enum EMode { kIdle = 0, kFailedToStart = 1, kSocket = 2, kCurl = 3, kCacheHit = 4 };

    // The cache folder is CookieAndTempl/ under the program folder.
    CWebClient();
    ~CWebClient() { Close(); }
    CWebClient(const CWebClient&) = delete;
    CWebClient& operator=(const CWebClient&) = delete;

    // A shop page (a query on an ".asp" page) is not; a download
    // ("download.asp?") and a plain file are.
    static bool IsCacheableUrl(const CString& url);
    // The cache file name of the URL (shop/protocol/url_hash.h).
    static CString GetCacheFileName(const CString& url);

    bool Get(const CString& url, const CString* cookie, bool noCache, uint32_t address);
    bool Post(const CString& url, const CString& data, const CString* cookie, uint32_t address);
    // The carrier's code (kPollComplete, kPollWaiting, kPollFailed; kPollIdle
    // only for a carrier that has nothing to poll). A completed reply is stored
    // in the cache when its URL is cacheable and its status 2xx.
    int Poll();
    bool IsOpen();
    // A request went out and its reply is not complete yet: from a Get or a
    // Post that started on the network until its poll reports the end, or
    // Close. A cache hit, a start that failed and a reply waiting to be read
    // are no transfer. Any thread.
    bool IsTransferring() const { return m_transferring.load(); }
    // The reply as text (empty in modes 0 and 1), then Close.
    void GetText(CString& text);
    // Writes the reply to a new file at path, then Close; with no reply the file
    // at path is deleted and false returned.
    bool SaveToFile(const CString& path);
    // The body of the completed reply; null in modes 0 and 1.
    CMyFile* GetBody();
    // The "name" the server set in the last reply's header (empty when none).
    void GetResponseName(CString& name) const;
    const CString& GetHeaders() const { return m_headers; }
    void Close();
    int GetMode() const { return m_mode; }

    bool IsCached(const CString& url) const;
    // Deletes every cache file, header dump and ".part" file of the folder.
    void ClearCache() const;

    void SetCacheFolder(const CString& folder);
    const CString& GetCacheFolder() const { return m_cacheFolder; }
    void SetLimits(const CNetLimits& limits);
    void SetRunFlag(const std::atomic<bool>* run);
    void SetCurlPath(const CString& path) { m_curl.SetCurlPath(path); }
    // The two transports' scramble flags, and the switch the account keeps.
    void SetScramble(bool on);
    bool scrambleSwitch = false;

    CHTMLClient& SocketClient() { return m_socket; }
    CCurlRequest& CurlRequest() { return m_curl; }

private:
    void Reset();
    void StoreInCache();
    // The whole content of the open cache file.
    std::string ReadCacheFile();

    CHTMLClient m_socket;
    CCurlRequest m_curl;
    CMyFile m_cacheFile;
    CString m_cacheName;
    CString m_headers;
    int m_mode = kIdle;
    // The carrier's last final code, kept so a later poll of a carrier that
    // has let go of its connection still tells failure from completion.
    int m_result = kPollWaiting;
    CString m_cacheFolder;
    std::atomic<bool> m_transferring{false};
};
