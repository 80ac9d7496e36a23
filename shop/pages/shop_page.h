// CShop: the shop's widget page. It builds every shop page from the account's
// state (the header, the advanced search, the body, the paging bar, the
// footer; the log-in form while nobody is logged in; a short page while no
// server is known) and handles every text that reaches its ring (the widgets'
// commands) and every event of the account (CAccountListener: a page begun
// or loaded, a refused log-in, a message). Handling either may queue an
// account request, rebuild a section of the page or change its widgets.
//
// The page keeps three lists of the widgets it built (the advanced search,
// the body, the footer) and the y of each, so that a reply rebuilds only the
// part below the header, and a changed "any" box moves the body and footer
// instead of building them again.
//
// The window that shows the page implements IExplorerHost (pictures, cursor,
// native controls) and IShopWindow (side bars, questions, the program's UI
// commands).
//
// The page's backdrop (what the window shows around it) is the colour of its
// background picture's right edge once that has loaded, and the log-in
// form's stand-in colour before.
//
// The account's events arrive on the account thread and wait in the page's
// own queue; the ring's thread handles them between its commands.
//
// Threads: everything but the backdrop colour, the side-bars flag and
// OnAccountEvent runs on the page's thread (the ring's consumer, or the one
// thread of a test).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "document/file/product_information.h"
#include "explorer/explorer.h"
#include "platform/wide_string.h"
#include "shop/account/account_events.h"
#include "shop/net/web_client.h"

class CAccount;
class CDictionary;

// What the page needs of its window beyond IExplorerHost. Called on the
// page's thread; the questions wait for the user while the window's thread
// keeps running.
class IShopWindow {
public:
    // Shows or hides the tool bar and the advertisement panel (when the
    // window has them).
    virtual void ShowSideBars(bool show) = 0;
    // The HTML message box of the "dialog" page: a title (plain), an HTML
    // text (whatever it quotes from outside already escaped) and the buttons
    // ("[answer]label" pairs, "*" before the default's label). Returns the
    // answer of the button pressed, empty when the box was closed otherwise.
    virtual CString AskMessage(const CString& title, const CString& html, const CString& buttons) = 0;
    // A plain message box with Retry and Cancel: true for Retry.
    virtual bool AskRetry(const CString& caption, const CString& text) = 0;
    // Runs a command of the program's UI command dispatcher
    // ("official_website", "set_language;zh-CN").
    virtual void RunUiCommand(const CString& command) = 0;
    // A message box with an HTML text (whatever it quotes from outside
    // already escaped) and an OK button; returns at once.
    virtual void ShowHtmlMessage(const CString& html) = 0;
    // A new page starts at the top: the window scrolls there.
    virtual void ScrollToTop() = 0;

protected:
    ~IShopWindow() = default;
};

class CShop : public NExplorer::CExplorer, public CAccountListener {
public:
    using CWidgetList = std::vector<NExplorer::CObject*>;

    // The page shows the account's state and queues its requests; the window
    // (either may be null in tests) shows it. The dictionary translates every
    // English text the page shows (the program's when null).
    CShop(CAccount& account, NExplorer::IExplorerHost* host, IShopWindow* window,
          NExplorer::IImageFetch* fetch = nullptr, const CDictionary* dictionary = nullptr);
    // Stops listening to the account and stops the ring: its thread calls
    // this page's handlers.
    ~CShop() override;

    // The page receives the account's events from now on (until it goes).
    void ListenToAccount();
    // Queues an event of the account for the page's thread. Any thread.
    void OnAccountEvent(const CAccountEvent& event) override;
    // Handles the queued events, in the order they came.
    void HandleAccountEvents();
    // Handles one event of the account.
    void HandleAccountEvent(const CAccountEvent& event);

    // Whether the page shows a logged-in user (the side bars show). Any
    // thread.
    bool HasSideBars() const { return m_sideBars.load(); }

    // ---- The frame of every page ----
    // Builds the whole page from the account's state.
    void BuildPage() override;
    // The header; returns the y below it (140).
    int BuildHeader();
    // The advanced-search section at y; returns the y below it.
    int BuildAdvancedSearch(int y);
    // The footer at y; returns y + 102. The page grows to hold it.
    int BuildFooter(int y);
    // The paging bar of a list kind ("search", "my_favorite", ...) at y;
    // returns the y below it (y itself when the list fits one page).
    int BuildPagingBar(int y, const CString& kind, int perPage);
    // The message line at y (red when asked), into the body; returns y + 25.
    int AddErrorMessage(int y, const CString& text, bool red);
    // The message line with the account's status text, red.
    int AddDefaultErrorMessage(int y);
    // Deletes the body's widgets.
    void ClearResults();
    // The log-in form: login (true) or register mode, its controls enabled,
    // and its message line shown with a text and a detail.
    void SetLoginMode(bool login);
    void EnableLoginControls(bool enable);
    void SetLoginMessage(const CString& text, const CString& detail);
    // Stores the side-bars flag and tells the window.
    void ShowSideBars(bool show);

    // ---- The command dispatcher ----
    // One text of the ring: its word, the whole argument text and its first
    // seven fields. True when the word was known.
    bool OnEvent(const CString& word, const CString& arguments, const CString& f1, const CString& f2,
                 const CString& f3, const CString& f4, const CString& f5, const CString& f6,
                 const CString& f7);

    // ---- The bodies between the advanced search and the footer ----
    // The body the account's current page asks for, or a kind's body, at y;
    // returns the y below it.
    int BuildPageBody(int y);
    int BuildPageBody(EShopPage kind, int y);
    // The product list's empty cells and its paging bar; returns the y below.
    int BuildSearchResultPage(int y);
    // Fills the product cells from the records received so far
    // ("product_simple_information"); returns the body's bottom.
    int FillSearchResults(int top, int bottom);
    // Another painter's account and products.
    int BuildDisplayAccountPage(int y);
    // One product's details with its actions and hidden editors.
    int BuildProductDetailPage(int y);
    // Enables or disables those of the detail page's four action buttons that
    // exist.
    void EnableDetailActions(bool enable);
    // The price editor of a price kind ("read_structure" or "edit"): opened
    // at x for a product with its currency code and price, committed (checked,
    // shown, queued) or closed unchanged.
    void OpenPriceEditor(const CString& kind, int x, const CString& productId, const CString& currency,
                         const CString& price);
    void CommitPriceEditor(const CString& kind, const CString& productId);
    void ClosePriceEditor();
    // The buy confirmation of a price kind: opened at x, or closed.
    void OpenBuyConfirmation(const CString& kind, int x, const CString& productId);
    void CloseBuyConfirmation(const CString& kind);
    // The my-account page of the account's current list type.
    int BuildMyAccountPage(int y);

    // The request data of the server's pictures: the account's server
    // address, as the account's own requests use it, read again at every
    // call. Page thread; valid while the page lives.
    const CWebRequestData* ServerImageRequest();

    // ---- The page's state ----
    bool IsNewPage() const { return m_newPage; }
    const CWidgetList& GetAdvancedSearchWidgets() const { return m_advancedSearchWidgets; }
    const CWidgetList& GetBodyWidgets() const { return m_bodyWidgets; }
    const CWidgetList& GetFooterWidgets() const { return m_footerWidgets; }
    int GetAdvancedSearchTop() const { return m_advancedSearchTop; }
    int GetBodyTop() const { return m_bodyTop; }
    int GetFooterTop() const { return m_footerTop; }

protected:
    // The background pictures set the backdrop.
    void ImageLoaded(NExplorer::CImage& image) override;
    // Between the ring's commands: the downloads and the account's events.
    void OnIdle() override;
    // The ring's handler: the dispatcher.
    bool HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                       const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                       const CString& f8) override;

    // The dictionary's text of an English text; empty when it has none.
    CString Tr(const char16_t* english) const;
    CString Tr(const CString& english) const;
    // The server's address of a path on it.
    CString ServerPath(const CString& path) const;
    // Appends a widget to a list and returns it.
    template <class T>
    static T* Keep(CWidgetList& list, T* widget)
    {
        list.push_back(widget);
        return widget;
    }
    // Deletes the widgets of a list from the page and empties it.
    void DeleteWidgets(CWidgetList& list);
    // The page's size, told to the window.
    void SetPageSize(int width, int height);
    // An image of the server's path (its download queued), kept in the list
    // when one is given.
    NExplorer::CImage* AddServerImage(CWidgetList* list, const char16_t* name, int x, int y, int width,
                                      int height, const CString& path);
    // The page while nobody is logged in, and while no server is known.
    void BuildLoginForm();
    void BuildServerUnknownPage();
    // The widget of that name when it is of that kind, else null.
    template <class T>
    T* Find(const CString& name) const
    {
        return dynamic_cast<T*>(FindObject(name));
    }

    CAccount& m_account;
    IShopWindow* m_window;
    const CDictionary& m_dictionary;

    bool m_newPage = false;
    std::atomic<bool> m_sideBars{false};
    CWidgetList m_advancedSearchWidgets;
    CWidgetList m_bodyWidgets;
    CWidgetList m_footerWidgets;
    int m_advancedSearchTop = 0;
    int m_bodyTop = 0;
    int m_footerTop = 0;

private:
    // The argument text, then the first seven fields.
    using CCommandFields = std::array<CString, 8>;
    struct CCommand;
    // The log-in form's and the advanced search's commands, and those of the
    // rest of the page (searching, the bodies, the paging).
    static std::span<const CCommand> FormCommands();
    static std::span<const CCommand> PageCommands();
    // The command of a word, or null.
    static const CCommand* FindCommand(const CString& word);
    // The shop page's side of each kind of server page (product_list_page.cpp).
    struct CPageBody {
        EShopPage kind;
        // The command that opens a page of the kind, its first field the
        // page's argument.
        const char16_t* openWord;
        // Builds the body at y; returns the y below it.
        int (*build)(CShop& shop, int y);
    };
    static std::span<const CPageBody> PageBodies();
    // Runs a word that opens a kind of page; false for another word.
    bool RunPageWord(const CString& word, const CString& argument);
    // Runs a change of the page with drawing suspended and draws once at its
    // end (always when redraw is set, else when the change asked for it).
    void ChangeDrawnOnce(const std::function<void()>& change, bool redraw);
    // Builds the advanced search, the body of the kind and the footer again
    // from the advanced search's top.
    void RebuildFromSection(EShopPage kind);
    // The advanced search built again after an "any" box changed; the body
    // and the footer move by what its height changed.
    void RelayoutCriteria();
    void SetAnyBox(const CString& boxName);
    void SelectOption(const CString& key, const CString& option, bool redefine);
    static CProductInformation::CRedefine* RedefineField(CProductInformation& criteria, const CString& key);
    void SetUserDefined(const CString& key, bool fromEdit);
    void SubmitLogin();
    void AskDeleteProduct(const CString& productId, const CString& shownName);
    void ShowMembershipChoice();
    void ConfirmMembership(const CString& record);

    CWebRequestData m_serverImageRequest;
    // The account's events not handled yet, and whether the page listens.
    std::mutex m_eventLock;
    std::deque<CAccountEvent> m_events;
    bool m_listening = false;
};

// A number text written again as its value with two decimals ("3" -> "3.00").
void FormatPrice(CString& text);
