// The undo history of a real document whose bytes are mostly its background
// picture: the entries share the picture's bytes and stay within the memory
// limit, and going to any kept entry gives back exactly the document that was
// recorded, picture included, whatever became of the picture's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "document/file/document_file.h"
#include "document/file/tests/picture_fixture.h"
#include "document/model/tests/document_doubles.h"
#include "platform/format.h"

namespace {

constexpr int kFormatBmp = 0;

class HistoryMemoryTest : public DocumentTest {
protected:
    // The whole file the document saves to, with the fallback preview.
    static std::vector<uint8_t> Saved(CLumivor& doc)
    {
        CMyFile out;
        out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        CDocumentFile::WriteFileBytes(doc, out, nullptr);
        return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    }
    // Writes picture bytes into a file of the test's folder and shows that
    // file as the background.
    void ShowPictureFile(CLumivor& doc, const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path file = folder / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(doc.Background().LoadImageFile(FromUtf8(file.string().c_str()), doc));
    }
    // An uncompressed picture: its file is as large as its pixels, below the
    // size a document stores verbatim.
    static std::vector<uint8_t> Bitmap(int side) { return EncodedPicture(side, side, 0, kFormatBmp); }
};

// A document of 20 blocks and a background picture that makes most of its
// bytes, edited 150 times under a limit with room for one picture and about
// 30 entries: the history never holds more, keeps far more entries than it
// could without sharing the picture, and every kept entry restores the saved
// bytes of its state.
TEST_F(HistoryMemoryTest, BoundedHistoryOfAPictureDocumentRestoresEveryKeptEntry)
{
    CLumivor& doc = MakeDocument();
    const std::vector<CBlock*> blocks = AddSolidBlocks(doc, 20);
    ShowPictureFile(doc, "trace.bmp", Bitmap(240));
    doc.History().Add(u"file_new");
    const size_t picture = doc.Background().GetImageBytes().size();
    ASSERT_GT(picture, 150000u);
    CMyFile section;
    CDocumentFile::WriteSnapshot(doc, section);
    ASSERT_LT(section.GetLength() * 10, picture);
    const size_t limit = picture + 30 * (section.GetLength() + 200);
    doc.History().SetMemoryLimit(limit);

    std::map<int32_t, std::vector<uint8_t>> recorded;
    recorded[0] = Saved(doc);
    for (int i = 1; i <= 150; ++i) {
        CBlock* block = blocks[static_cast<size_t>(i) % blocks.size()];
        block->name = FormatText(u"Block %d", i);
        // A new picture now and then: entries of the old one make way.
        if (i % 60 == 0)
            ShowPictureFile(doc, "trace.bmp", Bitmap(240 - i / 60));
        doc.History().Add(FormatText(u"block_set_name;%d", i));
        ASSERT_EQ(doc.History().GetCurrent(), i);
        ASSERT_LE(doc.History().GetHeldBytes(), limit) << "edit " << i;
        recorded[i] = Saved(doc);
        recorded.erase(recorded.begin(), recorded.lower_bound(doc.History().GetFirstValid()));
    }
    const int32_t kept = doc.History().GetCount() - doc.History().GetFirstValid();
    EXPECT_GE(kept, 25);
    EXPECT_LE(kept, 31);

    for (int32_t n = doc.History().GetCount() - 2; n >= doc.History().GetFirstValid(); --n) {
        doc.History().GoTo(n);
        ASSERT_EQ(doc.History().GetCurrent(), n);
        EXPECT_TRUE(Saved(doc) == recorded[n]) << "entry " << n;
    }
    doc.History().GoTo(doc.History().GetCount() - 1);
    EXPECT_TRUE(Saved(doc) == recorded[doc.History().GetCount() - 1]);
    // Restoring shares the entry's picture rather than a copy of it.
    EXPECT_LE(doc.History().GetHeldBytes(), limit);
    EXPECT_TRUE(shell.messages.empty());
}

// Undo brings back the picture an entry was recorded with, not whatever the
// picture's path names now: the file may be gone, or hold another picture.
TEST_F(HistoryMemoryTest, UndoShowsThePictureTheEntryWasRecordedWith)
{
    struct SCase {
        const char* name;
        const char* secondFile;
        bool removeFirst;
    };
    const SCase cases[] = {
        {"another file, the first one removed", "second.bmp", true},
        {"the same file, overwritten", "first.bmp", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLumivor& doc = MakeDocument();
        AddSolidBlocks(doc, 2);
        ShowPictureFile(doc, "first.bmp", Bitmap(60));
        doc.History().Add(u"file_new");
        const std::vector<uint8_t> first = Saved(doc);

        ShowPictureFile(doc, c.secondFile, Bitmap(50));
        if (c.removeFirst)
            std::filesystem::remove(folder / "first.bmp");
        doc.History().Add(u"background_image");
        ASSERT_EQ(doc.History().GetCount(), 2);
        const std::vector<uint8_t> second = Saved(doc);

        doc.History().GoTo(0);
        EXPECT_TRUE(doc.Background().HasImage());
        EXPECT_TRUE(Saved(doc) == first);
        doc.History().GoTo(1);
        EXPECT_TRUE(Saved(doc) == second);
    }
}

} // namespace
