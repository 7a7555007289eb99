#include "handshake_watch.h"

#include "core/platform/clock.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/session_stats.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHandshake, "selu.handshake")

namespace selu {

// --- HandshakeRule ------------------------------------------------------------

void HandshakeRule::start(qint64 monotonicMs)
{
    m_active = true;
    m_noResponse = false;
    m_owedAfter = 0;
    m_dueMs = monotonicMs + m_limits.firstHandshakeMs;
}

void HandshakeRule::reset()
{
    m_active = false;
    m_noResponse = false;
    m_dueMs.reset();
    m_owedAfter = 0;
}

void HandshakeRule::observe(qint64 wallMs, qint64 monotonicMs, std::optional<qint64> handshakeSec, bool sending)
{
    if (!m_active || !handshakeSec || *handshakeSec < 0)
        return;
    const qint64 handshake = *handshakeSec;
    if (handshake > m_owedAfter) {
        // The owed handshake (or a newer one) came: the server answers.
        m_dueMs.reset();
        m_noResponse = false;
        m_owedAfter = 0;
    }
    // Traffic over expired keys makes WireGuard start a handshake at once.
    if (!m_dueMs && handshake > 0 && sending && wallMs - handshake * 1000 > m_limits.staleAfterMs) {
        m_dueMs = monotonicMs + m_limits.answerWithinMs;
        m_owedAfter = handshake;
    }
    if (m_dueMs && monotonicMs >= *m_dueMs)
        m_noResponse = true;
}

QString handshakeAgeText(std::optional<qint64> handshakeSec, qint64 nowWallMs)
{
    if (!handshakeSec || *handshakeSec < 0)
        return {};
    if (*handshakeSec == 0)
        return QStringLiteral("None yet");
    // A handshake a little ahead of this clock (another clock's rounding) is "now".
    const qint64 age = std::max<qint64>(0, nowWallMs / 1000 - *handshakeSec);
    if (age < 60)
        return QStringLiteral("%1 s ago").arg(age);
    if (age < 3600)
        return QStringLiteral("%1 min ago").arg(age / 60);
    return QStringLiteral("%1 h ago").arg(age / 3600);
}

// --- HandshakeWatch -----------------------------------------------------------

HandshakeWatch::HandshakeWatch(SessionStatsNotifier &stats, ConnectionNotifier &connection, Clock &clock,
                               HandshakeRule::Limits limits, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_clock(clock)
    , m_rule(limits)
{
    connect(&connection, &ConnectionNotifier::connectionStateChanged, this, &HandshakeWatch::onConnectionState);
    connect(&stats, &SessionStatsNotifier::statsChanged, this, &HandshakeWatch::onStats);
    onConnectionState();
}

std::unique_ptr<HandshakeWatch> HandshakeWatch::create(StateContainer &container)
{
    return std::make_unique<HandshakeWatch>(container.get<SessionStatsNotifier>(), container.get<ConnectionNotifier>(),
                                            container.get<Clock>());
}

void HandshakeWatch::onConnectionState()
{
    const bool connected = m_connection.connectionState() == VpnConnectionState::connected;
    if (connected == m_connected)
        return;
    m_connected = connected;
    m_lastHandshakeSec.reset();
    if (connected)
        m_rule.start(m_clock.monotonicMs());
    else
        m_rule.reset();
    Q_EMIT changed();
}

void HandshakeWatch::onStats(const SessionStats &stats)
{
    if (!m_connected || stats.isEmptySnapshot())
        return;
    const bool was = m_rule.noResponse();
    if (stats.lastHandshakeSec)
        m_lastHandshakeSec = stats.lastHandshakeSec;
    m_rule.observe(m_clock.nowMs(), m_clock.monotonicMs(), stats.lastHandshakeSec, stats.uploadBps.value_or(0) > 0);
    if (m_rule.noResponse() != was)
        qCInfo(lcHandshake).noquote() << "HandshakeWatch:"
                                      << (m_rule.noResponse() ? "no handshake from the server in time"
                                                              : "the server answers again");
    Q_EMIT changed();
}

QString HandshakeWatch::ageText() const
{
    const QString age = m_connected ? handshakeAgeText(m_lastHandshakeSec, m_clock.nowMs()) : QString();
    return age.isEmpty() ? QStringLiteral("—") : age;
}

QString HandshakeWatch::summary() const
{
    if (!m_connected || !m_lastHandshakeSec)
        return {};
    if (*m_lastHandshakeSec == 0)
        return QStringLiteral("No handshake yet");
    return QStringLiteral("Last handshake: ") + handshakeAgeText(m_lastHandshakeSec, m_clock.nowMs());
}

void HandshakeWatch::reconnect()
{
    // Detached: the controller's operations never throw, so nothing is lost.
    (void)reconnectAsync();
}

QCoro::Task<void> HandshakeWatch::reconnectAsync()
{
    const std::optional<Server> server = m_connection.connectedServer();
    if (m_connection.connectionState() != VpnConnectionState::connected || !server)
        co_return;
    // One move of the tunnel to the same server: the block holds until the new tunnel is up.
    co_await m_connection.moveToAsync(*server);
}

} // namespace selu
