/*
 * Measures a live session and feeds the results to the screens. SessionStatsNotifier owns one
 * SessionStatsPoller per connected state and replaces it in rebuild(); the poller takes a baseline
 * of the traffic counters, probes latency, then repeats both in ticks that schedule their
 * successor. Snapshots flow from the poller through the notifier's publish to statsChanged, from
 * which SparklineHistoryNotifier collects rates. The empty snapshot travels the same path and
 * resets that history. Because a poller can be deleted during any wait or signal, its coroutines
 * test a QPointer to themselves before going on.
 */
#include "session_stats.h"

#include "core/config/app_config.h"
#include "core/platform/clock.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/state_container.h"
#include "core/config/build_settings.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcStats, "selu.stats")

namespace selu {

namespace {
const QString kDash = QStringLiteral("—");
} // namespace

// --- SessionStats -----------------------------------------------------------

const SessionStats &SessionStats::empty()
{
    // The flag takes part in operator==, so this differs from a default-constructed snapshot even
    // though both have no values. Copies keep the flag, which is how receivers recognise a fresh
    // start.
    static const SessionStats instance = [] {
        SessionStats s;
        s.m_isEmpty = true;
        return s;
    }();
    return instance;
}

QString SessionStats::pingLabel() const
{
    return pingMs ? QString::number(*pingMs) + QLatin1String(" ms") : kDash;
}

QString SessionStats::downloadLabel() const
{
    return downloadBps ? formatBps(*downloadBps) : kDash;
}

QString SessionStats::uploadLabel() const
{
    return uploadBps ? formatBps(*uploadBps) : kDash;
}

QString SessionStats::dataLabel() const
{
    return dataUsedBytes ? formatBytes(*dataUsedBytes) : kDash;
}

// --- latency ----------------------------------------------------------------

QCoro::Task<std::optional<qint64>> TcpLatencyProbe::connectTime(QString host, quint16 port, int timeoutMs)
{
    // Everything lives in this frame, so nothing outlives the wait. The timer
    // fires at the time-out, or at once when the connection opens or fails.
    QTcpSocket socket;
    // Declared after the socket and therefore destroyed before it. As the context of both handlers
    // below, it takes their connections with it, so the socket's own destruction cannot call into
    // this frame.
    QTimer done;
    done.setSingleShot(true);
    QElapsedTimer timer;
    std::optional<qint64> elapsedUs;
    QObject::connect(&socket, &QTcpSocket::connected, &done, [&] {
        elapsedUs = timer.nsecsElapsed() / 1000;
        // Restarting with 0 replaces the running time-out. The timer fires from the event loop, so
        // the wait below is still woken if the socket reports before it has begun.
        done.start(0);
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &done, [&done] { done.start(0); });
    // Must come before connectToHost: started afterwards, it would overwrite the zero delay set by
    // an immediate failure and wait out the full time-out.
    done.start(timeoutMs);
    // Started before the connection attempt, so looking up the host name is part of the measured
    // time.
    timer.start();
    socket.connectToHost(host, port);
    co_await qCoro(&done, &QTimer::timeout);
    socket.abort();
    if (!elapsedUs)
        co_return std::nullopt;
    // Rounded down twice: 12,345,678 ns become 12,345 µs and then 12 ms. A connection faster than
    // a millisecond reports 0, which is still a result.
    co_return *elapsedUs / 1000;
}

std::unique_ptr<LatencyProbe> LatencyProbe::create(StateContainer &)
{
    return std::make_unique<TcpLatencyProbe>();
}

QStringList pingTargets(const std::optional<Server> &server, const QString &fallbackHost)
{
    QStringList targets;
    // Skipping repeats means a server that shares the fallback host is not probed twice. With no
    // server and an empty fallback the list is empty, and probePing then reports no latency.
    const auto add = [&targets](const QString &host) {
        if (!host.isEmpty() && !targets.contains(host))
            targets << host;
    };
    if (server) {
        if (server->publicIp && !server->publicIp->isEmpty())
            add(*server->publicIp);
        else
            add(server->hostname);
    }
    add(fallbackHost);
    return targets;
}

QString pingFallbackHost()
{
    const QUrl url(AppConfig::apiBaseUrl(), QUrl::StrictMode);
    // A bare host name without a scheme parses as a path, so the URL can be valid and still have
    // no host. The address fixed at build time then takes over.
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return QUrl(QString::fromLatin1(build::kApiBaseUrl)).host();
}

// --- poller -----------------------------------------------------------------

SessionStatsPoller::SessionStatsPoller(NetstatsService &service, LatencyProbe &probe, Clock &clock,
                                       std::optional<Server> server, QString fallbackHost, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_probe(probe)
    , m_clock(&clock)
    , m_server(std::move(server))
    , m_fallbackHost(std::move(fallbackHost))
{
}

void SessionStatsPoller::start()
{
    if (m_started)
        return;
    m_started = true;
    // Detached: begin() guards itself and reports failures through failed().
    (void)begin();
}

QCoro::Task<std::optional<qint64>> SessionStatsPoller::probePing()
{
    QPointer<SessionStatsPoller> self(this);
    const QStringList targets = pingTargets(m_server, m_fallbackHost);
    LatencyProbe &probe = m_probe;
    // The first target that answers wins. With two targets and 3000 ms each, a round without
    // answers can take about 6 seconds, and the tick waiting for it grows by as much.
    for (const QString &target : targets) {
        std::optional<qint64> ms;
        try {
            ms = co_await probe.connectTime(target, kPingPort, kPingTimeoutMs);
        } catch (const std::exception &e) {
            // A probe that throws counts as no answer, and the next target is tried; latency
            // problems do not stop polling.
            qCDebug(lcStats).noquote() << "SessionStats: latency probe failed:" << e.what();
        }
        if (!self)
            co_return std::nullopt;
        if (ms)
            co_return ms;
    }
    co_return std::nullopt;
}

QCoro::Task<void> SessionStatsPoller::begin()
{
    QPointer<SessionStatsPoller> self(this);
    std::optional<NetstatsReading> baseline;
    try {
        baseline = co_await m_service.getReading();
    } catch (const std::exception &e) {
        if (self)
            Q_EMIT failed(QString::fromUtf8(e.what()));
        co_return;
    }
    // The poller may have been dropped (a disconnect) while the host answered.
    if (!self || !m_clock)
        co_return;
    // The baseline may be empty when the host had no reading; ticks then leave out the data total
    // for this whole session.
    m_baseline = baseline;
    m_previous = m_baseline;
    // Intervals are measured on the monotonic clock: a step of the wall clock
    // (a time sync, the user setting the date) neither stalls nor skews polling.
    m_referenceMs = m_clock->monotonicMs();
    Q_EMIT snapshot(SessionStats::empty());
    // A listener may delete the poller while handling the signal, so the check is needed after
    // emitting as well as after waiting.
    if (!self)
        co_return;

    const std::optional<qint64> ping = co_await probePing();
    if (!self || !m_clock)
        co_return;
    SessionStats first;
    first.pingMs = ping;
    Q_EMIT snapshot(first);
    if (!self || !m_clock)
        co_return;
    // The rhythm starts after the first probe, but the reference time dates from the baseline. If
    // the probe took 40 ms, the first rates cover about 2040 ms.
    m_nextDueMs = m_clock->monotonicMs() + kIntervalMs;
    scheduleNext();
}

void SessionStatsPoller::scheduleNext()
{
    const qint64 delay = std::max<qint64>(0, m_nextDueMs - m_clock->monotonicMs());
    m_clock->schedule(delay, this, [this] {
        // Nothing is scheduled from here, so at most one tick waits; setPaused picks it up on
        // resuming.
        if (m_paused) {
            m_tickWaiting = true;
            return;
        }
        (void)tick();
    });
}

void SessionStatsPoller::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    // With no tick waiting, one is still scheduled or running, and starting another here would
    // make two chains.
    if (!paused && m_tickWaiting) {
        m_tickWaiting = false;
        // Restarts the rhythm from now. With the old due time, a 60-second pause would leave the
        // next due time in the past and a second tick would follow immediately.
        m_nextDueMs = m_clock->monotonicMs();
        (void)tick();
    }
}

QCoro::Task<void> SessionStatsPoller::tick()
{
    QPointer<SessionStatsPoller> self(this);
    m_ticking = true;
    const qint64 tickMs = m_clock->monotonicMs();
    // Spans the time since the last good reading, not the last tick. With readings at 10,000 and
    // 14,000 ms and none at 12,000, the rates cover 4000 ms.
    const qint64 elapsedMs = tickMs - m_referenceMs;

    std::optional<NetstatsReading> reading;
    try {
        reading = co_await m_service.getReading();
    } catch (const std::exception &e) {
        // No successor is scheduled on this path, which is what ends the polling.
        if (self) {
            m_ticking = false;
            Q_EMIT failed(QString::fromUtf8(e.what()));
        }
        co_return;
    }
    if (!self || !m_clock)
        co_return;

    SessionStats stats;
    if (reading) {
        // Rates need an earlier reading and a non-zero interval to divide by.
        if (m_previous && elapsedMs >= 1) {
            const auto [down, up] = computeSpeedBps(*m_previous, *reading, elapsedMs);
            stats.downloadBps = down;
            stats.uploadBps = up;
        }
        if (m_baseline) {
            // Each direction is held at zero on its own, so a counter that fell below its baseline
            // does not eat into the other. From 1000 received and 500 sent to 4000 and 300, the
            // total is 3000 + 0.
            stats.dataUsedBytes = std::max<qint64>(0, reading->rxBytes - m_baseline->rxBytes)
                + std::max<qint64>(0, reading->txBytes - m_baseline->txBytes);
        }
        stats.source = reading->source;
        stats.lastHandshakeSec = reading->lastHandshakeSec;
        m_previous = reading;
    }

    stats.pingMs = co_await probePing();
    if (!self || !m_clock)
        co_return;
    Q_EMIT snapshot(stats);
    if (!self || !m_clock)
        co_return;
    // The reference time always belongs to the previous good reading.
    if (reading)
        m_referenceMs = tickMs;
    m_ticking = false;

    // Keep the 2-second rhythm; a tick that overran is followed at once.
    m_nextDueMs += kIntervalMs;
    // A tick due at 10,000 that ends at 10,300 is followed at 12,000. If it ends at 13,500, the
    // next is due at 13,500, and the missed beat is not made up.
    m_nextDueMs = std::max(m_nextDueMs, m_clock->monotonicMs());
    scheduleNext();
}

// --- sessionStats cell ------------------------------------------------------

SessionStatsNotifier::SessionStatsNotifier(NetstatsService &service, LatencyProbe &probe, Clock &clock,
                                           ConnectionFeed feed, QString fallbackHost, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_probe(probe)
    , m_clock(clock)
    , m_feed(std::move(feed))
    , m_fallbackHost(std::move(fallbackHost))
    , m_stats(SessionStats::empty())
{
    rebuild();
}

SessionStatsNotifier::~SessionStatsNotifier() = default;

void SessionStatsNotifier::rebuild()
{
    // Deleting the old poller first keeps its late answers out: its coroutines find their QPointer
    // null and stop.
    m_poller.reset();
    m_error.clear();
    // A feed without the callback counts as not connected.
    const bool connected = m_feed.isConnected && m_feed.isConnected();
    if (!connected) {
        publish(SessionStats::empty());
        return;
    }
    std::optional<Server> server = m_feed.connectedServer ? m_feed.connectedServer() : std::nullopt;
    m_poller = std::make_unique<SessionStatsPoller>(m_service, m_probe, m_clock, std::move(server), m_fallbackHost);
    // Set before start() so a hidden window holds back the very first tick. The baseline and the
    // first latency probe still run.
    m_poller->setPaused(!m_shown);
    // Connected before start(), because begin() can emit before start() returns.
    connect(m_poller.get(), &SessionStatsPoller::snapshot, this, &SessionStatsNotifier::publish);
    connect(m_poller.get(), &SessionStatsPoller::failed, this, [this](const QString &error) {
        qCWarning(lcStats).noquote() << "SessionStats: polling stopped:" << error;
        // Set before statsChanged goes out below, since hasError is notified by that signal.
        m_error = error;
        // Stopped until the next change of the connection state; the last
        // snapshot stays readable.
        m_poller.release()->deleteLater();
        // The poller is still emitting at this point, so it was handed to deleteLater instead of
        // being destroyed on the spot. With m_poller now null, isPolling() reads false.
        Q_EMIT statsChanged(m_stats);
    });
    m_poller->start();
}

void SessionStatsNotifier::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (m_poller)
        m_poller->setPaused(!shown);
}

void SessionStatsNotifier::publish(const SessionStats &stats)
{
    // There is no comparison with the last snapshot: two equal rates in a row are still two
    // samples for the history.
    m_stats = stats;
    Q_EMIT statsChanged(m_stats);
}

std::unique_ptr<SessionStatsNotifier> SessionStatsNotifier::create(StateContainer &container)
{
    auto &connection = container.get<ConnectionNotifier>();
    // Both callbacks hold the connection by reference, so it has to outlive the notifier.
    ConnectionFeed feed{
        [&connection] { return connection.connectionState() == VpnConnectionState::connected; },
        [&connection] { return connection.connectedServer(); },
    };
    auto stats = std::make_unique<SessionStatsNotifier>(container.get<NetstatsService>(), container.get<LatencyProbe>(),
                                                        container.get<Clock>(), std::move(feed));
    // Supplies the rebuild() on each state change that ConnectionFeed asks for; the constructor
    // has already handled the current state.
    QObject::connect(&connection, &ConnectionNotifier::connectionStateChanged, stats.get(),
                     &SessionStatsNotifier::rebuild);
    return stats;
}

// --- sparklineHistory cell --------------------------------------------------

SparklineHistoryNotifier::SparklineHistoryNotifier(SessionStatsNotifier &stats, QObject *parent)
    : QObject(parent)
{
    connect(&stats, &SessionStatsNotifier::statsChanged, this, &SparklineHistoryNotifier::onStats);
}

std::unique_ptr<SparklineHistoryNotifier> SparklineHistoryNotifier::create(StateContainer &container)
{
    return std::make_unique<SparklineHistoryNotifier>(container.get<SessionStatsNotifier>());
}

void SparklineHistoryNotifier::onStats(const SessionStats &stats)
{
    if (stats.isEmptySnapshot()) {
        // Repeated empty snapshots while there is no history cause no signal.
        if (m_history == SparklineHistory{})
            return;
        m_history = {};
        Q_EMIT historyChanged();
        return;
    }
    // Snapshots with latency only, or from a tick without a reading, add nothing, not even a zero.
    if (!stats.downloadBps || !stats.uploadBps)
        return;
    const auto append = [](QList<double> &list, double value) {
        list.append(value);
        // The 21st sample pushes out the oldest, which brings the list back to 20.
        while (list.size() > SparklineHistory::kMaxSamples)
            list.removeFirst();
    };
    // Both directions grow before the signal, so listeners see lists of equal length whose
    // positions belong to the same snapshot.
    append(m_history.download, *stats.downloadBps);
    append(m_history.upload, *stats.uploadBps);
    Q_EMIT historyChanged();
}

} // namespace selu
