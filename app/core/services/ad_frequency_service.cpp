#include "ad_frequency_service.h"

#include "core/models/json_read.h"
#include "core/platform/ads_log.h"
#include "core/platform/clock.h"
#include "core/platform/preference_store.h"
#include "core/providers/state_container.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace selu {

AdFrequencyService::AdFrequencyService(PreferenceStore &store, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock)
{
}

std::unique_ptr<AdFrequencyService> AdFrequencyService::create(StateContainer &container)
{
    return std::make_unique<AdFrequencyService>(container.get<PreferenceStore>(), container.get<Clock>());
}

QString AdFrequencyService::format(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QList<QDateTime> AdFrequencyService::load() const
{
    QList<QDateTime> times;
    const auto text = m_store.getString(QString::fromLatin1(kHistoryKey));
    if (!text)
        return times;
    try {
        const QJsonDocument doc = json::parseStoredText(text);
        if (!doc.isArray())
            throw JsonTypeError(QStringLiteral("the stored history is not an array"));
        for (const QJsonValue &v : doc.array()) {
            if (!v.isString())
                continue;
            // Stored without a zone: local time, as written.
            auto parsed = json::parseIsoDateTime(v.toString());
            if (parsed && parsed->timeSpec() == Qt::LocalTime)
                times << *parsed;
        }
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdFrequencyService: load error: " + QString::fromUtf8(e.what());
        times.clear();
    }
    return times;
}

QList<QDateTime> AdFrequencyService::recentImpressions(const QDateTime &now) const
{
    const QDateTime windowStart = now.addSecs(-kWindowSeconds);
    const QDateTime farAhead = now.addSecs(kWindowSeconds);
    QList<QDateTime> recent;
    for (const QDateTime &t : load()) {
        if (t > farAhead)
            continue;
        const QDateTime counted = t > now ? now : t;
        if (counted > windowStart)
            recent << counted;
    }
    std::sort(recent.begin(), recent.end());
    return recent;
}

QCoro::Task<void> AdFrequencyService::record()
{
    const QDateTime now = m_clock.now();
    QList<QDateTime> kept = recentImpressions(now);
    kept << now;
    QJsonArray array;
    for (const QDateTime &t : kept)
        array.append(format(t));
    const QString text = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!m_store.setString(QString::fromLatin1(kHistoryKey), text))
        qCWarning(lcAds).noquote() << "AdFrequencyService: save error: the preference file could not be written";
    co_return;
}

QCoro::Task<bool> AdFrequencyService::canShowNow(qint64 capPerHour, qint64 minIntervalSeconds)
{
    const QDateTime now = m_clock.now();
    const QList<QDateTime> recent = recentImpressions(now);
    if (capPerHour > 0 && recent.size() >= capPerHour)
        co_return false;
    if (minIntervalSeconds > 0 && !recent.isEmpty() && recent.constLast().secsTo(now) < minIntervalSeconds)
        co_return false;
    co_return true;
}

} // namespace selu
