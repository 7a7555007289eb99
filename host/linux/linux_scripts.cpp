/*
 * Builds, as text, the bash scripts that prepare, set up, firewall and tear down a WireGuard
 * tunnel on Linux, and the configuration text with the firewall mark added. Nothing runs here:
 * each script function joins a common header with fixed shell functions and the values known at
 * generation time. The scripts hand state to one another through files under RUN_DIR, its private
 * folder and STATE_DIR: a setup records what it changed and a teardown undoes it from those
 * records. A preparation may come first; the setup then continues on its interface, or the
 * unprepare script takes it down.
 */
#include "linux_scripts.h"

namespace selu::host {

namespace {

QString q(const QString &value)
{
    return shellQuote(value);
}

// Helpers shared by the setup and the teardown; teardown_tunnel undoes a
// setup in any state, so it also serves as the setup's clean-up of leftovers
// and its roll-back on failure.
//
// Every program started costs a few milliseconds of the connect, so what bash
// can read or loop over itself it does without starting one.
const char *const kFunctions = R"SH(log() {
    printf '%s\n' "$*" >> "$LOG_FILE"
}

# A root-owned directory; refuses a link or a directory of another account.
prepare_dir() {
    if [ -L "$1" ] || { [ -e "$1" ] && [ ! -d "$1" ]; }; then
        echo "$1 is not a directory" >&2
        return 1
    fi
    [ -d "$1" ] || mkdir -p -- "$1" || return 1
    if [ ! -O "$1" ]; then
        echo "$1 belongs to another account" >&2
        return 1
    fi
    chmod "$2" -- "$1"
}

ipv6_enabled() {
    local off=""
    [ -e /proc/net/if_inet6 ] || return 1
    read -r off 2>/dev/null < /proc/sys/net/ipv6/conf/all/disable_ipv6
    [ "$off" != 1 ]
}

# Alive and not merely a zombie waiting for a parent that may never reap it.
# The state follows the name in parentheses, which may itself hold spaces.
process_alive() {
    local stat="" state
    read -r stat 2>/dev/null < "/proc/$1/stat" || return 1
    state=${stat##*) }
    state=${state%% *}
    [ -n "$state" ] && [ "$state" != Z ]
}

# The first line of a small file, or nothing.
first_line() {
    local line=""
    read -r line 2>/dev/null < "$1"
    printf '%s\n' "$line"
}

# True when process $1 was started with $2 as one of its words.
cmdline_has() {
    local word
    [ -r "/proc/$1/cmdline" ] || return 1
    while IFS= read -r -d '' word; do
        [ "$word" = "$2" ] && return 0
    done 2>/dev/null < "/proc/$1/cmdline"
    return 1
}

# True when $1 is the wireguard-go process serving our interface.
is_our_wireguard_go() {
    case "$1" in '' | *[!0-9]*) return 1 ;; esac
    [ "$(first_line "/proc/$1/comm")" = wireguard-go ] || return 1
    process_alive "$1" || return 1
    cmdline_has "$1" "$IFACE"
}

stop_wireguard_go() {
    local pid n
    read -r pid < "$RUN_DIR/wireguard-go.pid" || pid=""
    if is_our_wireguard_go "$pid"; then
        log "Stopping wireguard-go ($pid)"
        kill "$pid" 2>/dev/null || true
        for ((n = 0; n < 100; n++)); do
            process_alive "$pid" || return 0
            sleep 0.05
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
}

# The process that copies the peers' latest handshakes for the program (which
# may not ask WireGuard itself); true when $1 is ours.
is_our_handshake_recorder() {
    case "$1" in '' | *[!0-9]*) return 1 ;; esac
    process_alive "$1" || return 1
    cmdline_has "$1" seluvpn-handshakes && cmdline_has "$1" "$IFACE"
}

# Ends the recorder with the commands it runs (its own process group), then
# removes its record, so nothing writes the record again afterwards.
stop_handshake_recorder() {
    local pid n
    pid=""
    [ -f "$RUN_DIR/handshakes.pid" ] && read -r pid < "$RUN_DIR/handshakes.pid"
    if is_our_handshake_recorder "$pid"; then
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
        for ((n = 0; n < 40; n++)); do
            process_alive "$pid" || break
            sleep 0.05
        done
    fi
    rm -f -- "$RUN_DIR/handshakes.pid" "$RUN_DIR/handshakes" "$RUN_DIR/handshakes.new"
}

restore_dns() {
    if [ -f "$STATE_DIR/dns-resolved" ]; then
        resolvectl revert "$IFACE" 2>/dev/null || true
        rm -f -- "$STATE_DIR/dns-resolved"
        log "Reverted the DNS of $IFACE"
    fi
    if [ -f "$STATE_DIR/resolv.conf.saved" ] || [ -f "$STATE_DIR/resolv.conf.absent" ]; then
        # Put the original back only while the file still holds what we wrote:
        # a change made meanwhile by someone else is theirs to keep.
        if [ -L "$RESOLV_CONF" ]; then
            log "$RESOLV_CONF is a link now; left as it is"
        elif [ -e "$RESOLV_CONF" ] && ! cmp -s -- "$RESOLV_CONF" "$STATE_DIR/resolv.conf.ours"; then
            log "$RESOLV_CONF changed while connected; left as it is"
        elif [ -f "$STATE_DIR/resolv.conf.saved" ]; then
            cat -- "$STATE_DIR/resolv.conf.saved" > "$RESOLV_CONF"
            log "Restored $RESOLV_CONF"
        else
            rm -f -- "$RESOLV_CONF"
            log "Removed the $RESOLV_CONF we had created"
        fi
        rm -f -- "$STATE_DIR/resolv.conf.saved" "$STATE_DIR/resolv.conf.absent" "$STATE_DIR/resolv.conf.ours"
    fi
}

teardown_tunnel() {
    local args
    stop_handshake_recorder
    if [ -f "$RUN_DIR/wireguard-go.pid" ]; then
        stop_wireguard_go
        rm -f -- "$RUN_DIR/wireguard-go.pid"
    fi
    if [ -e "/sys/class/net/$IFACE" ]; then
        log "Removing interface $IFACE"
        ip link delete dev "$IFACE" 2>> "$LOG_FILE" || true
    fi
    # Routes and policy rules a setup added, each undone by its recorded "ip" words.
    local record
    for record in "$PRIVATE_DIR/routes" "$RUN_DIR/routes"; do
        [ -f "$record" ] || continue
        while read -r -a args; do
            if [ "${#args[@]}" -gt 0 ]; then
                ip "${args[@]}" 2>> "$LOG_FILE" || true
            fi
        done < "$record"
        rm -f -- "$record"
    done
    restore_dns
    rm -f -- "$RUN_DIR/iface" "$RUN_DIR/mode" "$PRIVATE_DIR/endpoint" "$RUN_DIR/active"
}

something_left() {
    [ -e "/sys/class/net/$IFACE" ] || [ -f "$RUN_DIR/wireguard-go.pid" ] || [ -f "$PRIVATE_DIR/routes" ] \
        || [ -f "$RUN_DIR/routes" ] || [ -f "$RUN_DIR/active" ] \
        || [ -f "$STATE_DIR/resolv.conf.saved" ] || [ -f "$STATE_DIR/resolv.conf.absent" ] \
        || [ -f "$STATE_DIR/dns-resolved" ] || [ -f "$RUN_DIR/firewall" ]
}

# What our firewall table does now: "block" (nothing but the tunnel and what
# it needs leaves: the guard of a full tunnel, or the kill switch) or nothing.
firewall_mode() {
    local mode=""
    [ -f "$RUN_DIR/firewall" ] && read -r mode < "$RUN_DIR/firewall"
    printf '%s\n' "$mode"
}

# Removes our table in one nft transaction; declaring it first makes the
# delete succeed when it is already gone.
firewall_off() {
    if [ -f "$RUN_DIR/firewall" ] || { command -v nft > /dev/null 2>&1 && nft list table inet "$NFT_TABLE" > /dev/null 2>&1; }; then
        if ! printf 'table inet %s {}\ndelete table inet %s\n' "$NFT_TABLE" "$NFT_TABLE" | nft -f - 2>> "$LOG_FILE"; then
            log "Could not remove the firewall table $NFT_TABLE"
            return 1
        fi
        log "Removed the firewall table $NFT_TABLE"
    fi
    rm -f -- "$RUN_DIR/firewall" "$PRIVATE_DIR/firewall.nft" "$RUN_DIR/firewall.nft"
}
)SH";

// The interface alone, before its configuration is known: the kernel's
// WireGuard, else wireguard-go with its control socket; and the check that an
// interface prepared that way is still the one this runner made. The record
// "prepared" (root's own) holds the preparing runner's pid (the setup runs in
// that same process), the interface's index and wireguard-go's pid.
const char *const kInterfaceFunctions = R"SH(
create_interface() {
    if ip link add dev "$IFACE" type wireguard 2>/dev/null; then
        log "Using kernel WireGuard on $IFACE"
        echo kernel > "$RUN_DIR/mode"
        WG_PID=kernel
    else
        log "Starting wireguard-go on $IFACE..."
        echo userspace > "$RUN_DIR/mode"
        setsid "$WG_GO" -f "$IFACE" < /dev/null >> "$LOG_FILE" 2>&1 &
        WG_PID=$!
        echo "$WG_PID" > "$RUN_DIR/wireguard-go.pid"
        # Looked at every 10 ms (within the same 10 s): it is usually ready
        # within a few tens of ms, and each look saved is time on the connect.
        for ((n = 0; n < 1000; n++)); do
            if [ -e "/sys/class/net/$IFACE" ] && [ -S "$SOCKET_DIR/$IFACE.sock" ]; then
                break
            fi
            process_alive "$WG_PID" || break
            sleep 0.01
        done
        if ! process_alive "$WG_PID" || [ ! -S "$SOCKET_DIR/$IFACE.sock" ]; then
            fail "wireguard-go did not come up on $IFACE"
        fi
    fi
}

interface_index() {
    [ -e "/sys/class/net/$IFACE/ifindex" ] && first_line "/sys/class/net/$IFACE/ifindex"
}

check_prepared() {
    local runner="" index="" wg_pid="" recorded=""
    [ -f "$PRIVATE_DIR/prepared" ] && read -r runner index wg_pid < "$PRIVATE_DIR/prepared"
    rm -f -- "$PRIVATE_DIR/prepared"
    if [ -z "$runner" ] || [ "$runner" != "$$" ] || [ -z "$index" ] || [ "$(interface_index)" != "$index" ]; then
        fail "$IFACE is not the interface prepared for this connect"
    fi
    if [ "$wg_pid" != kernel ]; then
        [ -f "$RUN_DIR/wireguard-go.pid" ] && read -r recorded < "$RUN_DIR/wireguard-go.pid"
        if [ "$recorded" != "$wg_pid" ] || ! is_our_wireguard_go "$wg_pid" || [ ! -S "$SOCKET_DIR/$IFACE.sock" ]; then
            fail "wireguard-go did not stay up on $IFACE"
        fi
    fi
    log "Continuing on $IFACE as prepared"
}
)SH";

// The records of a preparation that a runner still holds: its pid is alive
// and is a runner (waiting for the configuration) or the setup it became.
const char *const kPreparedHeld = R"SH(
prepared_held() {
    local runner="" name=""
    [ -f "$PRIVATE_DIR/prepared" ] && read -r runner _ < "$PRIVATE_DIR/prepared"
    case "$runner" in '' | *[!0-9]*) return 1 ;; esac
    process_alive "$runner" || return 1
    name=$(first_line "/proc/$runner/comm")
    [ "$name" = seluvpn-tunnel- ] || [ "$name" = bash ]
}
)SH";

QString scriptHeader(const LinuxScriptPlaces &places)
{
    QString o;
    // set -u makes the expansion of an unset variable end the script, so each one needs a value,
    // if only an empty one, beforehand. There is no set -e: a step whose failure matters needs its
    // own || fail or || exit 1.
    o += QStringLiteral("#!/bin/bash\n\n"
                        "set -u\n"
                        "umask 022\n"
                        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
                        "export PATH\n\n");
    o += QStringLiteral("IFACE=%1\n").arg(q(places.interfaceName));
    o += QStringLiteral("RUN_DIR=%1\n").arg(q(places.runDir));
    o += QStringLiteral("STATE_DIR=%1\n").arg(q(places.stateDir));
    o += QStringLiteral("RESOLV_CONF=%1\n").arg(q(places.resolvConf));
    // Root's own records (the log, routes and rules to undo, the firewall's
    // rules and endpoint) live in a folder only root can enter; the program
    // reads the few it needs (interface, pid, handshakes, firewall mode) beside it.
    o += QStringLiteral("PRIVATE_DIR=\"$RUN_DIR/private\"\n");
    o += QStringLiteral("LOG_FILE=\"$PRIVATE_DIR/setup.log\"\n");
    o += QStringLiteral("NFT_TABLE=%1\n").arg(QLatin1String(kFirewallTable));
    o += QLatin1Char('\n');
    o += QLatin1String(kFunctions);
    // The order matters: PRIVATE_DIR lies inside RUN_DIR, and log appends to a file in
    // PRIVATE_DIR, so no helper that logs may run earlier. Mode 755 lets other accounts read the
    // records in RUN_DIR, 700 shuts them out of the private ones.
    o += QStringLiteral("\nprepare_dir \"$RUN_DIR\" 755 || exit 1\n"
                        "prepare_dir \"$PRIVATE_DIR\" 700 || exit 1\n"
                        "prepare_dir \"$STATE_DIR\" 755 || exit 1\n");
    return o;
}

// Returns shell text that sets FWMARK and defines firewall_apply; nothing is blocked until a
// script calls it. The allowed services and the local-network choice are fixed when the text is
// generated, while server and interface are filled in at run time. The script around it must
// define fail before the call.
QString firewallFunction(const KillSwitchSettings &killSwitch)
{
    // The services the block lets through, as nft rules; each is a checked
    // IP literal and port, so nothing else can enter the rule text.
    QString allowed;
    for (const QString &service : checkedAllowedServices(killSwitch)) {
        const QString host = endpointHost(service);
        allowed += QStringLiteral("        %1 daddr %2 tcp dport %3 accept\n")
                       .arg(isIpv4Literal(host) ? QStringLiteral("ip") : QStringLiteral("ip6"), host, endpointPort(service));
    }
    // The local network: private, link-local and unique-local ranges, and the
    // multicast of service discovery; never a public prefix.
    QString localOut;
    QString localIn;
    // Without the local network both strings stay empty. Each rule here and above ends in a
    // newline because the text is pasted right before the RULES word that closes a here-document:
    // otherwise that word would not start its line and the shell text after it would be read as
    // rules.
    if (killSwitch.allowLocalNetwork) {
        // These come after the port 53 drop in the output chain, so a DNS server on the local
        // network stays unreachable on that port even when the network itself is allowed.
        localOut = QStringLiteral(
            "        ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept\n"
            "        ip6 daddr { fc00::/7, fe80::/10 } accept\n"
            "        ip daddr 224.0.0.251 udp dport 5353 accept\n"
            "        ip daddr 239.255.255.250 udp dport 1900 accept\n"
            "        ip6 daddr ff02::fb udp dport 5353 accept\n"
            "        ip6 daddr { ff02::c, ff05::c } udp dport 1900 accept\n");
        localIn = QStringLiteral(
            "        ip saddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept\n"
            "        ip6 saddr { fc00::/7, fe80::/10 } accept\n");
    }
    // The mark must equal the FwMark that linuxSetconfFile writes: the endpoint rule and the
    // policy routing both recognise WireGuard's packets by it, and with another value they would
    // be dropped or routed back into the tunnel.
    QString o = QStringLiteral("FWMARK=%1\n").arg(QLatin1String(kFirewallMark));
    // The first accept or drop that matches ends a chain, so the order of rules decides: loopback,
    // tunnel and the marked packets to the server pass before port 53 is dropped, which lets DNS
    // inside the tunnel and a server listening on port 53 work. The file is loaded as a whole, so
    // one that nft rejects leaves the earlier table in force, and "block" is recorded after the
    // load succeeds. The three texts go in through one arg call, which leaves the printf %s for
    // bash.
    o += QStringLiteral(R"SH(
# Puts our table in place, replacing any earlier one in the same transaction
# so that no packet slips through between the two: everything that is not the
# tunnel, loopback, WireGuard's own packets to the endpoint (marked), the
# allowed services, DHCP or neighbour discovery is dropped, IPv4 and IPv6, and
# DNS off the tunnel always. Needs SERVER_IP and SERVER_PORT.
firewall_apply() {
    local family=ip
    case "$SERVER_IP" in *:*) family=ip6 ;; esac
    case "$SERVER_IP" in '' | *[!0-9A-Fa-f:.]*) fail "unusable server address for the firewall" ;; esac
    case "$SERVER_PORT" in '' | *[!0-9]*) fail "unusable server port for the firewall" ;; esac
    case "$IFACE" in '' | *[!A-Za-z0-9_.-]*) fail "unusable interface name for the firewall" ;; esac
    command -v nft > /dev/null 2>&1 || fail "the firewall needs nft, which is not installed"
    {
        printf 'table inet %s {}\ndelete table inet %s\n' "$NFT_TABLE" "$NFT_TABLE"
        printf 'table inet %s {\n' "$NFT_TABLE"
        printf '    chain output {\n        type filter hook output priority filter; policy accept;\n'
        printf '        oifname "lo" accept\n        oifname "%s" accept\n' "$IFACE"
        printf '        meta mark %s %s daddr %s udp dport %s accept\n' "$FWMARK" "$family" "$SERVER_IP" "$SERVER_PORT"
        printf '        meta l4proto { tcp, udp } th dport 53 counter drop\n'
        cat << 'RULES'
%1%2RULES
        printf '        udp sport 68 udp dport 67 accept\n'
        printf '        meta nfproto ipv6 udp sport 546 udp dport 547 accept\n'
        printf '        icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n'
        printf '        counter drop\n    }\n'
        printf '    chain input {\n        type filter hook input priority filter; policy accept;\n'
        printf '        iifname "lo" accept\n        iifname "%s" accept\n' "$IFACE"
        printf '        ct state established,related accept\n'
        printf '        udp sport 67 udp dport 68 accept\n'
        printf '        meta nfproto ipv6 udp sport 547 udp dport 546 accept\n'
        printf '        icmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } accept\n'
        cat << 'RULES'
%3RULES
        printf '        counter drop\n    }\n'
        printf '    chain forward {\n        type filter hook forward priority filter; policy accept;\n'
        printf '        oifname "%s" accept\n' "$IFACE"
        printf '        iifname "%s" ct state established,related accept\n' "$IFACE"
        printf '        counter drop\n    }\n'
        printf '}\n'
    } > "$PRIVATE_DIR/firewall.nft.new" || fail "could not write the firewall rules"
    if ! nft -f "$PRIVATE_DIR/firewall.nft.new" 2>> "$LOG_FILE"; then
        rm -f -- "$PRIVATE_DIR/firewall.nft.new"
        fail "could not put the firewall rules in place"
    fi
    mv -f -- "$PRIVATE_DIR/firewall.nft.new" "$PRIVATE_DIR/firewall.nft"
    printf 'block\n' > "$RUN_DIR/firewall"
    log "Firewall table $NFT_TABLE in place"
}
)SH")
                    .arg(allowed, localOut, localIn);
    return o;
}

} // namespace

// Lays the script out so that each step finds what it needs: fail and the clean-up first, then the
// server's address and route, the firewall, the interface with its keys and addresses, the routes,
// DNS and last the handshake recorder. A step that calls fail undoes the earlier ones through
// teardown_tunnel and exits 1. With SetupStart::onPreparedInterface the script must run under the
// pid that the preparation recorded, which check_prepared compares with $$.
QString linuxSetupScript(const LinuxScriptPlaces &places, const TunnelSettings &s, const KillSwitchSettings &killSwitch,
                         SetupStart start)
{
    const QString serverHost = endpointHost(s.endpoint);
    const QStringList entries = canonicalAllowedIps(s.allowedIps);
    const DefaultRoutes full = defaultRoutes(s.allowedIps);
    QString o = scriptHeader(places);
    o += QStringLiteral("WG_GO=%1\n").arg(q(places.wireguardGo));
    o += QStringLiteral("WG=%1\n").arg(q(places.wg));
    o += QStringLiteral("CONFIG_PATH=%1\n").arg(q(s.configPath));
    o += QStringLiteral("SOCKET_DIR=%1\n").arg(q(places.socketDir));
    // A full tunnel keeps everything inside it with our table whether or not
    // the kill switch is on; the switch decides what happens once it is gone.
    o += QStringLiteral("FIREWALL=%1\n").arg(killSwitch.enabled || full.any() ? QStringLiteral("block") : QStringLiteral("none"));
    // Only fail reads this. A full tunnel with the kill switch off has FIREWALL=block and
    // KILL_SWITCH=0: blocked while it runs, unblocked if the setup fails.
    o += QStringLiteral("KILL_SWITCH=%1\n").arg(killSwitch.enabled ? 1 : 0);
    // Kept per family because the server's own family decides about its route. With only the IPv6
    // default in the tunnel and a server on IPv4, FULL becomes 1 but SERVER_FULL takes FULL_V4,
    // which is 0, so the server still gets a pinned route.
    o += QStringLiteral("FULL_V4=%1\nFULL_V6=%2\n").arg(full.ipv4 ? 1 : 0).arg(full.ipv6 ? 1 : 0);
    o += QStringLiteral("PREPARED=%1\n\n").arg(start == SetupStart::onPreparedInterface ? 1 : 0);

    // BLOCK_BEFORE is read first because firewall_apply writes the same "block" record later on;
    // after that, fail could not tell an older block from its own. With the kill switch on, a
    // failed first connect (BLOCK_BEFORE=0) thus lifts the new table, while a failed reconnect
    // under a block keeps it. fail must run in the script's own shell, since inside $(...) its
    // exit would end just the subshell.
    o += QStringLiteral(R"SH(BLOCK_BEFORE=0
[ "$(firewall_mode)" = block ] && BLOCK_BEFORE=1

fail() {
    printf '%s\n' "$1" >&2
    log "Setup failed: $1"
    rm -f -- "$CONFIG_PATH" "$PRIVATE_DIR/prepared"
    teardown_tunnel
    # A block that held before this attempt (the tunnel died, or the app is
    # moving it) keeps holding while the kill switch wants it.
    if [ "$KILL_SWITCH" = 1 ] && [ "$BLOCK_BEFORE" = 1 ]; then
        log "The kill switch keeps blocking"
    else
        firewall_off || true
    fi
    exit 1
}
)SH");
    o += QLatin1String(kInterfaceFunctions);
    // On a prepared interface teardown_tunnel must not run, as it would delete that very
    // interface, and the log is not emptied since it holds the preparation's lines. When a block
    // is wanted, an existing table is left for firewall_apply to replace, which avoids a gap
    // without rules. The active file marks a setup under way, so something_left notices one that
    // broke off.
    o += QStringLiteral(R"SH(
if [ "$PREPARED" = 1 ]; then
    # The preparation removed what an earlier run left and any table of ours
    # that no block holds; only a held block's record can be left to weigh.
    log "=== SeluVPN WireGuard Setup, on the prepared interface ==="
    if [ "$FIREWALL" != block ] && [ -f "$RUN_DIR/firewall" ]; then
        firewall_off || fail "could not remove the firewall table $NFT_TABLE"
    fi
else
    : > "$LOG_FILE"
    log "=== SeluVPN WireGuard Setup ==="
    printf '%(%F %T %Z)T\n' -1 >> "$LOG_FILE"

    if something_left; then
        log "Removing what an earlier run left behind"
    fi
    teardown_tunnel
    if [ "$FIREWALL" != block ]; then
        firewall_off || fail "could not remove the firewall table $NFT_TABLE"
    fi
fi
: > "$RUN_DIR/active"
)SH");

    o += firewallFunction(killSwitch);
    // A literal address is taken as it is: the first case empties SERVER_IP for anything but
    // digits and dots, the second puts an IPv6 literal back. A name goes to getent and the first
    // address it gives is used. That lookup stands before this script's firewall_apply, whose
    // rules drop DNS outside the tunnel.
    o += QStringLiteral("SERVER=%1\nSERVER_PORT=%2\nROUTE_TABLE=%3\n")
             .arg(q(serverHost), q(endpointPort(s.endpoint)), QString::number(kRouteTable));
    // From a line such as "S via G dev eth0 src A" the loop takes the word after the first via and
    // the first dev; a server on the same link has no via, so VIA stays empty. A route through
    // IFACE is refused, because WireGuard's own packets would then enter the tunnel they carry.
    // For setconf, 2>&1 comes before > /dev/null so that the error text is captured and the normal
    // output dropped; the other order would lose both.
    o += QStringLiteral(R"SH(case "$SERVER" in
    *:* | *[!0-9.]*) SERVER_IP="" ;;
    *) SERVER_IP=$SERVER ;;
esac
case "$SERVER" in *:*) SERVER_IP=$SERVER ;; esac
if [ -z "$SERVER_IP" ]; then
    SERVER_IP=$(getent ahosts "$SERVER" 2>/dev/null | awk 'NR == 1 {print $1}')
    [ -n "$SERVER_IP" ] || fail "cannot resolve the VPN server $SERVER"
fi
FAMILY=-4
HOST_PREFIX=32
SERVER_FULL=$FULL_V4
case "$SERVER_IP" in *:*) FAMILY=-6 HOST_PREFIX=128 SERVER_FULL=$FULL_V6 ;; esac
SERVER_ROUTE=""
read -r SERVER_ROUTE < <(ip "$FAMILY" route get "$SERVER_IP" 2>> "$LOG_FILE")
VIA=""
DEV=""
read -r -a ROUTE_WORDS <<< "$SERVER_ROUTE"
for ((i = 0; i + 1 < ${#ROUTE_WORDS[@]}; i++)); do
    case "${ROUTE_WORDS[i]}" in
        via) [ -n "$VIA" ] || VIA=${ROUTE_WORDS[i + 1]} ;;
        dev) [ -n "$DEV" ] || DEV=${ROUTE_WORDS[i + 1]} ;;
    esac
done
if [ -z "$DEV" ]; then
    fail "the VPN server $SERVER_IP is unreachable"
fi
if [ "$DEV" = "$IFACE" ]; then
    fail "the VPN server $SERVER_IP lies inside the tunnel"
fi
log "VPN Server: $SERVER_IP"
log "Original route: ${VIA:-on-link} via $DEV"
FULL=0
if [ "$FULL_V4" = 1 ] || [ "$FULL_V6" = 1 ]; then FULL=1; fi
# What a later change of the firewall around this tunnel needs.
printf '%s %s %s\n' "$SERVER_IP" "$SERVER_PORT" "$FULL" > "$PRIVATE_DIR/endpoint"
# In place before the tunnel exists, so that WireGuard's first packets to a
# new server pass and nothing else leaves beside the tunnel once the routes move.
if [ "$FIREWALL" = block ]; then
    firewall_apply
fi

if [ "$PREPARED" = 1 ]; then
    check_prepared
else
    create_interface
fi
printf '%s\n' "$IFACE" > "$RUN_DIR/iface"

log "Configuring WireGuard..."
# Keys come from the file only; wg quotes a bad key in its message, so that part stays out of the log.
if ! WG_ERROR=$("$WG" setconf "$IFACE" "$CONFIG_PATH" 2>&1 > /dev/null); then
    log "wg setconf: $(printf '%s' "$WG_ERROR" | sed "s/\`[^']*'/(value hidden)/g")"
    fail "wg setconf failed on $IFACE"
fi
# The keys are in the interface now; the file holding them goes.
rm -f -- "$CONFIG_PATH"
)SH");

    for (const QString &address : addressEntries(s.address)) {
        const bool v6 = address.contains(QLatin1Char(':'));
        // The ! covers the ip command alone, so for IPv6 the condition reads "the add failed and
        // IPv6 is on". Where IPv6 is off such an address is skipped, while a failed IPv4 address
        // ends the setup.
        o += QStringLiteral("if ! ip address add %1 dev \"$IFACE\" 2>> \"$LOG_FILE\"%2; then\n"
                            "    fail \"could not add the address \"%1\n"
                            "fi\n")
                 .arg(q(address), v6 ? QStringLiteral(" && ipv6_enabled") : QString());
    }
    // Must precede the routes, since the kernel refuses a route through a link that is down.
    o += QStringLiteral("ip link set dev \"$IFACE\" mtu 1420 up 2>> \"$LOG_FILE\" || fail \"could not bring $IFACE up\"\n"
                        "log \"Interface $IFACE is up with MTU 1420\"\n\n");

    // Teardown replays each line of PRIVATE_DIR/routes as arguments of ip, so a line is the
    // reverse of one command and is added right after it succeeded: "-4 route add S/32 dev eth0"
    // leaves "-4 route del S/32 dev eth0". A route that already existed is not recorded and so
    // survives. Routes through IFACE need no line, as they vanish with the interface; policy rules
    // do not. A rule added without a priority goes ahead of earlier ones, so the main table's
    // rule, added last, is consulted first.
    o += QStringLiteral(R"SH(# A split tunnel may cover the server: pin the route to it as it is now, so
# WireGuard's own packets keep using it. A full tunnel needs no such route:
# the policy rules route by the mark instead, so nothing else reaches the
# server's address past the tunnel.
if [ "$SERVER_FULL" != 1 ]; then
    ROUTE=("$SERVER_IP/$HOST_PREFIX")
    if [ -n "$VIA" ]; then
        ROUTE+=(via "$VIA")
    fi
    ROUTE+=(dev "$DEV")
    if ip "$FAMILY" route add "${ROUTE[@]}" 2>> "$LOG_FILE"; then
        printf '%s\n' "$FAMILY route del ${ROUTE[*]}" >> "$PRIVATE_DIR/routes"
        log "Added exclusion route for VPN server"
    else
        log "Exclusion route for $SERVER_IP not added (one exists already)"
    fi
fi

route_add() {
    if ip "$1" route add "$2" dev "$IFACE" 2>> "$LOG_FILE"; then
        return 0
    fi
    if [ "$1" = -6 ] && ! ipv6_enabled; then
        log "IPv6 is off here; $2 not routed"
        return 0
    fi
    fail "could not add the route $2"
}

# Everything not marked goes to our table, whose default is the tunnel; the
# main table still answers first for all but its default routes, so the local
# network stays reachable (the firewall decides whether it may be used).
default_route_add() {
    if [ "$1" = -6 ] && ! ipv6_enabled; then
        log "IPv6 is off here; its default not routed"
        return 0
    fi
    ip "$1" route add default dev "$IFACE" table "$ROUTE_TABLE" 2>> "$LOG_FILE" \
        || fail "could not add the tunnel's default route ($1)"
    ip "$1" rule add not fwmark "$FWMARK" table "$ROUTE_TABLE" 2>> "$LOG_FILE" \
        || fail "could not add the tunnel's routing rule ($1)"
    printf '%s\n' "$1 rule del not fwmark $FWMARK table $ROUTE_TABLE" >> "$PRIVATE_DIR/routes"
    ip "$1" rule add table main suppress_prefixlength 0 2>> "$LOG_FILE" \
        || fail "could not add the main table's rule ($1)"
    printf '%s\n' "$1 rule del table main suppress_prefixlength 0" >> "$PRIVATE_DIR/routes"
    if [ "$1" = -4 ]; then
        # Replies to marked packets must pass the reverse-path check.
        sysctl -q net.ipv4.conf.all.src_valid_mark=1 2>> "$LOG_FILE" || true
    fi
    log "Routed everything ($1) through $IFACE"
}

log "Adding VPN routes..."
)SH");
    // The comparison is textual, so it depends on canonicalAllowedIps spelling a default route
    // exactly like this. A default goes through the policy rules; any other prefix becomes a plain
    // route in the main table, its family told by the colon.
    for (const QString &entry : entries) {
        if (entry == QLatin1String("0.0.0.0/0"))
            o += QStringLiteral("default_route_add -4\n");
        else if (entry == QLatin1String("::/0"))
            o += QStringLiteral("default_route_add -6\n");
        else
            o += QStringLiteral("route_add %1 %2\n")
                     .arg(entry.contains(QLatin1Char(':')) ? QStringLiteral("-6") : QStringLiteral("-4"), q(entry));
    }

    if (s.dns) {
        const QStringList servers = dnsServers(*s.dns);
        if (servers.isEmpty()) {
            o += QStringLiteral("log \"The DNS entry is empty; DNS left alone\"\n");
        } else {
            // Each server is quoted on its own and the joined list stays unquoted in the script,
            // so bash sees one word per server. printf repeats its format for each word: two
            // servers give two nameserver lines.
            QStringList words;
            for (const QString &server : servers)
                words << q(server);
            const QString list = words.join(QLatin1Char(' '));
            // "resolvconf" forces the branch that writes the file; "auto" still falls back to it
            // when systemd-resolved is not in charge.
            o += QStringLiteral("DNS_MODE=%1\n")
                     .arg(places.dnsMode == LinuxScriptPlaces::DnsMode::automatic ? QStringLiteral("auto")
                                                                                       : QStringLiteral("resolvconf"));
            // The undo marks come before the changes: dns-resolved exists before the first
            // resolvectl call, and the original is saved, or noted as absent, before RESOLV_CONF
            // is written, so restore_dns can revert a failure halfway. The saved copy gets its
            // final name by a rename once the copy is complete, so a half-written one is not taken
            // for the original. resolv.conf.ours stays for restore_dns to compare with. The domain
            // ~. sends lookups of all names to the tunnel's servers.
            o += QStringLiteral(R"SH(# systemd-resolved decides only where glibc asks it: when resolv.conf names
# its stub alone. Otherwise programs keep asking the servers that file lists.
resolv_conf_is_stub() {
    local servers
    servers=$(awk '$1 == "nameserver" {print $2}' "$RESOLV_CONF" 2>/dev/null)
    [ -n "$servers" ] && [ -z "$(printf '%s\n' "$servers" | grep -vxF 127.0.0.53)" ]
}
if [ "$DNS_MODE" = auto ] && command -v resolvectl > /dev/null 2>&1 && resolv_conf_is_stub \
    && resolvectl status > /dev/null 2>&1; then
    : > "$STATE_DIR/dns-resolved"
    resolvectl dns "$IFACE" %1 2>> "$LOG_FILE" || fail "resolvectl could not set the DNS servers"
    resolvectl domain "$IFACE" '~.' 2>> "$LOG_FILE" || fail "resolvectl could not route DNS to $IFACE"
    log "DNS set with resolvectl on $IFACE"
else
    if [ -L "$RESOLV_CONF" ]; then
        fail "$RESOLV_CONF is a symbolic link managed elsewhere; not changing it"
    fi
    if [ -e "$RESOLV_CONF" ]; then
        if ! cat -- "$RESOLV_CONF" > "$STATE_DIR/resolv.conf.saved.new" \
            || ! mv -f -- "$STATE_DIR/resolv.conf.saved.new" "$STATE_DIR/resolv.conf.saved"; then
            fail "could not save $RESOLV_CONF"
        fi
    else
        : > "$STATE_DIR/resolv.conf.absent"
    fi
    {
        echo "# Written by Selu VPN while connected; the original comes back on disconnect."
        printf 'nameserver %s\n' %1
    } > "$STATE_DIR/resolv.conf.ours"
    # Written in place: the file keeps its owner and mode, and a bind mount over it stays valid.
    cat -- "$STATE_DIR/resolv.conf.ours" > "$RESOLV_CONF" || fail "could not write $RESOLV_CONF"
    log "DNS set in $RESOLV_CONF"
fi
)SH")
                     .arg(list);
        }
    }

    // Asking WireGuard for the handshakes needs root; the program reads this
    // record instead. It runs while the interface exists, in a session of its
    // own so that the teardown ends it with whatever it runs.
    o += QStringLiteral(R"SH(setsid bash -c 'while [ -e "/sys/class/net/$1" ]; do
    if "$3" show "$1" latest-handshakes > "$2/handshakes.new" 2> /dev/null; then
        mv -f -- "$2/handshakes.new" "$2/handshakes"
    fi
    sleep 2
done
rm -f -- "$2/handshakes" "$2/handshakes.new"' seluvpn-handshakes "$IFACE" "$RUN_DIR" "$WG" < /dev/null > /dev/null 2>&1 &
echo "$!" > "$RUN_DIR/handshakes.pid"
)SH");
    o += QStringLiteral("log \"VPN connected successfully\"\n"
                        "echo \"VPN connected successfully\"\n"
                        "exit 0\n");
    return o;
}

// Does the part of a connect that needs no configuration: clears leftovers, creates the bare
// interface and records who made it. It must be started as a child of the runner that later
// becomes the setup, because the recorded pid is its $PPID.
QString linuxPrepareScript(const LinuxScriptPlaces &places)
{
    QString o = scriptHeader(places);
    o += QStringLiteral("WG_GO=%1\n").arg(q(places.wireguardGo));
    o += QStringLiteral("SOCKET_DIR=%1\n").arg(q(places.socketDir));
    o += QLatin1String(kPreparedHeld);
    // The check stands before the log is emptied or anything is torn down, so a refused attempt
    // leaves the other preparation as it is; status 2 tells this from a failure's 1. This fail
    // leaves the firewall alone, as a preparation puts no table in place.
    o += QStringLiteral(R"SH(
if prepared_held; then
    echo "$IFACE is already prepared for another connect" >&2
    exit 2
fi

fail() {
    printf '%s\n' "$1" >&2
    log "Preparation failed: $1"
    rm -f -- "$PRIVATE_DIR/prepared"
    teardown_tunnel
    exit 1
}
)SH");
    o += QLatin1String(kInterfaceFunctions);
    // The record is written last and by rename, so it names an interface that is complete. A line
    // "4321 17 kernel" means runner 4321, interface index 17 and no wireguard-go process;
    // check_prepared later wants its own pid to be 4321 and the index still 17, which tells a
    // re-created interface of the same name apart. teardown_tunnel does not remove the record,
    // hence the separate rm before it.
    o += QStringLiteral(R"SH(
: > "$LOG_FILE"
log "=== SeluVPN WireGuard Setup, prepared while the configuration is on its way ==="
printf '%(%F %T %Z)T\n' -1 >> "$LOG_FILE"
rm -f -- "$PRIVATE_DIR/prepared"
if something_left; then
    log "Removing what an earlier run left behind"
fi
teardown_tunnel
# A block the kill switch holds stays; a table of ours without one is an
# earlier run's. The guard itself waits for the server's address.
if [ "$(firewall_mode)" != block ]; then
    firewall_off || fail "could not remove the firewall table $NFT_TABLE"
fi
: > "$RUN_DIR/active"
create_interface
INDEX=$(interface_index)
[ -n "$INDEX" ] || fail "$IFACE did not come up"
# Nothing is routed to the interface and it has no peer yet: it carries nothing.
if ! printf '%s %s %s\n' "$PPID" "$INDEX" "$WG_PID" > "$PRIVATE_DIR/prepared.new" \
    || ! mv -f -- "$PRIVATE_DIR/prepared.new" "$PRIVATE_DIR/prepared"; then
    fail "could not record the prepared interface"
fi
log "Prepared $IFACE"
exit 0
)SH");
    return o;
}

// Undoes a preparation that no setup took over. check_prepared deletes the record when a setup
// takes the interface, so running this afterwards finds no RUNNER and leaves the live tunnel
// alone; another runner's preparation is spared too. The firewall is not touched, and the closing
// message appears in each case.
QString linuxUnprepareScript(const LinuxScriptPlaces &places)
{
    QString o = scriptHeader(places);
    // Only a preparation the runner that forked this script made.
    o += QStringLiteral(R"SH(RUNNER=""
[ -f "$PRIVATE_DIR/prepared" ] && read -r RUNNER _ < "$PRIVATE_DIR/prepared"
if [ -n "$RUNNER" ] && [ "$RUNNER" = "$PPID" ]; then
    log "=== The prepared $IFACE is not needed: taking it down ==="
    teardown_tunnel
    rm -f -- "$PRIVATE_DIR/prepared"
fi
echo "Preparation undone"
)SH");
    return o;
}

// The kinds differ in what becomes of the firewall: everything removes it, keepBlock leaves a
// block in force, and blockOnly lifts it without touching a tunnel. Where firewall_off fails the
// script ends with status 1, in the first two kinds after the tunnel teardown has run.
QString linuxTeardownScript(const LinuxScriptPlaces &places, TeardownKind kind)
{
    QString o = scriptHeader(places);
    switch (kind) {
    case TeardownKind::everything:
        o += QStringLiteral("log \"=== SeluVPN WireGuard Teardown ===\"\n"
                            "teardown_tunnel\n"
                            "rm -f -- \"$PRIVATE_DIR/wg.conf\" \"$RUN_DIR/wg.conf\"\n"
                            "firewall_off || exit 1\n"
                            "echo \"VPN disconnected\"\n");
        break;
    case TeardownKind::keepBlock:
        // The record reads "block" both for the kill switch and for the guard of a full tunnel, so
        // this branch keeps either; the caller's choice of kind decides. Without that record
        // firewall_off still asks nft and removes a table left behind.
        o += QStringLiteral("log \"=== SeluVPN WireGuard Teardown (the kill switch stays) ===\"\n"
                            "teardown_tunnel\n"
                            "rm -f -- \"$PRIVATE_DIR/wg.conf\" \"$RUN_DIR/wg.conf\"\n"
                            "if [ \"$(firewall_mode)\" = block ]; then\n"
                            "    log \"The kill switch keeps blocking\"\n"
                            "else\n"
                            "    firewall_off || exit 1\n"
                            "fi\n"
                            "echo \"VPN disconnected\"\n");
        break;
    case TeardownKind::blockOnly:
        o += QStringLiteral("log \"=== SeluVPN kill switch off ===\"\n"
                            "if [ \"$(firewall_mode)\" = block ] || [ ! -f \"$RUN_DIR/firewall\" ]; then\n"
                            "    firewall_off || exit 1\n"
                            "fi\n"
                            "echo \"Kill switch off\"\n");
        break;
    }
    return o;
}

// Changes the block without rebuilding the tunnel. With a tunnel up, the table is applied anew,
// with the services given now, or removed. With none, a kill switch that is off removes the table,
// while one that is on changes nothing: a block already held stays, and none is created.
QString linuxFirewallScript(const LinuxScriptPlaces &places, const KillSwitchSettings &killSwitch)
{
    QString o = scriptHeader(places);
    o += QStringLiteral("KILL_SWITCH=%1\n").arg(killSwitch.enabled ? 1 : 0);
    // Unlike the setup's, this fail takes nothing down: a rejected change leaves the tunnel
    // running and, as nft loads a file whole, the former rules in force.
    o += QStringLiteral(R"SH(fail() {
    printf '%s\n' "$1" >&2
    log "Firewall change failed: $1"
    exit 1
}
)SH");
    o += firewallFunction(killSwitch);
    // The endpoint file holds what the setup knew at connect time: "S 51820 1" gives address, port
    // and FULL=1, and such a full tunnel keeps its guard even with KILL_SWITCH=0.
    o += QStringLiteral(R"SH(
log "=== SeluVPN firewall change (kill switch: $KILL_SWITCH) ==="
if [ -f "$RUN_DIR/iface" ] && [ -e "/sys/class/net/$IFACE" ] && [ -f "$PRIVATE_DIR/endpoint" ]; then
    # Around the running tunnel: the guard of a full tunnel, or the kill switch's block.
    read -r SERVER_IP SERVER_PORT FULL < "$PRIVATE_DIR/endpoint" || fail "cannot read the tunnel's endpoint"
    if [ "$KILL_SWITCH" = 1 ] || [ "$FULL" = 1 ]; then
        firewall_apply
    else
        firewall_off || fail "could not remove the firewall table $NFT_TABLE"
    fi
elif [ "$KILL_SWITCH" != 1 ]; then
    # No tunnel: a block held for one is no longer wanted.
    firewall_off || fail "could not remove the firewall table $NFT_TABLE"
fi
echo "Firewall updated"
)SH");
    return o;
}

QString linuxSetconfFile(const TunnelSettings &settings)
{
    // WireGuard's own packets carry our mark: the policy rules send only them
    // past the tunnel, and the firewall lets only them reach the endpoint.
    QString file = formatConfig(formatTunnelFile(settings));
    // Relies on formatConfig writing the heading exactly as "[Interface]" and a newline; with
    // another spelling nothing is replaced and the text carries no mark.
    file.replace(QStringLiteral("[Interface]\n"),
                 QStringLiteral("[Interface]\nFwMark = %1\n").arg(QLatin1String(kFirewallMark)));
    return file;
}

} // namespace selu::host
