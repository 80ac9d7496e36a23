// For tests that check what reaches the pages: the real pages word a
// recording shell's page calls, and the rows they would put on the channel
// are kept in the shell (CRecordingShell::Sent).
#pragma once

#include "document/model/tests/document_doubles.h"
#include "pages/page_writer.h"

class CWordedPages {
public:
    explicit CWordedPages(CRecordingShell& shell)
        : m_writer([&shell](const CPageRow& row) {
              shell.Record({row.text, row.window, row.big, row.wait});
          })
    {
        shell.pages = &m_writer;
    }
    CWordedPages(const CWordedPages&) = delete;
    CWordedPages& operator=(const CWordedPages&) = delete;

private:
    CPageWriter m_writer;
};
