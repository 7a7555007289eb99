#pragma once

// Backend answers for the token and devices tests, on top of the shell
// harness (a container of real parts against the fixture server).

#include <unit/shell/shell_harness.h>

#include <QJsonArray>
#include <QJsonObject>

namespace selu::test {

inline QJsonObject userAnswer(qint64 id, const QString &plan)
{
    QJsonObject user{{QStringLiteral("id"), id},
                     {QStringLiteral("name"), QStringLiteral("Ann")},
                     {QStringLiteral("email"), QStringLiteral("ann@example.com")},
                     {QStringLiteral("max_devices"), 3},
                     {QStringLiteral("plan_expires_at"), QJsonValue::Null},
                     {QStringLiteral("is_plan_expired"), false},
                     {QStringLiteral("status"), QStringLiteral("active")}};
    if (!plan.isNull())
        user.insert(QStringLiteral("plan"), plan);
    return {{QStringLiteral("data"), user}};
}

// A start that finds a stored bearer token the backend accepts.
inline void signIn(ShellHarness &h, qint64 id = 5, const QString &plan = QStringLiteral("premium"))
{
    await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-old")));
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"), FixtureResponse::json(200, userAnswer(id, plan)));
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/account"),
                     FixtureResponse::json(200, QJsonObject{{QStringLiteral("unclaimed_premium"), false}}));
}

inline FixtureResponse activationAnswer(qint64 userId = 12, int delayMs = 0)
{
    return FixtureResponse::json(
        200,
        QJsonObject{{QStringLiteral("success"), true},
                    {QStringLiteral("api_token"), QStringLiteral("bearer-new")},
                    {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), userId},
                                                         {QStringLiteral("plan"), QStringLiteral("premium")},
                                                         {QStringLiteral("max_devices"), 3},
                                                         {QStringLiteral("plan_expires_at"), QJsonValue::Null}}}},
        delayMs);
}

inline FixtureResponse messageAnswer(int status, const QString &message)
{
    return FixtureResponse::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

inline QJsonObject tokenDeviceJson(qint64 id, const QString &name, const QString &type, bool active,
                                   const QString &serverName = {})
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("is_active"), active},
                  {QStringLiteral("created_at"), QStringLiteral("2025-01-01T00:00:00Z")}};
    if (!name.isNull())
        o.insert(QStringLiteral("device_name"), name);
    if (!type.isNull())
        o.insert(QStringLiteral("device_type"), type);
    if (!serverName.isNull())
        o.insert(QStringLiteral("server"), QJsonObject{{QStringLiteral("name"), serverName}});
    return o;
}

inline FixtureResponse devicesAnswer(const QJsonArray &devices, qint64 maxDevices)
{
    return FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                  {QStringLiteral("data"), devices},
                                                  {QStringLiteral("max_devices"), maxDevices},
                                                  {QStringLiteral("current_devices"), devices.size()}});
}

inline QJsonArray threeTokenDevices()
{
    return {tokenDeviceJson(1, QStringLiteral("Office Mac"), QStringLiteral("macos"), true, QStringLiteral("Berlin 1")),
            tokenDeviceJson(2, QStringLiteral("Pixel"), QStringLiteral("android"), false),
            tokenDeviceJson(3, QString(), QString(), false)};
}

// A WireGuard peer of the account; `city` null leaves the server out.
inline QJsonObject accountPeerJson(qint64 id, const QString &name, qint64 serverId, bool active,
                                   const QString &city = QStringLiteral("Berlin"), const QString &data = {})
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("device_type"), QStringLiteral("macos")},
                  {QStringLiteral("protocol"), QStringLiteral("wireguard")},
                  {QStringLiteral("is_active"), active},
                  {QStringLiteral("created_at"), QStringLiteral("2025-01-01T00:00:00Z")}};
    if (!name.isNull())
        o.insert(QStringLiteral("device_name"), name);
    if (!data.isNull())
        o.insert(QStringLiteral("total_data_transferred"), data);
    if (!city.isNull())
        o.insert(QStringLiteral("server"), QJsonObject{{QStringLiteral("id"), serverId},
                                                      {QStringLiteral("name"), QStringLiteral("srv")},
                                                      {QStringLiteral("city"), city},
                                                      {QStringLiteral("country_code"), QStringLiteral("DE")}});
    return o;
}

inline FixtureResponse peersAnswer(const QJsonArray &peers, int delayMs = 0)
{
    return FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), peers}}, delayMs);
}

} // namespace selu::test
