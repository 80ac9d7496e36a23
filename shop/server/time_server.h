// CTimeServer: the network time answers of our shop server, so that the
// client's server search can take its time from a machine the tests own:
//  - SNTP over UDP: a 48-byte request whose mode is 3 (client) gets a 48-byte
//    reply (mode 4, server, stratum 1) whose transmit timestamp holds the
//    server's clock in seconds since 1900, big-endian, at bytes 40..43;
//    anything else gets no answer;
//  - the time protocol over TCP: each connection gets the same 4 bytes of
//    seconds since 1900, big-endian, and is closed.
// The clock is the machine's, moved by an offset the tests may give.
//
// Threads: one, the Qt event loop that runs the sockets.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QTcpServer;
class QUdpSocket;

// Seconds from 1900 to 1970, the offset between the network time's epoch and
// the machine's.
inline constexpr uint32_t kSecondsFrom1900To1970 = 2208988800u;

struct TimeServerOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 sntpPort = 0; // 0: any free port
    quint16 timePort = 0; // 0: any free port
    int64_t offsetSeconds = 0;
};

// The 48-byte SNTP reply to a request, or an empty array when the request is
// not a client request (too short, or its mode is not 3).
QByteArray MakeSntpReply(const QByteArray& request, uint32_t secondsSince1900);

class CTimeServer : public QObject {
public:
    explicit CTimeServer(TimeServerOptions options, QObject* parent = nullptr);
    ~CTimeServer() override;

    // Binds both sockets; false with a reason when a port cannot be had.
    bool Start(QString& error);
    quint16 SntpPort() const;
    quint16 TimePort() const;

    // The clock the answers carry: seconds since 1900, modulo 2^32.
    uint32_t SecondsSince1900() const;

private:
    void AnswerDatagrams();
    void AnswerConnection();

    TimeServerOptions m_options;
    std::unique_ptr<QUdpSocket> m_udp;
    std::unique_ptr<QTcpServer> m_tcp;
};
