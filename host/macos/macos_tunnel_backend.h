#pragma once

#include "../tunnel_backend.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace selu::host {

// Where the macOS back end finds its tools and puts its files. The defaults
// are the system's; tests point them at a sandbox and stand-in tools.
struct MacosBackendOptions {
    // Root's records. The directory itself (mode 0755) holds what the
    // unprivileged side reads: the interface marker "iface", the WireGuard
    // process's "wireguard-go.pid" and "active", present while the system
    // holds a setup's changes. Its "private" directory (mode 0700) holds the
    // log, the saved DNS servers and the exclusion route's record. Kept across
    // a restart, as the DNS change is.
    QString stateDir = QStringLiteral("/var/db/seluvpn");
    QString socketDir = QStringLiteral("/var/run/wireguard");     // wireguard-go's control sockets
    QString privateBase;                                          // the user's temporary directory
    std::optional<QString> resourceDir;                           // the bundle's resources, when known
    QString fallbackWireguardGo = QStringLiteral("/usr/local/bin/wireguard-go");
    QString osascript = QStringLiteral("/usr/bin/osascript");
    QString pgrep = QStringLiteral("/usr/bin/pgrep");
    QString netstat = QStringLiteral("/usr/sbin/netstat");
    // The account the scripts run as: records owned by anyone else are not ours.
    uid_t scriptOwner = 0;
    // Whether the setup leaves a recorder that copies the peers' latest
    // handshakes (asked on the control socket) into the record "handshakes".
    bool recordHandshakes = true;

    // The defaults, with SELU_OSASCRIPT, SELU_PGREP and SELU_NETSTAT applied.
    [[nodiscard]] static MacosBackendOptions fromEnvironment();
};

// Our pf anchor: the kill switch's block, or the IPv6 guard of an IPv4-only
// tunnel. Under "com.apple/" because the system's main ruleset evaluates
// those anchors.
inline constexpr auto kPfAnchor = "com.apple/seluvpn";

// wireguard-go on a utun interface, configured by bash scripts that run
// through osascript's administrator prompt.
class MacosTunnelBackend final : public TunnelBackend {
public:
    explicit MacosTunnelBackend(MacosBackendOptions options = MacosBackendOptions::fromEnvironment());

    [[nodiscard]] Platform platform() const override { return Platform::MacOS; }
    [[nodiscard]] QString privateDirectory(bool create) const override;
    // formatConfig of the text: interface-only lines out, lists cleaned.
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
        everything, // the tunnel and our pf anchor
        keepBlock,  // the tunnel; the kill switch's block stays (the tunnel died)
        blockOnly,  // the kill switch's block alone
    };

    [[nodiscard]] QString buildSetupScript(const TunnelSettings &settings, const KillSwitchSettings &killSwitch = {}) const;
    [[nodiscard]] QString teardownScript(TeardownKind kind = TeardownKind::everything) const;
    // Runs `script` through osascript as administrator and waits: true for
    // status 0, false otherwise; throws TunnelFailure (userCancelled, or a
    // system error when the file cannot be written or osascript launched).
    bool runWithAdminPrivileges(const QString &script);

    // The path of the WireGuard program the setup script starts.
    [[nodiscard]] QString wireguardGoPath() const;
    // The AppleScript that runs the script file at `path` as administrator.
    [[nodiscard]] static QString appleScriptFor(const QString &path);

    [[nodiscard]] const MacosBackendOptions &options() const { return m_options; }

private:
    [[nodiscard]] QString scriptHeader() const;
    [[nodiscard]] static QString pfFunction(const KillSwitchSettings &killSwitch);
    [[nodiscard]] QString stateFile(const char *name) const;
    // The content of one of root's public records, or nothing when it is not
    // a regular file of the scripts' account (never through a link).
    [[nodiscard]] std::optional<QByteArray> readRecord(const char *name, qsizetype maxBytes = 256) const;
    // The latest handshake from the recorder the setup starts, when its record is fresh.
    [[nodiscard]] std::optional<qint64> readHandshakeRecord() const;

    MacosBackendOptions m_options;
};

// The received and sent bytes of `interfaceName` from `netstat -ibn` output:
// the first row whose name column is exactly that interface and whose network
// column is its link entry. Nothing when no row qualifies.
[[nodiscard]] std::optional<TransferReading> parseNetstatTransfer(const QString &output, const QString &interfaceName);

} // namespace selu::host
