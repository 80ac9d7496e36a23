// A client of the real shop server for its tests: the escaped query of a
// shop page, and a session that scrambles each query with its seeds, sends it
// with its cookie (through a raw socket, or any exchange of bytes), and checks
// and unescapes the reply.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "shop/protocol/scrambler.h"

// The escaped query of fields, as the client's SendRequest writes it.
std::string Query(std::initializer_list<std::pair<const char*, std::string>> fields);

class CRoundClient {
public:
    // Sends one request's bytes and gives back the whole answer.
    using Exchange = std::function<std::string(const std::string& request)>;

    // Through a raw socket to 127.0.0.1:port.
    explicit CRoundClient(int port);
    explicit CRoundClient(Exchange exchange) : m_exchange(std::move(exchange)) {}

    // The reply's clear text ("Error,Checksum error!" when it does not
    // unscramble with the request's seeds); raw gets the whole answer.
    std::string Ask(const std::string& page, const std::string& query, std::string* raw = nullptr);

    // The bytes of the request Ask would send (the session moves on as if it
    // had been sent); seeds gets its seeds.
    std::string Request(const std::string& page, const std::string& query, ScrambleSeeds* seeds = nullptr);

    // Logs in (or registers): the session values of "OK,s1,s2" and the cookie
    // the reply names.
    bool LogIn(const std::string& page, const std::string& name, const std::string& password);

    std::string cookie;

private:
    Exchange m_exchange;
    int32_t m_session1 = 0;
    int32_t m_session2 = 0;
};
