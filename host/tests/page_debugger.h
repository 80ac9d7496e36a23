// The browser's debugging connection to one page of the page host, for
// tests that drive the real pages: it finds the page on a loopback port,
// runs scripts in it and sends it mouse and key events, and takes pictures.
//
// A connection belongs to the thread that made it; the calls block until the
// browser answers (at most 20 s each).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace page_debugger {

using Clock = std::chrono::steady_clock;

// A loopback port that is free now.
inline int FreePort()
{
    // The address keeps port 0, so bind makes the kernel pick an unused port and getsockname reads
    // back which one. The probe is closed before returning so that another program can listen
    // there.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// Returns a connected socket that the caller must close, or -1 when the connection is refused, as
// it is while the browser is not listening yet. Close-on-exec keeps the socket out of programs the
// test starts.
inline int ConnectLoopback(int port)
{
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

inline bool SendAll(int connection, const std::string& data)
{
    // One send may take only part of the data, so the loop goes on from the first byte not yet
    // accepted.
    for (size_t at = 0; at < data.size();) {
        // Without MSG_NOSIGNAL, writing to a connection the browser has closed would raise SIGPIPE
        // and end the test process; with it the call just fails.
        const ssize_t sent = send(connection, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += static_cast<size_t>(sent);
    }
    return true;
}

// Reads exactly `size` bytes, waiting at most 20 s in all.
inline bool ReadExactly(int connection, std::string& out, size_t size)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    out.clear();
    char buffer[65536];
    while (out.size() < size && Clock::now() < deadline) {
        // Polls in slices of 100 ms so that the deadline is checked again even when nothing
        // arrives. A size of 0 never gets here and succeeds at once.
        pollfd ready{connection, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        // Asks for no more than is still missing, because further bytes belong to the next frame
        // and would be lost to the next read.
        const ssize_t got = recv(connection, buffer, std::min(sizeof buffer, size - out.size()), 0);
        // 0 means that the peer closed the connection, so the missing bytes can no longer come.
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out.size() == size;
}

inline std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    // The unsigned type matters: as a negative char, a UTF-8 byte would pass the test for c < 0x20
    // and be escaped as a control character.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The JSON string value that starts at `at` (just after its opening quote).
inline std::string ReadJsonString(const std::string& json, size_t at)
{
    std::string out;
    while (at < json.size() && json[at] != '"') {
        char c = json[at++];
        if (c != '\\' || at >= json.size()) {
            out += c;
            continue;
        }
        c = json[at++];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'u') {
            const unsigned unit = static_cast<unsigned>(std::stoul(json.substr(at, 4), nullptr, 16));
            at += 4;
            if (unit < 0x80) {
                out += static_cast<char>(unit);
            } else if (unit < 0x800) {
                out += static_cast<char>(0xC0 | (unit >> 6));
                out += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (unit >> 12));
                out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (unit & 0x3F));
            }
        } else {
            // An escaped quote, backslash or slash stands for itself. Since it is consumed here
            // together with its backslash, an escaped quote does not end the loop.
            out += c;
        }
    }
    return out;
}

// The string value of the first `"key":"..."` in `json`.
inline std::string JsonField(const std::string& json, const std::string& key)
{
    // Matches only the compact form, with no space around the colon and a string as the value; a
    // number or an object under the same key is not found. A missing key and an empty value both
    // give an empty string.
    const std::string marker = "\"" + key + "\":\"";
    const size_t at = json.find(marker);
    return at == std::string::npos ? std::string() : ReadJsonString(json, at + marker.size());
}

// Collects six bits per digit and emits a byte whenever eight are ready. For "TQ==", T is 19 and Q
// is 16, so value is 1232 with 12 bits; shifted right by 4 it gives 77, the letter M, and the four
// spare bits are dropped.
inline std::string DecodeBase64(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        const size_t digit = alphabet.find(c);
        // Skips the padding signs and line breaks, which carry no bits.
        if (digit == std::string::npos)
            continue;
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Older bits stay in value above the wanted byte until they are shifted out, so the
            // mask is needed.
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// The browser's debugging connection to one page: commands in, answers out.
class CPageDebugger {
public:
    ~CPageDebugger()
    {
        if (m_connection >= 0)
            close(m_connection);
    }

    // Finds the page whose address holds `page` and connects to it.
    bool Connect(int port, const std::string& page)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            // The target list is fetched anew on each try, since the browser may still be starting
            // or the page may not be open yet.
            const std::string path = PagePath(port, page);
            if (!path.empty() && Upgrade(port, path))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Runs a script expression in the page; its value as a text.
    std::string Evaluate(const std::string& expression)
    {
        // String() turns numbers and booleans into JSON strings, the only kind JsonField finds:
        // the expression 1+2 comes back as "value":"3". If the call fails, the result is empty.
        const std::string answer =
            Call("Runtime.evaluate",
                 "{\"expression\":" + JsonString("String(" + expression + ")") + ",\"returnByValue\":true}");
        return JsonField(answer, "value");
    }

    // The centre of the first element that matches `selector`, in page
    // pixels, with `dx` added as a fraction of its width.
    bool Point(const std::string& selector, double dx, double& x, double& y)
    {
        // Scrolling comes before measuring, because the rectangle is relative to the visible area
        // and mouse events use the same coordinates. With left 100, width 200 and dx 0.25, x is
        // 100 + 200 * 0.75 = 250; dx -0.5 is the left edge and 0.5 the right.
        const std::string box = Evaluate("(function(){var e=document.querySelector(" + JsonString(selector) +
                                         ");if(!e)return '';e.scrollIntoView({block:'center'});"
                                         "var r=e.getBoundingClientRect();return (r.left+r.width*(0.5+" +
                                         std::to_string(dx) + "))+' '+(r.top+r.height/2);})()");
        // When no element matches, the script returns an empty text, no number is read and the
        // result is false.
        return sscanf(box.c_str(), "%lf %lf", &x, &y) == 2;
    }

    // The buttons held during the event: none after a release.
    static int Buttons(const std::string& type, const std::string& button)
    {
        if (type == "mouseReleased" || button == "none")
            return 0;
        // The protocol takes a bit mask here, with 1 for the left button and 2 for the right.
        return button == "left" ? 1 : 2;
    }

    // Sends one mouse event and waits for its answer, so events reach the page in the order of the
    // calls. A mouseMoved with the default button reports the left button as held, which makes it
    // a drag step; pass "none" for a plain move.
    void Mouse(const char* type, double x, double y, const char* button = "left", int clicks = 1)
    {
        char parameters[200];
        snprintf(parameters, sizeof parameters,
                 "{\"type\":\"%s\",\"x\":%.1f,\"y\":%.1f,\"button\":\"%s\",\"buttons\":%d,\"clickCount\":%d}",
                 type, x, y, button, Buttons(type, button), clicks);
        Call("Input.dispatchMouseEvent", parameters);
    }

    // A click on the element that matches `selector`.
    bool Click(const std::string& selector, const char* button = "left")
    {
        double x = 0, y = 0;
        if (!Point(selector, 0, x, y))
            return false;
        // The pointer moves there first with no button held, so the page sees it arrive over the
        // element before the press.
        Mouse("mouseMoved", x, y, "none");
        Mouse("mousePressed", x, y, button);
        Mouse("mouseReleased", x, y, button);
        return true;
    }

    // The browser does not count the clicks itself but takes clickCount as given: the first press
    // and release carry 1, the second 2, and that second pair produces the double click.
    bool DoubleClick(const std::string& selector)
    {
        double x = 0, y = 0;
        if (!Point(selector, 0, x, y))
            return false;
        for (int clicks = 1; clicks <= 2; ++clicks) {
            Mouse("mousePressed", x, y, "left", clicks);
            Mouse("mouseReleased", x, y, "left", clicks);
        }
        return true;
    }

    // Inserts the whole text at the focus in one step, without key events for the single
    // characters. Something in the page must have the focus first, for example through Click.
    void Type(const std::string& text) { Call("Input.insertText", "{\"text\":" + JsonString(text) + "}"); }

    // Presses and releases one letter key. Code 65 with key "A" gives the code name "KeyA", so the
    // method suits letters only.
    void Key(int code, const char* key)
    {
        char parameters[160];
        // Formats in two passes: %%s leaves a %s in parameters, which then serves as the format
        // for both events, so they differ only in their type.
        snprintf(parameters, sizeof parameters,
                 "{\"type\":\"%%s\",\"windowsVirtualKeyCode\":%d,\"key\":\"%s\",\"code\":\"Key%s\"}", code,
                 key, key);
        char down[200], up[200];
        snprintf(down, sizeof down, parameters, "rawKeyDown");
        snprintf(up, sizeof up, parameters, "keyUp");
        Call("Input.dispatchKeyEvent", down);
        Call("Input.dispatchKeyEvent", up);
    }

    // The picture comes back as base64 text inside the JSON answer. An empty field, also the
    // result of a failed call, returns false before the file is touched.
    bool Screenshot(const std::string& path)
    {
        const std::string data = JsonField(Call("Page.captureScreenshot", "{\"format\":\"png\"}"), "data");
        if (data.empty())
            return false;
        std::ofstream(path, std::ios::binary) << DecodeBase64(data);
        return true;
    }

    // Sends one command and blocks until its answer arrives; the other methods all reach the page
    // through here. `parameters` must already be valid JSON, as it goes in unquoted. An empty
    // result means that sending or reading failed.
    std::string Call(const std::string& method, const std::string& parameters)
    {
        const int id = ++m_lastId;
        if (!SendFrame("{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                       "\",\"params\":" + parameters + "}"))
            return {};
        // The character after the number keeps ids apart: "id":1, does not match inside "id":12,
        // as a bare "id":1 would. The second form covers an id that is the last field of its
        // object.
        const std::string marker = "\"id\":" + std::to_string(id) + ",";
        const std::string closing = "\"id\":" + std::to_string(id) + "}";
        for (;;) {
            std::string message;
            if (!ReadMessage(message))
                return {};
            // Messages without this id, such as events the browser sends on its own, are dropped
            // and the loop reads on.
            if (message.find(marker) != std::string::npos || message.find(closing) != std::string::npos)
                return message;
        }
    }

private:
    // Asks the browser over plain HTTP for its list of targets and returns the WebSocket path of
    // the first one whose address contains `page`, or an empty string when there is none.
    static std::string PagePath(int port, const std::string& page)
    {
        const int connection = ConnectLoopback(port);
        if (connection < 0)
            return {};
        SendAll(connection, "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        std::string reply;
        char buffer[4096];
        ssize_t got;
        pollfd ready{connection, POLLIN, 0};
        // Connection: close lets the end of the stream mark the end of the reply, so no length has
        // to be parsed; 2 s of silence ends the reading too.
        while (poll(&ready, 1, 2000) > 0 && (got = recv(connection, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<size_t>(got));
        close(connection);
        // Each target: "url": "...", "webSocketDebuggerUrl": "ws://host/devtools/page/ID".
        const std::regex target(
            "\"url\"\\s*:\\s*\"([^\"]*)\"[^}]*\"webSocketDebuggerUrl\"\\s*:\\s*\"ws://[^/]*(/[^\"]*)\"");
        for (std::sregex_iterator it(reply.begin(), reply.end(), target), end; it != end; ++it) {
            if ((*it)[1].str().find(page) != std::string::npos)
                return (*it)[2].str();
        }
        return {};
    }

    // Opens the lasting connection and turns it from HTTP into a WebSocket. Only status 101 counts
    // as success, and from then on both sides send frames.
    bool Upgrade(int port, const std::string& path)
    {
        m_connection = ConnectLoopback(port);
        if (m_connection < 0)
            return false;
        SendAll(m_connection,
                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::string head, byte;
        // Reads byte by byte up to the blank line, so that nothing after the header is taken away
        // from the first ReadMessage.
        while (head.find("\r\n\r\n") == std::string::npos && ReadExactly(m_connection, byte, 1))
            head += byte;
        if (head.find(" 101 ") != std::string::npos)
            return true;
        close(m_connection);
        // Back to -1, so the destructor does not close a number that may by then belong to another
        // file.
        m_connection = -1;
        return false;
    }

    // One masked text frame.
    bool SendFrame(const std::string& payload)
    {
        // 0x81 marks a text frame that is also the last of its message, so each command goes out
        // whole.
        std::string frame(1, static_cast<char>(0x81));
        const uint64_t size = payload.size();
        // The length takes one of three forms, largest byte first, and 0x80 is the mask bit. 300
        // bytes are sent as 0xFE, 0x01, 0x2C: the marker 126 with the mask bit, then 1 * 256 + 44.
        if (size < 126) {
            frame += static_cast<char>(0x80 | size);
        } else if (size < 65536) {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(size >> 8);
            frame += static_cast<char>(size & 0xFF);
        } else {
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame += static_cast<char>((size >> shift) & 0xFF);
        }
        // WebSocket clients must mask what they send. The four mask bytes go ahead of the payload
        // and the server applies the same XOR to undo it, so a fixed mask works.
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (size_t i = 0; i < payload.size(); ++i)
            frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        return SendAll(m_connection, frame);
    }

    // One whole message (continuation frames joined).
    bool ReadMessage(std::string& message)
    {
        message.clear();
        for (;;) {
            std::string head;
            if (!ReadExactly(m_connection, head, 2))
                return false;
            const bool last = (head[0] & 0x80) != 0;
            // Up to 125 this is the size itself; 126 and 127 say that the real size follows in 2
            // or 8 bytes. Extended bytes 0x01 0x00 give 256.
            uint64_t size = static_cast<unsigned char>(head[1]) & 0x7F;
            std::string extended;
            if (size == 126 || size == 127) {
                if (!ReadExactly(m_connection, extended, size == 126 ? 2 : 8))
                    return false;
                size = 0;
                // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended and
                // setting all the higher bits of the size.
                for (const char c : extended)
                    size = (size << 8) | static_cast<unsigned char>(c);
            }
            std::string payload;
            if (!ReadExactly(m_connection, payload, size))
                return false;
            message += payload;
            // The top bit of the first byte marks the final frame; until it is seen, payloads are
            // appended in the order they arrive.
            if (last)
                return true;
        }
    }

    // Owned by this object. It is -1 until Connect succeeds, and a Call made before that fails to
    // send and returns an empty string.
    int m_connection = -1;
    // Raised before each command, so the first id is 1 and no answer to an earlier command can be
    // mistaken for the current one.
    int m_lastId = 0;
};

} // namespace page_debugger
