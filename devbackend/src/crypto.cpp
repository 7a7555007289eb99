#include "crypto.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace selu::devbackend::crypto {
namespace {

// scrypt at N=2^14, r=8, p=1 costs ~16 MiB and tens of milliseconds per hash.
constexpr quint64 kScryptN = 1 << 14;
constexpr quint64 kScryptR = 8;
constexpr quint64 kScryptP = 1;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr quint64 kScryptMaxMem = 64ull * 1024 * 1024;

struct PkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

std::optional<QByteArray> scrypt(const QByteArray &password, const QByteArray &salt, quint64 n, quint64 r,
                                 quint64 p, int length)
{
    QByteArray out(length, '\0');
    if (EVP_PBE_scrypt(password.constData(), static_cast<size_t>(password.size()),
                       reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<size_t>(salt.size()), n,
                       r, p, kScryptMaxMem, reinterpret_cast<unsigned char *>(out.data()),
                       static_cast<size_t>(length))
        != 1) {
        return std::nullopt;
    }
    return out;
}

QByteArray rawPublicKey(EVP_PKEY *key)
{
    QByteArray pub(32, '\0');
    size_t len = 32;
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(pub.data()), &len) != 1 || len != 32)
        throw std::runtime_error("X25519 public key unavailable");
    return pub;
}

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

QString randomToken(const QString &prefix)
{
    return prefix
        + QString::fromLatin1(
               randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomAccessToken()
{
    // 32 symbols, so a byte's low five bits pick one without bias.
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const QByteArray bytes = randomBytes(12);
    QString token = QStringLiteral("SELU");
    for (int i = 0; i < 12; ++i) {
        if (i % 4 == 0)
            token += QLatin1Char('-');
        token += QLatin1Char(kAlphabet[static_cast<unsigned char>(bytes[i]) & 31]);
    }
    return token;
}

QString randomCode()
{
    for (;;) {
        const QByteArray b = randomBytes(2);
        const quint32 v = (static_cast<quint32>(static_cast<unsigned char>(b[0])) << 8)
            | static_cast<unsigned char>(b[1]);
        if (v < 60000) // largest multiple of 10000 below 65536
            return QStringLiteral("%1").arg(v % 10000, 4, 10, QLatin1Char('0'));
    }
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString hashPassword(const QString &password)
{
    const QByteArray salt = randomBytes(kSaltBytes);
    const auto hash = scrypt(password.toUtf8(), salt, kScryptN, kScryptR, kScryptP, kHashBytes);
    if (!hash)
        throw std::runtime_error("password hashing failed");
    return QStringLiteral("scrypt$%1$%2$%3$%4$%5")
        .arg(kScryptN)
        .arg(kScryptR)
        .arg(kScryptP)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash->toBase64()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 6 || parts[0] != QLatin1String("scrypt"))
        return false;
    bool okN = false, okR = false, okP = false;
    const quint64 n = parts[1].toULongLong(&okN);
    const quint64 r = parts[2].toULongLong(&okR);
    const quint64 p = parts[3].toULongLong(&okP);
    const QByteArray salt = QByteArray::fromBase64(parts[4].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[5].toLatin1());
    if (!okN || !okR || !okP || salt.isEmpty() || expected.isEmpty())
        return false;
    const auto actual = scrypt(password.toUtf8(), salt, n, r, p, static_cast<int>(expected.size()));
    return actual && equalSecrets(*actual, expected);
}

bool equalSecrets(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

WireGuardKeyPair generateWireGuardKeyPair()
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw std::runtime_error("X25519 key generation failed");
    Pkey key(raw);
    QByteArray priv(32, '\0');
    size_t len = 32;
    if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char *>(priv.data()), &len) != 1
        || len != 32)
        throw std::runtime_error("X25519 private key unavailable");
    WireGuardKeyPair pair{QString::fromLatin1(priv.toBase64()), QString::fromLatin1(rawPublicKey(key.get()).toBase64())};
    OPENSSL_cleanse(priv.data(), static_cast<size_t>(priv.size()));
    return pair;
}

std::optional<QString> wireGuardPublicKey(const QString &privateKeyBase64)
{
    const auto result = QByteArray::fromBase64Encoding(privateKeyBase64.trimmed().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray *decoded = &result.decoded;
    if (!result || decoded->size() != 32)
        return std::nullopt;
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                          reinterpret_cast<const unsigned char *>(decoded->constData()), 32));
    if (!key)
        return std::nullopt;
    return QString::fromLatin1(rawPublicKey(key.get()).toBase64());
}

} // namespace selu::devbackend::crypto
