/*
 * Builds the account records from JSON objects, one key at a time through the json readers. A
 * reader that rejects a value throws, so the caller gets either a complete record or a
 * JsonTypeError, never a half-filled one. Absent optional keys become nullopt or the default given
 * here.
 */
#include "account.h"

#include "json_read.h"

namespace selu {

User User::fromJson(const QJsonObject &json)
{
    User u;
    u.id = json::requireInt(json, QStringLiteral("id"));
    u.email = json::optionalString(json, QStringLiteral("email"));
    u.phone = json::optionalString(json, QStringLiteral("phone"));
    u.name = json::optionalString(json, QStringLiteral("name"));
    u.plan = json::requireString(json, QStringLiteral("plan"));
    u.maxDevices = json::requireInt(json, QStringLiteral("max_devices"));
    u.planExpiresAt = json::optionalDateTime(json, QStringLiteral("plan_expires_at"));
    u.isPlanExpired = json::optionalBool(json, QStringLiteral("is_plan_expired"), false);
    (void)json::requireString(json, QStringLiteral("status"));
    return u;
}

Entitlement Entitlement::fromJson(const QJsonObject &json)
{
    Entitlement e;
    e.isAdFree = json::optionalBool(json, QStringLiteral("is_ad_free"), false);
    e.sessionCapMinutes = json::optionalInt(json, QStringLiteral("session_cap_minutes"));
    // A missing or null plan becomes "free"; an empty text counts as present and is kept.
    e.plan = json::optionalString(json, QStringLiteral("plan")).value_or(QStringLiteral("free"));
    // Malformed text gives no date here, where the same text in User's plan_expires_at throws; a
    // number or other non-text throws in both.
    e.expiresAt = json::lenientDateTime(json, QStringLiteral("expires_at"));
    e.isExpired = json::optionalBool(json, QStringLiteral("is_expired"), false);
    e.maxDevices = json::optionalInt(json, QStringLiteral("max_devices"));
    // Without "features" an empty object stands in, so the flags read as absent and pass. A flag
    // that is there must be a bool: the text "yes" makes the whole parse throw.
    const QJsonObject features = json::optionalObject(json, QStringLiteral("features")).value_or(QJsonObject());
    for (const char *flag : {"unlimited_session", "split_tunnel", "dns_adblock"})
        (void)json::optionalBool(features, QString::fromLatin1(flag), false);
    return e;
}

TokenDevice TokenDevice::fromJson(const QJsonObject &json)
{
    TokenDevice d;
    d.id = json::requireInt(json, QStringLiteral("id"));
    d.deviceName = json::optionalString(json, QStringLiteral("device_name"));
    d.deviceType = json::optionalString(json, QStringLiteral("device_type"));
    d.isActive = json::optionalBool(json, QStringLiteral("is_active"), false);
    // No server leaves serverName unset, and so does a server without a name.
    if (const auto server = json::optionalObject(json, QStringLiteral("server")))
        d.serverName = json::optionalString(*server, QStringLiteral("name"));
    d.lastHandshake = json::optionalDateTime(json, QStringLiteral("last_handshake"));
    d.createdAt = json::requireDateTime(json, QStringLiteral("created_at"));
    return d;
}

} // namespace selu
