#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Secrets of the backend: random tokens, password hashes and WireGuard keys.
// All randomness comes from OpenSSL's CSPRNG.
namespace selu::devbackend::crypto {

[[nodiscard]] QByteArray randomBytes(int count);

// A random bearer-style token: prefix plus 32 random bytes in URL-safe base64.
[[nodiscard]] QString randomToken(const QString &prefix);

// An access token of the form SELU-XXXX-XXXX-XXXX over an unambiguous alphabet.
[[nodiscard]] QString randomAccessToken();

// A uniformly drawn four-digit code, leading zeros kept.
[[nodiscard]] QString randomCode();

// Lower-case hex SHA-256; tokens are stored only in this form.
[[nodiscard]] QString sha256Hex(const QByteArray &data);

// Slow salted password hash (scrypt) in a self-describing text form.
[[nodiscard]] QString hashPassword(const QString &password);
[[nodiscard]] bool verifyPassword(const QString &password, const QString &stored);

// Constant-time comparison of two texts.
[[nodiscard]] bool equalSecrets(const QByteArray &a, const QByteArray &b);

struct WireGuardKeyPair {
    QString privateKey; // base64 of 32 bytes
    QString publicKey;  // base64 of 32 bytes
};

[[nodiscard]] WireGuardKeyPair generateWireGuardKeyPair();
// The public key of a base64 X25519 private key, or nothing when it is not one.
[[nodiscard]] std::optional<QString> wireGuardPublicKey(const QString &privateKeyBase64);

} // namespace selu::devbackend::crypto
