#include "favourite_service.h"

#include "api_client.h"
#include "core/models/json_read.h"
#include "core/providers/state_container.h"

#include <QJsonArray>

#include <cmath>

namespace selu {

namespace {

QList<qint64> readIds(const QJsonObject &answer)
{
    const QJsonValue data = answer.value(QStringLiteral("data"));
    QList<qint64> ids;
    if (data.isNull() || data.isUndefined())
        return ids;
    if (!data.isArray())
        throw JsonTypeError(QStringLiteral("data"), QStringLiteral("list of numbers"), data);
    const QJsonArray list = data.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue v = list.at(i);
        if (!v.isDouble())
            throw JsonTypeError(QStringLiteral("data[%1]").arg(i), QStringLiteral("number"), v);
        // A real number is cut to its whole part.
        const qint64 id = static_cast<qint64>(std::trunc(v.toDouble()));
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

JsonBody bodyFor(qint64 serverId, const std::optional<QString> &deviceId)
{
    JsonBody b;
    if (deviceId)
        b.add(QStringLiteral("device_id"), *deviceId);
    b.add(QStringLiteral("server_id"), serverId);
    return b;
}

QString path()
{
    return QStringLiteral("/favourites");
}

} // namespace

FavouriteService::FavouriteService(ApiClient &api)
    : m_api(api)
{
}

std::unique_ptr<FavouriteService> FavouriteService::create(StateContainer &container)
{
    return std::make_unique<FavouriteService>(container.get<ApiClient>());
}

QCoro::Task<QList<qint64>> FavouriteService::list(std::optional<QString> deviceId)
{
    QJsonObject answer;
    if (deviceId) {
        QMap<QString, QString> query;
        query.insert(QString::fromLatin1("device_id"), *deviceId);
        answer = co_await m_api.getPublic(path(), query);
    }
    else
        answer = co_await m_api.get(path());
    co_return readIds(answer);
}

QCoro::Task<void> FavouriteService::add(qint64 serverId, std::optional<QString> deviceId)
{
    if (deviceId)
        co_await m_api.postPublic(path(), bodyFor(serverId, deviceId));
    else
        co_await m_api.post(path(), bodyFor(serverId, deviceId));
}

QCoro::Task<void> FavouriteService::remove(qint64 serverId, std::optional<QString> deviceId)
{
    if (deviceId)
        co_await m_api.deletePublic(path(), bodyFor(serverId, deviceId));
    else
        co_await m_api.del(path(), bodyFor(serverId, deviceId));
}

QCoro::Task<void> FavouriteService::merge(QString deviceId)
{
    JsonBody body;
    body.add(QString::fromLatin1("device_id"), deviceId);
    co_await m_api.post(QString::fromLatin1("/favourites/merge"), body);
}

} // namespace selu
