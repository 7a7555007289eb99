#include "free_session_cache_service.h"

#include "core/models/json_read.h"
#include "core/platform/preference_store.h"
#include "core/providers/state_container.h"
#include "json_body.h"

#include <QJsonDocument>
#include <QLoggingCategory>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcFreeSession, "selu.freesession")

QString key()
{
    return QString::fromLatin1(FreeSessionCacheService::kKey);
}

// The entry's keys in their documented order.
QString encode(qint64 capMinutes, const std::optional<QString> &config, const Server &server,
               const QString &sessionToken, const QDateTime &startedAt)
{
    const JsonBody entry{
        {QStringLiteral("session_token"), sessionToken},
        {QStringLiteral("server"), server.toJson()},
        {QStringLiteral("started_at"), CachedFreeSession::formatStartedAt(startedAt)},
        {QStringLiteral("cap_minutes"), capMinutes},
        {QStringLiteral("config"), config ? QJsonValue(*config) : QJsonValue(QJsonValue::Null)},
    };
    return QString::fromUtf8(entry.toJson());
}
} // namespace

FreeSessionCacheService::FreeSessionCacheService(PreferenceStore &store)
    : m_store(store)
{
}

std::unique_ptr<FreeSessionCacheService> FreeSessionCacheService::create(StateContainer &container)
{
    return std::make_unique<FreeSessionCacheService>(container.get<PreferenceStore>());
}

QCoro::Task<void> FreeSessionCacheService::write(qint64 capMinutes, std::optional<QString> config, Server server,
                                                 QString sessionToken, QDateTime startedAt)
{
    if (!m_store.setString(key(), encode(capMinutes, config, server, sessionToken, startedAt)))
        qCWarning(lcFreeSession).noquote() << "FreeSessionCacheService: write failed: the preference file was not written";
    co_return;
}

QCoro::Task<std::optional<CachedFreeSession>> FreeSessionCacheService::read()
{
    if (!m_store.contains(key()))
        co_return std::nullopt;
    try {
        const QJsonDocument doc = json::parseStoredText(m_store.getString(key()));
        if (!doc.isObject())
            throw JsonTypeError(QString::fromUtf8("not a JSON object"));
        co_return CachedFreeSession::fromJson(doc.object());
    } catch (const std::exception &e) {
        // A damaged entry can never be restored; drop it so it is not read again.
        qCDebug(lcFreeSession).noquote() << "FreeSessionCacheService: read failed:" << e.what();
    }
    co_await clear();
    co_return std::nullopt;
}

QCoro::Task<void> FreeSessionCacheService::clear()
{
    m_store.remove(key());
    co_return;
}

} // namespace selu
