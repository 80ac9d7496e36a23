#include "shop/server/shop_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "foundation/text/text_utilities.h"
#include "platform/time_limits.h"
#include "shop/protocol/scrambler.h"
#include "shop/protocol/wire_texts.h"
#include "shop/server/shop_database.h"
#include "shop/server/shop_pages.h"
#include "shop/server/user_credentials.h"

namespace {

// A connection that has not sent a whole request by then is dropped.
constexpr int kRequestTimeLimitMs = ScaledLimitMs(30000);
// How many requests a session's client may have scrambled without reaching us.
constexpr uint32_t kSessionSeedWindow = 64;
// Sessions kept at most, of all users: a login beyond them is refused (it
// never ends another user's session), and every request scans them.
constexpr qsizetype kMaxSessions = 10000;

CString ToCString(const QString& text)
{
    return CString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
}

QString ToQString(const CString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.GetString()), text.GetLength());
}

// The fields of a clear query: "key=value" joined with "&", values escaped.
QMap<QString, QString> QueryFields(const CString& query)
{
    QMap<QString, QString> fields;
    for (const QString& item : ToQString(query).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        CString value = ToCString(equals < 0 ? QString() : item.mid(equals + 1));
        UnescapeText(value);
        fields.insert(equals < 0 ? item : item.left(equals), ToQString(value));
    }
    return fields;
}

struct Fault {
    QString page;
    EFaultMode mode = EFaultMode::None;
    int count = 1; // answers left; 0: until reset
    int after = 0; // answers that pass unharmed first
    FaultParameters parameters;
};

struct Session {
    int32_t session1 = 0;
    int32_t session2 = 0; // the next value the client will use
    QString user;
    qint64 lastUsedMs = 0; // the steady clock at its login or its last request
};

// Who opened a user's upload buffer: the session and the address it came
// from. The upload's unscrambled POSTs carry only the user's name, so they
// are taken only from that address while that session lasts.
struct UploadOpener {
    int32_t session1 = 0;
    QString user;
    QHostAddress peer;
};

// The user named by a request's cookie ("name=<user>;", the value escaped
// twice by the client); empty without one.
QString CookieUser(const HttpRequest& request)
{
    const std::optional<QByteArray> cookie = request.Header("Cookie");
    if (!cookie)
        return QString();
    for (const QByteArray& item : cookie->split(';')) {
        const QByteArray trimmed = item.trimmed();
        if (!trimmed.startsWith("name="))
            continue;
        CString value = ToCString(QString::fromLatin1(trimmed.mid(5)));
        UnescapeText(value);
        UnescapeText(value);
        return ToQString(value);
    }
    return QString();
}

using PageHandler = std::function<QString(const QMap<QString, QString>& fields)>;

struct Page {
    bool scrambled = true;
    PageHandler handler;
};

QByteArray ContentType(const QString& path)
{
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"zip", "application/zip"},
    };
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const auto& [ext, type] : kTypes) {
        if (suffix == QLatin1String(ext))
            return type;
    }
    return "application/octet-stream";
}

// Writes steps[index] after its pause, then the next; the connection closes
// after the last. A peer that went away ends the sending.
void SendSteps(QTcpSocket* socket, std::shared_ptr<const QList<SendStep>> steps, qsizetype index)
{
    if (index >= steps->size()) {
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(steps->at(index).delayMs, socket, [socket, steps, index] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(steps->at(index).bytes);
        SendSteps(socket, steps, index + 1);
    });
}

// The response that carries a page's reply text, escaped and scrambled with
// the request's seeds.
HttpResponse ScrambledResponse(HttpResponse response, const QString& text, const ScrambleSeeds& seeds)
{
    CString reply = ToCString(text);
    EscapeText(reply);
    if (!ScrambleText(reply, seeds.seed1, seeds.seed2))
        return MakeTextResponse(500, "Internal Server Error", "Error,Reply too long");
    response.body = ToQString(reply).toLatin1();
    return response;
}

using ReplyLater = std::function<void(std::function<void(HttpResponse)>)>;

void Log(const HttpRequest& request, int status)
{
    // The path only: queries carry passwords, and cookies are never written.
    std::fprintf(stderr, "lumivor_shop_server: %s %s -> %d\n", request.method.constData(),
                 LoggedPath(request.path).constData(), status);
}

} // namespace

struct CShopServer::Private {
    QObject* owner = nullptr; // the server: timers and the pool's answers run in its thread
    ShopServerOptions options;
    QTcpServer* http = nullptr;
    QSslServer* https = nullptr;
    CShopDatabase database;
    QList<Fault> faults;
    QList<Session> sessions;
    QMap<QString, Page> pages;
    std::unique_ptr<CShopPages> accountPages;
    // By user.
    QMap<QString, UploadOpener> uploads;
    // Checks the passwords of logins.
    QThreadPool loginPool;
    CFailedLogins failedLogins;
    QElapsedTimer clock;

    // Whether a scrambled request's seeds are acceptable; moves a session on.
    // user receives the session's user (empty for a logged-out client).
    bool AcceptSeeds(const ScrambleSeeds& seeds, int mark, QString* user = nullptr,
                     int32_t* session1 = nullptr)
    {
        if (mark < 0 || static_cast<uint32_t>(mark) != seeds.seed1 % 4)
            return false;
        if (options.timeWindowSeconds > 0) {
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            const qint64 sent = static_cast<qint64>(seeds.seed1 / 100 * 100);
            // The client's time is rounded down to a multiple of 100 seconds.
            const qint64 now32 = now & 0xFFFFFFFFll;
            if (sent < now32 - 100 - options.timeWindowSeconds || sent > now32 + options.timeWindowSeconds)
                return false;
        }
        if (seeds.seed2 == 0)
            return true; // logged out
        DropIdleSessions();
        for (Session& session : sessions) {
            for (uint32_t k = 0; k < kSessionSeedWindow; ++k) {
                const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(session.session2) + k);
                if (MakeSecondSeed(session.session1, value) == seeds.seed2) {
                    session.session2 = static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
                    session.lastUsedMs = NowMs();
                    if (user != nullptr)
                        *user = session.user;
                    if (session1 != nullptr)
                        *session1 = session.session1;
                    return true;
                }
            }
        }
        return false;
    }

    // The fault for an answer to page, counting it down.
    std::pair<EFaultMode, FaultParameters> TakeFault(const QString& page)
    {
        for (qsizetype i = 0; i < faults.size(); ++i) {
            Fault& fault = faults[i];
            if (fault.page != QLatin1String("*") && fault.page != page)
                continue;
            if (fault.after > 0) {
                --fault.after;
                return {EFaultMode::None, {}};
            }
            const std::pair<EFaultMode, FaultParameters> result{fault.mode, fault.parameters};
            if (fault.count > 0 && --fault.count == 0)
                faults.removeAt(i);
            return result;
        }
        return {EFaultMode::None, {}};
    }

    HttpResponse Control(const HttpRequest& request)
    {
        const QUrlQuery query(QString::fromUtf8(request.query));
        if (request.path == "/control/reset") {
            faults.clear();
            return MakeTextResponse(200, "OK", "OK");
        }
        if (request.path != "/control/fault")
            return MakeTextResponse(404, "Not Found", "Error,Unknown control");
        Fault fault;
        fault.page = query.queryItemValue("page", QUrl::FullyDecoded);
        const std::optional<EFaultMode> mode = FaultModeFromWord(query.queryItemValue("mode"));
        bool countRead = true;
        if (query.hasQueryItem("count"))
            fault.count = query.queryItemValue("count").toInt(&countRead);
        bool afterRead = true;
        if (query.hasQueryItem("after"))
            fault.after = query.queryItemValue("after").toInt(&afterRead);
        if (fault.page.isEmpty() || !mode || !countRead || fault.count < 0 || !afterRead || fault.after < 0)
            return MakeTextResponse(400, "Bad Request", "Error,Expected page, mode and count");
        fault.mode = *mode;
        if (query.hasQueryItem("delay"))
            fault.parameters.slowDelayMs = query.queryItemValue("delay").toInt();
        if (query.hasQueryItem("length"))
            fault.parameters.hugeLength = query.queryItemValue("length").toLatin1();
        if (query.hasQueryItem("size"))
            fault.parameters.badChunkSize = query.queryItemValue("size").toLatin1();
        faults.append(fault);
        return MakeTextResponse(200, "OK", "OK");
    }

    qint64 NowMs() const
    {
        if (options.clockMs)
            return options.clockMs();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void DropIdleSessions()
    {
        const qint64 oldest = NowMs() - qint64(options.sessionIdleSeconds) * 1000;
        sessions.removeIf([oldest](const Session& session) { return session.lastUsedMs < oldest; });
    }

    // Makes room for one more session of the user: ends the user's oldest
    // sessions beyond the cap. False when all users together hold the most
    // the server keeps.
    bool MakeRoomForSession(const QString& user)
    {
        DropIdleSessions();
        const qsizetype held = std::count_if(sessions.begin(), sessions.end(),
                                             [&](const Session& session) { return session.user == user; });
        // Sessions are kept in the order they opened: the user's first are the oldest.
        qsizetype surplus = held - std::max(options.sessionsPerUser, 1) + 1;
        for (qsizetype i = 0; surplus > 0 && i < sessions.size();) {
            if (sessions[i].user == user) {
                sessions.removeAt(i);
                --surplus;
            } else {
                ++i;
            }
        }
        return sessions.size() < kMaxSessions;
    }

    // A new session of a user who logged in; its two values. nullopt when the
    // server holds as many sessions as it keeps.
    std::optional<std::pair<int32_t, int32_t>> OpenSession(const QString& user)
    {
        if (!MakeRoomForSession(user))
            return std::nullopt;
        QRandomGenerator* random = QRandomGenerator::system();
        Session session;
        session.session1 = static_cast<int32_t>(random->generate());
        session.session2 = static_cast<int32_t>(random->generate());
        session.user = user;
        session.lastUsedMs = NowMs();
        sessions.append(session);
        return std::pair{session.session1, session.session2};
    }

    // The reply text of an account page, and the headers it adds.
    QString AccountPage(const HttpRequest& request, const QString& name, const QMap<QString, QString>& fields,
                        const QString& sessionUser, int32_t sessionId, const QHostAddress& peer,
                        HttpResponse& response)
    {
        if (!accountPages)
            return QStringLiteral("Error: the shop has no database!");
        // A cookie must name the user of the session whose seeds the request
        // carries; a client without a cookie acts for nobody.
        const QString cookieUser = CookieUser(request);
        if (!cookieUser.isEmpty() && cookieUser != sessionUser)
            return QStringLiteral("Error: not logged in!");
        ShopPageReply reply = accountPages->Answer(name, fields, cookieUser);
        if (name == QLatin1String("publish") && fields.value("command") == QLatin1String("clear_buffer") &&
            reply.text.startsWith(QLatin1String("OK")))
            uploads.insert(cookieUser, UploadOpener{sessionId, cookieUser, peer});
        return SessionReply(reply, response);
    }

    // The reply text of an account page; a login or a registration that
    // succeeded opens its session and names its user in a cookie.
    QString SessionReply(const ShopPageReply& reply, HttpResponse& response)
    {
        if (reply.loggedInUser.isEmpty())
            return reply.text;
        const std::optional<std::pair<int32_t, int32_t>> opened = OpenSession(reply.loggedInUser);
        if (!opened)
            return QStringLiteral("Error: the shop is busy, please try again later!");
        response.headers.append({"Set-Cookie", "name=" + reply.loggedInUser.toLatin1()});
        return QStringLiteral("OK,%1,%2").arg(opened->first).arg(opened->second);
    }

    // A login: its password is checked on the pool, no sooner than the
    // failures of its name allow; a refusal is held as long as the failures
    // of the name and of the peer earn (CFailedLogins).
    ReplyLater LogInLater(const QMap<QString, QString>& fields, const ScrambleSeeds& seeds,
                          const QHostAddress& peer)
    {
        return [this, name = fields.value("name"), password = fields.value("password"), seeds,
                peer](std::function<void(HttpResponse)> reply) {
            const int64_t now = clock.elapsed();
            const std::optional<int64_t> at = failedLogins.CheckTime(name, now);
            if (!at) {
                // Refused unchecked, and held as a failure is.
                FinishLogin(name, false, seeds, peer, reply);
                return;
            }
            QTimer::singleShot(static_cast<int>(*at - now), owner,
                               [this, name, password, seeds, peer, reply = std::move(reply)] {
                                   CheckPassword(name, password, seeds, peer, reply);
                               });
        };
    }

    void CheckPassword(const QString& name, const QString& password, const ScrambleSeeds& seeds,
                       const QHostAddress& peer, const std::function<void(HttpResponse)>& reply)
    {
        const PasswordHash stored = accountPages->StoredPassword(name);
        // Logins of names without failures go first. The server waits for
        // the pool before it goes, so owner outlives every job.
        loginPool.start(
            [this, name, password, stored, seeds, peer, reply] {
                const bool matches = VerifyPassword(password, stored);
                QMetaObject::invokeMethod(
                    owner,
                    [this, name, matches, seeds, peer, reply] {
                        FinishLogin(name, matches, seeds, peer, reply);
                    },
                    Qt::QueuedConnection);
            },
            -failedLogins.Failures(name));
    }

    void FinishLogin(const QString& name, bool matches, const ScrambleSeeds& seeds, const QHostAddress& peer,
                     const std::function<void(HttpResponse)>& reply)
    {
        int64_t hold = 0;
        if (matches)
            failedLogins.Succeeded(name);
        else
            hold = failedLogins.Failed(name, peer.toString(), clock.elapsed());
        HttpResponse response = MakeTextResponse(200, "OK", QByteArray());
        const QString text = SessionReply(CShopPages::LoginReply(name, matches), response);
        response = ScrambledResponse(std::move(response), text, seeds);
        QTimer::singleShot(static_cast<int>(hold), owner, [reply, response] { reply(response); });
    }

    HttpResponse ShopPage(const HttpRequest& request, const QString& name, const QHostAddress& peer,
                          ReplyLater* later)
    {
        if (name == QLatin1String("publish_file"))
            return PublishFile(request, peer);
        if (name == QLatin1String("download"))
            return Download(request);
        const auto page = pages.constFind(name);
        const bool account = page == pages.constEnd() && CShopPages::IsPage(name);
        if (page == pages.constEnd() && !account)
            return MakeTextResponse(404, "Not Found", "Error,Unknown page");
        const QByteArray agent = request.Header("User-Agent").value_or(QByteArray());
        CString query = ToCString(QString::fromLatin1(request.query));
        if (!account && !page->scrambled)
            return MakeTextResponse(200, "OK", page->handler(QueryFields(query)).toUtf8());

        ScrambleSeeds seeds;
        QString sessionUser;
        int32_t session1 = 0;
        if (!UnscrambleText(query, &seeds) ||
            !AcceptSeeds(seeds, ReadSeedMark(std::string_view(agent.constData(), agent.size())), &sessionUser,
                         &session1))
            return MakeTextResponse(200, "OK", QString::fromUtf16(kChecksumErrorReply).toUtf8());
        const QString cookieUser = CookieUser(request);
        if (later != nullptr && account && accountPages && name == QLatin1String("login") &&
            (cookieUser.isEmpty() || cookieUser == sessionUser)) {
            *later = LogInLater(QueryFields(query), seeds, peer);
            return HttpResponse{};
        }
        HttpResponse response = MakeTextResponse(200, "OK", QByteArray());
        const QString text =
            account ? AccountPage(request, name, QueryFields(query), sessionUser, session1, peer, response)
                    : page->handler(QueryFields(query));
        return ScrambledResponse(std::move(response), text, seeds);
    }

    // Whether the session is still open for the user.
    bool IsSessionOpen(int32_t session1, const QString& user)
    {
        DropIdleSessions();
        return std::any_of(sessions.begin(), sessions.end(), [&](const Session& session) {
            return session.session1 == session1 && session.user == user;
        });
    }

    // The publish POST: not scrambled; the cookie names the user whose upload
    // a scrambled "clear_buffer" opened. It is taken only while the session
    // that opened the upload lasts and from the address that session used:
    // a cookie alone, of another user or of a session gone, adds nothing.
    HttpResponse PublishFile(const HttpRequest& request, const QHostAddress& peer)
    {
        if (request.method != "POST")
            return MakeTextResponse(405, "Method Not Allowed", "Error: POST only!");
        if (!accountPages)
            return MakeTextResponse(200, "OK", "Error: the shop has no database!");
        const QString user = CookieUser(request);
        const auto opener = uploads.constFind(user);
        if (user.isEmpty())
            return MakeTextResponse(200, "OK", "Error: bad upload!");
        if (opener == uploads.constEnd())
            return MakeTextResponse(200, "OK", "Error: no upload started!");
        if (!IsSessionOpen(opener->session1, user) ||
            !opener->peer.isEqual(peer, QHostAddress::TolerantConversion))
            return MakeTextResponse(200, "OK", "Error: not logged in!");
        return MakeTextResponse(200, "OK", accountPages->PublishFile(user, request.body).toUtf8());
    }

    HttpResponse Download(const HttpRequest& request)
    {
        const QMap<QString, QString> fields = QueryFields(ToCString(QString::fromLatin1(request.query)));
        const std::optional<QByteArray> data =
            accountPages ? accountPages->Download(fields.value("product"), fields.value("source"))
                         : std::nullopt;
        if (!data)
            return MakeTextResponse(404, "Not Found", "Error: no such file!");
        HttpResponse response;
        const QByteArray type = fields.value("source") == QLatin1String("lumivor_data")
                                    ? "application/octet-stream"
                                : data->startsWith("\x89PNG") ? "image/png"
                                                              : "image/jpeg";
        response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", type));
        response.body = *data;
        return response;
    }

    HttpResponse StaticFile(const QString& relative)
    {
        if (relative.isEmpty())
            return MakeTextResponse(404, "Not Found", "Not found");
        for (const QString& part : relative.split(u'/')) {
            if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
                part.contains(u'\\'))
                return MakeTextResponse(404, "Not Found", "Not found");
        }
        for (const QString& folder : options.dataFolders) {
            if (folder.isEmpty())
                continue;
            QFile file(QDir(folder).filePath(relative));
            if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
                continue;
            HttpResponse response;
            response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", ContentType(relative)));
            response.body = file.readAll();
            return response;
        }
        return MakeTextResponse(404, "Not Found", "Not found");
    }
};

CShopServer::CShopServer(ShopServerOptions options, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->owner = this;
    d->options = std::move(options);
    d->loginPool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    d->clock.start();
    // check_server: proves that this is the shop's server by echoing the key.
    d->pages.insert("check_server", Page{true, [this](const QMap<QString, QString>& fields) {
                                             return QStringLiteral("OK,%1,%2,%3,%4,%5")
                                                 .arg(fields.value("key"), d->options.latestVersion,
                                                      d->options.minimumVersion,
                                                      QLatin1String(kServerSiteText),
                                                      d->options.advertisement);
                                         }});
}

CShopServer::~CShopServer()
{
    // The pool's last answers are posted to this object, which drops them.
    d->loginPool.waitForDone();
}

bool CShopServer::Start(QString& error)
{
    // The server answers on its own address and never goes through a proxy:
    // nor does it ask the system's proxy settings for one.
    auto listen = [&](QTcpServer* server, quint16 port) {
        server->setProxy(QNetworkProxy::NoProxy);
        if (server->listen(d->options.address, port))
            return true;
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(d->options.address.toString())
                    .arg(port)
                    .arg(server->errorString());
        return false;
    };
    if (!d->options.databasePath.isEmpty()) {
        if (!d->database.Open(d->options.databasePath, error))
            return false;
        d->accountPages = std::make_unique<CShopPages>(d->database);
    }
    d->http = new QTcpServer(this);
    if (!listen(d->http, d->options.port))
        return false;
    connect(d->http, &QTcpServer::pendingConnectionAvailable, this, [this] { Accept(d->http); });

    if (d->options.certificatePath.isEmpty() && d->options.keyPath.isEmpty())
        return true;
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(d->options.certificatePath, QSsl::Pem);
    QFile keyFile(d->options.keyPath);
    if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the certificate %1 or the key %2")
                    .arg(d->options.certificatePath, d->options.keyPath);
        return false;
    }
    const QByteArray keyBytes = keyFile.readAll();
    QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        error =
            QStringLiteral("the key %1 is neither an RSA nor an EC key in PEM form").arg(d->options.keyPath);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    d->https = new QSslServer(this);
    d->https->setSslConfiguration(configuration);
    if (!listen(d->https, d->options.httpsPort))
        return false;
    connect(d->https, &QTcpServer::pendingConnectionAvailable, this, [this] { Accept(d->https); });
    return true;
}

quint16 CShopServer::HttpPort() const
{
    return d->http != nullptr ? d->http->serverPort() : 0;
}

quint16 CShopServer::HttpsPort() const
{
    return d->https != nullptr ? d->https->serverPort() : 0;
}

void CShopServer::AddSession(int32_t session1, int32_t session2, const QString& user)
{
    d->sessions.append(Session{session1, session2, user, d->NowMs()});
}

void CShopServer::Accept(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection())
        Serve(socket);
}

void CShopServer::Serve(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRequestTimeLimitMs, socket, [socket, answered] {
        if (!*answered)
            socket->abort();
    });

    auto send = [socket](QList<SendStep> steps) {
        SendSteps(socket, std::make_shared<const QList<SendStep>>(std::move(steps)), 0);
    };

    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered, send] {
        if (*answered) {
            socket->readAll(); // one request per connection
            return;
        }
        buffer->append(socket->readAll());
        HttpRequest request;
        qsizetype consumed = 0;
        const ERequestParse parse = ParseHttpRequest(*buffer, request, consumed);
        if (parse == ERequestParse::Incomplete)
            return;
        *answered = true;
        if (parse == ERequestParse::Malformed) {
            send(FormatResponse(MakeTextResponse(400, "Bad Request", "Bad request")));
            return;
        }
        if (parse == ERequestParse::TooLarge) {
            send(FormatResponse(MakeTextResponse(413, "Content Too Large", "Request too large")));
            return;
        }
        const Answer answer =
            Respond(request, socket->peerAddress(), socket->localAddress(), socket->localPort(), true);
        if (answer.later) {
            answer.later([socket = QPointer<QTcpSocket>(socket), send, request, fault = answer.fault,
                          parameters = answer.parameters](HttpResponse response) {
                if (socket == nullptr)
                    return;
                Log(request, response.status);
                send(FormatResponse(response, fault, parameters));
            });
            return;
        }
        Log(request, answer.response.status);
        send(FormatResponse(answer.response, answer.fault, answer.parameters));
    });
}

CShopServer::Answer CShopServer::Respond(const HttpRequest& request, const QHostAddress& peer,
                                         const QHostAddress& local, quint16 localPort, bool deferLogins)
{
    Answer answer;
    const QString path = QUrl::fromPercentEncoding(request.path);
    if (request.path.startsWith("/control/")) {
        answer.response = peer.isLoopback()
                              ? d->Control(request)
                              : MakeTextResponse(403, "Forbidden", "Error,Control from loopback only");
        return answer;
    }
    if (request.method != "GET" && request.method != "POST") {
        answer.response = MakeTextResponse(405, "Method Not Allowed", "Error,Method not allowed");
        return answer;
    }

    QString page;
    static const QString kShopPrefix = QStringLiteral("/kernel_data/");
    if (path.startsWith(kShopPrefix) && path.endsWith(QLatin1String(".asp"))) {
        page = path.mid(kShopPrefix.size(), path.size() - kShopPrefix.size() - 4);
        answer.response = d->ShopPage(request, page, peer, deferLogins ? &answer.later : nullptr);
    } else if (path == QLatin1String("/discovery.html")) {
        page = path.mid(1);
        const QHostAddress v4(local.toIPv4Address());
        const QByteArray base =
            "http://" + v4.toString().toLatin1() + ':' + QByteArray::number(localPort) + '/';
        const std::string marker = MakeServerMarker(local.toIPv4Address(), base.toStdString());
        answer.response = MakeTextResponse(
            200, "OK", "<html><body><p>" + QByteArray::fromStdString(marker) + "</p></body></html>");
        answer.response.headers[0].second = "text/html; charset=utf-8";
    } else {
        page = path.mid(1);
        answer.response = d->StaticFile(page);
    }
    std::tie(answer.fault, answer.parameters) = d->TakeFault(page);
    return answer;
}
