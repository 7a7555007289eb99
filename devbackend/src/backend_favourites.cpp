// Starred servers, per account or, for anonymous users, per device id.
#include "backend.h"

#include "json_input.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace selu::devbackend {
namespace {

constexpr int kMaxDeviceIdLength = 200;

QString deviceOwner(const QString &deviceId)
{
    return QStringLiteral("device:") + deviceId;
}

QString userOwner(qint64 userId)
{
    return QStringLiteral("user:%1").arg(userId);
}

std::optional<QString> checkedDeviceId(std::optional<QString> id)
{
    if (!id || id->trimmed().isEmpty())
        return std::nullopt;
    if (id->size() > kMaxDeviceIdLength)
        throw ApiError(400, QStringLiteral("\"device_id\" is too long"));
    return id->trimmed();
}

} // namespace

// A device id names the anonymous device's set; without one the caller must be
// signed in and the account's set is meant (the client sends the bearer token
// on public requests too, so its presence alone decides nothing).
QString Backend::favouritesOwner(const ApiRequest &request, const std::optional<QString> &deviceId)
{
    if (const auto id = checkedDeviceId(deviceId))
        return deviceOwner(*id);
    return userOwner(requireCaller(request).userId);
}

QJsonArray Backend::favouriteIds(const QString &owner)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT server_id FROM favourites WHERE owner = ? ORDER BY rowid"),
                            {owner});
    QJsonArray ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

ApiResponse Backend::listFavourites(const ApiRequest &r)
{
    const auto deviceId = r.query.contains(QStringLiteral("device_id"))
        ? std::optional<QString>(r.query.value(QStringLiteral("device_id")))
        : std::nullopt;
    return {200, QJsonObject{{QStringLiteral("data"), favouriteIds(favouritesOwner(r, deviceId))}}};
}

ApiResponse Backend::addFavourite(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString owner = favouritesOwner(r, input::optionalString(body, QStringLiteral("device_id")));
    const qint64 serverId = input::requiredInt(body, QStringLiteral("server_id"));
    if (!m_seed.server(serverId))
        throw ApiError(404, QStringLiteral("Server not found"));
    m_db.exec(QStringLiteral("INSERT OR IGNORE INTO favourites (owner, server_id, created_at) VALUES (?, ?, ?)"),
              {owner, serverId, m_clock.nowMs()});
    return {200, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("message"), QStringLiteral("Added to favourites")},
                             {QStringLiteral("data"), favouriteIds(owner)}}};
}

ApiResponse Backend::removeFavourite(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString owner = favouritesOwner(r, input::optionalString(body, QStringLiteral("device_id")));
    const qint64 serverId = input::requiredInt(body, QStringLiteral("server_id"));
    // Removing what is not there is not an error: the star is off either way.
    m_db.exec(QStringLiteral("DELETE FROM favourites WHERE owner = ? AND server_id = ?"), {owner, serverId});
    return {200, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("message"), QStringLiteral("Removed from favourites")},
                             {QStringLiteral("data"), favouriteIds(owner)}}};
}

ApiResponse Backend::mergeFavourites(const ApiRequest &r)
{
    const Caller caller = requireCaller(r);
    const QJsonObject body = input::parseObject(r.body);
    const auto deviceId = checkedDeviceId(input::requiredString(body, QStringLiteral("device_id")));
    if (!deviceId)
        throw ApiError(400, QStringLiteral("\"device_id\" is required"));
    const QString owner = userOwner(caller.userId);
    // A copy, not a move: the device keeps its own set for when it is signed out.
    m_db.exec(QStringLiteral("INSERT OR IGNORE INTO favourites (owner, server_id, created_at) "
                             "SELECT ?, server_id, created_at FROM favourites WHERE owner = ? ORDER BY rowid"),
              {owner, deviceOwner(*deviceId)});
    return {200, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("message"), QStringLiteral("Favourites merged")},
                             {QStringLiteral("data"), favouriteIds(owner)}}};
}

} // namespace selu::devbackend
