#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace selu {

// Records of the account endpoints. Readers follow the shared JSON rules of
// json_read.h: required keys fail on missing, null or mistyped values;
// optional ones default on missing or null but still fail on a wrong type;
// keys noted "validated" are type-checked and dropped.

// The signed-in account (the current-user answer's "data").
struct User final {
    qint64 id = 0;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> name;
    QString plan; // as the backend spells it, e.g. "free" or "premium"
    qint64 maxDevices = 0;
    std::optional<QDateTime> planExpiresAt; // strict date-time when present
    bool isPlanExpired = false;
    // "status" (text) is required but validated only.

    [[nodiscard]] static User fromJson(const QJsonObject &json);
    friend bool operator==(const User &, const User &) = default;
};

// What the account's plan grants (the sign-in answer's "entitlement").
struct Entitlement final {
    bool isAdFree = false; // carried but not consulted: ads follow the plan tier
    std::optional<qint64> sessionCapMinutes;
    QString plan = QStringLiteral("free");
    std::optional<QDateTime> expiresAt; // lenient: malformed text gives nothing
    bool isExpired = false;
    std::optional<qint64> maxDevices;
    // "features" (object; its three flags) validated only.

    [[nodiscard]] static Entitlement fromJson(const QJsonObject &json);
    friend bool operator==(const Entitlement &, const Entitlement &) = default;
};

// One device registered under an access token.
struct TokenDevice final {
    qint64 id = 0; // sent back to remove the device
    std::optional<QString> deviceName;
    std::optional<QString> deviceType; // "android", "ios", "windows", "macos", "linux"
    bool isActive = false;
    std::optional<QString> serverName; // "name" of the optional "server" object
    std::optional<QDateTime> lastHandshake;
    QDateTime createdAt;

    [[nodiscard]] static TokenDevice fromJson(const QJsonObject &json);
    friend bool operator==(const TokenDevice &, const TokenDevice &) = default;
};

// Result of activating an access token.
struct AuthResult final {
    qint64 userId = 0;
    QString plan;
    qint64 maxDevices = 0;
    std::optional<QDateTime> planExpiresAt;
    friend bool operator==(const AuthResult &, const AuthResult &) = default;
};

// Result of an e-mail sign-in.
struct LoginResult final {
    qint64 userId = 0;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    Entitlement entitlement;
    friend bool operator==(const LoginResult &, const LoginResult &) = default;
};

// Result of a sign-up.
struct RegisterResult final {
    QString email;
    bool verified = false;
    std::optional<QString> accessToken;
    // Where the backend sent the code: "whatsapp" or anything else (e-mail).
    QString channel = QStringLiteral("email");
    friend bool operator==(const RegisterResult &, const RegisterResult &) = default;
};

// Result of verifying a sign-up code. The access token is the user's own
// token (typed on other devices), not the bearer token.
struct VerifyOtpResult final {
    QString accessToken;
    QString name;
    std::optional<QString> email;
    friend bool operator==(const VerifyOtpResult &, const VerifyOtpResult &) = default;
};

// Result of starting an account recovery.
struct RecoveryResult final {
    std::optional<QString> email;
    std::optional<QString> phone;
    QString channel = QStringLiteral("email"); // "whatsapp" or anything else
    friend bool operator==(const RecoveryResult &, const RecoveryResult &) = default;
};

// Result of verifying a recovery code; recovery does not sign the user in.
struct RecoveryVerifyResult final {
    QString accessToken;
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
    friend bool operator==(const RecoveryVerifyResult &, const RecoveryVerifyResult &) = default;
};

// The devices registered under an access token, in answer order.
struct DevicesResult final {
    QList<TokenDevice> devices;
    qint64 maxDevices = 0;
    friend bool operator==(const DevicesResult &, const DevicesResult &) = default;
};

} // namespace selu
