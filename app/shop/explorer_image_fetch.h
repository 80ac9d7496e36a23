// CExplorerImageFetch: the image transfers of a widget page carried by the
// shop's web client (its download cache included). A page's request data is
// a CWebRequestData (the cookie and the server's address), or null for a
// plain download of the URL.
//
// Threads: the page's thread only, like the web client it owns.
#pragma once

#include "explorer/explorer_host.h"
#include "shop/net/web_client.h"

class CExplorerImageFetch : public NExplorer::IImageFetch {
public:
    CString GetCachedFile(const CString& source) override;
    void DropCachedFile(const CString& source) override;
    bool Start(const CString& source, const void* requestData) override;
    int Poll() override;
    bool TakeReply(CMyFile& body) override;
    void Cancel() override { m_client.Close(); }

    CWebClient& Client() { return m_client; }

private:
    CWebClient m_client;
};
