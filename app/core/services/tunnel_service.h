#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>

namespace selu::runtime {
class MessageLink;
class MethodChannel;
} // namespace selu::runtime

namespace selu {

class StateContainer;

// The host refused to start or stop the tunnel. what() is the readable text
// ("Failed to start VPN tunnel: " and the host's message); the host's own code
// and message are kept for diagnostics.
class TunnelServiceError final : public std::runtime_error {
public:
    TunnelServiceError(const QString &prefix, QString code, QString hostMessage);
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    [[nodiscard]] const QString &hostMessage() const noexcept { return m_hostMessage; }
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }

private:
    QString m_code;
    QString m_hostMessage;
};

// The transport: "startTunnel", "stopTunnel", "setFirewall" and the kill
// switch's queries on the host's tunnel channel.
// An error answer becomes TunnelServiceError; a missing handler passes through
// as MissingHandlerError.
class DesktopTunnelService final {
    Q_DISABLE_COPY_MOVE(DesktopTunnelService)
public:
    static constexpr auto kChannelName = "com.seluvpn.vpn/tunnel";

    explicit DesktopTunnelService(runtime::MessageLink &link);
    ~DesktopTunnelService();

    // Completes when the host has answered; its value is not examined. The
    // host guards every full tunnel with its firewall, kill switch or not,
    // and lets TCP to `allowedServices` ("host:port", the backend's API)
    // through it; `killSwitch` decides whether the block stays when the tunnel
    // is gone, `allowLocalNetwork` lets the private ranges reach the local network.
    QCoro::Task<void> connect(QString config, bool killSwitch = false, QStringList allowedServices = {},
                              bool allowLocalNetwork = false);
    // With `keepKillSwitch` the host's block stays (a reconnect follows, or the tunnel died).
    QCoro::Task<void> disconnect(bool keepKillSwitch = false);
    // "prepareTunnel": a connect has begun; the host readies what does not
    // need the configuration. "cancelPreparedTunnel": that connect will not come.
    QCoro::Task<void> prepare();
    QCoro::Task<void> cancelPrepared();
    // "setFirewall": takes effect at once. While connected the host rebuilds
    // its guard around the running tunnel and remembers the kill switch for
    // when the tunnel dies; while not, a kill switch turned off lifts a held block.
    QCoro::Task<void> setFirewall(bool killSwitch, QStringList allowedServices, bool allowLocalNetwork);
    // "getStatus": whether the host's tunnel is still up.
    QCoro::Task<bool> status();
    // "releaseKillSwitch": the block goes; a tunnel that is up stays.
    QCoro::Task<void> releaseKillSwitch();
    // "getKillSwitchBlocking": whether the block holds while no tunnel is up.
    QCoro::Task<bool> killSwitchBlocking();

private:
    QCoro::Task<void> call(QString method, QVariant arguments, QString failurePrefix);

    std::unique_ptr<runtime::MethodChannel> m_channel;
};

// Rewrites the backend's WireGuard configuration for the user's settings
// (custom DNS, kill switch) and hands it to the host. It neither retries nor
// serialises calls: the connection controller keeps one call in flight.
class TunnelService {
    Q_DISABLE_COPY_MOVE(TunnelService)
public:
    // `apiService`: the backend's "host:port", which the host's guard and block let through.
    explicit TunnelService(std::unique_ptr<DesktopTunnelService> desktop, QString apiService = {});
    [[nodiscard]] const QString &apiService() const noexcept { return m_apiService; }
    virtual ~TunnelService();
    static std::unique_ptr<TunnelService> create(StateContainer &container);

    // `dnsServers`: comma-separated addresses, or empty to keep the configuration's DNS.
    // The host always learns the kill switch, the backend's address and
    // "Allow local network": it guards every full tunnel, kill switch or not.
    virtual QCoro::Task<void> connect(QString config, QString dnsServers, bool killSwitch,
                                      bool allowLocalNetwork = false);
    // With `keepKillSwitch`, a kill switch block the host holds stays in place.
    virtual QCoro::Task<void> disconnect(bool keepKillSwitch = false);
    // A connect has begun and its configuration is on its way: the host
    // brings up the interface meanwhile, and connect() continues on it.
    // Never fails: a host that prepares nothing sets the tunnel up afresh
    // in connect(), which reports any failure, a dismissed prompt included.
    virtual QCoro::Task<void> prepare();
    // The connect that prepare() announced will not come (its request
    // failed, or was given up): the host takes the interface down. Never fails.
    virtual QCoro::Task<void> cancelPrepared();
    // Whether the host's tunnel is still up (false once its WireGuard process
    // has ended; the host then takes the tunnel down, keeping the kill
    // switch's block). A failure of the channel passes to the caller.
    virtual QCoro::Task<bool> status();
    // Removes the kill switch's block (switch turned off, sign-out).
    virtual QCoro::Task<void> releaseKillSwitch();
    // The kill switch or "Allow local network" changed: applied by the host at once.
    virtual QCoro::Task<void> setFirewall(bool killSwitch, bool allowLocalNetwork);
    // Whether the host's kill switch blocks the internet while no tunnel is up.
    virtual QCoro::Task<bool> killSwitchBlocking();

    // "host:port" of a backend base URL (port from the scheme when absent), or empty.
    [[nodiscard]] static QString serviceOf(const QString &baseUrl);

    // The text that connect() sends for these settings.
    [[nodiscard]] static QString rewriteConfig(const QString &config, const QString &dnsServers, bool killSwitch);
    // Replaces the first DNS line, or adds one after the first Address line.
    [[nodiscard]] static QString injectDns(const QString &config, const QString &dnsServers);
    // The DNS setting with its line breaks (pasted lists) turned into comma
    // separators, so the setting can never add a line to the configuration.
    // A break next to a comma adds none, breaks at either end are dropped,
    // and text without a line break comes back unchanged.
    [[nodiscard]] static QString joinDnsLines(const QString &dnsServers);
    // Routes everything through the tunnel by widening the first AllowedIPs line.
    [[nodiscard]] static QString applyKillSwitch(const QString &config);

private:
    [[nodiscard]] QStringList allowedServices() const;

    std::unique_ptr<DesktopTunnelService> m_desktop;
    QString m_apiService;
};

} // namespace selu
