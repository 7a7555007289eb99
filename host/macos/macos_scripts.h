#pragma once

// The bash scripts the macOS back end runs as administrator, and the one
// fixed command osascript runs them with: pure functions of their arguments,
// apart from the back end that runs them.

#include "../tunnel_backend.h"

#include <QByteArray>
#include <QString>

namespace selu::host {

// Our pf anchor: the guard of a full tunnel while it is up, and the kill
// switch's block, which stays when the tunnel goes. Under "com.apple/"
// because the system's main ruleset evaluates those anchors.
inline constexpr auto kPfAnchor = "com.apple/seluvpn";

// Where the scripts keep root's records and meet wireguard-go.
struct MacosScriptPlaces {
    // Root's records. The directory itself (mode 0755) holds what the
    // unprivileged side reads: the interface marker "iface", the WireGuard
    // process's "wireguard-go.pid", "active" (present while the system holds
    // a setup's changes; it names the tunnel's kind, "full" or "split") and
    // "firewall" (what the pf anchor is kept for, then the settings its rules
    // were made from). Its "private" directory (mode 0700) holds the log, the
    // saved DNS servers and their network service, the exclusion route's
    // record, "tunnel" (the running tunnel's interface, endpoint and kind, for
    // its firewall), root's copy of wireguard-go and, for the length of a
    // run, root's copy of the script. Kept across a restart, as the DNS
    // change is.
    QString stateDir = QStringLiteral("/var/db/seluvpn");
    QString socketDir = QStringLiteral("/var/run/wireguard"); // wireguard-go's control sockets
    // Whether the setup leaves a recorder that copies the peers' latest
    // handshakes (asked on the control socket) into the record "handshakes".
    bool recordHandshakes = true;
};

// The wireguard-go the program found and the SHA-256 (lower-case hex) it
// read from it before the prompt. Root runs only its own copy: made from
// `path` when missing or different, and only when the copy has `sha256`.
struct WireGuardGoSource {
    QString path;
    QByteArray sha256;
};

// Brings the tunnel up from `settings` (configPath names the user's file for
// `wg setconf`), first putting back whatever an earlier run changed; a full
// tunnel, and any tunnel with the kill switch, behind the pf anchor.
[[nodiscard]] QString macosSetupScript(const MacosScriptPlaces &places, const WireGuardGoSource &wireguardGo,
                                       const TunnelSettings &settings, const KillSwitchSettings &killSwitch = {});
[[nodiscard]] QString macosTeardownScript(const MacosScriptPlaces &places,
                                          TeardownKind kind = TeardownKind::everything);
// Rebuilds the pf anchor of the running tunnel from root's records in the
// form `killSwitch` asks for, or removes it when neither the guard nor the
// kill switch wants it; with no tunnel up it only lifts a block the switch
// no longer wants.
[[nodiscard]] QString macosFirewallScript(const MacosScriptPlaces &places, const KillSwitchSettings &killSwitch);
// The settings an anchor's rules are made from, as its record keeps them.
[[nodiscard]] QString macosFirewallKey(const KillSwitchSettings &killSwitch);

// The name of root's copy of a script inside its private directory.
inline constexpr auto kRootScriptName = "run.sh";
// The shell command run as administrator for the script the user's side
// wrote to `scriptPath`: it copies the file into root's private directory
// (made and checked first), runs the copy only when its SHA-256 is `sha256`
// (lower-case hex, taken from the text before the prompt), and removes it.
// A script rewritten while the prompt is up is refused with status 1.
[[nodiscard]] QString macosAdminCommand(const MacosScriptPlaces &places, const QString &scriptPath,
                                        const QByteArray &sha256);
// The AppleScript that runs `command` with administrator privileges.
[[nodiscard]] QString macosAppleScript(const QString &command);

} // namespace selu::host
