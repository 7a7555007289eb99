#pragma once

#include "core/models/server.h"
#include "core/providers/tunnel_move_rule.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace selu {

class AccountView;
class Clock;
class DeviceInfoService;
class FreeSessionCacheService;
class IpService;
class ServerCatalogue;
class SettingsNotifier;
class StateContainer;
class TunnelService;
class TunnelWatch;
class VPNService;

// The VPN connection's state machine and the only place that brings a tunnel
// up or down. Screens, the tray and the session cap call it; it chooses the
// account way (a peer of the user's own per server) or the free way (a capped
// free session), starts the tunnel through the host, and publishes what the
// app shows about the live connection. Failures end in `disconnected` with
// one of three short messages in `connectionError`; nothing fails to a caller.
//
// Operations never overlap at the host: a disconnect accepted while
// connecting waits for the attempt to reach its next step (the attempt is then
// abandoned) and its stop takes down whatever the attempt brought up; a
// connect asked for while disconnecting runs once the disconnect is done,
// unless the user asked to disconnect again after it (the last request wins).
//
// Moving the tunnel (another server, a reconnect) is one operation: the stop
// keeps the host's block, the new configuration is fetched and the new tunnel
// started, and the state goes from connected through connecting to connected.
// What each transition does with the block is TunnelMoveRule's; the status
// poll and the block's state are TunnelWatch's.
class ConnectionNotifier final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(ConnectionNotifier)

public:
    enum class VpnConnectionState {
        disconnected,  // no tunnel
        connecting,    // an attempt (or a restore) is under way
        connected,     // the host reported the tunnel up
        disconnecting, // a stop is under way
        error,         // never entered here; the tray has a look for it
    };
    Q_ENUM(VpnConnectionState)

private:
    Q_PROPERTY(VpnConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    // "disconnected", "connecting", "connected", "disconnecting" or "error".
    Q_PROPERTY(QString connectionStateName READ connectionStateName NOTIFY connectionStateChanged)
    // Empty, or one of the three user-facing messages; cleared by the next connect.
    Q_PROPERTY(QString connectionError READ connectionError NOTIFY connectionErrorChanged)
    // The configuration as the backend or the cache gave it (before the DNS and kill-switch rewriting).
    Q_PROPERTY(QString currentConfig READ currentConfig NOTIFY currentConfigChanged)
    Q_PROPERTY(QString networkIp READ networkIp NOTIFY networkIpChanged)
    Q_PROPERTY(QString dns READ dns NOTIFY dnsChanged)
    Q_PROPERTY(QString publicIp READ publicIp NOTIFY publicIpChanged)
    // Invalid while not connected.
    Q_PROPERTY(QDateTime connectionStartedAt READ connectionStartedAt NOTIFY connectionStartedAtChanged)
    // Milliseconds since the connection started; 0 while not connected. Ticks
    // once a second while `elapsedShown`.
    Q_PROPERTY(qint64 connectionElapsed READ connectionElapsedMs NOTIFY connectionElapsedChanged)
    // Whether a window shows the elapsed time (the main window is neither
    // hidden to the tray nor minimised). The once-a-second tick only serves
    // the screens, so it stops meanwhile; showing again ticks at once.
    Q_PROPERTY(bool elapsedShown READ elapsedShown WRITE setElapsedShown NOTIFY elapsedShownChanged)
    Q_PROPERTY(int homeTabIndex READ homeTabIndex WRITE setHomeTabIndex NOTIFY homeTabIndexChanged)
    // The live connection's server; `valid` is false when there is none.
    Q_PROPERTY(selu::Server connectedServer READ connectedServerOrEmpty NOTIFY connectedServerChanged)
    // The kill switch holds the internet blocked while no tunnel is up (the
    // tunnel died, a move failed, the user left the cap's sheet): the screens
    // say so and offer to reconnect; disconnect() lifts the block.
    Q_PROPERTY(bool killSwitchBlocking READ killSwitchBlocking NOTIFY killSwitchBlockingChanged)

public:
    static inline const QString kDeviceLimitMessage =
        QStringLiteral("Device limit reached — disconnect another device or go Premium");
    static inline const QString kServerUnavailableMessage =
        QStringLiteral("Server unavailable right now — try another location");
    static inline const QString kGenericFailureMessage = QStringLiteral("Couldn't connect — please try again");
    // Sent as the device id of a computer that reports no system id.
    static inline const QString kUnknownDeviceId = QStringLiteral("unknown-device");
    // While connected, the host is asked this often whether the tunnel is still up.
    static constexpr qint64 kStatusPollMs = 2000;

    struct Dependencies {
        VPNService &vpn;
        TunnelService &tunnel;
        IpService &ip;
        DeviceInfoService &deviceInfo;
        FreeSessionCacheService &freeSessionCache;
        SettingsNotifier &settings;
        ServerCatalogue &catalogue;
        AccountView &account;
        Clock &clock;
    };

    explicit ConnectionNotifier(Dependencies deps, QObject *parent = nullptr);
    ~ConnectionNotifier() override;
    static std::unique_ptr<ConnectionNotifier> create(StateContainer &container);

    // QML and fire-and-forget callers. Each returns at once; QML may chain
    // .then() to run something when the operation is done.
    Q_INVOKABLE QCoro::QmlTask connect(const selu::Server &server);
    Q_INVOKABLE QCoro::QmlTask disconnect();
    // connected → disconnect; disconnected → connect; otherwise nothing.
    Q_INVOKABLE QCoro::QmlTask toggle(const selu::Server &server);
    // connect only when disconnected.
    Q_INVOKABLE QCoro::QmlTask reconnect(const selu::Server &server);
    // A server picked from a list: connected to another server → disconnect,
    // then connect to this one; connected to it already → nothing;
    // disconnected → connect; connecting or disconnecting → nothing.
    Q_INVOKABLE QCoro::QmlTask switchTo(const selu::Server &server);
    // Connects to the last used server when the user turned auto-connect on.
    Q_INVOKABLE QCoro::QmlTask autoConnect();
    // Brings back a free session that was live when the app last stopped.
    Q_INVOKABLE QCoro::QmlTask restoreSessionIfNeeded();
    // The home screen takes the message once it has shown it.
    Q_INVOKABLE void clearConnectionError();

    // The same operations for C++ callers that wait for them. None of them throws.
    QCoro::Task<void> connectAsync(Server server);
    QCoro::Task<void> disconnectAsync();
    // When connected and nothing else runs: moves the tunnel to `server` (the
    // same one for a reconnect) as one operation whose first stop keeps the
    // host's block until the new tunnel is up. A move that fails leaves the
    // block with the kill switch on (the banner shows) and lifts it with the
    // switch off. Otherwise nothing.
    QCoro::Task<void> moveToAsync(Server server);
    // Quitting: no look-up of the public address waits any longer, and the
    // tunnel goes down as by the user's Disconnect.
    QCoro::Task<void> quitAsync();
    QCoro::Task<void> toggleAsync(Server server);
    QCoro::Task<void> reconnectAsync(Server server);
    QCoro::Task<void> switchToAsync(Server server);
    QCoro::Task<void> autoConnectAsync();
    QCoro::Task<void> restoreSessionIfNeededAsync();
    // When connected: disconnects and gives the server it was connected to
    // (for the session cap's continue offer). Otherwise nothing, at once.
    // With the kill switch on the block stays while the user chooses; a
    // connect then ("Continue free") keeps it until its tunnel is up.
    QCoro::Task<std::optional<Server>> endSessionForReconnect();
    // The user left the cap's sheet without continuing: a block that the
    // kill switch keeps now shows with its banner.
    void capChoiceDismissed();

    // The cap of a restored free session, handed over once to the session cap.
    std::optional<qint64> consumeRestoredCapMinutes();

    [[nodiscard]] VpnConnectionState connectionState() const noexcept { return m_state; }
    [[nodiscard]] QString connectionStateName() const;
    [[nodiscard]] const QString &connectionError() const noexcept { return m_connectionError; }
    [[nodiscard]] const QString &currentConfig() const noexcept { return m_currentConfig; }
    // What "Export Config" may write: a configuration whose session is live
    // (connected, or until the stop completes), or, after a failed start,
    // the account peer's configuration that was last connected (the peer
    // outlives the failure). Empty otherwise: a free session's configuration
    // dies with its session, which a failed attempt ends.
    [[nodiscard]] QString exportableConfig() const;
    [[nodiscard]] const QString &networkIp() const noexcept { return m_networkIp; }
    [[nodiscard]] const QString &dns() const noexcept { return m_dns; }
    [[nodiscard]] const QString &publicIp() const noexcept { return m_publicIp; }
    [[nodiscard]] const QDateTime &connectionStartedAt() const noexcept { return m_connectionStartedAt; }
    // Nothing while not connected.
    [[nodiscard]] std::optional<qint64> connectionElapsed() const;
    [[nodiscard]] qint64 connectionElapsedMs() const { return connectionElapsed().value_or(0); }
    [[nodiscard]] bool elapsedShown() const noexcept { return m_elapsedShown; }
    void setElapsedShown(bool shown);
    [[nodiscard]] int homeTabIndex() const noexcept { return m_homeTabIndex; }
    [[nodiscard]] bool killSwitchBlocking() const noexcept;
    void setHomeTabIndex(int index);
    // The app moves the tunnel right now (a switch, a reconnect): its stop
    // and start are one operation, not a disconnect and a connect.
    [[nodiscard]] bool movingTunnel() const noexcept { return m_operation == Operation::move; }
    // The app is quitting.
    [[nodiscard]] bool quitting() const noexcept { return m_quitting; }
    // What the host's tunnel and block are doing, as the rule follows them.
    [[nodiscard]] TunnelPhase tunnelPhase() const noexcept;

    [[nodiscard]] const std::optional<Server> &connectedServer() const noexcept { return m_connectedServer; }
    [[nodiscard]] Server connectedServerOrEmpty() const { return m_connectedServer.value_or(Server{}); }
    // When the live free session was granted; nothing for account connections.
    [[nodiscard]] const std::optional<QDateTime> &freeSessionStartedAt() const noexcept
    {
        return m_freeSessionStartedAt;
    }

    // The account's peer that carries the live connection; nothing while not
    // connected or connected for free.
    [[nodiscard]] std::optional<qint64> livePeerId() const;

Q_SIGNALS:
    void connectionStateChanged();
    void connectionErrorChanged();
    void currentConfigChanged();
    void networkIpChanged();
    void dnsChanged();
    void publicIpChanged();
    void connectionStartedAtChanged();
    void connectionElapsedChanged();
    void elapsedShownChanged();
    void homeTabIndexChanged();
    void connectedServerChanged();
    void killSwitchBlockingChanged();
    // The account way created a peer for this device: the account's list of peers changed.
    void accountPeerCreated();
    // An operation (connect, move, restore or disconnect) has finished; internal sequencing.
    void operationFinished();

private:
    // The operation in flight; one at a time at the host.
    enum class Operation {
        none,       // nothing runs: a request starts at once
        attempt,    // a connect or a restore brings a tunnel up
        move,       // the app moves the tunnel; its block holds throughout
        abandoned,  // a disconnect took over the attempt or move, which stops at its next step
        disconnect, // a stop runs
    };
    // A disconnect took over the running attempt.
    struct Abandoned {};

    [[nodiscard]] bool isBusy() const noexcept { return m_operation != Operation::none; }
    // A connect (from no tunnel) or a move (from the live one).
    QCoro::Task<void> runAttempt(Server server, TunnelEvent event);
    // The attempt or move is over: hands over to a waiting disconnect, or frees the way.
    void finishAttempt();
    // A cached free session that will not come back: its tunnel down (failures
    // ignored; a block stays with the kill switch on), then the cache entry gone.
    QCoro::Task<void> dropCachedSession(bool keepBlock);
    QCoro::Task<QString> obtainAccountConfig(Server server);
    // The free tier cannot use a premium-only server (one still selected from
    // before a sign-out): the free server stands in for it, and is selected.
    QCoro::Task<Server> freeTierServerFor(Server server);
    // Detached work: each catches everything it raises.
    QCoro::Task<void> lookUpPublicIp(quint64 generation);
    QCoro::Task<void> tellBackendFreeSessionEnded(QString token);
    QCoro::Task<void> removeCachedFreeSession();

    // After every wait of an attempt: stops it when the notifier died or a disconnect took over.
    static void checkpoint(const QPointer<ConnectionNotifier> &self);
    // Forgets the cached free session and tells the backend it ended (both detached).
    void endFreeSession();
    // The live connection is over: its session ends and what the screens show of it goes.
    void clearLiveConnection();
    void setState(VpnConnectionState state);
    void setText(QString &field, const QString &value, void (ConnectionNotifier::*signal)());
    void setConnectedServer(std::optional<Server> server);
    void onStateChanged();
    void scheduleTick();
    // A tunnel the host no longer has (its WireGuard process died, the host
    // took it down) ends like a disconnect, so the app never shows a
    // connection the system does not have.
    QCoro::Task<void> onTunnelLost();
    // A stop for `event`: the user's Disconnect, the cap's end or a lost tunnel.
    QCoro::Task<void> runDisconnect(TunnelEvent event);

    VPNService &m_vpn;
    TunnelService &m_tunnel;
    IpService &m_ip;
    DeviceInfoService &m_deviceInfo;
    FreeSessionCacheService &m_freeSessionCache;
    SettingsNotifier &m_settings;
    ServerCatalogue &m_catalogue;
    AccountView &m_account;
    Clock &m_clock;

    VpnConnectionState m_state = VpnConnectionState::disconnected;
    Operation m_operation = Operation::none;
    bool m_quitting = false;
    // Orders the user's connect and disconnect requests, so a connect that
    // queued behind a disconnect is dropped when a newer disconnect came.
    quint64 m_requestSerial = 0;
    quint64 m_lastDisconnectRequest = 0;

    std::optional<Server> m_connectedServer;
    std::optional<QString> m_freeSessionToken;
    std::optional<QDateTime> m_freeSessionStartedAt;
    std::optional<qint64> m_restoredCapMinutes;
    bool m_deviceInfoReady = false;

    QString m_connectionError;
    QString m_currentConfig;
    // The configuration of the last account connection that came up.
    QString m_lastAccountConfig;
    QString m_networkIp;
    QString m_dns;
    QString m_publicIp;
    QDateTime m_connectionStartedAt;
    QDateTime m_elapsedFrom;
    // Counts connections, so a late public-address answer never lands on a newer one.
    quint64 m_connectionGeneration = 0;
    int m_homeTabIndex = 0;
    bool m_elapsedShown = true;
    quint64 m_tickTimer = 0;
    // The peer the latest account attempt chose; it is the live connection's
    // while connected without a free session.
    std::optional<qint64> m_accountPeerId;
    // Declared last: it is destroyed first, so its signals never reach a half-destroyed notifier.
    std::unique_ptr<TunnelWatch> m_watch;
};

using VpnConnectionState = ConnectionNotifier::VpnConnectionState;

} // namespace selu
