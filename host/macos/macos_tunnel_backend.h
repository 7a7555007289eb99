#pragma once

#include "../tunnel_backend.h"

#include <QString>

#include <optional>

namespace selu::host {

// Where the macOS back end finds its tools and puts its files. The defaults
// are the system's; tests point them at a sandbox and stand-in tools.
struct MacosBackendOptions {
    QString sharedTmpDir = QStringLiteral("/tmp");                // root-written log, marker, saved DNS
    QString socketDir = QStringLiteral("/var/run/wireguard");     // wireguard-go's control sockets
    QString privateBase;                                          // the user's temporary directory
    std::optional<QString> resourceDir;                           // the bundle's resources, when known
    QString fallbackWireguardGo = QStringLiteral("/usr/local/bin/wireguard-go");
    QString osascript = QStringLiteral("/usr/bin/osascript");
    QString pgrep = QStringLiteral("/usr/bin/pgrep");
    QString netstat = QStringLiteral("/usr/sbin/netstat");

    // The defaults, with SELU_OSASCRIPT, SELU_PGREP and SELU_NETSTAT applied.
    [[nodiscard]] static MacosBackendOptions fromEnvironment();
};

// wireguard-go on a utun interface, configured by bash scripts that run
// through osascript's administrator prompt.
class MacosTunnelBackend final : public TunnelBackend {
public:
    explicit MacosTunnelBackend(MacosBackendOptions options = MacosBackendOptions::fromEnvironment());

    [[nodiscard]] Platform platform() const override { return Platform::MacOS; }
    [[nodiscard]] QString privateDirectory(bool create) const override;
    [[nodiscard]] QString buildSetupScript(const TunnelSettings &settings) const override;
    [[nodiscard]] QString teardownScript() const override;
    bool runWithAdminPrivileges(const QString &script) override;
    bool isTunnelAlive() override;
    std::optional<TransferReading> readTransfer() override;

    // The path of the WireGuard program the setup script starts.
    [[nodiscard]] QString wireguardGoPath() const;
    // The AppleScript that runs the script file at `path` as administrator.
    [[nodiscard]] static QString appleScriptFor(const QString &path);

    [[nodiscard]] const MacosBackendOptions &options() const { return m_options; }

private:
    [[nodiscard]] QString sharedFile(const char *name) const;
    // Removes the exclusion host route a setup recorded (only when root wrote the record).
    [[nodiscard]] QString removeRecordedRoute() const;

    MacosBackendOptions m_options;
};

// The received and sent bytes of `interfaceName` from `netstat -ibn` output:
// the first row whose name column is exactly that interface and whose network
// column is its link entry. Nothing when no row qualifies.
[[nodiscard]] std::optional<TransferReading> parseNetstatTransfer(const QString &output, const QString &interfaceName);

} // namespace selu::host
