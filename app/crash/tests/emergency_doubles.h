#pragma once
// Doubles for the emergency-save tests: a document that writes a small file
// and keeps a history's saved mark, a prompt that answers from a script and
// records what it was asked, keys and a clock driven by fake time.
//
// The clock runs free: every Sleep advances the fake time at once and then
// calls the scenario hook, which plays the UI thread's heartbeats. So ten
// seconds of watching take a few milliseconds, and what happens at which
// fake time is the same on every run.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/crash/emergency_save.h"

// The picture is a short text; Save writes it to the path. The history is
// two counters: the document is modified while they differ, and a save that
// is recorded makes them equal, as "file_save" does.
class CFileDocument final : public CEmergencyDocument {
public:
    explicit CFileDocument(std::string picture, bool modified = true)
        : m_picture(std::move(picture)), m_saved(modified ? -1 : 0)
    {
    }

    bool IsModified() const override { return m_current != m_saved; }
    CString GetPath() const override { return m_path; }
    void SetPath(const CString& path) override { m_path = path; }
    // A path in a folder that does not exist cannot be written, as on a full
    // disk: false, nothing recorded.
    bool Save(bool skipPreview, bool recordSave) override
    {
        std::ofstream out(ToUtf8(m_path).GetString(), std::ios::binary);
        out << m_picture;
        out.close();
        if (out.fail())
            return false;
        savedPaths.push_back(m_path);
        lastSkipPreview = skipPreview;
        if (recordSave)
            m_saved = m_current;
        return true;
    }

    const std::string& Picture() const { return m_picture; }
    static std::string ReadBack(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<CString> savedPaths;
    bool lastSkipPreview = false;

private:
    std::string m_picture;
    CString m_path;
    int m_current = 0;
    int m_saved;
};

// Answers Ask from a queue (No, or Ok for information, when it is empty) and
// the Save As dialog from another (cancelled when empty). With
// waitForDismiss, Ask blocks until Dismiss names its caption.
class CScriptedPrompt final : public CEmergencyPrompt {
public:
    struct CAsked {
        EKind kind;
        CString text;
        CString caption;
    };

    void Answer(EAnswer answer) { m_answers.push_back(answer); }
    void Choose(const CString& name) { m_names.push_back(name); }
    void Cancel() { m_names.push_back(CString()); }

    EAnswer Ask(EKind kind, const CString& text, const CString& caption) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        asked.push_back({kind, text, caption});
        m_openCaption = caption;
        m_changed.notify_all();
        if (waitForDismiss)
            m_changed.wait(lock, [&] { return m_openCaption.IsEmpty(); });
        m_openCaption.Empty();
        const EAnswer none = kind == EKind::Question ? EAnswer::No : EAnswer::Ok;
        if (m_answers.empty())
            return none;
        const EAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    void Dismiss(const CString& caption) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dismissed.push_back(caption);
        if (m_openCaption == caption)
            m_openCaption.Empty();
        m_changed.notify_all();
    }

    bool ChooseSavePath(const CString& initialName, CString* chosen) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        proposed.push_back(initialName);
        if (m_names.empty() || m_names.front().IsEmpty()) {
            if (!m_names.empty())
                m_names.pop_front();
            return false;
        }
        *chosen = m_names.front();
        m_names.pop_front();
        return true;
    }

    size_t AskCount()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return asked.size();
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return !m_openCaption.IsEmpty();
    }

    bool waitForDismiss = false;
    std::vector<CAsked> asked;
    std::vector<CString> dismissed;
    std::vector<CString> proposed;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<EAnswer> m_answers;
    std::deque<CString> m_names;
    CString m_openCaption;
};

// Fake milliseconds. Sleep advances them and then runs the scenario hook on
// the sleeping thread.
class CFakeClock final : public CWatchdogClock {
public:
    uint32_t GetTick() override
    {
        const uint32_t at = now.load();
        if (onRead)
            onRead(at);
        return at;
    }
    void Sleep(uint32_t ms) override
    {
        const uint32_t at = now.fetch_add(ms) + ms;
        if (onTick)
            onTick(at);
        std::this_thread::yield();
    }

    std::atomic<uint32_t> now{0};
    std::function<void(uint32_t)> onTick;
    // Called with every reading before it is returned.
    std::function<void(uint32_t)> onRead;
};

// Ctrl+Alt+S held during the given spans of fake time.
class CFakeKeys final : public CSaveKeyState {
public:
    explicit CFakeKeys(const CFakeClock& clock) : m_clock(clock) {}

    bool AreSaveKeysDown() override
    {
        const uint32_t at = m_clock.now.load();
        for (const auto& [from, to] : held)
            if (at >= from && at <= to)
                return true;
        return false;
    }

    std::vector<std::pair<uint32_t, uint32_t>> held;

private:
    const CFakeClock& m_clock;
};
