// lumivor_shop_server: our shop server on one machine. Prints the ports it
// listens on to stdout ("http <port>", then "https <port>" with a certificate)
// and serves until it is ended.
//
//   lumivor_shop_server [--address 127.0.0.1] [--port 0] [--data <folder>]
//                       [--database <file>] [--state <folder>]
//                       [--cert <pem> --key <pem> [--https-port 0]]
//                       [--time-window 600]
//                       [--sntp-port <port>] [--time-port <port>]
//                       [--latest-version 3.2] [--minimum-version 3.2]
// With --sntp-port or --time-port the network time answers start too (0 takes
// any free port) and their ports are printed first ("sntp <port>", "time <port>").
// A state folder's advertisement.html, when there, is the advertisement that
// check_server tells (as inline HTML).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

#include "shop/server/shop_server.h"
#include "shop/server/time_server.h"

namespace {

// The advertisement of a state folder: its HTML file as inline HTML. True
// with advertisement unchanged when the folder has none; false when the file
// cannot be read or is too large.
bool ReadStateAdvertisement(const QDir& state, QString& advertisement)
{
    QFile file(state.filePath(QLatin1String(kStateAdvertisementFile)));
    // Having no advertisement is a normal state, so a missing file counts as success and the
    // caller's text stays as it was.
    if (!file.exists())
        return true;
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory. A file of exactly the limit passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxAdvertisementHtmlBytes) {
        std::fprintf(stderr, "lumivor_shop_server: cannot read %s (at most %lld bytes)\n",
                     qPrintable(file.fileName()), static_cast<long long>(kMaxAdvertisementHtmlBytes));
        return false;
    }
    advertisement = QLatin1String(kInlineAdvertisementPrefix) + QString::fromUtf8(file.readAll());
    return true;
}

} // namespace

// Works in a fixed order: check the options, prepare the state folder, start the time answers if
// wanted, start the shop, print the ports, then run the event loop. Returns 2 for a bad option
// value and 1 when a folder, the advertisement or a server fails.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("lumivor_shop_server");

    QCommandLineParser parser;
    parser.setApplicationDescription("The Lumivor shop server.");
    parser.addHelpOption();
    const QCommandLineOption address("address", "Address to listen on (default 127.0.0.1).", "address",
                                     "127.0.0.1");
    const QCommandLineOption port("port", "HTTP port; 0 takes any free port (default).", "port", "0");
    const QCommandLineOption data("data", "Folder of the static files.", "folder");
    const QCommandLineOption database("database", "The shop's SQLite file (created when missing).", "file");
    const QCommandLineOption state("state",
                                   "Folder of the shop's state (created when missing): its database "
                                   "shop.sqlite and its static files under www/, served before those of "
                                   "--data.",
                                   "folder");
    const QCommandLineOption cert("cert", "Certificate chain (PEM) for HTTPS.", "file");
    const QCommandLineOption key("key", "Private key (PEM) for HTTPS.", "file");
    const QCommandLineOption httpsPort("https-port", "HTTPS port; 0 takes any free port (default).", "port",
                                       "0");
    const QCommandLineOption timeWindow(
        "time-window",
        "Seconds that a request's time may differ from the server's; 0 does not "
        "check it (default 600).",
        "seconds", "600");
    const QCommandLineOption sntpPort("sntp-port", "Answer SNTP on this UDP port; 0 takes any free port.",
                                      "port");
    const QCommandLineOption timePort(
        "time-port", "Answer the time protocol on this TCP port; 0 takes any free port.", "port");
    const QCommandLineOption latest("latest-version", "The latest program version check_server tells.",
                                    "version", QLatin1String(kServerLatestVersion));
    const QCommandLineOption minimum("minimum-version", "The oldest program version check_server allows.",
                                     "version", QLatin1String(kServerMinimumVersion));
    // A new option has to join this list as well, or process() takes it for an unknown one and
    // ends the program.
    parser.addOptions({address, port, data, database, state, cert, key, httpsPort, timeWindow, sntpPort,
                       timePort, latest, minimum});
    // Ends the process by itself after --help or an unknown option, so the code below only has to
    // check values.
    parser.process(application);

    ShopServerOptions options;
    bool ok = options.address.setAddress(parser.value(address));
    bool portOk = false;
    bool httpsOk = false;
    bool windowOk = false;
    // Read as a wider number so that the range check below can see it: 70000 parses, and cast
    // straight to quint16 it would silently become port 4464. A negative number already fails in
    // toUInt.
    const uint portValue = parser.value(port).toUInt(&portOk);
    const uint httpsValue = parser.value(httpsPort).toUInt(&httpsOk);
    options.timeWindowSeconds = parser.value(timeWindow).toInt(&windowOk);
    // The certificate and the key must be given together or not at all. --state excludes
    // --database because the state folder brings its own database file, which would replace the
    // path given.
    if (!ok || !portOk || !httpsOk || !windowOk || portValue > 65535 || httpsValue > 65535 ||
        options.timeWindowSeconds < 0 || parser.isSet(cert) != parser.isSet(key) ||
        (parser.isSet(state) && parser.isSet(database))) {
        std::fprintf(stderr, "lumivor_shop_server: bad options (see --help)\n");
        return 2;
    }
    options.port = static_cast<quint16>(portValue);
    options.httpsPort = static_cast<quint16>(httpsValue);
    options.databasePath = parser.value(database);
    options.certificatePath = parser.value(cert);
    options.keyPath = parser.value(key);
    options.latestVersion = parser.value(latest);
    options.minimumVersion = parser.value(minimum);
    if (parser.isSet(state)) {
        const QDir folder(parser.value(state));
        // Makes missing parent folders too and succeeds when the folder is already there. It has
        // to exist before the shop server starts, since the database path set below lies inside
        // it.
        if (!folder.mkpath(QStringLiteral("."))) {
            std::fprintf(stderr, "lumivor_shop_server: cannot make the state folder %s\n",
                         qPrintable(parser.value(state)));
            return 1;
        }
        options.databasePath = folder.filePath(QStringLiteral("shop.sqlite"));
        // Appended before the --data folder because the state's files are served ahead of that
        // one's; swapping the two appends would reverse which file wins.
        options.dataFolders.append(folder.filePath(QStringLiteral("www")));
        // The function has already printed the reason, so nothing is added here.
        if (!ReadStateAdvertisement(folder, options.advertisement))
            return 1;
    }
    if (!parser.value(data).isEmpty())
        options.dataFolders.append(parser.value(data));

    TimeServerOptions timeOptions;
    timeOptions.address = options.address;
    // Either option starts both answers. With only --sntp-port given, timeValue stays 0, so the
    // time protocol takes any free port, and both ports are printed.
    const bool timeWanted = parser.isSet(sntpPort) || parser.isSet(timePort);
    bool sntpOk = true;
    bool timeOk = true;
    // These two options have no default, so the value of an unset one is empty and toUInt would
    // reject it. That is why isSet is asked first and why the ok flags begin as true.
    const uint sntpValue = parser.isSet(sntpPort) ? parser.value(sntpPort).toUInt(&sntpOk) : 0;
    const uint timeValue = parser.isSet(timePort) ? parser.value(timePort).toUInt(&timeOk) : 0;
    if (!sntpOk || !timeOk || sntpValue > 65535 || timeValue > 65535) {
        std::fprintf(stderr, "lumivor_shop_server: bad options (see --help)\n");
        return 2;
    }
    timeOptions.sntpPort = static_cast<quint16>(sntpValue);
    timeOptions.timePort = static_cast<quint16>(timeValue);
    CTimeServer timeServer(timeOptions);
    if (timeWanted) {
        QString error;
        // Runs before the shop server is started, so a failure here ends the program with no shop
        // listening.
        if (!timeServer.Start(error)) {
            std::fprintf(stderr, "lumivor_shop_server: %s\n", qPrintable(error));
            return 1;
        }
        // Not flushed here. If the shop server then fails to start, these lines can still reach
        // stdout as the program exits, so a reader should wait for the "http" line before relying
        // on the server.
        std::printf("sntp %u\ntime %u\n", timeServer.SntpPort(), timeServer.TimePort());
    }

    CShopServer server(options);
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "lumivor_shop_server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("http %u\n", server.HttpPort());
    // Port 0 stands for no HTTPS listener, and then the line is left out altogether.
    if (server.HttpsPort() != 0)
        std::printf("https %u\n", server.HttpsPort());
    // Output to a pipe is held in a buffer, and exec() does not return while the server runs.
    // Without the flush, a program that starts this one and waits for the ports would see nothing.
    std::fflush(stdout);
    // Both servers are locals of main, so they live as long as the event loop that drives them.
    return QCoreApplication::exec();
}
