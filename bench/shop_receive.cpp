// Receiving a 4 MiB reply through the socket client on loopback: a peer thread
// sends a sized reply and the client polls until it is complete.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "shop/net/http_client.h"

namespace {

constexpr size_t kBodyBytes = 4u << 20;

// A listening socket on a free loopback port that answers each connection
// with one sized reply.
class CReplyPeer {
public:
    CReplyPeer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 4);
        m_reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n" +
                  std::string(kBodyBytes, 'x');
    }
    ~CReplyPeer() { close(m_listener); }

    // Answers the next connection (on a thread of its own).
    std::thread AnswerOne()
    {
        return std::thread([this] {
            const int peer = accept(m_listener, nullptr, nullptr);
            char request[4096];
            (void)recv(peer, request, sizeof request, 0);
            size_t sent = 0;
            while (sent < m_reply.size()) {
                const ssize_t n = send(peer, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(peer);
        });
    }
    uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::string m_reply;
};

void BM_Receive4MiB(benchmark::State& state)
{
    CReplyPeer peer;
    const CString url =
        CString(u"http://127.0.0.1:") + CString(std::to_string(peer.Port()).c_str()) + u"/big.bin";
    for (auto _ : state) {
        std::thread answer = peer.AnswerOne();
        CHTMLClient client;
        client.SetBodyLimit(kMaxDownloadBytes);
        if (!client.Get(url, nullptr, 0))
            state.SkipWithError("no connection");
        int result = kPollWaiting;
        while (result == kPollWaiting) {
            result = client.Poll();
            if (result == kPollWaiting)
                Sleep(1);
        }
        if (result != kPollComplete || client.Body().GetLength() != kBodyBytes)
            state.SkipWithError("reply not received whole");
        answer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_Receive4MiB)->Unit(benchmark::kMillisecond);

} // namespace
