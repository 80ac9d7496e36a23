// CPublishRecord: the progress of one publish of the open document to the
// shop, owned by the publish request on the account thread while it runs.
// The publish renders three JPEG previews on the document's paint thread,
// then uploads the document and the previews in chunks; the workspace view
// reads the record's label and step to show the progress.
//
// Threads: the state is written by the account thread and by the paint
// thread (when a preview's export starts) and read by any thread, so it is
// atomic; the label and the step are written and read under the record's
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/stream/object_stream.h"
#include "platform/wide_string.h"

// A copy of a publish's progress, as the view shows it.
struct CPublishProgress {
    int32_t state = 0;
    CString label;
    int32_t step = 0;
    int32_t stepCount = 0;
};

class CPublishRecord {
public:
    enum EState : int32_t {
        kCreated = 0,
        kRendering = 1,
        // The paint thread has started a preview's export.
        kExporting = 2,
        kUploading = 3,
        kFailed = 4,
        kFinished = 5,
        kStopRequested = 6,
        kStopped = 7,
    };
    // Three preview exports and the upload.
    static constexpr int32_t kStepCount = 4;
    // The label's capacity in characters; a longer label is cut.
    static constexpr int32_t kLabelCapacity = 1023;

    CPublishRecord() = default;
    CPublishRecord(const CPublishRecord&) = delete;
    CPublishRecord& operator=(const CPublishRecord&) = delete;

    std::atomic<int32_t> state{kCreated};

    void SetLabel(const CString& label);
    // The label and one more step, together.
    void SetLabelAndStep(const CString& label);
    void AddStep();
    // The state changes with the label under the lock (a reader never sees
    // the failed state with the old label).
    void SetStateAndLabel(int32_t newState, const CString& label);
    CPublishProgress Read() const;

    // The previews, JPEG images in memory.
    CMyFile previewWithBackground;
    CMyFile previewWithoutBackground;
    CMyFile bigPreview;

private:
    mutable std::mutex m_lock;
    CString m_label;
    int32_t m_step = 0;
};

// The upload body of one chunk: "buffer=" and each byte as two lower-case
// hexadecimal digits.
CString PublishChunkBody(const uint8_t* bytes, uint32_t count);

// Whether the bytes begin as a document file of this program does (a PNG
// preview) and hold the document section's signature after it; a download
// that is not a document is never opened.
bool LooksLikeDocument(const uint8_t* bytes, uint32_t count);
