/*
 * Checks the form of names and passwords, makes and verifies salted hashes, and works out how long
 * failed logins must wait. HashPassword and VerifyPassword share Derive, so equal inputs give
 * equal hashes. CFailedLogins never sleeps or reads a clock: the caller passes the time in and
 * must itself wait out the times and delays it gets back. CheckTime comes before the password
 * check, and Failed or Succeeded reports its outcome.
 */
#include "shop/server/user_credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <string_view>

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kMinNameLength = 4;
constexpr int kMinPasswordLength = 8;
constexpr int kMaxCredentialLength = 30;
constexpr char16_t kPasswordSpecials[] = u"_!@#$%^&*";
// Failures in a row answered at once (a mistyped password or two).
constexpr int kFreeFailures = 2;
// The pause of the first failure beyond them; each further one doubles it
// up to the longest, which stays well inside a client's patience.
constexpr int64_t kFirstDelayMs = 250;
constexpr int64_t kLongestDelayMs = 4000;
// How far ahead a name's turns may be taken.
constexpr int64_t kLongestQueueMs = 8 * kLongestDelayMs;
// A record is forgotten this long after its last failure.
constexpr int64_t kForgetMs = 15 * 60 * 1000;
// Records kept before the forgotten ones are swept out.
constexpr qsizetype kSweepAbove = 4096;

bool IsAsciiLetterOrDigit(QChar ch)
{
    const char16_t u = ch.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// An empty array means failure. The iteration count may come from a stored record, so zero or less
// is turned away before the derivation.
QByteArray Derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    if (iterations <= 0 || PKCS5_PBKDF2_HMAC(utf8.constData(), static_cast<int>(utf8.size()),
                                             reinterpret_cast<const unsigned char*>(salt.constData()),
                                             static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                             kHashBytes, reinterpret_cast<unsigned char*>(out.data())) != 1)
        return QByteArray();
    return out;
}

} // namespace

bool IsValidUserName(const QString& name)
{
    if (name.size() < kMinNameLength || name.size() > kMaxCredentialLength)
        return false;
    for (QChar ch : name) {
        if (!IsAsciiLetterOrDigit(ch) && ch != u'_')
            return false;
    }
    return true;
}

bool IsValidPassword(const QString& password)
{
    if (password.size() < kMinPasswordLength || password.size() > kMaxCredentialLength)
        return false;
    bool special = false;
    for (QChar ch : password) {
        if (IsAsciiLetterOrDigit(ch))
            continue;
        // The view is built from a pointer and ends before the terminating zero, so a zero
        // character in a password is refused.
        if (std::u16string_view(kPasswordSpecials).find(ch.unicode()) == std::u16string_view::npos)
            return false;
        special = true;
    }
    return special;
}

PasswordHash HashPassword(const QString& password, int iterations)
{
    PasswordHash result;
    result.iterations = iterations;
    result.salt = QByteArray(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.salt.data()), kSaltBytes) != 1)
        return PasswordHash{};
    result.hash = Derive(password, result.salt, iterations);
    if (result.hash.isEmpty())
        return PasswordHash{};
    return result;
}

bool VerifyPassword(const QString& password, const PasswordHash& stored)
{
    // An empty hash, as a failed HashPassword leaves it, matches no password, and the comparison
    // below can count on 32 bytes on both sides.
    if (stored.hash.size() != kHashBytes)
        return false;
    const QByteArray hash = Derive(password, stored.salt, stored.iterations);
    return hash.size() == kHashBytes &&
           CRYPTO_memcmp(hash.constData(), stored.hash.constData(), kHashBytes) == 0;
}

int64_t CFailedLogins::Delay(int failures)
{
    if (failures <= kFreeFailures)
        return 0;
    // The fifth failure gives 5 - 2 - 1 = 2 doublings, so 1000 ms; the seventh reaches the
    // longest, 4000 ms. The cap of 16 keeps the shift in range for large counts.
    const int doublings = std::min(failures - kFreeFailures - 1, 16);
    return std::min(kLongestDelayMs, kFirstDelayMs << doublings);
}

void CFailedLogins::Forget(int64_t nowMs)
{
    for (QHash<QString, Record>* records : {&m_names, &m_peers}) {
        if (records->size() <= kSweepAbove)
            continue;
        // A record with a turn still ahead stays even when its last failure is old, as dropping it
        // would let the next login jump the queue.
        records->removeIf([nowMs](const QHash<QString, Record>::iterator& it) {
            return nowMs - it->lastMs > kForgetMs && it->nextCheckMs <= nowMs;
        });
    }
}

// Uses find, so asking about an unknown name leaves no record behind.
std::optional<int64_t> CFailedLogins::CheckTime(const QString& name, int64_t nowMs)
{
    const auto found = m_names.find(name);
    if (found == m_names.end())
        return nowMs;
    Record& record = *found;
    if (nowMs - record.lastMs > kForgetMs && record.nextCheckMs <= nowMs) {
        m_names.erase(found);
        return nowMs;
    }
    const int64_t delay = Delay(record.count);
    if (delay == 0)
        return nowMs;
    // With three failures, the last at 1000, the delay is 250: a login at 1100 gets 1250 and moves
    // nextCheckMs to 1500, and a second one at 1100 gets 1500. A login refused for too long a
    // queue takes no turn.
    const int64_t at = std::max({nowMs, record.lastMs + delay, record.nextCheckMs});
    if (at - nowMs > kLongestQueueMs)
        return std::nullopt;
    record.nextCheckMs = at + delay;
    return at;
}

int64_t CFailedLogins::Failed(const QString& name, const QString& peer, int64_t nowMs)
{
    Forget(nowMs);
    int64_t delay = 0;
    // The failure counts against the name and the peer alike, and the longer of the two delays is
    // returned. A count restarts after the forgetting time even if no sweep removed the record;
    // nextCheckMs is left alone, so turns already given out stand.
    for (auto [records, key] : {std::pair{&m_names, &name}, std::pair{&m_peers, &peer}}) {
        Record& record = (*records)[*key];
        if (nowMs - record.lastMs > kForgetMs)
            record.count = 0;
        ++record.count;
        record.lastMs = nowMs;
        delay = std::max(delay, Delay(record.count));
    }
    return delay;
}

void CFailedLogins::Succeeded(const QString& name)
{
    // The peer's count stays, so one correct login does not wipe out what the peer earned by
    // failing on other names.
    m_names.remove(name);
}
