#pragma once

#include "core/models/server.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace selu {

class Clock;
class ConnectionNotifier;
class SessionStatsNotifier;
class StateContainer;
struct SessionStats;

// Whether the server still answers, judged from the WireGuard handshakes the
// host reports with every statistics poll. A connected tunnel owes a first
// handshake soon after it came up; later, WireGuard renews the handshake
// every 2 minutes while traffic flows, and its keys expire after 3, so
// traffic sent over a handshake older than that sets off a new one at once.
// The server is taken as silent when such a handshake is owed and none came
// in time. Pure: times come from the caller.
struct HandshakeLimits {
    qint64 firstHandshakeMs = 15'000; // after connecting
    qint64 staleAfterMs = 180'000;    // a handshake this old is renewed by any traffic
    qint64 answerWithinMs = 15'000;   // how long a renewal may take
};

class HandshakeRule final {
public:
    using Limits = HandshakeLimits;

    explicit HandshakeRule(Limits limits = {})
        : m_limits(limits)
    {
    }

    // The tunnel came up (monotonic time): a first handshake is owed.
    void start(qint64 monotonicMs);
    // Not connected: nothing is owed, nothing is judged.
    void reset();
    // One poll: wall-clock and monotonic now, the latest handshake (seconds
    // since the epoch, 0: none yet, nothing: unknown) and whether traffic
    // went out since the previous poll. An unknown handshake judges nothing.
    void observe(qint64 wallMs, qint64 monotonicMs, std::optional<qint64> handshakeSec, bool sending);

    // A handshake is overdue; holds until a newer one arrives or reset().
    [[nodiscard]] bool noResponse() const noexcept { return m_noResponse; }
    [[nodiscard]] const Limits &limits() const noexcept { return m_limits; }

private:
    Limits m_limits;
    bool m_active = false;
    bool m_noResponse = false;
    // A handshake newer than m_owedAfter is owed by m_dueMs (monotonic).
    std::optional<qint64> m_dueMs;
    qint64 m_owedAfter = 0;
};

// How long ago the handshake was, for the screens: "12 s ago", "3 min ago",
// "2 h ago"; "None yet" for 0; empty when unknown.
[[nodiscard]] QString handshakeAgeText(std::optional<qint64> handshakeSec, qint64 nowWallMs);

// The `handshake` cell: the last handshake's age for the statistics and the
// details sheet, and the "No response from the server" warning with its
// Reconnect. It only watches: the connection's state machine is untouched,
// and Reconnect goes through the connection controller like any user.
class HandshakeWatch final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(HandshakeWatch)
    // The server has not answered a handshake in time while connected.
    Q_PROPERTY(bool noResponse READ noResponse NOTIFY changed)
    // "12 s ago", "None yet", or "—" when not connected or unknown.
    Q_PROPERTY(QString ageText READ ageText NOTIFY changed)
    // "Last handshake: 12 s ago", "No handshake yet", or empty likewise.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
public:
    static inline const QString kNoResponseMessage = QStringLiteral("No response from the server");

    HandshakeWatch(SessionStatsNotifier &stats, ConnectionNotifier &connection, Clock &clock,
                   HandshakeRule::Limits limits = {}, QObject *parent = nullptr);
    static std::unique_ptr<HandshakeWatch> create(StateContainer &container);

    [[nodiscard]] bool noResponse() const noexcept { return m_rule.noResponse(); }
    [[nodiscard]] QString ageText() const;
    [[nodiscard]] QString summary() const;

    // Moves the tunnel to the same server again (nothing when not connected).
    Q_INVOKABLE void reconnect();
    QCoro::Task<void> reconnectAsync();

Q_SIGNALS:
    void changed();

private:
    void onConnectionState();
    void onStats(const SessionStats &stats);

    ConnectionNotifier &m_connection;
    Clock &m_clock;
    HandshakeRule m_rule;
    bool m_connected = false;
    std::optional<qint64> m_lastHandshakeSec;
};

} // namespace selu
