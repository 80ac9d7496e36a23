// The users' credentials on the server: the rules a user name and a password
// must pass (the same the shop's login form checks), and the salted password
// hash kept in the database (PBKDF2 with HMAC-SHA-256, a random 16-byte salt),
// and the record of failed logins that slows repeated guesses down.
//
// Threads: any for the functions; a CFailedLogins belongs to the thread that
// made it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// Iterations of a new hash. Each stored hash keeps its own count, so raising
// this leaves older hashes readable.
constexpr int kPasswordHashIterations = 100000;

// Letters, digits and "_" only; 4 to 30 characters.
bool IsValidUserName(const QString& name);
// 8 to 30 characters, letters, digits and "_!@#$%^&*" only, at least one of
// the latter.
bool IsValidPassword(const QString& password);

struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = kPasswordHashIterations;
};

// A new salt and the hash of the password with it. Empty on a failure of the
// random source.
PasswordHash HashPassword(const QString& password, int iterations = kPasswordHashIterations);
// Whether the password gives the stored hash (compared in constant time).
bool VerifyPassword(const QString& password, const PasswordHash& stored);

// Failed logins by user name and by peer, each forgotten some minutes after
// its last failure. A failure beyond the first few is answered later and
// later (Delay); a name that has failed so is checked no sooner than its
// delay after its last failure, one check at a time, so that many
// connections guess no faster than one. A peer's failures only hold back the
// peer's refusals: the correct login of another user is never held.
class CFailedLogins {
public:
    // The pause, in ms, that the nth failure in a row earns.
    static int64_t Delay(int failures);

    // When a login of the name arriving at nowMs may have its password
    // checked (nowMs or later); the turn is taken. None when the name's turns
    // are taken that far ahead that the login is refused unchecked (and held
    // as a failure), so that guesses cannot make the server hold connections
    // without end.
    std::optional<int64_t> CheckTime(const QString& name, int64_t nowMs);
    // Records a failed login; how long to hold its refusal, in ms.
    int64_t Failed(const QString& name, const QString& peer, int64_t nowMs);
    // A correct password ends the failures of the name.
    void Succeeded(const QString& name);
    // The failures of the name on record.
    int Failures(const QString& name) const { return m_names.value(name).count; }

private:
    struct Record {
        int count = 0;
        int64_t lastMs = 0;
        int64_t nextCheckMs = 0;
    };
    void Forget(int64_t nowMs);

    QHash<QString, Record> m_names;
    QHash<QString, Record> m_peers;
};
