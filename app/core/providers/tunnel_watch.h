#pragma once

#include "core/providers/tunnel_move_rule.h"

#include <QCoroTask>
#include <QObject>

namespace selu {

class AccountView;
class Clock;
class SettingsNotifier;
class TunnelService;

// The host's tunnel and firewall block as the app follows them, beside the
// connection controller: while connected it asks the host every few seconds
// whether the tunnel is still up; it holds the tunnel's phase by
// TunnelMoveRule and with it whether the kill switch's banner shows; and it
// carries to the host at once what the user changes while connected (the kill
// switch, "Allow local network") and the block's release by turning the
// switch off or signing out. Stops and starts stay the controller's.
class TunnelWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelWatch)

public:
    TunnelWatch(TunnelService &tunnel, SettingsNotifier &settings, AccountView &account, Clock &clock,
                qint64 statusPollMs, QObject *parent = nullptr);
    ~TunnelWatch() override;

    // Feeds `event` to the rule with the kill switch as it is now. The
    // step's stop is the caller's to make; settle() does the rest.
    TunnelStep note(TunnelEvent event);
    // What of `step` is not a stop: a release, a firewall change, the
    // question whether the host blocks (its answer fed back to the rule);
    // then the banner follows the phase. Never throws.
    QCoro::Task<void> settle(TunnelStep step);
    // Asks the host whether it blocks and follows its answer (start-up).
    QCoro::Task<void> checkHost();
    // The tunnel started with these settings; any change since reaches the host now.
    void tunnelUp(bool killSwitch, bool allowLocalNetwork);

    [[nodiscard]] TunnelPhase phase() const noexcept { return m_rule.phase(); }
    // The kill switch holds the internet blocked while no tunnel is up.
    [[nodiscard]] bool blocking() const noexcept { return m_blocking; }

    // The status poll runs while connected.
    void startPolling();
    void stopPolling();

Q_SIGNALS:
    void blockingChanged();
    // The host reports the tunnel down while it was being watched.
    void tunnelLost();

private:
    void publish();
    void schedulePoll();
    QCoro::Task<void> poll(quint64 generation);
    void onKillSwitchChanged();
    void onAllowLocalNetworkChanged();
    void onAccountChanged();
    // A settings change in a phase where the host acts on it at once (detached; catches everything).
    QCoro::Task<void> follow(TunnelEvent event);

    TunnelService &m_tunnel;
    SettingsNotifier &m_settings;
    AccountView &m_account;
    Clock &m_clock;
    const qint64 m_statusPollMs;

    TunnelMoveRule m_rule;
    bool m_blocking = false;
    bool m_lastKillSwitch = false;
    bool m_lastSignedIn = false;
    quint64 m_pollTimer = 0;
    // Counts the polling runs, so an answer for an earlier one is dropped.
    quint64 m_pollGeneration = 0;
};

} // namespace selu
