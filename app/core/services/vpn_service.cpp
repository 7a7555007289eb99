/*
 * Each operation awaits one ApiClient request, and those with a result then turn the JSON answer
 * into records. The free-tier calls go through getPublic() and postPublic(), the server, peer and
 * recommendation calls through get(), post() and del(). Helpers above the class build the request
 * bodies and read the list answers. The json helpers check the shape before a record is built, and
 * their exceptions pass through the coroutine to whoever awaits it. Operations share nothing but
 * the client reference, so this class imposes no call order, though ending a free session takes
 * the token that connectFree() returned.
 */
#include "vpn_service.h"

#include "api_client.h"
#include "core/models/json_read.h"
#include "core/providers/state_container.h"

namespace selu {

namespace {
// Key that holds the payload in the answers read here; getFreeServer() is the exception and reads
// "server" and "entitlement" at the top level.
const QString kData = QStringLiteral("data");

// Request bodies are built outside the coroutines: GCC 12 cannot place an
// initializer list's backing array in a coroutine frame.
JsonBody createPeerBody(const std::optional<QString> &deviceName, const std::optional<QString> &deviceType,
                        qint64 serverId)
{
    // A default-constructed QJsonValue is JSON null, so an absent text keeps its key in the body.
    // connectFreeBody() treats an absent type differently and goes through addIf().
    const auto textOrNull = [](const std::optional<QString> &t) { return t ? QJsonValue(*t) : QJsonValue(); };
    return JsonBody{
        {QStringLiteral("server_id"), QJsonValue(serverId)},
        {QStringLiteral("device_name"), textOrNull(deviceName)},
        {QStringLiteral("device_type"), textOrNull(deviceType)},
        {QStringLiteral("protocol"), QStringLiteral("wireguard")},
    };
}

JsonBody connectFreeBody(const QString &deviceId, const QString &deviceName,
                         const std::optional<QString> &deviceType, qint64 serverId)
{
    JsonBody body{
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("server_id"), QJsonValue(serverId)},
        {QStringLiteral("device_name"), deviceName},
    };
    body.addIf(QStringLiteral("device_type"), deviceType);
    return body;
}

JsonBody sessionTokenBody(const QString &sessionToken)
{
    return JsonBody{{QStringLiteral("session_token"), sessionToken}};
}

// Record needs a static fromJson() that accepts what json::objectAt() returns. An exception from
// any element leaves the loop and discards the records gathered so far, so callers never see a
// partial list.
template<typename Record>
QList<Record> readList(const QJsonObject &answer, const QString &what)
{
    const QJsonArray list = json::requireArray(answer, kData);
    QList<Record> records;
    records.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        records.append(Record::fromJson(json::objectAt(list, i, what)));
    return records;
}
} // namespace

// Only a reference is kept, so the client must outlive this service and its running requests.
VPNService::VPNService(ApiClient &api)
    : m_api(api)
{
}

std::unique_ptr<VPNService> VPNService::create(StateContainer &container)
{
    return std::make_unique<VPNService>(container.get<ApiClient>());
}

QCoro::Task<QList<Server>> VPNService::getServers()
{
    const QJsonObject answer = co_await m_api.get(QStringLiteral("/servers"));
    co_return readList<Server>(answer, QStringLiteral("servers"));
}

QCoro::Task<QList<Server>> VPNService::getFreeServers()
{
    const QJsonObject answer = co_await m_api.getPublic(QStringLiteral("/free/servers"));
    co_return readList<Server>(answer, QStringLiteral("free servers"));
}

QCoro::Task<std::optional<Server>> VPNService::getRecommendedServer()
{
    const QJsonObject answer = co_await m_api.get(QStringLiteral("/servers/recommended"));
    // "data" must be there; null means no recommendation.
    const QJsonValue data = answer.value(kData);
    // A missing key makes value() return Undefined, for which isNull() is false. So {"data": null}
    // ends here with no recommendation, while {} goes on to requireObject() and is rejected there.
    if (data.isNull())
        co_return std::nullopt;
    co_return Server::fromJson(json::requireObject(answer, kData));
}

QCoro::Task<FreeServerResult> VPNService::getFreeServer()
{
    const QJsonObject answer = co_await m_api.getPublic(QStringLiteral("/free/server"));
    // The server is parsed before the entitlement is looked at, and a malformed entitlement still
    // fails the call although nothing from it reaches the result.
    FreeServerResult result{Server::fromJson(json::requireObject(answer, QStringLiteral("server")))};
    if (const auto entitlement = json::optionalObject(answer, QStringLiteral("entitlement")))
        (void)json::optionalInt(*entitlement, QStringLiteral("session_cap_minutes"));
    co_return result;
}

QCoro::Task<QList<Peer>> VPNService::getPeers()
{
    const QJsonObject answer = co_await m_api.get(QStringLiteral("/peers"));
    co_return readList<Peer>(answer, QStringLiteral("peers"));
}

QCoro::Task<Peer> VPNService::createPeer(std::optional<QString> deviceName, std::optional<QString> deviceType,
                                         qint64 serverId)
{
    const QJsonObject answer =
        co_await m_api.post(QStringLiteral("/peers"), createPeerBody(deviceName, deviceType, serverId));
    co_return Peer::fromJson(json::requireObject(answer, kData));
}

QCoro::Task<QString> VPNService::getWireGuardConfig(qint64 peerId)
{
    const QJsonObject answer =
        co_await m_api.get(QStringLiteral("/peers/%1/wireguard-config").arg(peerId));
    // Two checks in turn: "data" must be an object, and "config" inside it a string.
    co_return json::requireString(json::requireObject(answer, kData), QStringLiteral("config"));
}

QCoro::Task<void> VPNService::deletePeer(qint64 peerId)
{
    // The answer's content is ignored; completion without an exception is the only sign of
    // success.
    co_await m_api.del(QStringLiteral("/peers/%1").arg(peerId));
}

QCoro::Task<FreeConnectResult> VPNService::connectFree(QString deviceId, QString deviceName,
                                                       std::optional<QString> deviceType, qint64 serverId)
{
    // The texts are taken by value, so the coroutine frame owns them and the caller's own strings
    // may go away while the request runs.
    const QJsonObject answer = co_await m_api.postPublic(QStringLiteral("/free/connect"),
                                                         connectFreeBody(deviceId, deviceName, deviceType, serverId));
    const QJsonObject data = json::requireObject(answer, kData);
    FreeConnectResult result;
    result.config = json::requireString(data, QStringLiteral("config"));
    result.sessionToken = json::requireString(data, QStringLiteral("session_token"));
    // This assignment replaces the struct's initial 90 in every successful call, so changing the
    // fallback means changing kDefaultFreeCapMinutes, not the member's initializer.
    result.sessionCapMinutes =
        json::optionalInt(data, QStringLiteral("session_cap_minutes"), kDefaultFreeCapMinutes);
    co_return result;
}

QCoro::Task<void> VPNService::freeDisconnect(QString sessionToken)
{
    co_await m_api.postPublic(QStringLiteral("/free/disconnect"), sessionTokenBody(sessionToken));
}

} // namespace selu
