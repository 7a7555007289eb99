#pragma once

// The bash scripts the Linux runner runs as root, built from checked values
// alone: pure functions of their arguments, apart from the back end and the
// runner that run them.

#include "../tunnel_backend.h"

#include <QString>

namespace selu::host {

// Our nftables table (family inet): the guard of a full tunnel, or the kill
// switch's block.
inline constexpr auto kFirewallTable = "seluvpn";
// The mark on WireGuard's own packets and the routing table of a full tunnel:
// marked packets take the system's routes, everything else the tunnel.
inline constexpr auto kFirewallMark = "0xca6c";
inline constexpr int kRouteTable = 51820;

// Where the scripts keep root's records and find their tools.
struct LinuxScriptPlaces {
    enum class DnsMode {
        automatic,  // systemd-resolved when it runs, else /etc/resolv.conf
        resolvConf, // always /etc/resolv.conf
    };

    QString interfaceName = QStringLiteral("seluvpn0");
    QString runDir = QStringLiteral("/run/seluvpn");       // root-owned: marker, pid; private/: routes, rules, log
    QString stateDir = QStringLiteral("/var/lib/seluvpn"); // root-owned, survives a reboot: saved resolv.conf
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    QString socketDir = QStringLiteral("/var/run/wireguard");
    QString wireguardGo; // SELU_WIREGUARD_GO, else found in the system directories
    QString wg;          // SELU_WG, else found in the system directories
    DnsMode dnsMode = DnsMode::automatic;
};

enum class SetupStart {
    fresh,               // removes whatever an earlier run left, then makes the interface
    onPreparedInterface, // continues on the interface linuxPrepareScript made in this same process
};

// Brings the tunnel up from `settings` (whose configPath names root's own
// file for `wg setconf`), first removing whatever an earlier run left (or,
// on a prepared interface, checking that it is still the one prepared); a
// full tunnel, and any tunnel with the kill switch, behind our firewall table.
[[nodiscard]] QString linuxSetupScript(const LinuxScriptPlaces &places, const TunnelSettings &settings,
                                       const KillSwitchSettings &killSwitch = {},
                                       SetupStart start = SetupStart::fresh);
// What a connect can do before the backend's answer: removes what an earlier
// run left and makes the interface (kernel WireGuard or wireguard-go), with
// no peer, address or route, recording it as prepared by the runner that
// forked the script. Refuses (status 2) while another runner holds a preparation.
[[nodiscard]] QString linuxPrepareScript(const LinuxScriptPlaces &places);
// Takes the prepared interface down again, when the runner that forked this
// script is the one that prepared it; the firewall stays.
[[nodiscard]] QString linuxUnprepareScript(const LinuxScriptPlaces &places);
[[nodiscard]] QString linuxTeardownScript(const LinuxScriptPlaces &places,
                                          TeardownKind kind = TeardownKind::everything);
// The firewall of the running tunnel (or the block of none) changed to `killSwitch`.
[[nodiscard]] QString linuxFirewallScript(const LinuxScriptPlaces &places, const KillSwitchSettings &killSwitch);
// Root's file for `wg setconf`: the checked settings with WireGuard's mark,
// so that its very first packet (a keepalive's handshake) already carries it.
[[nodiscard]] QString linuxSetconfFile(const TunnelSettings &settings);

} // namespace selu::host
