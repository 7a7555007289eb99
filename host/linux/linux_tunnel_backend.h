#pragma once

#include "../tunnel_backend.h"

#include <QProcessEnvironment>
#include <QString>

namespace selu::host {

// Where the Linux back end finds its tools and keeps its state. The defaults
// are the system's; tests point the directories into a sandbox and the
// interface at a name of their own.
struct LinuxBackendOptions {
    enum class DnsMode {
        automatic,  // systemd-resolved when it runs, else /etc/resolv.conf
        resolvConf, // always /etc/resolv.conf
    };

    QString interfaceName = QStringLiteral("seluvpn0");
    QString runDir = QStringLiteral("/run/seluvpn");       // root-owned: marker, pid; private/: routes, rules, log
    QString stateDir = QStringLiteral("/var/lib/seluvpn"); // root-owned, survives a reboot: saved resolv.conf
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    QString socketDir = QStringLiteral("/var/run/wireguard");
    QString sysClassNet = QStringLiteral("/sys/class/net");
    QString privateBase;  // the user's runtime directory, else the temporary directory
    QString wireguardGo;  // SELU_WIREGUARD_GO, else found in the system directories
    QString wg;           // SELU_WG, else found in the system directories
    QString pkexec;       // SELU_PKEXEC, else /usr/bin/pkexec
    QString runner;       // SELU_TUNNEL_RUNNER, else the installed runner, else the one beside the program
    DnsMode dnsMode = DnsMode::automatic;
    bool runAsRoot = false; // start the runner directly instead of through pkexec

    [[nodiscard]] static LinuxBackendOptions fromEnvironment();

    // The runner's settings when root starts it directly (tests, a program
    // running as root): the interface, the two directories, the DNS method and
    // the tools, as environment variables. The runner ignores them under pkexec.
    [[nodiscard]] QProcessEnvironment runnerEnvironment() const;
    // The defaults, with those variables applied when `trusted`.
    [[nodiscard]] static LinuxBackendOptions forRunner(const QProcessEnvironment &environment, bool trusted);
};

// Our nftables table (family inet): the guard of a full tunnel, or the kill
// switch's block.
inline constexpr auto kFirewallTable = "seluvpn";
// The mark on WireGuard's own packets and the routing table of a full tunnel:
// marked packets take the system's routes, everything else the tunnel.
inline constexpr auto kFirewallMark = "0xca6c";
inline constexpr int kRouteTable = 51820;

// The installed location of the privileged runner, named in the polkit action
// (set by the build from its install prefix).
#ifdef SELU_INSTALLED_TUNNEL_RUNNER
inline constexpr auto kInstalledTunnelRunner = SELU_INSTALLED_TUNNEL_RUNNER;
#else
inline constexpr auto kInstalledTunnelRunner = "/usr/local/libexec/seluvpn/seluvpn-tunnel-runner";
#endif

// WireGuard on Linux: the kernel module when it is there, else wireguard-go.
// The host writes the checked configuration to its private folder and has the
// root-owned runner (through pkexec, or directly when the program already is
// root) bring the tunnel up from it ("up FILE") or down ("down"); the runner
// checks the file again and runs the bash scripts below, which it builds
// itself.
class LinuxTunnelBackend final : public TunnelBackend {
public:
    explicit LinuxTunnelBackend(LinuxBackendOptions options = LinuxBackendOptions::fromEnvironment());

    [[nodiscard]] Platform platform() const override { return Platform::Linux; }
    [[nodiscard]] QString privateDirectory(bool create) const override;
    // formatTunnelFile of the settings: the runner takes nothing else.
    [[nodiscard]] QString wireGuardFile(const QString &config, const TunnelSettings &settings) const override;
    bool runSetup(const TunnelSettings &settings) override;
    bool runSetupWithKillSwitch(const TunnelSettings &settings, const KillSwitchSettings &killSwitch) override;
    bool runTeardown() override;
    bool runTeardownKeepingBlock() override;
    bool releaseBlock() override;
    bool applyFirewall(const KillSwitchSettings &killSwitch) override;
    bool isBlockInPlace() override;
    bool hasOnlyBlockLeft() override;
    bool isTunnelAlive() override;
    std::optional<TransferReading> readTransfer() override;
    Leftovers inspectLeftovers() override;

    enum class TeardownKind {
        everything, // the tunnel and our firewall table
        keepBlock,  // the tunnel; the kill switch's block stays (the tunnel died)
        blockOnly,  // the kill switch's block alone
    };

    // The runner's scripts; `settings.configPath` names root's own file for `wg setconf`.
    [[nodiscard]] QString buildSetupScript(const TunnelSettings &settings,
                                           const KillSwitchSettings &killSwitch = {}) const;
    [[nodiscard]] QString teardownScript(TeardownKind kind = TeardownKind::everything) const;
    // The firewall of the running tunnel (or the block of none) changed to `killSwitch`.
    [[nodiscard]] QString firewallScript(const KillSwitchSettings &killSwitch) const;
    // Root's file for `wg setconf`: the checked settings with WireGuard's mark,
    // so that its very first packet (a keepalive's handshake) already carries it.
    [[nodiscard]] static QString setconfFile(const TunnelSettings &settings);
    // Starts the runner with `arguments` and waits: true for status 0.
    bool runRunner(const QStringList &arguments);

    [[nodiscard]] const LinuxBackendOptions &options() const { return m_options; }

private:
    [[nodiscard]] QString scriptHeader() const;
    [[nodiscard]] static QString firewallFunction(const KillSwitchSettings &killSwitch);
    [[nodiscard]] QString runFile(const char *name) const;
    [[nodiscard]] Leftovers inspect(bool countBlock);
    // The latest handshake from the recorder the setup starts, when its record is fresh.
    [[nodiscard]] std::optional<qint64> readHandshakeRecord() const;

    LinuxBackendOptions m_options;
};

} // namespace selu::host
