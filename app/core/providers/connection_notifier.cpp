#include "connection_notifier.h"

#include "account_view.h"
#include "core/platform/clock.h"
#include "core/platform/signal_wait.h"
#include "core/services/device_info_service.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/http_error.h"
#include "core/services/ip_service.h"
#include "core/services/tunnel_service.h"
#include "core/services/vpn_service.h"
#include "server_catalogue.h"
#include "settings_notifier.h"
#include "state_container.h"
#include "tunnel_watch.h"

#include <QLoggingCategory>
#include <QPointer>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcConnection, "selu.connection")

// The notifier died while an operation was suspended: touch nothing.
struct Gone {};


// The one short text the user sees for a failed connect.
QString messageFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        if (e.hasResponse() && e.status() == 403)
            return ConnectionNotifier::kDeviceLimitMessage;
        if (e.hasResponse() && e.status() >= 500)
            return ConnectionNotifier::kServerUnavailableMessage;
    } catch (...) {
    }
    return ConnectionNotifier::kGenericFailureMessage;
}

} // namespace

ConnectionNotifier::ConnectionNotifier(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_vpn(deps.vpn)
    , m_tunnel(deps.tunnel)
    , m_ip(deps.ip)
    , m_deviceInfo(deps.deviceInfo)
    , m_freeSessionCache(deps.freeSessionCache)
    , m_settings(deps.settings)
    , m_catalogue(deps.catalogue)
    , m_account(deps.account)
    , m_clock(deps.clock)
{
    m_watch = std::make_unique<TunnelWatch>(m_tunnel, m_settings, m_account, m_clock, kStatusPollMs);
    QObject::connect(this, &ConnectionNotifier::connectionStateChanged, this, &ConnectionNotifier::onStateChanged);
    QObject::connect(m_watch.get(), &TunnelWatch::blockingChanged, this,
                     &ConnectionNotifier::killSwitchBlockingChanged);
    QObject::connect(m_watch.get(), &TunnelWatch::tunnelLost, this, [this] {
        (void)onTunnelLost(); // detached; never fails
    });
}

ConnectionNotifier::~ConnectionNotifier()
{
    if (m_tickTimer)
        m_clock.cancel(m_tickTimer);
    m_watch.reset();
}

std::unique_ptr<ConnectionNotifier> ConnectionNotifier::create(StateContainer &container)
{
    return std::make_unique<ConnectionNotifier>(Dependencies{
        container.get<VPNService>(),
        container.get<TunnelService>(),
        container.get<IpService>(),
        container.get<DeviceInfoService>(),
        container.get<FreeSessionCacheService>(),
        container.get<SettingsNotifier>(),
        container.get<ServerCatalogue>(),
        container.get<AccountView>(),
        container.get<Clock>(),
    });
}

// --- QML entry points ------------------------------------------------------

QCoro::QmlTask ConnectionNotifier::connect(const Server &server)
{
    return connectAsync(server);
}

QCoro::QmlTask ConnectionNotifier::disconnect()
{
    return disconnectAsync();
}

QCoro::QmlTask ConnectionNotifier::toggle(const Server &server)
{
    return toggleAsync(server);
}

QCoro::QmlTask ConnectionNotifier::reconnect(const Server &server)
{
    return reconnectAsync(server);
}

QCoro::QmlTask ConnectionNotifier::switchTo(const Server &server)
{
    return switchToAsync(server);
}

QCoro::QmlTask ConnectionNotifier::autoConnect()
{
    return autoConnectAsync();
}

QCoro::QmlTask ConnectionNotifier::restoreSessionIfNeeded()
{
    return restoreSessionIfNeededAsync();
}

// --- Operations --------------------------------------------------------------

QCoro::Task<void> ConnectionNotifier::connectAsync(Server server)
{
    QPointer<ConnectionNotifier> self(this);
    const quint64 asked = ++m_requestSerial;
    for (;;) {
        if (m_state == VpnConnectionState::connecting || m_state == VpnConnectionState::connected)
            co_return;
        // A disconnect asked for after this connect came later: the last word is the user's.
        if (m_lastDisconnectRequest > asked)
            co_return;
        if (!isBusy())
            break;
        // A connect asked for while a disconnect (or a restore's clean-up) runs
        // waits for it, so the host never sees two calls at once.
        co_await nextEmission(this, &ConnectionNotifier::operationFinished);
        if (!self)
            co_return;
    }
    co_await runAttempt(std::move(server), TunnelEvent::connect);
}

QCoro::Task<void> ConnectionNotifier::toggleAsync(Server server)
{
    switch (m_state) {
    case VpnConnectionState::connected:
        co_await disconnectAsync();
        break;
    case VpnConnectionState::disconnected:
        co_await connectAsync(std::move(server));
        break;
    default:
        break;
    }
}

QCoro::Task<void> ConnectionNotifier::reconnectAsync(Server server)
{
    if (m_state == VpnConnectionState::disconnected)
        co_await connectAsync(std::move(server));
}

QCoro::Task<void> ConnectionNotifier::switchToAsync(Server server)
{
    switch (m_state) {
    case VpnConnectionState::connected:
        if (m_connectedServer && m_connectedServer->id == server.id)
            co_return;
        co_await moveToAsync(std::move(server));
        break;
    case VpnConnectionState::disconnected:
        co_await connectAsync(std::move(server));
        break;
    default:
        break;
    }
}

QCoro::Task<void> ConnectionNotifier::moveToAsync(Server server)
{
    if (m_state != VpnConnectionState::connected || isBusy())
        co_return;
    co_await runAttempt(std::move(server), TunnelEvent::move);
}

QCoro::Task<std::optional<Server>> ConnectionNotifier::endSessionForReconnect()
{
    if (m_state != VpnConnectionState::connected)
        co_return std::nullopt;
    const std::optional<Server> server = m_connectedServer;
    co_await runDisconnect(TunnelEvent::capEnded);
    co_return server;
}

void ConnectionNotifier::capChoiceDismissed()
{
    (void)m_watch->settle(m_watch->note(TunnelEvent::choiceDismissed)); // detached; never fails
}

QCoro::Task<void> ConnectionNotifier::quitAsync()
{
    m_quitting = true;
    m_ip.cancelPending();
    co_await runDisconnect(TunnelEvent::userDisconnect);
}

void ConnectionNotifier::checkpoint(const QPointer<ConnectionNotifier> &self)
{
    if (!self)
        throw Gone{};
    if (self->m_operation == Operation::abandoned)
        throw Abandoned{};
}

void ConnectionNotifier::clearConnectionError()
{
    setText(m_connectionError, QString(), &ConnectionNotifier::connectionErrorChanged);
}

QCoro::Task<void> ConnectionNotifier::runAttempt(Server server, TunnelEvent event)
{
    QPointer<ConnectionNotifier> self(this);
    // One reading of the settings governs the whole attempt.
    const AppSettings settings = m_settings.settings();
    const bool fromLiveTunnel = m_state == VpnConnectionState::connected;
    const TunnelStep step = m_watch->note(event);
    // A connect while a block holds (the banner's Reconnect, "Continue free") is a move as well.
    m_operation = step.next == TunnelPhase::moving ? Operation::move : Operation::attempt;
    setState(VpnConnectionState::connecting);
    clearConnectionError();
    m_restoredCapMinutes.reset();

    // Whether this attempt holds a free session that the backend granted.
    bool grantedHere = false;
    // Whether this attempt asked the host to prepare the tunnel.
    bool preparedHere = false;
    std::exception_ptr failure;
    try {
        // A tunnel left over from an earlier run or attempt would make the host
        // refuse the start. A move's stop keeps the block until the new tunnel
        // replaces it, and so does any stop while the kill switch is on.
        try {
            co_await m_tunnel.disconnect(step.host == HostAction::stopKeepingBlock);
        } catch (...) {
        }
        if (!self)
            throw Gone{};
        // While the backend's answer is on its way the host brings up what does
        // not depend on it; connect() below continues on it, and a failure
        // below takes it down again. Detached: it never fails.
        (void)m_tunnel.prepare();
        preparedHere = true;
        // A move: the old tunnel is down, and with it its session.
        if (fromLiveTunnel)
            clearLiveConnection();
        checkpoint(self);
        m_freeSessionToken.reset();

        if (!m_deviceInfoReady) {
            co_await m_deviceInfo.initialize();
            checkpoint(self);
            m_deviceInfoReady = true;
        }

        QString config;
        if (m_account.isSignedIn()) {
            config = co_await obtainAccountConfig(server);
            checkpoint(self);
            m_freeSessionToken.reset();
            m_freeSessionStartedAt.reset();
        } else {
            if (server.isPremiumOnly) {
                server = co_await freeTierServerFor(std::move(server));
                checkpoint(self);
            }
            const QString deviceId = m_deviceInfo.deviceId().value_or(kUnknownDeviceId);
            const QString deviceType = m_deviceInfo.deviceType();
            const FreeConnectResult result =
                co_await m_vpn.connectFree(deviceId, m_deviceInfo.getFullDeviceName(),
                                           deviceType.isEmpty() ? std::nullopt : std::optional<QString>(deviceType),
                                           server.id);
            if (!self)
                throw Gone{};
            config = result.config;
            m_freeSessionToken = result.sessionToken;
            m_freeSessionStartedAt = m_clock.now();
            grantedHere = true;
            // Detached: a failed write only means no restore after a restart.
            (void)m_freeSessionCache.write(result.sessionCapMinutes, config, server, result.sessionToken,
                                           *m_freeSessionStartedAt);
            checkpoint(self);
        }

        setText(m_currentConfig, config, &ConnectionNotifier::currentConfigChanged);
        setText(m_networkIp, IpService::parseNetworkIpFromConfig(config).value_or(QString()),
                &ConnectionNotifier::networkIpChanged);

        co_await m_tunnel.connect(config, settings.dnsServers, settings.killSwitch, settings.allowLocalNetwork);
        checkpoint(self);

        const QString dns = !settings.dnsServers.isEmpty() ? settings.dnsServers
                                                           : IpService::parseDnsFromConfig(config).value_or(QString());
        setText(m_dns, dns, &ConnectionNotifier::dnsChanged);
        setConnectedServer(server);
        m_settings.setLastServerId(server.id);
        ++m_connectionGeneration;
        m_watch->tunnelUp(settings.killSwitch, settings.allowLocalNetwork);
        setState(VpnConnectionState::connected);
        (void)lookUpPublicIp(m_connectionGeneration); // detached; catches everything
    } catch (const Gone &) {
        co_return;
    } catch (const Abandoned &) {
        // The disconnect that took over stops the tunnel and ends any session granted here.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        qCWarning(lcConnection).noquote() << "Connection failed:" << describeException(failure);
        // A failed start took its prepared interface with it; a failed request left it.
        if (preparedHere) {
            co_await m_tunnel.cancelPrepared();
            if (!self)
                co_return;
        }
        if (m_operation != Operation::abandoned) {
            if (grantedHere)
                endFreeSession(); // the backend would otherwise keep the session and the cache bring it back
            setText(m_connectionError, messageFor(failure), &ConnectionNotifier::connectionErrorChanged);
            // With the kill switch on a block stays and its banner shows; with it off a move's block goes.
            co_await m_watch->settle(m_watch->note(TunnelEvent::attemptFailed));
            if (!self)
                co_return;
            // Still inside the operation: a move that failed is no disconnect of the user's.
            if (m_operation != Operation::abandoned)
                setState(VpnConnectionState::disconnected);
        }
    }
    finishAttempt();
}

void ConnectionNotifier::finishAttempt()
{
    // A disconnect waiting for this attempt takes over: busy without a gap.
    m_operation = m_operation == Operation::abandoned ? Operation::disconnect : Operation::none;
    Q_EMIT operationFinished();
}

QCoro::Task<QString> ConnectionNotifier::obtainAccountConfig(Server server)
{
    QPointer<ConnectionNotifier> self(this);
    const QList<Peer> peers = co_await m_vpn.getPeers();
    checkpoint(self);
    std::optional<Peer> chosen;
    for (const Peer &peer : peers) {
        if (peer.isActive && peer.server && peer.server->id == server.id) {
            chosen = peer;
            break;
        }
    }
    if (!chosen) {
        const QString deviceType = m_deviceInfo.deviceType();
        chosen = co_await m_vpn.createPeer(m_deviceInfo.getFullDeviceName(),
                                           deviceType.isEmpty() ? std::nullopt : std::optional<QString>(deviceType),
                                           server.id);
        if (!self)
            throw Gone{};
        // The devices screen shows the new peer.
        Q_EMIT accountPeerCreated();
        checkpoint(self);
    }
    m_accountPeerId = chosen->id; // so removing this peer can take its tunnel down
    const QString config = co_await m_vpn.getWireGuardConfig(chosen->id);
    checkpoint(self);
    co_return config;
}

QCoro::Task<Server> ConnectionNotifier::freeTierServerFor(Server server)
{
    QPointer<ConnectionNotifier> self(this);
    // The cell follows the account state, so after a sign-out it is the free tier's.
    const std::optional<Server> free = co_await m_catalogue.freeServer().future();
    if (!self)
        throw Gone{};
    if (!free)
        co_return server; // nothing to offer instead; the backend's refusal is reported as usual
    m_catalogue.selectedServer().set(*free);
    co_return *free;
}

QCoro::Task<void> ConnectionNotifier::disconnectAsync()
{
    co_await runDisconnect(TunnelEvent::userDisconnect);
}

QCoro::Task<void> ConnectionNotifier::runDisconnect(TunnelEvent event)
{
    // Noted even when ignored below: a connect still waiting for the running
    // disconnect was asked for before this one and must not run after it.
    m_lastDisconnectRequest = ++m_requestSerial;
    QPointer<ConnectionNotifier> self(this);
    if (m_state == VpnConnectionState::disconnected && !isBusy()) {
        // No tunnel: a block the kill switch holds (after a lost tunnel, a
        // failed move, the cap's end) is the user's to lift.
        if (event == TunnelEvent::userDisconnect)
            co_await m_watch->settle(m_watch->note(event));
        co_return;
    }
    if (m_state == VpnConnectionState::disconnecting || m_state == VpnConnectionState::disconnected)
        co_return;
    setState(VpnConnectionState::disconnecting);
    m_ip.cancelPending(); // the address looked up was this connection's

    // A connect, move or restore still running is abandoned at its next step;
    // the stop below then takes down whatever it brought up. Busy from here
    // on, before any wait: a connect arriving in the turn between the
    // abandoned attempt's end and this resuming must queue behind it.
    m_operation = isBusy() ? Operation::abandoned : Operation::disconnect;
    while (m_operation == Operation::abandoned) {
        co_await nextEmission(this, &ConnectionNotifier::operationFinished);
        if (!self)
            co_return;
    }

    TunnelStep step = m_watch->note(event);
    const bool keepBlock = step.host == HostAction::stopKeepingBlock;
    try {
        co_await m_tunnel.disconnect(keepBlock);
    } catch (...) {
        if (!self)
            co_return;
        qCWarning(lcConnection).noquote() << "Disconnect failed:" << describeException(std::current_exception());
    }
    if (!self)
        co_return;
    // The stop without keeping took every block with it.
    if (!keepBlock && step.host == HostAction::releaseBlock)
        step.host = HostAction::none;
    co_await m_watch->settle(step);
    if (!self)
        co_return;

    clearLiveConnection();
    m_operation = Operation::none;
    setState(VpnConnectionState::disconnected);
    Q_EMIT operationFinished();
}

void ConnectionNotifier::clearLiveConnection()
{
    endFreeSession();
    m_ip.cancelPending();
    setConnectedServer(std::nullopt);
    m_freeSessionStartedAt.reset();
    setText(m_publicIp, QString(), &ConnectionNotifier::publicIpChanged);
    setText(m_networkIp, QString(), &ConnectionNotifier::networkIpChanged);
    setText(m_dns, QString(), &ConnectionNotifier::dnsChanged);
    setText(m_currentConfig, QString(), &ConnectionNotifier::currentConfigChanged);
}

void ConnectionNotifier::endFreeSession()
{
    (void)removeCachedFreeSession(); // detached; catches everything
    if (m_freeSessionToken) {
        const QString token = *std::exchange(m_freeSessionToken, std::nullopt);
        (void)tellBackendFreeSessionEnded(token); // detached; catches everything
    }
    m_freeSessionStartedAt.reset();
}

QCoro::Task<void> ConnectionNotifier::autoConnectAsync()
{
    QPointer<ConnectionNotifier> self(this);
    const AppSettings settings = m_settings.settings();
    if (!settings.autoConnect || !settings.lastServerId)
        co_return;
    try {
        const QList<Server> servers = co_await m_catalogue.servers().future();
        if (!self || servers.isEmpty())
            co_return;
        Server chosen = servers.constFirst();
        for (const Server &s : servers) {
            if (s.id == *settings.lastServerId) {
                chosen = s;
                break;
            }
        }
        co_await connectAsync(chosen);
    } catch (...) {
        qCWarning(lcConnection).noquote() << "Auto-connect failed:" << describeException(std::current_exception());
    }
}

QCoro::Task<void> ConnectionNotifier::dropCachedSession(bool keepBlock)
{
    QPointer<ConnectionNotifier> self(this);
    // Make sure no tunnel of the cached session is left, then forget the session.
    try {
        co_await m_tunnel.disconnect(keepBlock);
    } catch (...) {
    }
    if (!self)
        co_return;
    co_await m_freeSessionCache.clear();
}

QCoro::Task<void> ConnectionNotifier::restoreSessionIfNeededAsync()
{
    if (m_state != VpnConnectionState::disconnected || isBusy())
        co_return;
    QPointer<ConnectionNotifier> self(this);
    m_operation = Operation::attempt;

    const std::optional<CachedFreeSession> cached = co_await m_freeSessionCache.read();
    if (!self)
        co_return;
    // A block found now stays while the kill switch is on: the last session
    // did not end by the user's Disconnect, which would have lifted it.
    const bool killSwitch = m_settings.settings().killSwitch;
    if (cached && cached->config && !cached->isExpired(m_clock.now())) {
        setState(VpnConnectionState::connecting);
        const AppSettings settings = m_settings.settings();
        m_watch->note(TunnelEvent::connect);
        bool started = false;
        try {
            co_await m_tunnel.connect(*cached->config, settings.dnsServers, settings.killSwitch,
                                      settings.allowLocalNetwork);
            started = true;
        } catch (...) {
            if (!self)
                co_return;
            qCDebug(lcConnection).noquote() << "Restore failed:" << describeException(std::current_exception());
        }
        if (!self)
            co_return;
        if (started) {
            // Adopted even when a disconnect took over, so that disconnect ends the session.
            m_freeSessionToken = cached->sessionToken;
            m_freeSessionStartedAt = cached->startedAt;
            if (m_operation != Operation::abandoned) {
                m_restoredCapMinutes = cached->capMinutes;
                setConnectedServer(cached->server);
                setText(m_currentConfig, *cached->config, &ConnectionNotifier::currentConfigChanged);
                setText(m_networkIp, IpService::parseNetworkIpFromConfig(*cached->config).value_or(QString()),
                        &ConnectionNotifier::networkIpChanged);
                m_catalogue.selectedServer().set(cached->server);
                ++m_connectionGeneration;
                m_watch->tunnelUp(settings.killSwitch, settings.allowLocalNetwork);
                setState(VpnConnectionState::connected);
                (void)lookUpPublicIp(m_connectionGeneration); // detached; catches everything
            }
        } else if (m_operation != Operation::abandoned) {
            const TunnelStep failed = m_watch->note(TunnelEvent::attemptFailed);
            co_await dropCachedSession(killSwitch);
            if (!self)
                co_return;
            co_await m_watch->settle(failed);
            if (!self)
                co_return;
            if (m_operation != Operation::abandoned)
                setState(VpnConnectionState::disconnected);
        }
    } else {
        // Expired, nothing to bring up, or nothing cached at all: a tunnel an
        // earlier run left (after a crash) goes down, so the system agrees
        // with the "not connected" shown. The host answers at once when it
        // has nothing to take down.
        if (cached) {
            co_await dropCachedSession(killSwitch);
        } else {
            try {
                co_await m_tunnel.disconnect(killSwitch);
            } catch (...) {
            }
        }
        if (!self)
            co_return;
        if (killSwitch)
            co_await m_watch->checkHost();
        if (!self)
            co_return;
    }
    finishAttempt();
}

std::optional<qint64> ConnectionNotifier::consumeRestoredCapMinutes()
{
    return std::exchange(m_restoredCapMinutes, std::nullopt);
}

// --- Detached work -------------------------------------------------------------

QCoro::Task<void> ConnectionNotifier::lookUpPublicIp(quint64 generation)
{
    QPointer<ConnectionNotifier> self(this);
    if (m_quitting)
        co_return;
    try {
        const std::optional<QString> ip = co_await m_ip.getPublicIp();
        // Only the connection that asked gets the answer; a later one asks again.
        if (self && m_connectionGeneration == generation && m_state == VpnConnectionState::connected)
            setText(m_publicIp, ip.value_or(QString()), &ConnectionNotifier::publicIpChanged);
    } catch (...) {
        qCWarning(lcConnection).noquote() << "Failed to fetch public IP:" << describeException(std::current_exception());
    }
}

QCoro::Task<void> ConnectionNotifier::tellBackendFreeSessionEnded(QString token)
{
    try {
        co_await m_vpn.freeDisconnect(token);
    } catch (...) {
        // The backend ends a forgotten session at its cap anyway.
        qCDebug(lcConnection).noquote() << "Free disconnect failed:" << describeException(std::current_exception());
    }
}

QCoro::Task<void> ConnectionNotifier::removeCachedFreeSession()
{
    try {
        co_await m_freeSessionCache.clear();
    } catch (...) {
    }
}

// --- Cells -------------------------------------------------------------------

QString ConnectionNotifier::connectionStateName() const
{
    switch (m_state) {
    case VpnConnectionState::disconnected:
        return QStringLiteral("disconnected");
    case VpnConnectionState::connecting:
        return QStringLiteral("connecting");
    case VpnConnectionState::connected:
        return QStringLiteral("connected");
    case VpnConnectionState::disconnecting:
        return QStringLiteral("disconnecting");
    case VpnConnectionState::error:
        break;
    }
    return QStringLiteral("error");
}

std::optional<qint64> ConnectionNotifier::connectionElapsed() const
{
    if (m_state != VpnConnectionState::connected || !m_elapsedFrom.isValid())
        return std::nullopt;
    return std::max<qint64>(0, m_elapsedFrom.msecsTo(m_clock.now()));
}

void ConnectionNotifier::setHomeTabIndex(int index)
{
    if (index == m_homeTabIndex)
        return;
    m_homeTabIndex = index;
    Q_EMIT homeTabIndexChanged();
}

QString ConnectionNotifier::exportableConfig() const
{
    const bool live = m_state == VpnConnectionState::connected || m_state == VpnConnectionState::disconnecting;
    if (live || m_currentConfig == m_lastAccountConfig)
        return m_currentConfig;
    return {};
}

std::optional<qint64> ConnectionNotifier::livePeerId() const
{
    if (m_state != VpnConnectionState::connected || m_freeSessionToken || m_freeSessionStartedAt)
        return std::nullopt;
    return m_accountPeerId;
}

bool ConnectionNotifier::killSwitchBlocking() const noexcept
{
    return m_watch && m_watch->blocking();
}

TunnelPhase ConnectionNotifier::tunnelPhase() const noexcept
{
    return m_watch ? m_watch->phase() : TunnelPhase::down;
}

void ConnectionNotifier::setState(VpnConnectionState state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT connectionStateChanged();
}

void ConnectionNotifier::setText(QString &field, const QString &value, void (ConnectionNotifier::*signal)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*signal)();
}

void ConnectionNotifier::setConnectedServer(std::optional<Server> server)
{
    if (server == m_connectedServer)
        return;
    m_connectedServer = std::move(server);
    Q_EMIT connectedServerChanged();
}

// The elapsed-time stream: a free session counts from when the backend granted
// it (a restored one from its first grant), an account connection from now.
void ConnectionNotifier::onStateChanged()
{
    if (m_tickTimer) {
        m_clock.cancel(m_tickTimer);
        m_tickTimer = 0;
    }
    if (m_state == VpnConnectionState::connected)
        m_watch->startPolling();
    else
        m_watch->stopPolling();
    QDateTime startedAt;
    if (m_state == VpnConnectionState::connected) {
        if (!m_freeSessionToken && !m_freeSessionStartedAt)
            m_lastAccountConfig = m_currentConfig;
        m_elapsedFrom = m_freeSessionStartedAt.value_or(m_clock.now());
        startedAt = m_elapsedFrom.toLocalTime();
        scheduleTick();
    } else {
        m_elapsedFrom = QDateTime();
    }
    if (startedAt != m_connectionStartedAt) {
        m_connectionStartedAt = startedAt;
        Q_EMIT connectionStartedAtChanged();
    }
    Q_EMIT connectionElapsedChanged();
}

void ConnectionNotifier::setElapsedShown(bool shown)
{
    if (shown == m_elapsedShown)
        return;
    m_elapsedShown = shown;
    Q_EMIT elapsedShownChanged();
    if (!shown) {
        if (m_tickTimer)
            m_clock.cancel(m_tickTimer);
        m_tickTimer = 0;
    } else if (m_state == VpnConnectionState::connected && !m_tickTimer) {
        // The time went on while hidden: show where it is now.
        Q_EMIT connectionElapsedChanged();
        scheduleTick();
    }
}

void ConnectionNotifier::scheduleTick()
{
    if (!m_elapsedShown)
        return;
    m_tickTimer = m_clock.schedule(1000, this, [this] {
        m_tickTimer = 0;
        if (m_state != VpnConnectionState::connected)
            return;
        Q_EMIT connectionElapsedChanged();
        scheduleTick();
    });
}

// --- Lost tunnel -------------------------------------------------------------

QCoro::Task<void> ConnectionNotifier::onTunnelLost()
{
    if (m_state != VpnConnectionState::connected || isBusy())
        co_return;
    // With the kill switch on the host keeps blocking; the app says so and offers to reconnect.
    co_await runDisconnect(TunnelEvent::tunnelLost);
}

} // namespace selu
