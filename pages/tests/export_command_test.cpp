// The export command's refusal of a file type it does not write, with the
// message worded by the real pages.
#include <gtest/gtest.h>

#include <vector>

#include "document/model/export_order.h"
#include "document/file/image_export.h"
#include "document/model/tests/document_doubles.h"
#include "pages/dialog_page.h"
#include "pages/testing/worded_pages.h"

namespace {

// An export queue that records the paths it is handed.
class CRecordingQueue : public CExportQueue {
public:
    void QueueExport(const CString& path, const CExportOrder&) override { taken.push_back(path); }
    std::vector<CString> taken;
};

class ExportCommandTest : public DocumentTest {
protected:
    CWordedPages words{shell};
};

TEST_F(ExportCommandTest, AFileTypeTheExportCannotWriteIsRefusedWithAMessage)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CRecordingQueue account;
    for (const char16_t* refused : {u"/tmp/out.bmp", u"/tmp/out"}) {
        shell.saveAnswer = refused;
        OnFileExport(doc, account);
    }
    ASSERT_EQ(shell.messages.size(), 2u);
    EXPECT_EQ(shell.messages[0].title, CString(u"Export"));
    EXPECT_EQ(shell.messages[0].text, dialog_page::UnwritableTypeText());
    EXPECT_TRUE(shell.messages[0].text.View().find(u".jpg") != std::u16string_view::npos);

    shell.saveAnswer = u"/tmp/out.JPG";
    OnFileExport(doc, account);
    ASSERT_EQ(account.taken.size(), 1u) << "nothing queued for the refused names";
    EXPECT_EQ(account.taken[0], CString(u"/tmp/out.JPG"));
    EXPECT_EQ(shell.messages.size(), 2u);
}

} // namespace
