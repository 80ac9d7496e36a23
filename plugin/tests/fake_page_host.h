// A stand-in for the page host: drives the plug-in library through its entry
// points, with pages that are only instance handles. What the plug-in posts to
// a page is recorded; a page can post texts back, by hand or (auto
// acknowledgement) by answering every delivered message with
// "kernel_command_finished;<row>" from a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin_interface.h"

class CFakePageHost {
public:
    CFakePageHost()
    {
        s_posts.clear();
        m_started = PPP_InitializeModule(7, &GetInterface) == 0;
        m_instance = static_cast<const PPP_Instance*>(PPP_GetInterface(PPP_INSTANCE_INTERFACE));
        m_messaging = static_cast<const PPP_Messaging*>(PPP_GetInterface(PPP_MESSAGING_INTERFACE));
    }
    ~CFakePageHost()
    {
        StopAutoAcknowledge();
        PPP_ShutdownModule();
    }

    bool Started() const { return m_started && m_instance && m_messaging; }
    bool CreatePage(PP_Instance page)
    {
        std::lock_guard<std::mutex> lock(m_pageMutex);
        return m_instance->DidCreate(page, 0, nullptr, nullptr);
    }
    // The auto acknowledgement of the page must have been stopped.
    void DestroyPage(PP_Instance page)
    {
        std::lock_guard<std::mutex> lock(m_pageMutex);
        m_instance->DidDestroy(page);
    }

    // The page posts a UTF-8 text to its instance.
    void PageSends(PP_Instance page, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_pageMutex);
        m_messaging->HandleMessage(
            page, PP_Var{PP_VARTYPE_STRING, text.data(), static_cast<uint32_t>(text.size())});
    }
    void PageSendsNothing(PP_Instance page)
    {
        std::lock_guard<std::mutex> lock(m_pageMutex);
        m_messaging->HandleMessage(page, PP_Var{PP_VARTYPE_UNDEFINED, nullptr, 0});
    }

    // Everything posted to the page so far.
    std::vector<std::string> Posted(PP_Instance page)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_posts[page];
    }
    // Waits until the page has received at least `count` messages.
    bool WaitForPosts(PP_Instance page, size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        return s_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return s_posts[page].size() >= count; });
    }

    // From now on the page acknowledges every message it receives.
    void AutoAcknowledge(PP_Instance page)
    {
        m_autoPage = page;
        m_autoRunning = true;
        m_autoThread = std::thread([this] {
            size_t answered = 0;
            std::unique_lock<std::mutex> lock(s_mutex);
            while (m_autoRunning) {
                std::vector<std::string>& posts = s_posts[m_autoPage];
                if (answered < posts.size()) {
                    const std::string text = posts[answered++];
                    lock.unlock();
                    PageSends(m_autoPage, "kernel_command_finished;" + text.substr(0, text.find(',')));
                    lock.lock();
                    continue;
                }
                s_changed.wait_for(lock, std::chrono::milliseconds(5));
            }
        });
    }
    void StopAutoAcknowledge()
    {
        if (!m_autoThread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            m_autoRunning = false;
        }
        s_changed.notify_all();
        m_autoThread.join();
    }

private:
    static void Post(PP_Instance page, PP_Var message)
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_posts[page].push_back(
                message.type == PP_VARTYPE_STRING ? std::string(message.utf8, message.length) : "<none>");
        }
        s_changed.notify_all();
    }
    static const void* GetInterface(const char* name)
    {
        static const PPB_Messaging messaging = {&Post};
        return std::string(name) == PPB_MESSAGING_INTERFACE ? &messaging : nullptr;
    }

    inline static std::mutex s_mutex;
    inline static std::condition_variable s_changed;
    inline static std::map<PP_Instance, std::vector<std::string>> s_posts;

    bool m_started = false;
    const PPP_Instance* m_instance = nullptr;
    const PPP_Messaging* m_messaging = nullptr;
    std::mutex m_pageMutex; // one page message at a time, as on a host's main thread
    PP_Instance m_autoPage = 0;
    bool m_autoRunning = false;
    std::thread m_autoThread;
};
