// CAccount: the account thread, the one worker that carries the shop's
// requests. Any thread queues a request (a CAccountRequest value,
// shop/account/account_requests.h) through Post or the senders below;
// the account thread takes them one at a time, in the order they came, and
// runs the handler of each: the server pages (log in, register, search,
// my account, product details, a user's account, the settings and the
// purchases), the page history, the export of the picture to an image file,
// the publish of the document and the download of a product's document
// (shop/account/publish.h). A request queued as bytes, without a value, is
// taken without effect.
//
// Results: the handlers write the account's readable state (CAccountState)
// and then tell the shop page what changed, as typed events
// (shop/account/account_events.h) to its CAccountListener. Readers on other threads take a copy of
// the state under its lock (Snapshot), so a page always shows the state of
// the last finished step; flags shared across threads are atomic.
//
// Server texts reaching the HTML message box (refusals of prices, deletions,
// purchases) are escaped there. The stored login is written only once the
// server accepted the login or the registration.
//
// The export to an image file (ExportImageToFile) renders the document's
// picture on its paint thread while the "dialog" page shows the progress and
// offers a cancel, and writes the image beside the target under a temporary
// name that replaces the target only once complete: a cancel, a failure or a
// crash leaves any old file as it was. The export's settings and colours
// are copied on the thread that queues it (the document's user-interface
// thread, which owns them) and travel with the request; the account reaches
// the document only through its shop door.
//
// Stopping: Stop ends a running transfer at once (the web client's run flag)
// and waits for the thread; the program stops the account before the
// document and its views go.
//
// Threads: the senders, Snapshot, the search criteria and the currency on any
// thread; the handlers on the account thread. What the account needs of the
// windows goes through CAccountShell and CAccountView, which the program
// implements and tests script; the shop page listens through
// CAccountListener.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <mutex>

#include "document/model/export_order.h"
#include "document/file/file_commands.h"
#include "document/file/product_information.h"
#include "platform/wide_string.h"
#include "shop/account/account_events.h"
#include "shop/account/account_requests.h"
#include "shop/account/currency.h"
#include "shop/account/page_history.h"
#include "shop/account/page_loaders.h"
#include "shop/account/publish.h"
#include "shop/account/request_param.h"
#include "shop/account/request_queue.h"
#include "shop/account/self_update.h"
#include "shop/account/server_search.h"
#include "shop/account/shop_records.h"
#include "shop/net/web_client.h"

class CShopDoor;
class CImageExport;

class CAccountShell {
public:
    // Resets the "dialog" container's end code to 0 and shows the container
    // modally on the user-interface thread (posted; returns at once).
    virtual void ShowDialog() = 0;
    // The container's end code: 0 while it is shown, 1 when the user
    // cancelled, another value when it was ended otherwise.
    virtual int32_t GetDialogEndCode() = 0;
    // Closes the container when it is a window.
    virtual void CloseDialog() = 0;
    // On: the container gives up its mouse capture while a request runs; off:
    // it takes the capture again if it held it and comes to the top.
    virtual void SuspendCapture(bool on) = 0;
    // Shows the HTML message box with a title and a text (both already
    // translated, the text HTML), and waits until the user closes it.
    virtual void ShowMessageBox(const CString& title, const CString& text) = 0;
    // The running version is too old for the server and the program is to
    // end: asks the save question for the picture first, then shows the text
    // (plain) under the caption, as a Yes/No question when question is set;
    // true when the user answered Yes. The default asks nothing.
    virtual bool AskBeforeEnding(const CString& caption, const CString& text, bool question)
    {
        (void)caption;
        (void)text;
        (void)question;
        return false;
    }
    // Ends the program at once with status 0, its page host with it; a
    // non-empty program (the new version) is started, detached, once this
    // one no longer answers a second start. The default does nothing (tests).
    virtual void EndProgram(const CString& startProgram) { (void)startProgram; }

    // ---- The open document, on the user-interface thread ----
    // Each call waits until the user-interface thread has run it, and is
    // abandoned (false, nothing done) when the program stops meanwhile. The
    // defaults do nothing (a program without a document).
    // Saves the document (an unnamed one asks for its file); true when saved.
    virtual bool SaveDocument() { return false; }
    // Records a command text in the document's undo history.
    virtual bool RecordHistory(const CString& command)
    {
        (void)command;
        return false;
    }
    // Opens the document file at the path in place of the open one (after
    // the save question); errorText is shown when it cannot be read.
    virtual bool OpenDocument(const CString& path, const CString& errorText)
    {
        (void)path;
        (void)errorText;
        return false;
    }
    // Restores the main window when minimised and brings it to the front.
    virtual void ShowMainWindow() {}

protected:
    ~CAccountShell() = default;
};

// What the account asks of the windows (the shop page itself listens through
// CAccountListener). Called on the account thread
// (SetLanguage and the currency's change also on the shop's command thread);
// no call may wait for the user-interface thread while that thread waits for
// the account.
class CAccountView {
public:
    // The tool panel is built again when it shows the file tab (its account
    // buttons follow the account), and the shop window's advertisement
    // follows the server's. Posted, before every event to the shop page.
    virtual void RefreshToolPanel() = 0;
    // The shop view reloads its current page. Posted.
    virtual void ReloadShopPage() = 0;
    // Whether the shop's window exists.
    virtual bool HasShop() = 0;
    // Hides the shop's window while a publish runs and shows it again after
    // (nothing when there is none). Posted.
    virtual void ShowShop(bool shown) = 0;
    // The tool bar's Back and Forward buttons.
    virtual void UpdatePageButtons(bool back, bool forward) = 0;
    // The language the server keeps for the user: selected and stored, not
    // told back to the server.
    virtual void ApplyServerLanguage(const CString& code) = 0;

protected:
    ~CAccountView() = default;
};

// Where the shop server is, as the server search found it.
struct CServerInformation {
    CString base; // ends with "/"
    uint32_t address = 0;
    int32_t latestMajor = 0;
    int32_t latestMinor = 0;
    CString siteText;
    CString advertisementText;
    // Queries are scrambled and replies checked (our server and the real
    // shop do; a plain test double does not).
    bool scrambled = true;
};

// What the account has to show: written by the account thread, read by
// copies (CAccount::Snapshot).
struct CAccountState {
    CServerInformation server;
    // Empty: not logged in.
    CString userName;
    // The last error or progress line of the shop.
    CString statusText;
    // The current page.
    CShopPage page;
    // What the current page shows, read from its replies.
    CShopPageContent content;
    int32_t currentPage = 0;
    int32_t totalCount = 0;
    CProductInformation criteria;
    int32_t historyCount = 0;
    int32_t historyPosition = -1;
    // Why the last update of the program could not be unpacked, for the file
    // tab; empty when none failed so.
    CString updateText;
};

class CAccount : public CRequestQueue<CAccountRequest>,
                 public CExportQueue,
                 public CAccessQuery,
                 private CCurrencyHost {
public:
    explicit CAccount(CAccountShell& shell, CAccountView* view = nullptr,
                      CAccountListener* listener = nullptr);
    ~CAccount() override;

    // Empties the history, resets the session, ends any transfer and starts
    // the account thread; from then on new and reset pictures name the
    // logged-in user as their productor. Stop ends a running transfer, waits
    // for the thread (never on the account thread itself) and takes the
    // productor's source back when it is this account's.
    void Start();
    void Stop();

    // The program's windows (null: nothing is told). Set before Start.
    void SetView(CAccountView* view) { m_view.store(view); }
    // The shop page that receives the account's events (null: they go
    // nowhere). Any thread; once it returns, no call reaches the listener
    // it replaced.
    void SetListener(CAccountListener* listener);
    // Clears the listener when it is still that one (a page that goes leaves
    // a newer page listening). Any thread, as SetListener.
    void RemoveListener(CAccountListener* listener);
    // Where the server is. Requests go scrambled once a server is set. Any
    // thread; the next transfer uses it.
    void SetServerInformation(const CServerInformation& server);
    // The web client's time limits (tests shorten them). Before Start.
    void SetNetLimits(const CNetLimits& limits);
    // Removes the downloads that copies of the program which have ended left
    // in the cache folder (download_files.h). Before Start.
    void RemoveLeftDownloads() const;
    // Where the server search looks (time servers, discovery pages). Before
    // Start.
    void SetDiscovery(const DiscoverySettings& discovery) { m_discovery = discovery; }
    // The self-update's program folder (default: the running program's),
    // download cache and unpacker (default "7za"). Before Start.
    void SetUpdatePaths(const std::filesystem::path& programFolder, const std::filesystem::path& cacheFolder,
                        const std::string& sevenZip = "7za");
    // The new version's program after an update that installed it (empty
    // otherwise).
    std::filesystem::path GetInstalledProgram() const;

    // The document whose picture exports render and whose rights the account
    // queries (null: none). A running export gives up first (its temporary
    // file deleted, no message shown) and the call returns once it has let go
    // of the old document, so the program detaches the document before it
    // destroys it. Any thread.
    void SetDocument(CShopDoor* document);

    // ---- Readers (any thread) ----
    CAccountState Snapshot() const;
    bool IsLoggedIn() const;
    // The server base, site and advertisement texts are known and the latest
    // version is not 0.0.
    bool HasServerInfo() const;
    // The account's web client has a request out whose reply has not come
    // yet (the pages say "Searching..." and keep the log-in form disabled).
    bool IsTransferring() const { return m_web.IsTransferring(); }
    // Whether any discovery page is configured: without one no search can
    // find a shop server.
    bool IsServerSet() const { return !m_discovery.pages.empty(); }
    int32_t GetAccessState() const { return m_accessState.load(); }
    bool CanReadStructure() const { return GetAccessState() != CFileCommands::kAccessReadImage; }
    bool CanEdit() const { return GetAccessState() == CFileCommands::kAccessEdit; }
    int32_t GetRememberFlag() const { return m_remember.load(); }
    // The file commands' access query: queues CQueryAccess, whose answer sets
    // the document's access state (a document opened with a work id stays
    // read-only only until the server says more). Any thread.
    void QueueAccessQuery() override;
    std::atomic<bool> searching{false};
    // Set while the automatic login after a search runs.
    std::atomic<bool> autoLoginRunning{false};
    std::atomic<bool> advancedSearchShown{false};

    // The search criteria, edited by the shop's pages under the state lock.
    void EditSearchCriteria(const std::function<void(CProductInformation&)>& edit);

    // The shop's currency; a change in mode 1 is told to the server.
    CCurrency& Currency() { return m_currency; }

    // ---- Senders (any thread) ----
    // The login is stored for the next start only when remember is set.
    void RequestLogin(const CString& name, const CString& password, bool remember = true);
    void RequestRegister(const CString& name, const CString& password);
    // A page of the server, recorded in the history (a product's details
    // keep the current page number).
    void RequestShopPage(const CShopPage& page);
    void RequestMyAccount(const CString& listType);
    void RequestSearch();
    void RequestProductDetail(const CString& productId);
    void RequestDisplayAccount(const CString& userName);
    void RequestSearchServer();
    void RequestLogout();
    void RequestPage(int32_t page);
    void RequestBuyVip(int32_t level);
    void RequestHistoryBack();
    void RequestHistoryForward();

    // Queues CExportImageToFile with the path and the order. Any thread.
    void QueueExport(const CString& path, const CExportOrder& order) override;
    // Queue CPublish and CDownloadProduct. Any thread.
    void RequestPublish();
    void RequestDownload(const CString& productId);

    // The running publish's progress; false when no publish runs. Any thread.
    bool GetPublishProgress(CPublishProgress& progress) const;

    // ---- Handlers (account thread) ----
    // CSearchServer: the network time, the discovery pages, the version check and
    // the automatic login. Pending requests are dropped, but for an export.
    void SearchServer();
    // The search's end without a server: the file tab and the page are told.
    void EndSearch();
    // Tries each discovery page once, in the urn's order, until one leads to
    // a checked server or the search's time since start has passed; true
    // when a server was found (the stored user is then logged in).
    bool SearchDiscoveryPages(uint32_t start);
    // One page within limitMs: its marker, then the server's check.
    bool TryDiscoveryPage(const CString& url, uint32_t limitMs);
    void LogInAfterSearch();
    // CCheckServer: the candidate echoes the key and tells the versions; a newer
    // version is downloaded and installed; a version below the minimum ends
    // the program (after the save question).
    bool CheckServer();
    // Downloads the archive of the version into the cache and installs it
    // beside the running version; true when its program is there afterwards.
    bool DownloadUpdate(const ProgramVersion& version, std::filesystem::path& newProgram);
    // CAutoLogin: logs in with the stored login (not stored again).
    bool AutoLogin();
    bool Login(const CString& name, const CString& password, int32_t remember);
    bool Register(const CString& name, const CString& password);
    void Logout();
    // CLoadPage: the loader of the page's kind (shop/account/page_loaders.h)
    // begins the page, asks for it and reads the reply into the state's
    // content. A page number of -1 asks for the current number again.
    void LoadShopPage(const CShopPage& page, const account_request::CPaging& paging);
    void SetServerLanguage(const CString& code);
    void SetServerCurrency(const CString& code);
    void SetIntroductionContact(const CString& introduction, const CString& contact);
    void ModifyPrice(EAccountRequest kind, const account_request::CPriceChange& change);
    void BuyProduct(EAccountRequest kind, const CString& productId);
    void SetCollect(const CString& productId);
    void DeleteProduct(const CString& productId);
    void BuyVip(int32_t level);
    bool HistoryBack(bool testOnly);
    bool HistoryForward(bool testOnly);
    void RefreshPage();
    // CGotoPage: the page of that number of the current list, or the
    // current page again for -1; without a logged-in user the shop's page
    // is only built again.
    void GotoPage(int32_t page);
    void ClearHistory();
    // Asks the server for the rights on the document's work; the access state
    // follows the answer.
    void QueryAccessRights();

    // CExportImageToFile: exports the document's picture to the path as a PNG or a
    // JPEG image, as the path's extension says, with the document's export
    // size and options; a path of another type is refused with a message
    // (after the check that the path can be written).
    void ExportImageToFile(const CString& path, const CExportOrder& order);

    // ---- Publishing and downloading (shop/account/publish.cpp) ----
    // CPublish: saves the document, renders its three previews, uploads
    // the document and the previews, then its product information. A work
    // never published gets a work id (and the user as its producer), taken
    // back when the publish fails.
    void Publish();
    // CDownloadProduct: downloads the product's document into a file of its own in
    // the cache and opens it as the document once it proved to be one. A
    // download that was not opened is removed, and an opened one replaces the
    // download opened before it (download_files.h).
    void DownloadProduct(const CString& productId);
    // CNewFileId: registers the document's work id with the server.
    void NewFileId();
    // CRemoveEmptyFile: asks the server to forget the document's work id when
    // nothing was uploaded for it.
    void RemoveEmptyFile();

    // Calls the server page with the fields and the cookies; true when the
    // transfer completed, whatever the reply says. With showRefusal a reply
    // that does not begin with "OK" goes to the shop's message box.
    bool SendRequest(const CString& page, const CRequestParams* fields, const CRequestParams* cookies,
                     bool showRefusal);
    // The reply of the last SendRequest (read once; the transfer closes).
    CString TakeReply();
    // The cookie of the logged-in user, or null when nobody is logged in.
    const CRequestParams* GetCookies();

protected:
    // Runs the handler of the request's type.
    void HandleRequest(CAccountRequest& request) override;

private:
    enum EExportEnd { ExportEnded, ExportFailed, ExportCancelled };

    // CCurrencyHost
    void TellServerCurrency(const CString& code) override;
    void CurrencyRowChanged() override;

    // Runs one transfer of the web client until it ends or the account stops,
    // or, when limitMs is not 0, until limitMs have passed (a failure).
    bool Transfer(const CString& url, const CString& cookie, bool noCache, uint32_t address,
                  uint32_t limitMs = 0);
    // Record-next set, the page texts and replies emptied, the user logged
    // out of the scrambler's session, the criteria reset.
    void ResetSession();
    // The page loaders' door into the account (IPageLoading).
    class CPageDoor;
    // The loaders' one reset: the shop is told of the new page, which becomes
    // the current one with its number (-1: the current number kept), its
    // status, total and content emptied. Returns the page number to ask for.
    int32_t BeginPage(const CShopPage& page, int32_t number, bool newPage);
    // Records the current page unless the handler was told not to.
    void AddHistory();
    void UpdatePageButtons();
    // The current page's texts decide what a reload asks for.
    void ReloadCurrent(const CPageHistoryItem* entry);
    // The HTML message box titled "Error" with a text to be escaped.
    void ShowError(const CString& text);
    // The login's shared steps: the credentials request and the session.
    bool SendCredentials(const CString& page, const CString& name, const CString& password,
                         const char16_t* refusal);
    bool HasServerInfo(const CAccountState& state) const;
    bool IsLoggedInWithServer() const;
    // Tells the windows and the shop page's listener.
    void Notify(const CAccountEvent& event);
    void RefreshUi() { Notify(account_event::CRefresh{}); }
    void ReloadShop();
    template <class Edit>
    void UpdateState(Edit&& edit)
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        edit(m_state);
    }
    void SetStatus(const CString& status);
    // Empties what the search finds: the server, the session, the page.
    void ForgetServer();
    // The too-old path: the save question, the offer to start the new
    // version, then the end.
    void EndTooOld(const ProgramVersion& latest, bool downloaded, const std::filesystem::path& newProgram);
    // The file tab's line about an update of the version that ended so.
    void SetUpdateNotice(const std::string& versionText, EUpdateResult result);

    // Whether the export is to be given up: the user cancelled (or closed) the
    // progress dialog, the account thread is stopping or the document goes.
    bool ShouldGiveUp();
    // Renders the picture into the opened file and lets it replace its target.
    EExportEnd RunExport(class CReplacingFile& file, const CExportSettings& settings,
                         const CCanvasColours& colours);

    // The publish's steps (shop/account/publish.cpp).
    struct CPublishRun;
    bool PublishShouldStop(const CPublishRecord& record);
    void PublishStop(CPublishRecord& record, CImageExport* image);
    // The three previews in turn; false (the run finished) when one failed or
    // the publish stopped.
    bool PublishRenderPreviews(CPublishRun& run);
    bool PublishRenderPreview(CPublishRun& run, CMyFile& stream, int32_t size, bool background,
                              const char16_t* label);
    // The product information's fields of the publish's last request; the
    // document is held.
    CRequestParams PublishInformationFields(const CPublishRun& run);
    bool PublishUploadItem(CPublishRun& run, const char16_t* item, CMyFile& stream, const char16_t* label);
    // One chunk of the stream: true when it was posted and more may follow;
    // failed tells a failed post (already finished) from the end of the data.
    bool PublishUploadChunk(CPublishRun& run, CMyFile& stream, const CString& label, bool& failed);
    bool PublishPostChunk(CPublishRun& run, const CString& body);
    bool PublishSend(CPublishRun& run, const CRequestParams& fields);
    void PublishFinish(CPublishRun& run, const CString* message);
    // The "product" field of the document's work id; false when nobody is
    // logged in or there is no document.
    bool WorkIdFields(CRequestParams& fields);
    // The folder downloads and the update archive go to.
    std::filesystem::path CacheFolder() const;
    // Writes a downloaded document into a new file of the cache; its path,
    // or empty when it could not be written.
    std::filesystem::path WriteDownload(CMyFile& body);
    // Opens the written download as the document; removes it when it was not
    // opened, else the download it replaces.
    void OpenDownload(const std::filesystem::path& target);

    CAccountShell& m_shell;
    std::atomic<CAccountView*> m_view{nullptr};
    // Held while the listener is called or replaced.
    std::mutex m_listenerLock;
    CAccountListener* m_listener = nullptr;
    // Account thread only.
    CWebClient m_web;
    CRequestParams m_cookies;
    // The reply a SendRequest that showed a refusal has read already.
    CString m_pendingReply;
    bool m_hasPendingReply = false;
    bool m_recordNext = true;
    // Cleared by Stop: ends a connect or a transfer at once.
    std::atomic<bool> m_transferRun{true};
    std::atomic<bool> m_scramble{false};
    DiscoverySettings m_discovery;
    std::filesystem::path m_programFolder;
    std::filesystem::path m_cacheFolder;
    std::string m_sevenZip = "7za";
    mutable std::mutex m_updateLock;
    std::filesystem::path m_installedProgram;

    mutable std::mutex m_stateLock;
    CAccountState m_state;
    CPageHistory m_history;

    CCurrency m_currency;
    std::atomic<int32_t> m_accessState{CFileCommands::kAccessEdit};
    std::atomic<int32_t> m_remember{0};

    // Held while a handler uses the document.
    std::mutex m_documentLock;
    CShopDoor* m_document = nullptr;
    std::atomic<bool> m_detaching{false};

    // The running publish's record (null when none), guarded for readers.
    mutable std::mutex m_publishLock;
    CPublishRecord* m_publish = nullptr;
    // Numbers the downloads of this run of the program.
    uint32_t m_downloadCount = 0;
    // The download opened last (empty: none).
    std::filesystem::path m_openedDownload;
};
