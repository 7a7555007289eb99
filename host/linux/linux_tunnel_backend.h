#pragma once

#include "../tunnel_backend.h"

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
    QString runDir = QStringLiteral("/run/seluvpn");       // root-owned: marker, pid, route record, log
    QString stateDir = QStringLiteral("/var/lib/seluvpn"); // root-owned, survives a reboot: saved resolv.conf
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    QString socketDir = QStringLiteral("/var/run/wireguard");
    QString sysClassNet = QStringLiteral("/sys/class/net");
    QString privateBase;  // the user's runtime directory, else the temporary directory
    QString wireguardGo;  // SELU_WIREGUARD_GO, else found in the system directories
    QString wg;           // SELU_WG, else found in the system directories
    QString pkexec;       // SELU_PKEXEC, else /usr/bin/pkexec
    QString runner;       // SELU_TUNNEL_RUNNER, else the installed runner, else the one beside the program
    QString bash = QStringLiteral("/bin/bash");
    DnsMode dnsMode = DnsMode::automatic;
    bool runAsRoot = false; // run scripts with bash directly instead of through pkexec

    [[nodiscard]] static LinuxBackendOptions fromEnvironment();
};

// The installed location of the privileged runner, named in the polkit action.
inline constexpr auto kInstalledTunnelRunner = "/usr/libexec/seluvpn/seluvpn-tunnel-runner";

// WireGuard on Linux: the kernel module when it is there, else wireguard-go,
// configured by bash scripts run as root through pkexec (or directly when the
// program already is root).
class LinuxTunnelBackend final : public TunnelBackend {
public:
    explicit LinuxTunnelBackend(LinuxBackendOptions options = LinuxBackendOptions::fromEnvironment());

    [[nodiscard]] Platform platform() const override { return Platform::Linux; }
    [[nodiscard]] QString privateDirectory(bool create) const override;
    [[nodiscard]] QString buildSetupScript(const TunnelSettings &settings) const override;
    [[nodiscard]] QString teardownScript() const override;
    bool runWithAdminPrivileges(const QString &script) override;
    bool isTunnelAlive() override;
    std::optional<TransferReading> readTransfer() override;
    void reportLeftovers() override;

    [[nodiscard]] const LinuxBackendOptions &options() const { return m_options; }

private:
    [[nodiscard]] QString scriptHeader() const;
    [[nodiscard]] QString runFile(const char *name) const;

    LinuxBackendOptions m_options;
};

} // namespace selu::host
