#pragma once

#include <runtime/method_channel.h>

#include <QString>
#include <QVariantMap>

namespace selu::runtime {
class MessageLink;
}

namespace selu::host {

class TunnelManager;
struct KillSwitchSettings;

inline constexpr auto kTunnelChannelName = "com.seluvpn.vpn/tunnel";

// Serves the tunnel channel: "startTunnel" ({"config" and the firewall's
// settings: "killSwitch", "allowLocalNetwork" and "killSwitchAllow", the
// "host:port" list reached while blocking}), "setFirewall" (those settings,
// applied at once), "stopTunnel" (optional {"keepKillSwitch"}: the block
// stays), "getStatus", "getStats" ({"rx_bytes", "tx_bytes",
// "last_handshake"}: -1 for what cannot be read), "releaseKillSwitch" and
// "getKillSwitchBlocking" on the manager, and "prepareTunnel" (a connect has
// begun, its configuration is on its way) and "cancelPreparedTunnel" (it will
// not come); anything else is not implemented.
// Calls arrive and are answered on the main thread, each exactly once.
class TunnelChannelHandler final {
public:
    explicit TunnelChannelHandler(TunnelManager &manager);

    void handle(const runtime::MethodCall &call, const runtime::MethodResult &result);

private:
    static KillSwitchSettings firewallSettings(const QVariantMap &arguments);
    void handleStartTunnel(const QString &config, const KillSwitchSettings &killSwitch,
                           const runtime::MethodResult &result);
    void handleStopTunnel(bool keepBlock, const runtime::MethodResult &result);

    TunnelManager &m_manager;
};

// The host's side of the application's life: owns the tunnel channel and
// stops a connected tunnel when the application quits.
class TunnelHost final {
    Q_DISABLE_COPY_MOVE(TunnelHost)
public:
    explicit TunnelHost(TunnelManager &manager);

    // Creates the channel on `link` and installs the handler; a channel set
    // up before is released.
    void setupTunnelChannel(runtime::MessageLink &link);

    // Starts taking down whatever is up, is being brought up or was left, and
    // returns at once; the program then waits (bounded) for it to finish.
    void applicationWillTerminate();

    [[nodiscard]] runtime::MethodChannel *tunnelChannel() const { return m_channel.get(); }

private:
    TunnelManager &m_manager;
    TunnelChannelHandler m_handler;
    std::unique_ptr<runtime::MethodChannel> m_channel;
};

} // namespace selu::host
