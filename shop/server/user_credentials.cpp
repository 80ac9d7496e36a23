#include "shop/server/user_credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string_view>

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kMinNameLength = 4;
constexpr int kMinPasswordLength = 8;
constexpr int kMaxCredentialLength = 30;
constexpr char16_t kPasswordSpecials[] = u"_!@#$%^&*";

bool IsAsciiLetterOrDigit(QChar ch)
{
    const char16_t u = ch.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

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
    if (stored.hash.size() != kHashBytes)
        return false;
    const QByteArray hash = Derive(password, stored.salt, stored.iterations);
    return hash.size() == kHashBytes &&
           CRYPTO_memcmp(hash.constData(), stored.hash.constData(), kHashBytes) == 0;
}
