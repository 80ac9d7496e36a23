/*
 * Carries a page's image transfers over one web client: a cached image is offered by its path,
 * otherwise Start, repeated Poll calls and TakeReply bring in one download, and TakeReply closes
 * the client with or without a body.
 */
#include "app/shop/explorer_image_fetch.h"

#include <filesystem>

#include "shop/net/http_reply.h"

CString CExplorerImageFetch::GetCachedFile(const CString& source)
{
    if (!CWebClient::IsCacheableUrl(source) || !m_client.IsCached(source))
        return CString();
    return m_client.GetCacheFolder() + CWebClient::GetCacheFileName(source);
}

void CExplorerImageFetch::DropCachedFile(const CString& source)
{
    const CString path = m_client.GetCacheFolder() + CWebClient::GetCacheFileName(source);
    // With an error_code the removal does not throw, so a file that is already gone changes
    // nothing.
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(ToUtf8(path).GetString()), error);
}

bool CExplorerImageFetch::Start(const CString& source, const void* requestData)
{
    const auto* data = static_cast<const CWebRequestData*>(requestData);
    if (data == nullptr)
        return m_client.Get(source, nullptr, false, 0);
    return m_client.Get(source, data->cookie.IsEmpty() ? nullptr : &data->cookie, false, data->address);
}

int CExplorerImageFetch::Poll()
{
    switch (m_client.Poll()) {
    case kPollComplete:
        return kFetchComplete;
    case kPollWaiting:
        return kFetchRunning;
    case kPollFailed:
        return kFetchFailed;
    default:
        return kFetchIdle;
    }
}

bool CExplorerImageFetch::TakeReply(CMyFile& body)
{
    CMyFile* reply = m_client.GetBody();
    if (reply == nullptr) {
        m_client.Close();
        return false;
    }
    body.Open(u"", CMyFile::kOpenMemory);
    const uint32_t length = reply->GetLength();
    body.Reserve(length);
    reply->SeekToBegin();
    // A short read makes the result false, but the body is still rewound and the client closed.
    const bool whole = reply->Read(body.GetBuffer(), length) == length;
    body.SeekToBegin();
    m_client.Close();
    return whole;
}
