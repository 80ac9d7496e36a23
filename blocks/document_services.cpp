// The process-wide state behind the document services: the current document
// that creation by type name works on, and the paint thread's shared
// temporary buffer. Both are atomic pointers: any thread may read them, the
// application and the paint thread set them.
#include "blocks/document_services.h"

#include <atomic>

namespace {

std::atomic<CBlockDocument*> g_currentDocument{nullptr};
std::atomic<CBlockBuffer*> g_sharedTemporaryBuffer{nullptr};

} // namespace

CBlockDocument* CBlockDocument::GetCurrent()
{
    return g_currentDocument.load();
}

void CBlockDocument::SetCurrent(CBlockDocument* document)
{
    g_currentDocument.store(document);
}

CBlockBuffer* GetSharedTemporaryBuffer()
{
    return g_sharedTemporaryBuffer.load();
}

void SetSharedTemporaryBuffer(CBlockBuffer* buffer)
{
    g_sharedTemporaryBuffer.store(buffer);
}
