#pragma once

#include "core/models/server.h"
#include "core/services/netstats_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace selu {

class Clock;
class StateContainer;

// One published picture of the live session; every field may be absent.
struct SessionStats final {
    Q_GADGET
    Q_PROPERTY(bool hasPing READ hasPing CONSTANT)
    Q_PROPERTY(bool hasRates READ hasRates CONSTANT)
    Q_PROPERTY(bool hasDataUsed READ hasDataUsed CONSTANT)
    Q_PROPERTY(bool isEmptySnapshot READ isEmptySnapshot CONSTANT)
    Q_PROPERTY(double downloadBpsValue READ downloadBpsValue CONSTANT)
    Q_PROPERTY(double uploadBpsValue READ uploadBpsValue CONSTANT)
    Q_PROPERTY(QString pingLabel READ pingLabel CONSTANT)
    Q_PROPERTY(QString downloadLabel READ downloadLabel CONSTANT)
    Q_PROPERTY(QString uploadLabel READ uploadLabel CONSTANT)
    Q_PROPERTY(QString dataLabel READ dataLabel CONSTANT)

public:
    std::optional<qint64> pingMs;
    std::optional<double> downloadBps;
    std::optional<double> uploadBps;
    std::optional<qint64> dataUsedBytes;
    std::optional<NetstatsSource> source;
    // The latest handshake with the server (seconds since the epoch, 0: none
    // yet), as the host read it at this poll.
    std::optional<qint64> lastHandshakeSec = std::nullopt;

    // The one shared "nothing yet" snapshot. It is told apart from a polled
    // snapshot whose fields all happen to be absent: only copies of this one
    // are the empty snapshot.
    [[nodiscard]] static const SessionStats &empty();
    [[nodiscard]] bool isEmptySnapshot() const noexcept { return m_isEmpty; }

    [[nodiscard]] bool hasPing() const { return pingMs.has_value(); }
    [[nodiscard]] bool hasRates() const { return downloadBps.has_value() && uploadBps.has_value(); }
    [[nodiscard]] bool hasDataUsed() const { return dataUsedBytes.has_value(); }
    [[nodiscard]] double downloadBpsValue() const { return downloadBps.value_or(0.0); }
    [[nodiscard]] double uploadBpsValue() const { return uploadBps.value_or(0.0); }

    // Each "—" when its field is absent.
    [[nodiscard]] QString pingLabel() const;
    [[nodiscard]] QString downloadLabel() const;
    [[nodiscard]] QString uploadLabel() const;
    [[nodiscard]] QString dataLabel() const;

    friend bool operator==(const SessionStats &, const SessionStats &) = default;

private:
    bool m_isEmpty = false;
};

// The newest rate samples for the throughput charts, oldest first.
struct SparklineHistory final {
    static constexpr int kMaxSamples = 20;
    QList<double> download;
    QList<double> upload;

    friend bool operator==(const SparklineHistory &, const SparklineHistory &) = default;
};

// Times a TCP connection set-up: about one round trip to the host.
class LatencyProbe {
public:
    virtual ~LatencyProbe() = default;
    static std::unique_ptr<LatencyProbe> create(StateContainer &container);
    // Whole milliseconds until the connection opened (closed at once, no
    // data sent), or nothing when it failed or took longer than `timeoutMs`.
    virtual QCoro::Task<std::optional<qint64>> connectTime(QString host, quint16 port, int timeoutMs) = 0;
};

class TcpLatencyProbe final : public LatencyProbe {
public:
    QCoro::Task<std::optional<qint64>> connectTime(QString host, quint16 port, int timeoutMs) override;
};

// The latency targets for a server, in order and without repeats: its public
// address (else its host name), then the backend's host.
[[nodiscard]] QStringList pingTargets(const std::optional<Server> &server, const QString &fallbackHost);
// The backend's host name, the second latency target.
[[nodiscard]] QString pingFallbackHost();

// One live session's statistics: a baseline reading, the empty snapshot, a
// latency snapshot, then a snapshot every 2 seconds of the clock. A tick is
// never started before the previous one has finished, so a slow tick
// stretches the interval. Deleting the poller stops it.
class SessionStatsPoller final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionStatsPoller)
public:
    static constexpr qint64 kIntervalMs = 2000;
    static constexpr quint16 kPingPort = 443;
    static constexpr int kPingTimeoutMs = 3000;

    SessionStatsPoller(NetstatsService &service, LatencyProbe &probe, Clock &clock, std::optional<Server> server,
                       QString fallbackHost, QObject *parent = nullptr);

    void start();
    [[nodiscard]] bool isTicking() const noexcept { return m_ticking; }
    // While paused (no window shows the figures) a tick that comes due waits:
    // nothing is read, probed or published. Resuming runs it at once; its
    // rates are the averages over the pause.
    void setPaused(bool paused);

Q_SIGNALS:
    void snapshot(const selu::SessionStats &stats);
    // The counters failed in a way that is not "no reading"; polling stopped.
    void failed(const QString &error);

private:
    QCoro::Task<void> begin();
    QCoro::Task<void> tick();
    QCoro::Task<std::optional<qint64>> probePing();
    void scheduleNext();

    NetstatsService &m_service;
    LatencyProbe &m_probe;
    QPointer<Clock> m_clock;
    std::optional<Server> m_server;
    QString m_fallbackHost;
    std::optional<NetstatsReading> m_baseline;
    std::optional<NetstatsReading> m_previous;
    qint64 m_referenceMs = 0; // monotonic
    qint64 m_nextDueMs = 0;   // monotonic
    bool m_ticking = false;
    bool m_started = false;
    bool m_paused = false;
    bool m_tickWaiting = false; // came due while paused
};

// What the statistics need to know about the connection. Whoever builds the
// cell also calls rebuild() on every change of the connection state.
struct ConnectionFeed {
    std::function<bool()> isConnected;
    std::function<std::optional<Server>()> connectedServer;
};

// The `sessionStats` cell: polls while connected and starts afresh on every
// change of the connection state; otherwise holds the empty snapshot.
class SessionStatsNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(SessionStatsNotifier)
    Q_PROPERTY(selu::SessionStats stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY statsChanged)
    // Whether a window shows the figures (the main window is neither hidden
    // to the tray nor minimised); polling pauses while it does not.
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
public:
    SessionStatsNotifier(NetstatsService &service, LatencyProbe &probe, Clock &clock, ConnectionFeed feed,
                         QString fallbackHost = pingFallbackHost(), QObject *parent = nullptr);
    ~SessionStatsNotifier() override;
    static std::unique_ptr<SessionStatsNotifier> create(StateContainer &container);

    [[nodiscard]] const SessionStats &stats() const noexcept { return m_stats; }
    [[nodiscard]] bool hasError() const noexcept { return !m_error.isEmpty(); }
    [[nodiscard]] const QString &errorText() const noexcept { return m_error; }
    [[nodiscard]] bool isPolling() const { return m_poller != nullptr; }
    [[nodiscard]] bool isShown() const noexcept { return m_shown; }
    void setShown(bool shown);

    // Drops the running stream and starts the one for the current state.
    Q_SLOT void rebuild();

Q_SIGNALS:
    // Every new snapshot, equal to the last or not.
    void statsChanged(const selu::SessionStats &stats);
    void shownChanged();

private:
    void publish(const SessionStats &stats);

    NetstatsService &m_service;
    LatencyProbe &m_probe;
    Clock &m_clock;
    ConnectionFeed m_feed;
    QString m_fallbackHost;
    SessionStats m_stats;
    QString m_error;
    bool m_shown = true;
    std::unique_ptr<SessionStatsPoller> m_poller;
};

// The `sparklineHistory` cell: the last 20 rates of each direction, cleared
// whenever the session starts afresh.
class SparklineHistoryNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(SparklineHistoryNotifier)
    Q_PROPERTY(QList<double> download READ download NOTIFY historyChanged)
    Q_PROPERTY(QList<double> upload READ upload NOTIFY historyChanged)
public:
    explicit SparklineHistoryNotifier(SessionStatsNotifier &stats, QObject *parent = nullptr);
    static std::unique_ptr<SparklineHistoryNotifier> create(StateContainer &container);

    [[nodiscard]] const SparklineHistory &history() const noexcept { return m_history; }
    [[nodiscard]] const QList<double> &download() const noexcept { return m_history.download; }
    [[nodiscard]] const QList<double> &upload() const noexcept { return m_history.upload; }

    // Takes one snapshot of the statistics stream.
    void onStats(const SessionStats &stats);

Q_SIGNALS:
    void historyChanged();

private:
    SparklineHistory m_history;
};

} // namespace selu

Q_DECLARE_METATYPE(selu::SessionStats)
