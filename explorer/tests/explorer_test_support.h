// What the widget engine's tests share: a GUI application for the text
// raster, a window that records what a page hands it (FakeHost), a scripted
// image transfer (FakeFetch), and a page that runs code on its own thread
// between the events posted to it (TestPage::Call).
#pragma once

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "foundation/stream/object_stream.h"
#include "foundation/testing/wait_until.h"
#include "platform/wide_string.h"

namespace NExplorer::testing {

inline bool EnsureGuiApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "explorer_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv); // kept to the end of the process
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

inline std::string Utf8(const CString& text)
{
    return std::string(ToUtf8(text).GetString());
}

// The window side of a page: it keeps what it is handed. Host commands are
// carried out at once (answering GetEditText with `editText`) unless
// `holdCalls` is set; held calls are never finished.
class FakeHost : public IExplorerHost {
public:
    struct CPresent {
        int x, y, width, height;
    };

    void PresentPicture(const QImage& part, int x, int y, int pageWidth, int pageHeight) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (picture.width() != pageWidth || picture.height() != pageHeight) {
            picture = QImage(pageWidth, pageHeight, QImage::Format_RGB32);
            picture.fill(Qt::black);
        }
        for (int row = 0; row < part.height(); ++row)
            for (int column = 0; column < part.width(); ++column)
                picture.setPixel(x + column, y + row, part.pixel(column, row));
        presents.push_back(CPresent{x, y, part.width(), part.height()});
    }
    void SetCursorId(int id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        cursors.push_back(id);
    }
    void RunHostCommand(const std::shared_ptr<CHostCall>& call) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        CHostCommand& command = call->Command();
        words.push_back(Utf8(command.GetWord()));
        commands.push_back(command);
        if (holdCalls) {
            held.push_back(call);
            return;
        }
        if (command.kind == EHostCommand::GetEditText)
            command.text = editText;
        call->Finish();
    }

    std::vector<std::string> Words()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return words;
    }
    size_t PresentCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return presents.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        words.clear();
        commands.clear();
        presents.clear();
        cursors.clear();
    }

    std::mutex mutex;
    std::vector<std::string> words;
    std::vector<CHostCommand> commands;
    std::vector<CPresent> presents;
    std::vector<int> cursors;
    std::vector<std::shared_ptr<CHostCall>> held;
    QImage picture;
    CString editText;
    bool holdCalls = false;
};

// An image transfer whose answers the test scripts: each Poll takes the next
// answer (the last one repeats); a completed transfer hands over `reply`.
class FakeFetch : public IImageFetch {
public:
    CString GetCachedFile(const CString& source) override
    {
        for (const auto& [url, file] : cache)
            if (url == source)
                return file;
        return CString();
    }
    void DropCachedFile(const CString& source) override { dropped.push_back(Utf8(source)); }
    bool Start(const CString& source, const void*) override
    {
        started.push_back(Utf8(source));
        running = true;
        return startWorks;
    }
    int Poll() override
    {
        ++polls;
        if (answers.empty())
            return kFetchRunning;
        const int answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer;
    }
    bool TakeReply(CMyFile& body) override
    {
        running = false;
        body.Open(u"", CMyFile::kOpenMemory);
        body.Write(reply.data(), static_cast<uint32_t>(reply.size()));
        return true;
    }
    void Cancel() override
    {
        ++cancels;
        running = false;
    }

    std::vector<std::pair<CString, CString>> cache;
    std::vector<std::string> dropped;
    std::vector<std::string> started;
    std::deque<int> answers;
    std::string reply;
    bool startWorks = true;
    bool running = false;
    int polls = 0;
    int cancels = 0;
};

// A page that records its page commands and runs test code on its thread.
class TestPage : public CExplorer {
public:
    using CExplorer::CExplorer;
    ~TestPage() override { Stop(); }

    // Runs `work` on the page's thread after everything posted before it, and
    // waits for it. Without a running thread it runs here.
    void Call(const std::function<void()>& work)
    {
        if (!IsRunning()) {
            work();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_callMutex);
            m_work = work;
            m_done = false;
        }
        PostText(u"test_call");
        ASSERT_TRUE(WaitUntil([this] {
            std::lock_guard<std::mutex> lock(m_callMutex);
            return m_done;
        }));
    }
    // The page commands handled so far, after those the page posted itself
    // while handling what was posted before.
    std::vector<std::string> Commands()
    {
        Call([] {});
        std::lock_guard<std::mutex> lock(m_callMutex);
        return m_commands;
    }

    // Waits until the page has taken the pointer point (x, y).
    void WaitForPoint(int x, int y)
    {
        const uint64_t pair =
            static_cast<uint32_t>(x) | (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
        ASSERT_TRUE(WaitUntil([&] { return m_lastPair.load() == pair; }));
    }

    std::function<void(CExplorer&)> build;
    uint32_t now = 1000;
    bool fakeClock = false;

protected:
    void BuildPage() override
    {
        if (build)
            build(*this);
        else
            CExplorer::BuildPage();
    }
    bool OnPageCommand(const CString& word, const CString& arguments) override
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        if (word == u"test_call") {
            m_work();
            m_done = true;
            return true;
        }
        m_commands.push_back(Utf8(arguments.IsEmpty() ? word : word + u";" + arguments));
        return true;
    }
    uint32_t Now() const override { return fakeClock ? now : CExplorer::Now(); }
    void MouseMoved(int32_t x, int32_t y) override
    {
        CExplorer::MouseMoved(x, y);
        m_lastPair.store(static_cast<uint32_t>(x) | (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32));
    }

private:
    std::mutex m_callMutex;
    std::function<void()> m_work;
    bool m_done = false;
    std::vector<std::string> m_commands;
    std::atomic<uint64_t> m_lastPair{~uint64_t{0}};
};

// The bytes of a PNG picture of w x h pixels in one colour.
inline std::string PngBytes(int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Reads pixel (x, y) of a surface as one 0xRRGGBB number.
inline uint32_t PixelAt(const CPaint& surface, int x, int y)
{
    uint8_t r, g, b;
    surface.GetPixel(x, y, r, g, b);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

} // namespace NExplorer::testing
