#include "server_cache_service.h"

#include "core/models/json_read.h"
#include "core/platform/preference_store.h"
#include "core/providers/state_container.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcServerCache, "selu.servercache")

QString key()
{
    return QString::fromLatin1(ServerCacheService::kKey);
}
} // namespace

ServerCacheService::ServerCacheService(PreferenceStore &store)
    : m_store(store)
{
}

std::unique_ptr<ServerCacheService> ServerCacheService::create(StateContainer &container)
{
    return std::make_unique<ServerCacheService>(container.get<PreferenceStore>());
}

QCoro::Task<std::optional<QList<Server>>> ServerCacheService::read()
{
    if (!m_store.contains(key()))
        co_return std::nullopt;
    try {
        const QJsonDocument doc = json::parseStoredText(m_store.getString(key()));
        if (!doc.isArray())
            throw JsonTypeError(QString::fromUtf8("not a JSON list"));
        const QJsonArray list = doc.array();
        QList<Server> servers;
        servers.reserve(list.size());
        for (qsizetype i = 0; i < list.size(); ++i)
            servers.append(Server::fromJson(json::objectAt(list, i, QString::fromUtf8("cached servers"))));
        co_return servers;
    } catch (const std::exception &e) {
        qCWarning(lcServerCache).noquote() << "ServerCacheService: read failed:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<void> ServerCacheService::write(QList<Server> servers)
{
    QJsonArray list;
    for (const Server &server : servers)
        list.append(server.toJson());
    if (!m_store.setString(key(), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))))
        qCWarning(lcServerCache).noquote() << "ServerCacheService: write failed: the preference file was not written";
    co_return;
}

} // namespace selu
