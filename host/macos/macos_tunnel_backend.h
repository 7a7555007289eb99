#pragma once

#include "../tunnel_backend.h"
#include "macos_scripts.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace selu::host {

// Where the macOS back end finds its tools and puts its files: the scripts'
// places, wireguard-go, the tools the program runs itself. The defaults are
// the system's; tests point them at a sandbox and stand-in tools.
struct MacosBackendOptions : MacosScriptPlaces {
    QString privateBase;                // the user's temporary directory
    std::optional<QString> resourceDir; // the bundle's resources, when known
    QString fallbackWireguardGo = QStringLiteral("/usr/local/bin/wireguard-go");
    QString osascript = QStringLiteral("/usr/bin/osascript");
    QString pgrep = QStringLiteral("/usr/bin/pgrep");
    QString netstat = QStringLiteral("/usr/sbin/netstat");
    // The account the scripts run as: records owned by anyone else are not ours.
    uid_t scriptOwner = 0;
    // When the system last started, in seconds since the epoch; read from the
    // kernel when unset. pf forgets our anchor at a restart, so a firewall
    // record older than that is void.
    std::optional<qint64> bootTime;

    // The defaults, with SELU_OSASCRIPT, SELU_PGREP and SELU_NETSTAT applied.
    [[nodiscard]] static MacosBackendOptions fromEnvironment();
};

// wireguard-go on a utun interface, configured by the scripts of
// macos_scripts.h, which run through osascript's administrator prompt. This
// side only writes and runs them and reads root's records.
class MacosTunnelBackend final : public TunnelBackend {
public:
    explicit MacosTunnelBackend(MacosBackendOptions options = MacosBackendOptions::fromEnvironment());

    [[nodiscard]] Platform platform() const override { return Platform::MacOS; }
    [[nodiscard]] QString privateDirectory(bool create) const override;
    // formatConfig of the text: interface-only lines out, lists cleaned.
    [[nodiscard]] QString wireGuardFile(const QString &config, const TunnelSettings &settings) const override;
    // Nothing ahead yet: each administrator run is a prompt of its own, so
    // the setup does its whole work once the configuration is there.
    bool prepareTunnel() override { return false; }
    void dropPreparedTunnel() override {}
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

    // Runs `script` through osascript as administrator and waits: true for
    // status 0, false otherwise (a script rewritten while the prompt was up
    // included); throws TunnelFailure (userCancelled, or a system error when
    // the file cannot be written or osascript launched).
    bool runWithAdminPrivileges(const QString &script);

    // The path of the WireGuard program root copies for the setup.
    [[nodiscard]] QString wireguardGoPath() const;
    // That program with its digest, read now; nothing when it cannot be read.
    [[nodiscard]] std::optional<WireGuardGoSource> wireguardGoSource() const;

    [[nodiscard]] const MacosBackendOptions &options() const { return m_options; }

private:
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
