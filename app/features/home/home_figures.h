#pragma once

#include "core/providers/container_bound.h"
#include "core/providers/session_stats.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace selu {

class ConnectionNotifier;
class SessionLimitController;
class SessionStatsNotifier;
class StateContainer;

// The live connection's figures on the home page as ready texts, made in C++
// when their source ticks (the elapsed time once a second, the statistics
// every 2 s), so that the page's bindings only take strings: nothing is
// formatted, wrapped or collected in the JavaScript heap at every tick.
// While not `live` (the page out of view, the window hidden or minimised)
// the texts hold still; turning live takes the newest at once.
class HomeFigures : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(HomeFigures)
    Q_PROPERTY(bool live READ isLive WRITE setLive NOTIFY liveChanged)
    // "HH:MM:SS" since the connection started; "00:00:00" while not connected.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    // Whether the live session has a cap, and what is left of it ("12 min left").
    Q_PROPERTY(bool capped READ isCapped NOTIFY remainingChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY remainingChanged)
    // The compact statistics, each "—" unless connected with a snapshot that has it.
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY statsChanged)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY statsChanged)
    Q_PROPERTY(QString dataText READ dataText NOTIFY statsChanged)
    Q_PROPERTY(QString pingText READ pingText NOTIFY statsChanged)
    Q_PROPERTY(bool ratesLive READ ratesLive NOTIFY statsChanged)
    Q_PROPERTY(bool dataLive READ dataLive NOTIFY statsChanged)
    Q_PROPERTY(bool pingLive READ pingLive NOTIFY statsChanged)
public:
    explicit HomeFigures(QObject *parent = nullptr);

    [[nodiscard]] bool isLive() const noexcept { return m_live; }
    void setLive(bool live);

    [[nodiscard]] const QString &elapsedText() const noexcept { return m_elapsed; }
    [[nodiscard]] bool isCapped() const noexcept { return m_capped; }
    [[nodiscard]] const QString &remainingText() const noexcept { return m_remaining; }
    [[nodiscard]] const QString &downloadText() const noexcept { return m_stats.download; }
    [[nodiscard]] const QString &uploadText() const noexcept { return m_stats.upload; }
    [[nodiscard]] const QString &dataText() const noexcept { return m_stats.data; }
    [[nodiscard]] const QString &pingText() const noexcept { return m_stats.ping; }
    [[nodiscard]] bool ratesLive() const noexcept { return m_stats.ratesLive; }
    [[nodiscard]] bool dataLive() const noexcept { return m_stats.dataLive; }
    [[nodiscard]] bool pingLive() const noexcept { return m_stats.pingLive; }

Q_SIGNALS:
    void liveChanged();
    void elapsedChanged();
    void remainingChanged();
    void statsChanged();

private:
    void attached(StateContainer &container) override;

    struct StatsTexts {
        QString download;
        QString upload;
        QString data;
        QString ping;
        bool ratesLive = false;
        bool dataLive = false;
        bool pingLive = false;
        friend bool operator==(const StatsTexts &, const StatsTexts &) = default;
    };
    [[nodiscard]] bool connected() const;
    void updateElapsed();
    void updateRemaining();
    void updateStats();

    QPointer<ConnectionNotifier> m_connection;
    QPointer<SessionLimitController> m_limit;
    QPointer<SessionStatsNotifier> m_sessionStats;
    bool m_live = true;
    QString m_elapsed;
    bool m_capped = false;
    QString m_remaining;
    StatsTexts m_stats;
};

} // namespace selu
