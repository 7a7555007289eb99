#pragma once

#include "core/models/server.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace selu {

class AccountView;
class Clock;
class ConnectionNotifier;
class ServerCatalogue;
class StateContainer;

// What the home screen shows of the free-session cap.
struct SessionLimitState final {
    // The cap of the live capped session; nothing when no cap applies.
    std::optional<std::chrono::milliseconds> cap;
    // A capped session was just ended; the user's choice (continue or upgrade) is awaited.
    bool awaitingContinue = false;

    friend bool operator==(const SessionLimitState &, const SessionLimitState &) = default;
};

// The app's lifecycle as the cap sees it.
enum class AppLifecycle { resumed, inactive, paused, detached };

// Ends free-tier sessions when their cap runs out and then waits for the user
// to continue for free (a new session) or to upgrade. A session brought back
// after a restart keeps counting from its first start with its cached cap.
class SessionLimitController final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(SessionLimitController)
    // Milliseconds, or undefined when no cap applies.
    Q_PROPERTY(QVariant cap READ capValue NOTIFY sessionLimitChanged)
    Q_PROPERTY(bool awaitingContinue READ awaitingContinue NOTIFY sessionLimitChanged)
    // Set while the controller itself is ending a session.
    Q_PROPERTY(bool ending READ isEnding NOTIFY endingChanged)
    // Milliseconds left of the live capped session, or undefined when no cap applies.
    Q_PROPERTY(QVariant sessionRemaining READ sessionRemainingValue NOTIFY sessionRemainingChanged)

public:
    static constexpr qint64 kDefaultCapMinutes = 90;

    SessionLimitController(ConnectionNotifier &connection, ServerCatalogue &catalogue, AccountView &account,
                           Clock &clock, QObject *parent = nullptr);
    ~SessionLimitController() override;
    // Follows the application's state when one is running.
    static std::unique_ptr<SessionLimitController> create(StateContainer &container);

    [[nodiscard]] const SessionLimitState &sessionLimit() const noexcept { return m_state; }
    [[nodiscard]] bool awaitingContinue() const noexcept { return m_state.awaitingContinue; }
    [[nodiscard]] bool isEnding() const noexcept { return m_ending; }
    // The cap minus the connection's elapsed time (the whole cap while that is unknown), never below zero.
    [[nodiscard]] std::optional<std::chrono::milliseconds> sessionRemaining() const;
    // The cap for a session that was not restored: none without ads, else the
    // account's cap when at least a minute, else 90 minutes.
    [[nodiscard]] std::optional<std::chrono::milliseconds> resolveCap() const;

    // The user chose to go on for free: a new session on the recommended
    // server, or on the ended session's server when there is no recommendation.
    Q_INVOKABLE QCoro::QmlTask continueSession();
    QCoro::Task<void> continueSessionAsync();
    // The user chose anything else or closed the sheet; they stay disconnected
    // (and blocked, with the banner, when the kill switch is on).
    Q_INVOKABLE void dismissContinue();

    void handleLifecycle(AppLifecycle lifecycle);

Q_SIGNALS:
    void sessionLimitChanged();
    void endingChanged();
    void sessionRemainingChanged();

private:
    void onConnectionStateChanged();
    void armTimer();
    void startTimer(qint64 ms);
    void stopTimer();
    void endSoon();
    QCoro::Task<void> endSession();
    void publish(SessionLimitState state);
    void setEnding(bool ending);
    [[nodiscard]] QVariant capValue() const;
    [[nodiscard]] QVariant sessionRemainingValue() const;

    ConnectionNotifier &m_connection;
    ServerCatalogue &m_catalogue;
    AccountView &m_account;
    Clock &m_clock;
    SessionLimitState m_state;
    quint64 m_timer = 0;
    bool m_ending = false;
    std::optional<Server> m_endedServer;
};

} // namespace selu
