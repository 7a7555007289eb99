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

#include <QLoggingCategory>
#include <QPointer>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcConnection, "selu.connection")

// The notifier died while an operation was suspended: touch nothing.
struct Gone {};

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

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

QVariantMap peerToMap(const Peer &peer)
{
    return {
        {QStringLiteral("id"), peer.id},
        {QStringLiteral("deviceName"), peer.deviceName.value_or(QString())},
        {QStringLiteral("deviceType"), peer.deviceType.value_or(QString())},
        {QStringLiteral("protocol"), peer.protocol},
        {QStringLiteral("isActive"), peer.isActive},
        {QStringLiteral("totalDataTransferred"), peer.totalDataTransferred.value_or(QString())},
        {QStringLiteral("serverId"), peer.server ? QVariant(peer.server->id) : QVariant()},
        {QStringLiteral("serverCity"), peer.server ? peer.server->city : QString()},
    };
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
    QObject::connect(this, &ConnectionNotifier::connectionStateChanged, this, &ConnectionNotifier::onStateChanged);
    m_lastKillSwitch = m_settings.settings().killSwitch;
    m_lastSignedIn = m_account.isSignedIn();
    QObject::connect(&m_settings, &SettingsNotifier::killSwitchChanged, this, &ConnectionNotifier::onSettingsChanged);
    QObject::connect(&m_account, &Cell::changed, this, &ConnectionNotifier::onAccountChanged);
}

ConnectionNotifier::~ConnectionNotifier()
{
    if (m_tickTimer)
        m_clock.cancel(m_tickTimer);
    if (m_statusTimer)
        m_clock.cancel(m_statusTimer);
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

void ConnectionNotifier::refreshPeers()
{
    peersCell().invalidate();
}

// --- Operations --------------------------------------------------------------

bool ConnectionNotifier::isBusy() const noexcept
{
    return m_attemptRunning || m_disconnectRunning;
}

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
    co_await runConnect(std::move(server));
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
    QPointer<ConnectionNotifier> self(this);
    switch (m_state) {
    case VpnConnectionState::connected:
        if (m_connectedServer && m_connectedServer->id == server.id)
            co_return;
        co_await disconnectAsync();
        if (!self)
            co_return;
        co_await connectAsync(std::move(server));
        break;
    case VpnConnectionState::disconnected:
        co_await connectAsync(std::move(server));
        break;
    default:
        break;
    }
}

QCoro::Task<std::optional<Server>> ConnectionNotifier::endSessionForReconnect()
{
    if (m_state != VpnConnectionState::connected)
        co_return std::nullopt;
    const std::optional<Server> server = m_connectedServer;
    co_await disconnectAsync();
    co_return server;
}

void ConnectionNotifier::checkpoint(const QPointer<ConnectionNotifier> &self)
{
    if (!self)
        throw Gone{};
    if (self->m_abandonAttempt)
        throw Abandoned{};
}

void ConnectionNotifier::clearConnectionError()
{
    setText(m_connectionError, QString(), &ConnectionNotifier::connectionErrorChanged);
}

QCoro::Task<void> ConnectionNotifier::runConnect(Server server)
{
    QPointer<ConnectionNotifier> self(this);
    m_attemptRunning = true;
    m_abandonAttempt = false;
    setState(VpnConnectionState::connecting);
    clearConnectionError();
    m_restoredCapMinutes.reset();

    // Whether this attempt holds a free session that the backend granted.
    bool grantedHere = false;
    std::exception_ptr failure;
    try {
        // One reading of the settings governs the whole attempt.
        const AppSettings settings = m_settings.settings();

        // A tunnel left over from an earlier run or attempt would make the host
        // refuse the start. A kill switch block that holds stays until the new
        // tunnel replaces it.
        try {
            co_await m_tunnel.disconnect(settings.killSwitch);
        } catch (...) {
        }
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

        co_await m_tunnel.connect(config, settings.dnsServers, settings.killSwitch);
        checkpoint(self);

        const QString dns = !settings.dnsServers.isEmpty() ? settings.dnsServers
                                                           : IpService::parseDnsFromConfig(config).value_or(QString());
        setText(m_dns, dns, &ConnectionNotifier::dnsChanged);
        setConnectedServer(server);
        m_settings.setLastServerId(server.id);
        ++m_connectionGeneration;
        setKillSwitchBlocking(false);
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
        qCWarning(lcConnection).noquote() << "Connection failed:" << describe(failure);
        if (m_abandonAttempt) {
            // A disconnect is waiting for this attempt; it owns the state and the clean-up.
        } else {
            if (grantedHere)
                endFreeSession(); // the backend would otherwise keep the session and the cache bring it back
            setText(m_connectionError, messageFor(failure), &ConnectionNotifier::connectionErrorChanged);
            setState(VpnConnectionState::disconnected);
        }
    }
    m_attemptRunning = false;
    m_abandonAttempt = false;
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
        if (m_peers)
            m_peers->invalidate();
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
    co_await runDisconnect(false);
}

QCoro::Task<void> ConnectionNotifier::disconnectForReconnect()
{
    co_await runDisconnect(m_settings.settings().killSwitch);
}

QCoro::Task<void> ConnectionNotifier::runDisconnect(bool keepBlock)
{
    // Noted even when ignored below: a connect still waiting for the running
    // disconnect was asked for before this one and must not run after it.
    m_lastDisconnectRequest = ++m_requestSerial;
    if (m_state == VpnConnectionState::disconnected && m_killSwitchBlocking && !keepBlock && !isBusy()) {
        // The user ends the blocking that a lost tunnel left: the block goes.
        co_await releaseKillSwitch();
        co_return;
    }
    if (m_state == VpnConnectionState::disconnecting || m_state == VpnConnectionState::disconnected)
        co_return;
    QPointer<ConnectionNotifier> self(this);
    setState(VpnConnectionState::disconnecting);
    // Busy from here on, before any wait: a connect arriving in the turn
    // between the abandoned attempt's end and this resuming must queue behind it.
    m_disconnectRunning = true;

    // A connect or restore still running is abandoned at its next step; the
    // stop below then takes down whatever it brought up.
    if (m_attemptRunning)
        m_abandonAttempt = true;
    while (m_attemptRunning) {
        co_await nextEmission(this, &ConnectionNotifier::operationFinished);
        if (!self)
            co_return;
    }

    try {
        co_await m_tunnel.disconnect(keepBlock);
    } catch (...) {
        if (!self)
            co_return;
        qCWarning(lcConnection).noquote() << "Disconnect failed:" << describe(std::current_exception());
    }
    if (!self)
        co_return;
    bool blocking = false;
    if (keepBlock) {
        try {
            blocking = co_await m_tunnel.killSwitchBlocking();
        } catch (...) {
            // A host that cannot say holds no block of ours.
        }
        if (!self)
            co_return;
    }
    setKillSwitchBlocking(blocking);

    endFreeSession();
    setConnectedServer(std::nullopt);
    m_freeSessionStartedAt.reset();
    setText(m_publicIp, QString(), &ConnectionNotifier::publicIpChanged);
    setText(m_networkIp, QString(), &ConnectionNotifier::networkIpChanged);
    setText(m_dns, QString(), &ConnectionNotifier::dnsChanged);
    setText(m_currentConfig, QString(), &ConnectionNotifier::currentConfigChanged);
    m_disconnectRunning = false;
    setState(VpnConnectionState::disconnected);
    Q_EMIT operationFinished();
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
        qCWarning(lcConnection).noquote() << "Auto-connect failed:" << describe(std::current_exception());
    }
}

QCoro::Task<void> ConnectionNotifier::dropCachedSession()
{
    QPointer<ConnectionNotifier> self(this);
    // Make sure no tunnel of the cached session is left, then forget the session.
    try {
        co_await m_tunnel.disconnect();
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
    m_attemptRunning = true;
    m_abandonAttempt = false;

    const std::optional<CachedFreeSession> cached = co_await m_freeSessionCache.read();
    if (!self)
        co_return;
    if (cached && cached->config && !cached->isExpired(m_clock.now())) {
        setState(VpnConnectionState::connecting);
        const AppSettings settings = m_settings.settings();
        bool started = false;
        try {
            co_await m_tunnel.connect(*cached->config, settings.dnsServers, settings.killSwitch);
            started = true;
        } catch (...) {
            if (!self)
                co_return;
            qCDebug(lcConnection).noquote() << "Restore failed:" << describe(std::current_exception());
        }
        if (!self)
            co_return;
        if (started) {
            // Adopted even when a disconnect took over, so that disconnect ends the session.
            m_freeSessionToken = cached->sessionToken;
            m_freeSessionStartedAt = cached->startedAt;
            if (!m_abandonAttempt) {
                m_restoredCapMinutes = cached->capMinutes;
                setConnectedServer(cached->server);
                setText(m_currentConfig, *cached->config, &ConnectionNotifier::currentConfigChanged);
                setText(m_networkIp, IpService::parseNetworkIpFromConfig(*cached->config).value_or(QString()),
                        &ConnectionNotifier::networkIpChanged);
                m_catalogue.selectedServer().set(cached->server);
                ++m_connectionGeneration;
                setKillSwitchBlocking(false);
                setState(VpnConnectionState::connected);
                (void)lookUpPublicIp(m_connectionGeneration); // detached; catches everything
            }
        } else if (!m_abandonAttempt) {
            co_await dropCachedSession();
            if (!self)
                co_return;
            setState(VpnConnectionState::disconnected);
        }
    } else if (cached) {
        // Expired, or nothing to bring up.
        co_await dropCachedSession();
        if (!self)
            co_return;
    } else {
        // Nothing to bring back: a tunnel an earlier run left (after a crash)
        // goes down, so the system agrees with the "not connected" shown. The
        // host answers at once when it has nothing to take down. A kill switch
        // block stays only when auto-connect is about to want a tunnel again.
        const AppSettings settings = m_settings.settings();
        const bool tunnelWanted = settings.killSwitch && settings.autoConnect && settings.lastServerId;
        try {
            co_await m_tunnel.disconnect(tunnelWanted);
        } catch (...) {
        }
        if (!self)
            co_return;
        if (tunnelWanted)
            (void)refreshKillSwitchBlocking(); // detached; catches everything
        else
            setKillSwitchBlocking(false);
    }
    m_attemptRunning = false;
    m_abandonAttempt = false;
    Q_EMIT operationFinished();
}

std::optional<qint64> ConnectionNotifier::consumeRestoredCapMinutes()
{
    return std::exchange(m_restoredCapMinutes, std::nullopt);
}

// --- Detached work -------------------------------------------------------------

QCoro::Task<void> ConnectionNotifier::lookUpPublicIp(quint64 generation)
{
    QPointer<ConnectionNotifier> self(this);
    try {
        const std::optional<QString> ip = co_await m_ip.getPublicIp();
        // Only the connection that asked gets the answer; a later one asks again.
        if (self && m_connectionGeneration == generation && m_state == VpnConnectionState::connected)
            setText(m_publicIp, ip.value_or(QString()), &ConnectionNotifier::publicIpChanged);
    } catch (...) {
        qCWarning(lcConnection).noquote() << "Failed to fetch public IP:" << describe(std::current_exception());
    }
}

QCoro::Task<void> ConnectionNotifier::tellBackendFreeSessionEnded(QString token)
{
    try {
        co_await m_vpn.freeDisconnect(token);
    } catch (...) {
        // The backend ends a forgotten session at its cap anyway.
        qCDebug(lcConnection).noquote() << "Free disconnect failed:" << describe(std::current_exception());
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

AsyncCell<QList<Peer>> &ConnectionNotifier::peersCell()
{
    if (!m_peers) {
        m_peers = std::make_unique<AsyncCell<QList<Peer>>>([this] { return loadPeers(); });
        QObject::connect(m_peers.get(), &Cell::changed, this, &ConnectionNotifier::peersChanged);
        QObject::connect(&m_account, &Cell::changed, m_peers.get(), [this] { onAccountChangedForPeers(); });
    }
    return *m_peers;
}

QCoro::Task<QList<Peer>> ConnectionNotifier::loadPeers()
{
    // Signed out there is no list: asking would only keep the refusal as one.
    if (!m_account.isSignedIn())
        co_return QList<Peer>{};
    co_return co_await m_vpn.getPeers();
}

void ConnectionNotifier::onAccountChangedForPeers()
{
    // Another account's devices must never show, not even while reloading.
    m_peers->setValue({});
    if (m_account.isSignedIn())
        m_peers->invalidate();
}

QCoro::Task<void> ConnectionNotifier::removePeer(qint64 peerId)
{
    QPointer<ConnectionNotifier> self(this);
    co_await m_vpn.deletePeer(peerId);
    if (!self)
        co_return;
    const bool livePeer = m_state == VpnConnectionState::connected && !m_freeSessionToken
        && !m_freeSessionStartedAt && m_accountPeerId == peerId;
    if (livePeer)
        (void)disconnectAsync(); // detached; never fails
    peersCell().invalidate();
}

QVariantList ConnectionNotifier::peersList()
{
    QVariantList list;
    if (const auto &value = peersCell().value()) {
        for (const Peer &peer : *value)
            list.append(peerToMap(peer));
    }
    return list;
}

bool ConnectionNotifier::peersLoading()
{
    return peersCell().isLoading();
}

QString ConnectionNotifier::peersError()
{
    return peersCell().errorText();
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
    if (m_statusTimer) {
        m_clock.cancel(m_statusTimer);
        m_statusTimer = 0;
    }
    if (m_state == VpnConnectionState::connected)
        scheduleStatusPoll();
    QDateTime startedAt;
    if (m_state == VpnConnectionState::connected) {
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

// --- Status poll -------------------------------------------------------------

void ConnectionNotifier::scheduleStatusPoll()
{
    const quint64 generation = m_connectionGeneration;
    m_statusTimer = m_clock.schedule(kStatusPollMs, this, [this, generation] {
        m_statusTimer = 0;
        (void)pollTunnelStatus(generation); // detached; catches everything
    });
}

QCoro::Task<void> ConnectionNotifier::pollTunnelStatus(quint64 generation)
{
    QPointer<ConnectionNotifier> self(this);
    bool up = true;
    try {
        up = co_await m_tunnel.status();
    } catch (...) {
        // No answer is no news: only the host saying "down" ends the connection.
    }
    if (!self || m_state != VpnConnectionState::connected || m_connectionGeneration != generation)
        co_return;
    if (up) {
        scheduleStatusPoll();
        co_return;
    }
    qCWarning(lcConnection) << "Connection lost: the host reports the tunnel down";
    // With the kill switch on the host keeps blocking; the app says so and offers to reconnect.
    co_await runDisconnect(m_settings.settings().killSwitch);
}

// --- Kill switch -------------------------------------------------------------

void ConnectionNotifier::setKillSwitchBlocking(bool blocking)
{
    if (blocking == m_killSwitchBlocking)
        return;
    m_killSwitchBlocking = blocking;
    Q_EMIT killSwitchBlockingChanged();
}

QCoro::Task<void> ConnectionNotifier::refreshKillSwitchBlocking()
{
    QPointer<ConnectionNotifier> self(this);
    bool blocking = false;
    try {
        blocking = co_await m_tunnel.killSwitchBlocking();
    } catch (...) {
    }
    if (self && m_state != VpnConnectionState::connected)
        setKillSwitchBlocking(blocking);
}

QCoro::Task<void> ConnectionNotifier::releaseKillSwitch()
{
    QPointer<ConnectionNotifier> self(this);
    try {
        co_await m_tunnel.releaseKillSwitch();
    } catch (...) {
        if (!self)
            co_return;
        qCWarning(lcConnection).noquote() << "Kill switch release failed:" << describe(std::current_exception());
    }
    if (self)
        setKillSwitchBlocking(false);
}

void ConnectionNotifier::onSettingsChanged()
{
    const bool killSwitch = m_settings.settings().killSwitch;
    const bool turnedOff = m_lastKillSwitch && !killSwitch;
    m_lastKillSwitch = killSwitch;
    // Turning the switch off lifts a block at once; turning it on takes effect at the next connect.
    if (turnedOff && (m_killSwitchBlocking || m_state == VpnConnectionState::connected))
        (void)releaseKillSwitch(); // detached; catches everything
}

void ConnectionNotifier::onAccountChanged()
{
    const bool signedIn = m_account.isSignedIn();
    const bool signedOut = m_lastSignedIn && !signedIn;
    m_lastSignedIn = signedIn;
    if (signedOut && m_killSwitchBlocking)
        (void)releaseKillSwitch(); // detached; catches everything
}

} // namespace selu
