// The pages' side of the document's page sink and message sink: each typed
// page call becomes the words of its page and goes out in the row it needs
// (a small row, a big one when the message is too long for it or when the
// caller waits on a big batch); each message becomes the worded box that
// the shell shows.
//
// Threads: any; the sender must accept rows, and the asker questions, from
// any thread.
#pragma once

#include <functional>

#include "document/model/message_sink.h"
#include "document/model/page_sink.h"
#include "pages/dialog_page.h"
#include "pages/page_rows.h"

class CPageWriter final : public CPageSink {
public:
    explicit CPageWriter(CPageRowSender send) : m_send(std::move(send)) {}

    void TreeCleared() override;
    void TreeTypes(const std::vector<CTreeTypeRow>& rows) override;
    void TreeTopology(int32_t access, const std::vector<CTreeTopologyRow>& rows) override;
    void TreeBlockIcons(const std::vector<CTreeIconRow>& rows, bool wait) override;
    void TreeBlockIconDeleted(const void* block) override;
    void TreeOptionsCleared() override;
    void ClosePopup() override;
    void ShowHistory(const std::vector<CHistoryListLine>& lines) override;
    void ExportStarted() override;
    void ExportProgress(bool waiting, const CString& blockName, int32_t blocksDone, int32_t blocksTotal,
                        int32_t blockDone, int32_t blockTotal) override;
    void PublishStarted() override;
    void PublishRenderProgress(const CString& prefix, const CString& blockName, int32_t blocksDone,
                               int32_t blocksTotal, int32_t blockDone, int32_t blockTotal, int32_t step,
                               int32_t stepCount) override;
    void PublishUploadProgress(const CString& label, int32_t step, int32_t stepCount) override;
    void PickedColor(const CString& target, const CString& prefix, int32_t red, int32_t green,
                     int32_t blue) override;

private:
    // A small row unless the message needs a big one.
    void Send(const CString& message, const char16_t* window);

    CPageRowSender m_send;
};

// What shows a worded message box and waits for the answer: the shell's
// ShowMessage (title, HTML text, buttons).
using CMessageAsker =
    std::function<CString(const CString& title, const CString& text, const CString& buttons)>;

class CMessageWriter final : public CMessageSink {
public:
    explicit CMessageWriter(CMessageAsker ask) : m_ask(std::move(ask)) {}

    void CannotOpen(const CString& path) override;
    void OpenFailed(const CString& failureText) override;
    void NotAPicture(const CString& path, const CString& failure) override;
    void ReadFailed(const CString& failure) override;
    void CannotSave(const CString& path) override;
    ESaveAnswer AskSaveModified() override;
    void UnwritableExportType() override;
    void CannotCreateExportFile(const CString& path) override;
    void ExportFailed() override;
    void CannotDeleteControlPoint() override;
    EDeleteAnswer AskDeletePoint(bool openCurve) override;
    EDeleteAnswer AskDeleteBorderCurve(bool onlyCurve) override;

private:
    CString Ask(const dialog_page::CMessageText& message)
    {
        return m_ask(message.title, message.text, message.buttons);
    }

    CMessageAsker m_ask;
};
