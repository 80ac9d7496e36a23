// Doubles of the account tests: a scripted shop server on a loopback port
// that answers each page with the reply a test set for it (plain, not
// scrambled) and records what it was asked, and a view that records what the
// account asks of the windows and the events it sends the shop page.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "shop/account/account.h"

using Events = std::vector<CAccountEvent>;

// The events as a failed expectation prints them.
namespace account_event {
inline void PrintTo(const CRefresh&, std::ostream* out)
{
    *out << "Refresh";
}
inline void PrintTo(const CPageBegins& e, std::ostream* out)
{
    *out << "PageBegins(new " << e.newPage << ")";
}
inline void PrintTo(const CPageLoaded& e, std::ostream* out)
{
    *out << "PageLoaded(" << static_cast<int>(e.page) << ")";
}
inline void PrintTo(const CCardsLoaded&, std::ostream* out)
{
    *out << "CardsLoaded";
}
inline void PrintTo(const CLoginRefused& e, std::ostream* out)
{
    *out << "LoginRefused(" << ToUtf8Std(e.text.View()) << " | " << ToUtf8Std(e.detail.View()) << ")";
}
inline void PrintTo(const CLoginEnabled& e, std::ostream* out)
{
    *out << "LoginEnabled(" << e.enabled << ")";
}
inline void PrintTo(const CHtmlMessage& e, std::ostream* out)
{
    *out << "Message(" << ToUtf8Std(e.html.View()) << ")";
}
} // namespace account_event

// Where a test's server is: its base URL, with the site texts and version
// that make the account take it as found.
CServerInformation TestServerInformation(const std::string& base, bool scrambled);

// One request as the scripted server received it.
struct CScriptedRequest {
    std::string page;   // "search" for ".../kernel_data/search.asp?..."
    std::string query;  // after "?", "" without one
    std::string cookie; // the Cookie line's value
    bool hasQuestionMark = false;
};

class CScriptedShop {
public:
    CScriptedShop();
    ~CScriptedShop();
    CScriptedShop(const CScriptedShop&) = delete;
    CScriptedShop& operator=(const CScriptedShop&) = delete;

    // The base URL, "http://127.0.0.1:<port>/".
    std::string Base() const;
    // The reply body of a page ("OK," when none was set).
    void SetReply(const std::string& page, const std::string& body);
    // A "Set-Cookie: name=<user>" line with every reply of the page.
    void SetCookieName(const std::string& page, const std::string& user);
    // The page is accepted and never answered.
    void Hang(const std::string& page);
    std::vector<CScriptedRequest> Requests();
    std::vector<std::string> Pages();
    void ClearRequests();

private:
    void Serve();
    void Answer(int fd);

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_run{true};
    std::mutex m_lock;
    std::map<std::string, std::string> m_replies;
    std::map<std::string, std::string> m_cookieNames;
    std::map<std::string, bool> m_hanging;
    std::vector<CScriptedRequest> m_requests;
    std::vector<int> m_held;
    std::thread m_thread;
};

// Records what the account tells the shop. A test's reaction to the events
// runs on the account thread, before the handler that sent one goes on.
class CRecordingView : public CAccountView, public CAccountListener {
public:
    void OnAccountEvent(const CAccountEvent& event) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            events.push_back(event);
        }
        if (onEvent)
            onEvent(event);
    }
    void RefreshToolPanel() override { ++panelRefreshes; }
    void ReloadShopPage() override { ++reloads; }
    bool HasShop() override { return hasShop; }
    void ShowShop(bool shown) override { Log(shopShown, shown ? u"shown" : u"hidden"); }
    void UpdatePageButtons(bool back, bool forward) override
    {
        Log(buttons, std::u16string(back ? u"back" : u"-") + (forward ? u" forward" : u" -"));
    }
    void ApplyServerLanguage(const CString& code) override { Log(languages, code.Std()); }

    std::vector<CAccountEvent> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return events;
    }
    std::vector<std::u16string> Buttons() { return Copy(buttons); }
    std::vector<std::u16string> Languages() { return Copy(languages); }
    std::vector<std::u16string> ShopShown() { return Copy(shopShown); }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        events.clear();
        buttons.clear();
        shopShown.clear();
    }

    std::atomic<int> panelRefreshes{0};
    std::atomic<int> reloads{0};
    std::atomic<bool> hasShop{true};
    // Set while the account is idle.
    std::function<void(const CAccountEvent&)> onEvent;

private:
    void Log(std::vector<std::u16string>& list, const std::u16string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        list.push_back(text);
    }
    std::vector<std::u16string> Copy(const std::vector<std::u16string>& list)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return list;
    }
    std::mutex m_lock;
    std::vector<CAccountEvent> events;
    std::vector<std::u16string> buttons;
    std::vector<std::u16string> languages;
    std::vector<std::u16string> shopShown;
};

// The message boxes the account shows; the export's dialog calls do nothing.
class CBoxShell : public CAccountShell {
public:
    void ShowDialog() override {}
    int32_t GetDialogEndCode() override { return 0; }
    void CloseDialog() override {}
    void SuspendCapture(bool) override {}
    void ShowMessageBox(const CString& title, const CString& text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        boxes.push_back(title.Std() + u": " + text.Std());
    }
    std::vector<std::u16string> Boxes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return boxes;
    }

private:
    std::mutex m_lock;
    std::vector<std::u16string> boxes;
};
