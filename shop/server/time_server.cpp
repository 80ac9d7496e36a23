#include "shop/server/time_server.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <ctime>

namespace {

constexpr int kSntpPacketSize = 48;

void WriteBigEndian32(char* out, uint32_t value)
{
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
}

} // namespace

QByteArray MakeSntpReply(const QByteArray& request, uint32_t secondsSince1900)
{
    if (request.size() < kSntpPacketSize || (request[0] & 0x07) != 3)
        return {};
    QByteArray reply(kSntpPacketSize, '\0');
    const int version = (request[0] >> 3) & 0x07;
    reply[0] = static_cast<char>((version << 3) | 4);      // no leap warning, the request's version, server
    reply[1] = 1;                                          // stratum 1: a primary source
    reply[2] = request[2];                                 // the poll interval, echoed
    reply[3] = static_cast<char>(-20);                     // precision: about a microsecond
    reply.replace(12, 4, "LOCL");                          // reference: the machine's own clock
    WriteBigEndian32(reply.data() + 16, secondsSince1900); // reference timestamp
    reply.replace(24, 8, request.mid(40, 8));              // originate: the request's transmit time
    WriteBigEndian32(reply.data() + 32, secondsSince1900); // receive timestamp
    WriteBigEndian32(reply.data() + 40, secondsSince1900); // transmit timestamp
    return reply;
}

CTimeServer::CTimeServer(TimeServerOptions options, QObject* parent) : QObject(parent), m_options(options) {}

CTimeServer::~CTimeServer() = default;

bool CTimeServer::Start(QString& error)
{
    // The server answers on its own address and never goes through a proxy:
    // nor does it ask the system's proxy settings for one (a lookup that runs
    // threads of the proxy library's own).
    m_udp = std::make_unique<QUdpSocket>();
    m_udp->setProxy(QNetworkProxy::NoProxy);
    if (!m_udp->bind(m_options.address, m_options.sntpPort)) {
        error = "cannot bind the SNTP port: " + m_udp->errorString();
        return false;
    }
    connect(m_udp.get(), &QUdpSocket::readyRead, this, &CTimeServer::AnswerDatagrams);
    m_tcp = std::make_unique<QTcpServer>();
    m_tcp->setProxy(QNetworkProxy::NoProxy);
    if (!m_tcp->listen(m_options.address, m_options.timePort)) {
        error = "cannot listen on the time port: " + m_tcp->errorString();
        return false;
    }
    connect(m_tcp.get(), &QTcpServer::newConnection, this, &CTimeServer::AnswerConnection);
    return true;
}

quint16 CTimeServer::SntpPort() const
{
    return m_udp ? m_udp->localPort() : 0;
}

quint16 CTimeServer::TimePort() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

uint32_t CTimeServer::SecondsSince1900() const
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + m_options.offsetSeconds;
    return static_cast<uint32_t>(now) + kSecondsFrom1900To1970; // wraps modulo 2^32, as the protocols do
}

void CTimeServer::AnswerDatagrams()
{
    while (m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram(512);
        const QByteArray reply = MakeSntpReply(datagram.data(), SecondsSince1900());
        if (!reply.isEmpty())
            m_udp->writeDatagram(datagram.makeReply(reply));
    }
}

void CTimeServer::AnswerConnection()
{
    while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
        char seconds[4];
        WriteBigEndian32(seconds, SecondsSince1900());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(seconds, sizeof(seconds));
        socket->disconnectFromHost(); // after the bytes are written
    }
}
