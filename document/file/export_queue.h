// CExportQueue: where the file tab's export command hands the chosen target
// path. The shop's account thread implements it and runs the export; the
// document knows nothing of the queue behind it.
#pragma once

#include "platform/wide_string.h"

class CExportQueue {
public:
    // Queues the export of the document's picture to path. Any thread.
    virtual void QueueExport(const CString& path) = 0;

protected:
    ~CExportQueue() = default;
};
