// For tests that check what reaches the pages: the real pages word a
// recording shell's page calls, and the rows they would put on the channel
// are kept in the shell (CRecordingShell::Sent); they word its message box's
// calls too, which the shell records as it records every box it is asked to
// show (CRecordingShell::messages).
#pragma once

#include "document/model/tests/document_doubles.h"
#include "pages/page_writer.h"

class CWordedPages {
public:
    explicit CWordedPages(CRecordingShell& shell)
        : m_writer([&shell](const CPageRow& row) {
              shell.Record({row.text, row.window, row.big, row.wait});
          }),
          m_messages([&shell](const CString& title, const CString& text, const CString& buttons) {
              return shell.ShowMessage(title, text, buttons);
          })
    {
        shell.pages = &m_writer;
        shell.messageSink = &m_messages;
    }
    CWordedPages(const CWordedPages&) = delete;
    CWordedPages& operator=(const CWordedPages&) = delete;

private:
    CPageWriter m_writer;
    CMessageWriter m_messages;
};
