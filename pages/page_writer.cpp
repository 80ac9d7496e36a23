#include "pages/page_writer.h"

#include "pages/color_select_page.h"
#include "pages/dialog_page.h"
#include "pages/tool_page.h"

void CPageWriter::Send(const CString& message, const char16_t* window)
{
    m_send({message, window, NeedsBigRow(message), false});
}

void CPageWriter::TreeCleared()
{
    Send(tool_page::kTreeCleared, kToolPage);
}

void CPageWriter::TreeTypes(const std::vector<CTreeTypeRow>& rows)
{
    Send(tool_page::TypesText(rows), kToolPage);
}

void CPageWriter::TreeTopology(int32_t access, const std::vector<CTreeTopologyRow>& rows)
{
    // A topology too long for one big row goes in several, each waited for
    // so that the page takes the pieces in order.
    const std::vector<CString> messages =
        tool_page::TopologyMessages(tool_page::TopologyText(access, rows), kBigRowCharacters - kRowOverhead);
    for (size_t i = 0; i + 1 < messages.size(); ++i)
        m_send({messages[i], kToolPage, true, true});
    Send(messages.back(), kToolPage);
}

void CPageWriter::TreeBlockIcons(const std::vector<CTreeIconRow>& rows, bool wait)
{
    // A batch too long for one big row goes in halves: the page adds the
    // icons of each message to those it has.
    const CString text = tool_page::BlockIconsText(rows);
    if (rows.size() > 1 && text.GetLength() + kRowOverhead > kBigRowCharacters) {
        const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2);
        TreeBlockIcons(std::vector<CTreeIconRow>(rows.begin(), middle), wait);
        TreeBlockIcons(std::vector<CTreeIconRow>(middle, rows.end()), wait);
        return;
    }
    m_send({text, kToolPage, wait || NeedsBigRow(text), wait});
}

void CPageWriter::TreeBlockIconDeleted(const void* block)
{
    Send(tool_page::BlockIconDeleteText(block), kToolPage);
}

void CPageWriter::TreeOptionsCleared()
{
    Send(tool_page::kOptionsCleared, kToolPage);
}

void CPageWriter::ClosePopup()
{
    Send(tool_page::kClosePopup, kToolPage);
}

void CPageWriter::ShowHistory(const std::vector<CHistoryListLine>& lines)
{
    // The list goes in a big row whatever its length: the page replaces its
    // whole list with it.
    m_send({dialog_page::ShowHistoryText(lines), kDialogPage, true, false});
}

void CPageWriter::ExportStarted()
{
    Send(dialog_page::ExportStartedText(), kDialogPage);
}

void CPageWriter::ExportProgress(bool waiting, const CString& blockName, int32_t blocksDone,
                                 int32_t blocksTotal, int32_t blockDone, int32_t blockTotal)
{
    Send(dialog_page::ExportProgressText(waiting, blockName, blocksDone, blocksTotal, blockDone, blockTotal),
         kDialogPage);
}

void CPageWriter::PublishStarted()
{
    Send(dialog_page::PublishStartedText(), kDialogPage);
}

void CPageWriter::PublishRenderProgress(const CString& prefix, const CString& blockName, int32_t blocksDone,
                                        int32_t blocksTotal, int32_t blockDone, int32_t blockTotal,
                                        int32_t step, int32_t stepCount)
{
    Send(dialog_page::PublishRenderProgressText(prefix, blockName, blocksDone, blocksTotal, blockDone,
                                                blockTotal, step, stepCount),
         kDialogPage);
}

void CPageWriter::PublishUploadProgress(const CString& label, int32_t step, int32_t stepCount)
{
    Send(dialog_page::PublishUploadProgressText(label, step, stepCount), kDialogPage);
}

void CPageWriter::PickedColor(const CString& target, const CString& prefix, int32_t red, int32_t green,
                              int32_t blue)
{
    m_send({color_select_page::PickedColorText(prefix, red, green, blue), target, false, false});
}

void CMessageWriter::CannotOpen(const CString& path)
{
    Ask(dialog_page::CannotOpenMessage(path));
}

void CMessageWriter::OpenFailed(const CString& failureText)
{
    Ask(dialog_page::OpenFailedMessage(failureText));
}

void CMessageWriter::NotAPicture(const CString& path, const CString& failure)
{
    Ask(dialog_page::NotAPictureMessage(path, failure));
}

void CMessageWriter::ReadFailed(const CString& failure)
{
    Ask(dialog_page::ReadFailedMessage(failure));
}

void CMessageWriter::CannotSave(const CString& path)
{
    Ask(dialog_page::CannotSaveMessage(path));
}

ESaveAnswer CMessageWriter::AskSaveModified()
{
    // Only the two buttons that say so save or drop the changes; any other
    // answer (Cancel, Escape, the box's close button, no box at all) cancels.
    const CString answer = Ask(dialog_page::SaveModifiedQuestion());
    if (answer == u"Save")
        return ESaveAnswer::kSave;
    return answer == u"Discard" ? ESaveAnswer::kDiscard : ESaveAnswer::kCancel;
}

void CMessageWriter::UnwritableExportType()
{
    Ask(dialog_page::UnwritableExportTypeMessage());
}

void CMessageWriter::CannotCreateExportFile(const CString& path)
{
    Ask(dialog_page::CannotCreateExportFileMessage(path));
}

void CMessageWriter::ExportFailed()
{
    Ask(dialog_page::ExportFailedMessage());
}

namespace {

// The delete questions' answer words; any other answer (the keeping button,
// Escape, the box's close button, no box at all) keeps what was clicked.
EDeleteAnswer DeleteAnswer(const CString& answer)
{
    if (answer == u"REMOVE_POINT")
        return EDeleteAnswer::kDeletePoint;
    if (answer == u"REMOVE_CURVE")
        return EDeleteAnswer::kDeleteCurve;
    if (answer == u"REMOVE_BLOCK")
        return EDeleteAnswer::kDeleteBlock;
    return EDeleteAnswer::kKeep;
}

} // namespace

void CMessageWriter::CannotDeleteControlPoint()
{
    Ask(dialog_page::ControlPointMessage());
}

EDeleteAnswer CMessageWriter::AskDeletePoint(bool openCurve)
{
    return DeleteAnswer(Ask(dialog_page::DeletePointQuestion(openCurve)));
}

EDeleteAnswer CMessageWriter::AskDeleteBorderCurve(bool onlyCurve)
{
    return DeleteAnswer(Ask(dialog_page::DeleteBorderCurveQuestion(onlyCurve)));
}
