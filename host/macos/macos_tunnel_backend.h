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
    // process's "wireguard-go.pid", "active" (present while the system holds
    // a setup's changes; it names the tunnel's kind, "full" or "split") and
    // "firewall" (what the pf anchor is kept for, then the settings its rules
    // were made from). Its "private" directory (mode 0700) holds the log, the
    // saved DNS servers, the exclusion route's record and "tunnel" (the
    // running tunnel's interface, endpoint and kind, for its firewall). Kept
    // across a restart, as the DNS change is.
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
    // When the system last started, in seconds since the epoch; read from the
    // kernel when unset. pf forgets our anchor at a restart, so a firewall
    // record older than that is void.
    std::optional<qint64> bootTime;

    // The defaults, with SELU_OSASCRIPT, SELU_PGREP and SELU_NETSTAT applied.
    [[nodiscard]] static MacosBackendOptions fromEnvironment();
};

// Our pf anchor: the guard of a full tunnel while it is up, and the kill
// switch's block, which stays when the tunnel goes. Under "com.apple/"
// because the system's main ruleset evaluates those anchors.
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
        keepBlock,  // the tunnel; the pf anchor stays (the tunnel died, or is being moved)
        blockOnly,  // the kill switch's block alone; a running full tunnel keeps its guard
    };

    [[nodiscard]] QString buildSetupScript(const TunnelSettings &settings, const KillSwitchSettings &killSwitch = {}) const;
    [[nodiscard]] QString teardownScript(TeardownKind kind = TeardownKind::everything) const;
    // Rebuilds the pf anchor of the running tunnel from root's records in the
    // form `killSwitch` asks for, or removes it when neither the guard nor the
    // kill switch wants it; with no tunnel up it only lifts a block the switch
    // no longer wants.
    [[nodiscard]] QString firewallScript(const KillSwitchSettings &killSwitch) const;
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
    // The allowed services that may reach a rule: checked IP literals only.
    [[nodiscard]] static QStringList firewallServices(const KillSwitchSettings &killSwitch);
    // The settings an anchor's rules are made from, as its record keeps them.
    [[nodiscard]] static QString firewallKey(const KillSwitchSettings &killSwitch);
    // Whether the records say the firewall is already as `killSwitch` asks.
    [[nodiscard]] bool firewallIsAsAsked(const KillSwitchSettings &killSwitch);
    [[nodiscard]] QString stateFile(const char *name) const;
    // The content of one of root's public records, or nothing when it is not
    // a regular file of the scripts' account (never through a link).
    [[nodiscard]] std::optional<QByteArray> readRecord(const char *name, qsizetype maxBytes = 256) const;
    // The first line of the firewall record ("block" or "guard"), empty when
    // there is none or it predates the system's last start.
    [[nodiscard]] QByteArray firewallRecordMode() const;
    // The latest handshake from the recorder the setup starts, when its record is fresh.
    [[nodiscard]] std::optional<qint64> readHandshakeRecord() const;

    MacosBackendOptions m_options;
};

// The received and sent bytes of `interfaceName` from `netstat -ibn` output:
// the first row whose name column is exactly that interface and whose network
// column is its link entry. Nothing when no row qualifies.
[[nodiscard]] std::optional<TransferReading> parseNetstatTransfer(const QString &output, const QString &interfaceName);

} // namespace selu::host
