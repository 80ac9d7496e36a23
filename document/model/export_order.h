// What an export of the picture shows and how it is encoded (CExportSettings,
// CExportOrder), and CExportQueue: where the file tab's export command hands
// the chosen target path, with what the export takes of the document. The shop's account thread
// implements it and runs the export; the document knows nothing of the queue
// behind it.
//
// Threads: the document's export settings and its background's colours
// belong to the user-interface thread, so the command copies them into the
// order there; the thread that runs the export reads only the copy.
#pragma once

#include <cstdint>
#include <type_traits>

#include "document/model/background.h"
#include "platform/wide_string.h"

// FreeImage format codes of the two export formats.
constexpr int32_t kExportFormatJpeg = 2;
constexpr int32_t kExportFormatPng = 13;

// The sizes the export size slider offers (pixels of the longer side).
constexpr int32_t kExportSizeMin = 64;
constexpr int32_t kExportSizeMax = 4096;

// What an export shows and how it is encoded.
struct CExportSettings {
    int32_t size = 1024;
    int32_t format = kExportFormatPng;
    bool tablecloth = false;
    bool canvas = true;
    bool backgroundImage = true;
};

// What one export of the picture shows: the settings (the format is chosen
// by the target's extension when the export runs) and the colours of the
// tablecloth's checkerboard.
struct CExportOrder {
    CExportSettings settings;
    CCanvasColours colours;
};
static_assert(std::is_trivially_copyable_v<CExportOrder>, "an order travels as bytes in a request");

class CExportQueue {
public:
    // Queues the export of the document's picture to path. Any thread.
    virtual void QueueExport(const CString& path, const CExportOrder& order) = 0;

protected:
    ~CExportQueue() = default;
};
