// Doubles for the document tests: a shell that records what the document
// asks of it and answers its questions from a script, workers that count
// their pauses, and a fixture that keeps the settings files in a folder of
// the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/lumivor.h"
#include "document/model/message_sink.h"
#include "foundation/stream/settings.h"
#include "platform/format.h"

struct CSentMessage {
    CString text;
    CString window;
    bool big = false;
    bool wait = false;
};

// The message box's calls without the pages' words: each shows a box titled
// with the call's name and holding the values it quotes, so that the shell
// records it, and the questions take the shell's scripted answer (the
// delete questions' answers are the message box's words, "REMOVE_POINT"...).
class CNamedMessages final : public CMessageSink {
public:
    explicit CNamedMessages(CDocumentShell& shell) : m_shell(shell) {}
    void CannotOpen(const CString& path) override { Show(u"CannotOpen", path); }
    void OpenFailed(const CString& failureText) override { Show(u"OpenFailed", failureText); }
    void NotAPicture(const CString& path, const CString& failure) override
    {
        Show(u"NotAPicture", path + u"\n" + failure);
    }
    void ReadFailed(const CString& failure) override { Show(u"ReadFailed", failure); }
    void CannotSave(const CString& path) override { Show(u"CannotSave", path); }
    ESaveAnswer AskSaveModified() override
    {
        const CString answer = Show(u"AskSaveModified", CString());
        if (answer == u"Save")
            return ESaveAnswer::kSave;
        return answer == u"Discard" ? ESaveAnswer::kDiscard : ESaveAnswer::kCancel;
    }
    void UnwritableExportType() override { Show(u"UnwritableExportType", CString()); }
    void CannotCreateExportFile(const CString& path) override { Show(u"CannotCreateExportFile", path); }
    void ExportFailed() override { Show(u"ExportFailed", CString()); }
    void CannotDeleteControlPoint() override { Show(u"CannotDeleteControlPoint", CString()); }
    EDeleteAnswer AskDeletePoint(bool openCurve) override
    {
        return DeleteAnswer(Show(u"AskDeletePoint", openCurve ? u"open" : u"closed"));
    }
    EDeleteAnswer AskDeleteBorderCurve(bool onlyCurve) override
    {
        return DeleteAnswer(Show(u"AskDeleteBorderCurve", onlyCurve ? u"only" : u"one of several"));
    }

private:
    static EDeleteAnswer DeleteAnswer(const CString& answer)
    {
        if (answer == u"REMOVE_POINT")
            return EDeleteAnswer::kDeletePoint;
        if (answer == u"REMOVE_CURVE")
            return EDeleteAnswer::kDeleteCurve;
        return answer == u"REMOVE_BLOCK" ? EDeleteAnswer::kDeleteBlock : EDeleteAnswer::kKeep;
    }
    CString Show(const char16_t* call, const CString& values)
    {
        return m_shell.ShowMessage(call, values, CString());
    }

    CDocumentShell& m_shell;
};

// The pages' calls go to `pages` (the pages' own tests put the real pages
// there, which word the calls into rows recorded by Record); without it they
// are dropped: the document's tests see what the document does, not words.
// The message box's calls go to `messageSink` (the real pages' words, shown
// with ShowMessage), else to CNamedMessages.
class CRecordingShell : public CDocumentShell {
public:
    CPageSink& Pages() override { return pages != nullptr ? *pages : m_silentPages; }
    CMessageSink& Messages() override { return messageSink != nullptr ? *messageSink : m_namedMessages; }
    void Record(const CSentMessage& sent)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (onSend)
            onSend(sent);
        m_sent.push_back(sent);
    }
    void ClosePageWindows() override { ++closeCount; }
    void SetFrameTitle(const CString& title) override { titles.push_back(title); }
    void SetCanvasCursor(int32_t id) override { cursors.push_back(id); }
    void PostPictureReady() override { ++pictureReady; }
    // Answers with saveAnswer (an empty one cancels) and records the question.
    bool AskSaveFile(const CString& proposedName, const CString& defaultExtension, const CString& filter,
                     CString& path) override
    {
        saveQuestions.push_back({proposedName, defaultExtension, filter});
        path = saveAnswer;
        return !saveAnswer.IsEmpty();
    }

    // Answers with openAnswer (an empty one cancels).
    bool AskOpenFile(const CString& filter, CString& path) override
    {
        openFilters.push_back(filter);
        path = openAnswer;
        return !openAnswer.IsEmpty();
    }
    // Records the message box and answers with the next scripted answer, or
    // with nothing (a box closed without a choice) when the script is done.
    CString ShowMessage(const CString& title, const CString& text, const CString& buttons) override
    {
        messages.push_back({title, text, buttons});
        if (answers.empty())
            return CString();
        CString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<CSentMessage> Sent()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sent;
    }
    // The texts sent so far that begin with the prefix.
    std::vector<CString> TextsStartingWith(const char16_t* prefix)
    {
        std::vector<CString> texts;
        for (const CSentMessage& m : Sent()) {
            if (m.text.View().starts_with(prefix))
                texts.push_back(m.text);
        }
        return texts;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sent.clear();
    }

    CPageSink* pages = nullptr;
    CMessageSink* messageSink = nullptr;
    std::function<void(const CSentMessage&)> onSend;
    int closeCount = 0;
    std::vector<CString> titles;
    std::vector<int32_t> cursors;
    int pictureReady = 0;
    struct CSaveQuestion {
        CString proposedName;
        CString defaultExtension;
        CString filter;
    };
    std::vector<CSaveQuestion> saveQuestions;
    CString saveAnswer;
    std::vector<CString> openFilters;
    CString openAnswer;
    struct CMessageBox {
        CString title;
        CString text;
        CString buttons;
    };
    std::vector<CMessageBox> messages;
    std::vector<CString> answers;

private:
    CSilentPageSink m_silentPages;
    CNamedMessages m_namedMessages{*this};
    std::mutex m_lock;
    std::vector<CSentMessage> m_sent;
};

// A worker that never runs a job and counts the pauses it is asked for.
class CCountingWorker : public CBackgroundThreadBase {
public:
    void Pause() override
    {
        ++pauses;
        CBackgroundThreadBase::Pause();
    }
    int pauses = 0;
};

// The "0x%p" text of an object's stream id.
inline CString IdText(const CStreamObject* object)
{
    return FormatText(
        u"0x%p", reinterpret_cast<const void*>(static_cast<uintptr_t>(object ? object->GetStreamId() : 0)));
}

// A document with no settings files, a recording shell and history.
class DocumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 (std::string("lumivor_document_") + info->name() + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        SetConfigureDirectoryForTesting(folder / "Configure");
    }
    void TearDown() override
    {
        document.reset();
        SetConfigureDirectoryForTesting({});
        std::filesystem::remove_all(folder);
    }

    CLumivor& MakeDocument()
    {
        document = std::make_unique<CLumivor>(shell);
        return *document;
    }
    // The command texts of the document's valid undo entries, oldest first.
    std::vector<CString> HistoryTexts() const
    {
        std::vector<CString> texts;
        for (int32_t n = document->History().GetFirstValid(); n < document->History().GetCount(); ++n)
            texts.push_back(document->History().GetText(n));
        return texts;
    }
    // The document driven through counting workers instead of its own.
    CLumivor& MakeDocumentWithFakeWorkers()
    {
        MakeDocument();
        document->SetWorkersForTesting(&fakes[0], &fakes[1], &fakes[2]);
        return *document;
    }

    std::filesystem::path folder;
    CRecordingShell shell;
    CCountingWorker fakes[3];
    std::unique_ptr<CLumivor> document;
};
