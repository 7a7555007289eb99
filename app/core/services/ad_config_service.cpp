#include "ad_config_service.h"

#include "api_client.h"
#include "core/models/json_read.h"
#include "core/platform/ads_log.h"
#include "core/platform/preference_store.h"
#include "core/providers/state_container.h"

#include <QJsonDocument>
#include <QPointer>

namespace selu {

AdConfigService::AdConfigService(ApiClient &api, PreferenceStore &store, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_store(store)
{
}

std::unique_ptr<AdConfigService> AdConfigService::create(StateContainer &container)
{
    return std::make_unique<AdConfigService>(container.get<ApiClient>(), container.get<PreferenceStore>());
}

std::optional<RemoteAdConfig> AdConfigService::readStored() const
{
    const auto text = m_store.getString(QString::fromLatin1(kCacheKey));
    if (!text)
        return std::nullopt;
    try {
        const QJsonDocument doc = RemoteAdConfig::decodeStrict(text->toUtf8());
        if (!doc.isObject())
            throw JsonTypeError(QStringLiteral("the stored configuration is not an object"));
        return RemoteAdConfig::fromJson(doc.object());
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdConfigService: cache read error: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QCoro::Task<RemoteAdConfig> AdConfigService::loadAndRefresh()
{
    const auto stored = readStored();
    (void)refresh(); // detached; never throws
    co_return stored.value_or(RemoteAdConfig::defaults());
}

QCoro::Task<void> AdConfigService::refresh()
{
    QPointer<AdConfigService> self(this);
    std::optional<RemoteAdConfig> fetched;
    try {
        const QByteArray text = co_await m_api.getPublicText(QStringLiteral("/ad-config"));
        const QJsonValue data = RemoteAdConfig::decodeStrict(text).object().value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isNull()) {
            if (!data.isObject())
                throw JsonTypeError(QStringLiteral("data"), QStringLiteral("object"), data);
            fetched = RemoteAdConfig::fromJson(data.toObject());
        }
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdConfigService: refresh failed: " + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (fetched) {
        const QString text = QString::fromUtf8(QJsonDocument(fetched->toJson()).toJson(QJsonDocument::Compact));
        if (!m_store.setString(QString::fromLatin1(kCacheKey), text))
            qCWarning(lcAds).noquote() << "AdConfigService: cache write error: the preference file could not be written";
    }
    Q_EMIT refreshFinished();
}

} // namespace selu
