#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>

#include <memory>

namespace selu {

class Clock;
class PreferenceStore;
class StateContainer;

// The stored history of interstitials shown, so the hourly cap and the
// minimum interval hold across restarts. Times come from the app's clock.
class AdFrequencyService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdFrequencyService)
public:
    static constexpr auto kHistoryKey = "ad_impression_timestamps_v1";
    static constexpr qint64 kWindowSeconds = 3600;

    AdFrequencyService(PreferenceStore &store, Clock &clock, QObject *parent = nullptr);
    static std::unique_ptr<AdFrequencyService> create(StateContainer &container);

    // Adds now to the history and keeps only the last hour.
    QCoro::Task<void> record();
    // Whether the history allows another interstitial now; a limit of 0 or
    // less is off. Writes nothing.
    QCoro::Task<bool> canShowNow(qint64 capPerHour, qint64 minIntervalSeconds);

    // The impressions of the last hour at `now`, oldest first. An entry later
    // than now counts as now, and one more than an hour ahead is dropped: a
    // clock that was set back must not hold ads off for ever.
    [[nodiscard]] QList<QDateTime> recentImpressions(const QDateTime &now) const;
    // A local date-time with milliseconds and no zone, as stored.
    [[nodiscard]] static QString format(const QDateTime &time);

private:
    [[nodiscard]] QList<QDateTime> load() const;

    PreferenceStore &m_store;
    Clock &m_clock;
};

} // namespace selu
