#pragma once

#include "account.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace selu {

// Who the user is, for the whole app. A new value replaces the old one.
struct AuthState final {
    Q_GADGET
    Q_PROPERTY(bool isAuthenticated MEMBER isAuthenticated CONSTANT)
    Q_PROPERTY(QVariant userId READ userIdValue CONSTANT)
    Q_PROPERTY(QString name READ nameText CONSTANT)
    Q_PROPERTY(QString email READ emailText CONSTANT)
    Q_PROPERTY(QString phone READ phoneText CONSTANT)
    Q_PROPERTY(QString plan READ planText CONSTANT)
    Q_PROPERTY(QVariant maxDevices READ maxDevicesValue CONSTANT)
    Q_PROPERTY(QDateTime planExpiresAt READ planExpiresAtValue CONSTANT)
    Q_PROPERTY(bool isPlanExpired MEMBER isPlanExpired CONSTANT)
    Q_PROPERTY(QVariant sessionCapMinutes READ sessionCapMinutesValue CONSTANT)

public:
    bool isAuthenticated = false; // account sign-in or activated access token
    std::optional<qint64> userId;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> plan; // as the backend spells it
    std::optional<qint64> maxDevices;
    std::optional<QDateTime> planExpiresAt;
    bool isPlanExpired = false;
    std::optional<qint64> sessionCapMinutes; // only a sign-in's entitlement carries it

    // Not signed in: every field nothing, not expired.
    [[nodiscard]] static AuthState signedOut() { return {}; }
    // Restored at start from the current user.
    [[nodiscard]] static AuthState fromUser(const User &user);
    // After activating an access token.
    [[nodiscard]] static AuthState fromActivation(const AuthResult &result);
    // After an e-mail sign-in; the plan comes from the entitlement.
    [[nodiscard]] static AuthState fromLogin(const LoginResult &result);

    // For QML: nothing reads as an empty text, an invalid date or an undefined value.
    [[nodiscard]] QVariant userIdValue() const { return userId ? QVariant(*userId) : QVariant(); }
    [[nodiscard]] QString nameText() const { return name.value_or(QString()); }
    [[nodiscard]] QString emailText() const { return email.value_or(QString()); }
    [[nodiscard]] QString phoneText() const { return phone.value_or(QString()); }
    [[nodiscard]] QString planText() const { return plan.value_or(QString()); }
    [[nodiscard]] QVariant maxDevicesValue() const { return maxDevices ? QVariant(*maxDevices) : QVariant(); }
    [[nodiscard]] QDateTime planExpiresAtValue() const { return planExpiresAt.value_or(QDateTime()); }
    [[nodiscard]] QVariant sessionCapMinutesValue() const
    {
        return sessionCapMinutes ? QVariant(*sessionCapMinutes) : QVariant();
    }

    friend bool operator==(const AuthState &, const AuthState &) = default;
};

inline AuthState AuthState::fromUser(const User &user)
{
    AuthState s;
    s.isAuthenticated = true;
    s.userId = user.id;
    s.name = user.name;
    s.email = user.email;
    s.phone = user.phone;
    s.plan = user.plan;
    s.maxDevices = user.maxDevices;
    s.planExpiresAt = user.planExpiresAt;
    s.isPlanExpired = user.isPlanExpired;
    return s;
}

inline AuthState AuthState::fromActivation(const AuthResult &result)
{
    AuthState s;
    s.isAuthenticated = true;
    s.userId = result.userId;
    s.plan = result.plan;
    s.maxDevices = result.maxDevices;
    s.planExpiresAt = result.planExpiresAt;
    return s;
}

inline AuthState AuthState::fromLogin(const LoginResult &result)
{
    AuthState s;
    s.isAuthenticated = true;
    s.userId = result.userId;
    s.name = result.name;
    s.email = result.email;
    s.phone = result.phone;
    s.plan = result.entitlement.plan;
    s.maxDevices = result.entitlement.maxDevices;
    s.planExpiresAt = result.entitlement.expiresAt;
    s.isPlanExpired = result.entitlement.isExpired;
    s.sessionCapMinutes = result.entitlement.sessionCapMinutes;
    return s;
}

} // namespace selu

Q_DECLARE_METATYPE(selu::AuthState)
