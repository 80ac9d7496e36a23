// CShopServer: our shop server, a program of its own (lumivor_shop_server)
// that the shop's client is tried against; never linked into the program.
//
// It answers over HTTP (and over HTTPS when given a certificate and key):
//  - the shop's pages, "/kernel_data/<page>.asp?<query>": a scrambled page
//    takes a scrambled query (shop/protocol/scrambler.h), whose User-Agent mark
//    and seeds must match, and answers ScrambleText(EscapeText(reply)) with the
//    request's seeds; a request that fails the check gets the plain text
//    "Error,Checksum error!", which the client's reply check yields anyway;
//  - "/discovery.html", a page that carries the marker of this server's
//    address and base URL, as the public pages of the server search do;
//  - the account pages of CShopPages (shop_pages.h) over the database, also
//    scrambled: login and regist open a session ("OK,<session 1>,<session 2>"
//    and "Set-Cookie: name=<user>"), and a request that acts for a user must
//    carry that session's seeds and its user's name in its cookie; a user's
//    logins beyond ShopServerOptions::sessionsPerUser end that user's oldest
//    session, never another user's, and a session idle too long ends;
//  - the plain pages: the publish POST ("publish_file.asp", the user's cookie,
//    taken only from the address of the session that opened the upload while
//    that session lasts) and "download.asp?product=<id>&source=<file>";
//  - static files from the data folders (the first that holds a name);
//  - the control page, from loopback peers only: "/control/fault?page=<p|*>&
//    mode=<m>&count=<n>" makes the next n answers of page p (the page name, or
//    a static file's path without its leading "/"; "*" for any; n = 0 for every
//    answer until reset) commit the fault m (http_framing.h; extra keys: delay
//    for "slow" in ms, length for "huge-length", size for "bad-chunk"; after
//    lets that many answers of the page pass unharmed first), and
//    "/control/reset" drops every fault.
// A login's password is checked on a pool of worker threads, so that a flood
// of logins leaves the event loop serving; repeated failures from a peer or
// for a name are answered later and later (CFailedLogins).
// Every answer closes its connection. The log (stderr) names each request
// without its query and never holds a cookie or a password.
//
// Threads: the Qt event loop that runs the servers; the login pool's threads
// only hash passwords.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "shop/server/http_framing.h"

class QTcpServer;
class QTcpSocket;

// The versions and texts of the check_server page.
inline constexpr char kServerLatestVersion[] = "3.2";
inline constexpr char kServerMinimumVersion[] = "3.2";
inline constexpr char kServerSiteText[] = "Lumivor shop";
// The advertisement check_server tells unless the options give another: the
// shop window's panel shows inline HTML ("data:text/html," and the HTML) or
// the page of a web address, and nothing for any other text.
inline constexpr char kInlineAdvertisementPrefix[] = "data:text/html,";
inline constexpr char kServerAdvertisementText[] =
    "data:text/html,<html><body><p><b>Lumivor shop</b></p><p>Welcome to the Lumivor shop</p></body></html>";
// The most HTML an advertisement may hold: escaped, the check_server reply
// must stay within what the scrambler carries.
constexpr qsizetype kMaxAdvertisementHtmlBytes = 16 * 1024;
// The file of a state folder whose HTML, when it is there, is the
// advertisement (make_shop_seed writes one).
inline constexpr char kStateAdvertisementFile[] = "advertisement.html";

struct ShopServerOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0; // 0: any free port
    // HTTPS listens when both paths are given (PEM files).
    QString certificatePath;
    QString keyPath;
    quint16 httpsPort = 0;
    // The static files: a name is looked up in each folder in this order, and
    // served from the first that holds it. None when empty.
    QStringList dataFolders;
    QString databasePath; // the shop's SQLite file, created when missing; none when empty
    // Seed 1 carries the client's idea of the server's time: it must lie within
    // this many seconds of the server's clock. 0: not checked.
    int timeWindowSeconds = 600;
    // The versions check_server tells (tests of the self-update change them).
    QString latestVersion = QString::fromLatin1(kServerLatestVersion);
    QString minimumVersion = QString::fromLatin1(kServerMinimumVersion);
    // The advertisement check_server tells.
    QString advertisement = QString::fromLatin1(kServerAdvertisementText);
    // Sessions: a user keeps at most this many (a login beyond them ends that
    // user's oldest), and one that carried no request for this long ends.
    int sessionsPerUser = 16;
    int sessionIdleSeconds = 24 * 3600;
    // Milliseconds of a steady clock for the sessions' ages; null: the
    // machine's. Tests set a clock of their own.
    std::function<qint64()> clockMs;
};

class CShopServer : public QObject {
public:
    explicit CShopServer(ShopServerOptions options, QObject* parent = nullptr);
    ~CShopServer() override;

    // Opens the database and listens; false with a reason when the database,
    // a port, the certificate or the key cannot be had.
    bool Start(QString& error);
    quint16 HttpPort() const;
    quint16 HttpsPort() const; // 0 without HTTPS

    // A logged-in session of the user: requests may then carry seed 2 =
    // MakeSecondSeed(session1, session2 + k) for a small k, the client's count
    // of requests since; each accepted request moves the session past its k.
    // Requests of a logged-out client carry seed 2 = 0.
    void AddSession(int32_t session1, int32_t session2, const QString& user = QString());

    // The answer to one request from a peer, with the fault to commit. Public
    // for the tests of the pages; the connections call it with deferLogins,
    // which has a login answered later (later is set) with the holds of
    // repeated failures; without, the password is checked on the calling
    // thread and the answer is whole.
    struct Answer {
        HttpResponse response;
        EFaultMode fault = EFaultMode::None;
        FaultParameters parameters;
        // Set for an answer that comes later (a login, whose password is
        // checked on a worker thread): called with the function that takes
        // the response once it is ready, on this object's thread.
        std::function<void(std::function<void(HttpResponse)>)> later;
    };
    Answer Respond(const HttpRequest& request, const QHostAddress& peer, const QHostAddress& local,
                   quint16 localPort, bool deferLogins = false);

private:
    struct Private;
    void Accept(QTcpServer* server);
    void Serve(QTcpSocket* socket);

    std::unique_ptr<Private> d;
};
