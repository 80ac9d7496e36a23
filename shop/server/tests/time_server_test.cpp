/*
 * Checks the time answers at two levels: MakeSntpReply is called directly with hand-built packets,
 * and then a running server process is asked over loopback sockets. The second test passes port 0
 * for both protocols and connects to the ports the process reports. Both tests decode the seconds
 * with ReadBigEndian32.
 */
#include "shop/server/time_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "server_process.h"

namespace {

uint32_t ReadBigEndian32(const unsigned char* bytes)
{
    // Each byte is widened to 32 unsigned bits first; a plain int shifted left by 24 could reach
    // its sign bit.
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

TEST(TimeServer, SntpRepliesOnlyToClientRequests)
{
    QByteArray client(48, '\0');
    client[0] = 0x0B; // version 1, client
    client.replace(40, 8, "ABCDEFGH");
    const QByteArray reply = MakeSntpReply(client, 0x12345678u);
    ASSERT_EQ(reply.size(), 48);
    EXPECT_EQ(reply[0], 0x0C); // version 1 echoed, server
    EXPECT_EQ(reply[1], 1);
    EXPECT_EQ(ReadBigEndian32(reinterpret_cast<const unsigned char*>(reply.constData()) + 40), 0x12345678u);
    EXPECT_EQ(reply.mid(24, 8), QByteArray("ABCDEFGH")); // the originate time is the request's

    // Differs from the accepted request only in its mode, 4 instead of 3, while the 47-byte one
    // below keeps mode 3 and fails on its length alone.
    QByteArray server = client;
    server[0] = 0x0C;
    EXPECT_TRUE(MakeSntpReply(server, 1).isEmpty());
    EXPECT_TRUE(MakeSntpReply(client.left(47), 1).isEmpty());
    EXPECT_TRUE(MakeSntpReply(QByteArray(), 1).isEmpty());
}

// For UDP, connect only fixes the peer, so that send and recv need no address. The caller closes
// the descriptor; -1 means that the connection failed.
int LoopbackSocket(int type, int port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    // After two seconds without data recv returns -1, so a missing answer fails the test instead
    // of hanging it.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The real server's answers, read as the client's server search reads them:
// seconds since 1900 that lie near the machine's clock.
TEST(TimeServer, TheProgramAnswersSntpAndTimeWithTheMachinesClock)
{
    ServerProcess server({"--sntp-port", "0", "--time-port", "0"});
    ASSERT_TRUE(server.Started());
    ASSERT_GT(server.SntpPort(), 0);
    ASSERT_GT(server.TimePort(), 0);
    const auto nearNow = [](uint32_t secondsSince1900) {
        // The subtraction stays in 32 bits so that it survives the wrap of the 1900 count: a count
        // of 0 gives 2085978496 seconds since 1970.
        const int64_t since1970 =
            static_cast<int64_t>(static_cast<uint32_t>(secondsSince1900 - kSecondsFrom1900To1970));
        return std::llabs(since1970 - static_cast<int64_t>(std::time(nullptr))) <= 5;
    };

    const int udp = LoopbackSocket(SOCK_DGRAM, server.SntpPort());
    ASSERT_GE(udp, 0);
    unsigned char request[48] = {0x0B};
    ASSERT_EQ(send(udp, request, sizeof(request), 0), 48);
    unsigned char reply[64];
    ASSERT_EQ(recv(udp, reply, sizeof(reply), 0), 48);
    EXPECT_TRUE(nearNow(ReadBigEndian32(reply + 40)));
    // A datagram that is not a client request gets no answer, and the next one does.
    unsigned char junk[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(send(udp, junk, sizeof(junk), 0), 5);
    ASSERT_EQ(send(udp, request, sizeof(request), 0), 48);
    EXPECT_EQ(recv(udp, reply, sizeof(reply), 0), 48);
    close(udp);

    // The second round shows that the server still accepts after it has closed a connection.
    for (int round = 0; round < 2; ++round) {
        const int tcp = LoopbackSocket(SOCK_STREAM, server.TimePort());
        ASSERT_GE(tcp, 0);
        std::string bytes;
        char buffer[16];
        ssize_t n;
        // TCP may deliver the four bytes in pieces, so the loop reads until the close (0) or a
        // timeout (-1).
        while ((n = recv(tcp, buffer, sizeof(buffer), 0)) > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(n, 0) << "the server closes after the four bytes";
        close(tcp);
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_TRUE(nearNow(ReadBigEndian32(reinterpret_cast<const unsigned char*>(bytes.data()))));
    }
}

} // namespace
