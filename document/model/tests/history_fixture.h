// The undo history's test fixture: a document double whose whole state is
// one text, and the lines of the HTML list as the dialog page shows them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "document/model/history.h"
#include "document/model/tests/document_doubles.h"
#include "platform/format.h"

// A document whose snapshot is its state text. A restore takes the bytes
// back; a failing restore ends like a failed open: a new, empty document.
class CTextDocument : public CHistoryDocument {
public:
    void WriteSnapshot(CMyFile& stream) override
    {
        EXPECT_EQ(stream.mode, CMyFile::kModeWrite);
        EXPECT_EQ(stream.GetDepth(), 0);
        if (!state.empty())
            stream.Write(state.data(), static_cast<uint32_t>(state.size()));
    }
    CImageBytes SnapshotPicture() const override { return picture; }
    bool RestoreSnapshot(CMyFile& stream, const CImageBytes& restoredPicture) override
    {
        ++restores;
        EXPECT_EQ(stream.GetPosition(), 0u);
        if (failRestore) {
            state.clear();
            picture.reset();
            history->Add(u"file_new");
            return false;
        }
        state.assign(reinterpret_cast<const char*>(stream.GetBuffer()), stream.GetLength());
        picture = restoredPicture;
        return true;
    }
    CString GetDocumentPath() const override { return path; }
    CDocumentShell& GetShell() override { return shell; }
    CString BlockNameOf(uint32_t streamId) const override
    {
        const auto found = names.find(streamId);
        return found != names.end() ? found->second : CString();
    }

    std::string state;
    // The background picture's bytes; null for none.
    CImageBytes picture;
    std::map<uint32_t, CString> names; // the blocks' names by the ids of their objects
    CString path;
    CRecordingShell shell;
    CHistory* history = nullptr;
    int restores = 0;
    bool failRestore = false;
};

class HistoryTest : public testing::Test {
protected:
    HistoryTest() { document.history = &history; }

    // Records a command that leaves the document in the given state.
    void Edit(const std::string& state, const char16_t* text = u"edit")
    {
        document.state = state;
        history.Add(text);
    }
    // A new document followed by edits "1" to "n": entries 0 to n.
    void NewAndEdits(int n)
    {
        Edit("new", u"file_new");
        for (int i = 1; i <= n; ++i)
            Edit(std::to_string(i), FormatText(u"edit %d", i));
    }
    std::vector<std::string> HistoryTexts() const
    {
        std::vector<std::string> texts;
        for (int32_t n = history.GetFirstValid(); n < history.GetCount(); ++n)
            texts.push_back(ToUtf8Std(history.GetText(n).View()));
        return texts;
    }
    CString LastTitle() const
    {
        return document.shell.titles.empty() ? CString(u"(none)") : document.shell.titles.back();
    }

    CTextDocument document;
    CHistory history{document};
};

inline CString Line(int red, int green, int blue, const char16_t* cursor, const CString& click,
                    const char16_t* text)
{
    return FormatText(u"<div style=\"width:100%%; background-color:#%02x%02x%02x; %s\" %s>%s</div>\r\n", red,
                      green, blue, cursor, click, text);
}

inline CString Click(int n)
{
    return FormatText(u"onclick=\"ShellCommand('history;%d');\"", n);
}
