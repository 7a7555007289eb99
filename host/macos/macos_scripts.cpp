/*
 * Builds, as text, the bash scripts with which root brings a WireGuard tunnel up, changes its
 * firewall and takes it down, and the command that runs such a script with administrator rights.
 * scriptHeader opens each script with shared paths and shell functions; the public builders append
 * their own steps. C++ picks and quotes the values, the rest is decided when the script runs.
 * Separate runs share state through small files in the state directory (pid, route, saved DNS,
 * tunnel, firewall), so a later run can undo or adjust an earlier one. macosAdminCommand copies,
 * checks and starts a script file; macosAppleScript wraps that command.
 */
#include "macos_scripts.h"

namespace selu::host {

namespace {

// Shared by the setup and the teardown. Root's records live in a directory
// that root makes and checks; whatever stands at one of their paths and is
// not root's own (a link, a directory, another account's file) is renamed out
// of the way, never followed and never deleted, and files are written whole
// next to their place and renamed over it. teardown_tunnel undoes a setup in
// any state, so it is also the setup's clean-up of leftovers and its roll-back.
const char *const kFunctions = R"SH(log() {
    printf '%s\n' "$*" >> "$LOG_FILE"
}

# A regular file this account wrote itself: never a link or a file of another account.
own_file() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ -O "$1" ]
}

own_dir() {
    [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ]
}

# Renames whatever stands at $1 and is not ours out of the way ($2 "dir" when
# a directory of ours belongs there).
clear_path() {
    local aside
    if [ ! -e "$1" ] && [ ! -L "$1" ]; then
        return 0
    fi
    if { [ "${2:-file}" = dir ] && own_dir "$1"; } || { [ "${2:-file}" != dir ] && own_file "$1"; }; then
        return 0
    fi
    aside=$(mktemp -u "$1.planted.XXXXXX") || return 1
    mv -f -- "$1" "$aside" || return 1
    [ ! -e "$1" ] && [ ! -L "$1" ]
}

prepare_dir() {
    local _
    for _ in 1 2 3; do
        clear_path "$1" dir || continue
        mkdir -m "$2" -- "$1" 2> /dev/null || true
        if own_dir "$1"; then
            chmod "$2" -- "$1" && return 0
        fi
    done
    return 1
}

# Writes $2 and a line break to $1 in one step (mode 0644). Should something
# take the path between clearing it and the rename (the rename then lands
# inside a planted directory), the path is cleared again and the write
# repeated.
put_file() {
    local tmp _
    for _ in 1 2 3; do
        clear_path "$1" || continue
        tmp=$(mktemp "$1.XXXXXX") || return 1
        if ! printf '%s\n' "$2" > "$tmp" || ! chmod 644 -- "$tmp"; then
            rm -f -- "$tmp"
            return 1
        fi
        mv -f -- "$tmp" "$1" 2> /dev/null || rm -f -- "$tmp"
        if own_file "$1"; then
            return 0
        fi
    done
    return 1
}

# The network service of the interface that carries the default route (IPv4,
# else IPv6): the one whose resolvers the system asks. Only without such a
# service, the first enabled one in the service order.
dns_service() {
    local iface
    iface=$(route -n get default 2> /dev/null | awk '$1 == "interface:" {print $2; exit}')
    if [ -z "$iface" ]; then
        iface=$(route -n get -inet6 default 2> /dev/null | awk '$1 == "interface:" {print $2; exit}')
    fi
    networksetup -listnetworkserviceorder 2> /dev/null | awk -v dev="$iface" '
        /^\([0-9]+\) / { name = substr($0, index($0, ") ") + 2); next }
        /^\(Hardware Port: / {
            if (name != "" && first == "") first = name
            if (name != "" && dev != "" && index($0, ", Device: " dev ")") > 0) { print name; found = 1; exit }
            name = ""
        }
        END { if (!found && first != "") print first }'
}

# The SHA-256 of a file, in lower-case hex.
sha256_of() {
    local sum
    sum=$(shasum -a 256 < "$1" 2> /dev/null) || return 1
    printf '%s\n' "${sum%% *}"
}

# networksetup with its answer in the log; false on a failure status or an error answer.
networksetup_logged() {
    local out status
    out=$(networksetup "$@" 2>&1)
    status=$?
    if [ -n "$out" ]; then
        log "networksetup $1: $out"
    fi
    [ "$status" -eq 0 ] && [[ "$out" != *"** Error"* ]]
}

flush_dns() {
    dscacheutil -flushcache 2> /dev/null || true
    killall -HUP mDNSResponder 2> /dev/null || true
}

# Only the process whose pid root recorded, and only while it is wireguard-go on a utun.
wireguard_go_running() {
    own_file "$PID_FILE" && pgrep -F "$PID_FILE" -f 'wireguard-go.*utun' > /dev/null 2>&1
}

stop_wireguard_go() {
    local _
    wireguard_go_running || return 0
    log "Stopping wireguard-go"
    pkill -F "$PID_FILE" -f 'wireguard-go.*utun' 2> /dev/null || true
    for _ in $(seq 1 50); do
        wireguard_go_running || return 0
        sleep 0.1
    done
    pkill -9 -F "$PID_FILE" -f 'wireguard-go.*utun' 2> /dev/null || true
}

remove_recorded_route() {
    local family="" host=""
    if own_file "$ROUTE_FILE"; then
        read -r family host < "$ROUTE_FILE" || true
        case "$family" in
            inet) route -n delete -host "$host" > /dev/null 2>&1 || true ;;
            inet6) route -n delete -inet6 -host "$host" > /dev/null 2>&1 || true ;;
        esac
        log "Removed the exclusion route to $host"
    fi
    rm -f -- "$ROUTE_FILE"
}

# Puts back the DNS servers saved before the change; the saved copy goes only
# once they are back.
restore_dns() {
    local service="" original servers=()
    if ! own_file "$DNS_FILE"; then
        rm -f -- "$DNS_FILE" "$DNS_SERVICE_FILE"
        return 0
    fi
    if own_file "$DNS_SERVICE_FILE"; then
        service=$(cat -- "$DNS_SERVICE_FILE")
    fi
    if [ -z "$service" ]; then
        service=$(dns_service)
    fi
    original=$(cat -- "$DNS_FILE")
    if [ -z "$original" ] || [ "$original" = "There aren't any DNS Servers set on $service." ]; then
        networksetup_logged -setdnsservers "$service" Empty || return 1
    else
        read -r -d '' -a servers <<< "$original" || true
        networksetup_logged -setdnsservers "$service" "${servers[@]}" || return 1
    fi
    log "Restored the DNS servers of $service"
    rm -f -- "$DNS_FILE" "$DNS_SERVICE_FILE"
}

teardown_tunnel() {
    local status=0
    stop_wireguard_go
    rm -f -- "$PID_FILE" "$HANDSHAKE_FILE" "$TUNNEL_FILE"
    remove_recorded_route
    restore_dns || status=1
    flush_dns
    rm -f -- "$STATE_DIR/iface"
    if [ "$status" -eq 0 ]; then
        rm -f -- "$ACTIVE_FILE"
    fi
    return "$status"
}

something_left() {
    [ -e "$ACTIVE_FILE" ] || [ -e "$PID_FILE" ] || [ -e "$ROUTE_FILE" ] || [ -e "$DNS_FILE" ] || [ -e "$FIREWALL_FILE" ] \
        || [ -e "$TUNNEL_FILE" ]
}

# What our pf anchor is kept for: "block" (the kill switch: it stays when the
# tunnel goes), "guard" (a full tunnel is up: it goes with the tunnel) or
# nothing. The rules are the same for both.
firewall_mode() {
    local mode=""
    own_file "$FIREWALL_FILE" && read -r mode < "$FIREWALL_FILE"
    printf '%s\n' "$mode"
}

# The settings the anchor's rules were made from (second line of the record).
firewall_key() {
    own_file "$FIREWALL_FILE" && sed -n '2p' "$FIREWALL_FILE"
}

# "full" or "split": the running tunnel's kind as its setup recorded it.
recorded_tunnel_kind() {
    local kind=""
    own_file "$TUNNEL_FILE" && read -r _ _ _ _ kind < "$TUNNEL_FILE"
    printf '%s\n' "$kind"
}

# Empties our anchor and gives back our reference on pf being enabled (pf
# stays on while anyone else holds one).
firewall_off() {
    local token=""
    if ! own_file "$FIREWALL_FILE" && ! own_file "$PF_TOKEN_FILE"; then
        rm -f -- "$FIREWALL_FILE" "$PF_TOKEN_FILE" "$PF_RULES_FILE"
        return 0
    fi
    if ! pfctl -a "$PF_ANCHOR" -F all >> "$LOG_FILE" 2>&1; then
        log "Could not empty the pf anchor $PF_ANCHOR"
        return 1
    fi
    if own_file "$PF_TOKEN_FILE"; then
        read -r token < "$PF_TOKEN_FILE" || true
        case "$token" in
            '' | *[!0-9]*) ;;
            *) pfctl -X "$token" >> "$LOG_FILE" 2>&1 || true ;;
        esac
    fi
    rm -f -- "$FIREWALL_FILE" "$PF_TOKEN_FILE" "$PF_RULES_FILE"
    log "Removed the pf anchor $PF_ANCHOR"
}
)SH";

// A path or setting that becomes a shell word goes through here. The result brings its own
// quoting, so the script text around it must not add quotes.
QString q(const QString &value)
{
    return shellQuote(value);
}

// Just a call of the shell function flush_dns, so it works only in a script that already contains
// the text from scriptHeader.
QString flushLines()
{
    return QStringLiteral("flush_dns\n");
}

// Common start of the setup, firewall and teardown scripts: variables, then functions, then the
// check of the directories. That check comes last because it calls prepare_dir and clear_path. It
// takes STATE_DIR before PRIVATE_DIR, which lies inside it, and moves a foreign log file aside
// before the first log line is appended. If any of it fails the script exits with 1 before it has
// touched the tunnel, the routes or DNS.
QString scriptHeader(const MacosScriptPlaces &places)
{
    QString o;
    // No "set -e" follows, so a failing command does not stop the script by itself. A step that
    // must succeed needs its own "|| fail" or if; a step without one is allowed to fail. Bash is
    // required, because the functions use arrays and [[ =~ ]].
    o += QStringLiteral("#!/bin/bash\n\n");
    // The one place where the state path is quoted. The names below expand "$STATE_DIR" inside
    // double quotes, so a path with spaces stays one word in them too.
    o += QStringLiteral("STATE_DIR=%1\n").arg(q(places.stateDir));
    // Where a file lives decides who can read it. STATE_DIR has mode 755 and put_file writes with
    // 0644, so the pid, active, firewall and handshake records are readable without root.
    // PRIVATE_DIR has mode 700 and keeps the log, the saved DNS servers, the route, the tunnel
    // record and the pf token for root. Moving a record between the two changes who sees it.
    o += QStringLiteral("PRIVATE_DIR=\"$STATE_DIR/private\"\n"
                        "LOG_FILE=\"$PRIVATE_DIR/setup.log\"\n"
                        "PID_FILE=\"$STATE_DIR/wireguard-go.pid\"\n"
                        "ACTIVE_FILE=\"$STATE_DIR/active\"\n"
                        "ROUTE_FILE=\"$PRIVATE_DIR/route\"\n"
                        "DNS_FILE=\"$PRIVATE_DIR/dns-saved\"\n"
                        "DNS_SERVICE_FILE=\"$PRIVATE_DIR/dns-service\"\n"
                        "FIREWALL_FILE=\"$STATE_DIR/firewall\"\n"
                        "HANDSHAKE_FILE=\"$STATE_DIR/handshakes\"\n"
                        "PF_TOKEN_FILE=\"$PRIVATE_DIR/pf-token\"\n"
                        "PF_RULES_FILE=\"$PRIVATE_DIR/pf.rules\"\n"
                        // The running tunnel's interface, endpoint and kind, so that its
                        // firewall can be rebuilt while it runs.
                        "TUNNEL_FILE=\"$PRIVATE_DIR/tunnel\"\n");
    // Inserted without quotes, so the constant must stay a plain word with no characters special
    // to the shell. The setup, the firewall change and the teardown must use the same name, or one
    // script could not empty what another loaded.
    o += QStringLiteral("PF_ANCHOR=%1\n\n").arg(QLatin1String(kPfAnchor));
    // Appended as it stands, never passed through arg(). The ownership tests in it use -O, which
    // compares with the effective user: run as anyone but root, the helpers would take root's
    // records for foreign files and try to move them aside.
    o += QLatin1String(kFunctions);
    // Root's records go nowhere but into root's own directories.
    o += QStringLiteral("\nif ! prepare_dir \"$STATE_DIR\" 755 || ! prepare_dir \"$PRIVATE_DIR\" 700 "
                        "|| ! clear_path \"$LOG_FILE\"; then\n"
                        "    echo \"Cannot prepare $STATE_DIR\" >&2\n"
                        "    exit 1\n"
                        "fi\n");
    return o;
}

// Returns the shell text that defines FIREWALL_KEY and firewall_apply; nothing is loaded until a
// script calls that function. The caller's script must by then have set ACTUAL_INTERFACE,
// SERVER_FAMILY, VPN_SERVER_IP and VPN_SERVER_PORT and defined fail. The setup gets these values
// from its own run, the firewall script from TUNNEL_FILE.
QString pfFunction(const KillSwitchSettings &killSwitch)
{
    // The services let through, as pf rules; each is a checked IP literal and
    // port, so nothing else can enter the rule text.
    QString allowed;
    // One rule per service, TCP only: an IPv4 service on port 443 gives "pass out quick inet proto
    // tcp to HOST port 443 keep state". The rules stand after the block on port 53, and with
    // "quick" the first match decides, so a service listed with port 53 stays blocked. An empty
    // list leaves no trace in the rules.
    for (const QString &service : checkedAllowedServices(killSwitch)) {
        const QString host = endpointHost(service);
        allowed += QStringLiteral("pass out quick %1 proto tcp to %2 port %3 keep state\n")
                       .arg(isIpv4Literal(host) ? QStringLiteral("inet") : QStringLiteral("inet6"), host,
                            endpointPort(service));
    }
    // "Allow local network": the private, link-local and unique-local ranges
    // and the mDNS and SSDP groups, never a public prefix. DNS to them stays
    // dropped by the earlier rule.
    QString local;
    // The multicast groups need rules of their own because they lie outside the ranges above them.
    // Outgoing and incoming rules come in pairs for the ranges, so devices on the local network
    // can also open connections to this machine. When the setting is off the text stays empty and
    // local traffic falls through to the final block rules.
    if (killSwitch.allowLocalNetwork) {
        local = QStringLiteral(
            "pass out quick inet to { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } keep state\n"
            "pass in quick inet from { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } keep state\n"
            "pass out quick inet6 to { fc00::/7, fe80::/10 } keep state\n"
            "pass in quick inet6 from { fc00::/7, fe80::/10 } keep state\n"
            "pass out quick inet proto udp to 224.0.0.251 port 5353 keep state\n"
            "pass out quick inet6 proto udp to ff02::fb port 5353 keep state\n"
            "pass out quick inet proto udp to 239.255.255.250 port 1900 keep state\n"
            "pass out quick inet6 proto udp to ff02::c port 1900 keep state\n");
    }
    // "quick" makes the first matching rule final, so order is meaning here: tunnel and endpoint
    // first, then the DNS block, then the exceptions, and the two general blocks last. %2 and %3
    // stand directly before other rules, so a non-empty fragment must end in a line break. The pf
    // reference is taken only when no token is recorded, since each "pfctl -E" adds another one
    // and firewall_off gives back just one. FIREWALL_FILE is written last: a new mode and key are
    // recorded only after their rules have loaded.
    return QStringLiteral(R"SH(
# Loads our anchor, replacing its earlier rules in one step, and enables pf
# with a reference of our own. macOS's main ruleset evaluates every anchor
# under "com.apple/", so the rules take effect without touching pf.conf.
# Everything that is not the tunnel, loopback, the WireGuard flow (UDP to the
# endpoint's address and port, which the exclusion route sends outside), the
# allowed services, DHCP or neighbour discovery is dropped, IPv4 and IPv6, and
# DNS off the tunnel always. $1 records what the anchor is kept for: "block"
# (the kill switch) or "guard" (a full tunnel is up).
FIREWALL_KEY=%1
firewall_apply() {
    local mode=$1 rules token
    [[ "$ACTUAL_INTERFACE" =~ ^utun[0-9]+$ ]] || fail "unusable interface for the firewall"
    [[ "$SERVER_FAMILY" =~ ^inet6?$ ]] || fail "unusable server address family for the firewall"
    [[ "$VPN_SERVER_IP" =~ ^[0-9A-Fa-f.:]+$ ]] || fail "unusable server address for the firewall"
    [[ "$VPN_SERVER_PORT" =~ ^[0-9]+$ ]] || fail "unusable server port for the firewall"
    rules="pass out quick on lo0 all
pass in quick on lo0 all
pass out quick on $ACTUAL_INTERFACE all
pass in quick on $ACTUAL_INTERFACE all
pass out quick $SERVER_FAMILY proto udp to $VPN_SERVER_IP port $VPN_SERVER_PORT keep state
block drop out quick proto { tcp, udp } to any port 53
%2pass out quick inet proto udp from any port 68 to any port 67 keep state
pass in quick inet proto udp from any port 67 to any port 68
pass out quick inet6 proto udp from any port 546 to any port 547 keep state
pass in quick inet6 proto udp from any port 547 to any port 546
pass out quick inet6 proto icmp6 icmp6-type { neighbrsol, neighbradv, routersol } keep state
pass in quick inet6 proto icmp6 icmp6-type { neighbrsol, neighbradv, routeradv } keep state
%3block drop out quick all
block drop in quick all"
    put_file "$PF_RULES_FILE" "$rules" || fail "could not write the pf rules"
    pfctl -a "$PF_ANCHOR" -f "$PF_RULES_FILE" >> "$LOG_FILE" 2>&1 || fail "could not load the pf rules"
    if ! own_file "$PF_TOKEN_FILE"; then
        token=$(pfctl -E 2>&1 | awk '/^Token/ {print $NF; exit}')
        [[ "$token" =~ ^[0-9]+$ ]] || fail "could not enable pf"
        put_file "$PF_TOKEN_FILE" "$token" || fail "could not record the pf reference"
    fi
    put_file "$FIREWALL_FILE" "$mode
$FIREWALL_KEY" || fail "could not record the firewall"
    log "pf anchor $PF_ANCHOR in place ($mode)"
}
)SH")
        .arg(q(macosFirewallKey(killSwitch)), allowed, local);
}

} // namespace

// One line that sums up the settings behind the rules: local access with services A and B gives
// "local=yes allow=A,B", no access and no services "local=no allow=". It becomes the second line
// of FIREWALL_FILE, where firewall_key reads exactly that line, so it must not contain a line
// break. Whether the kill switch is on is left out, as the mode on the first line tells that. A
// new setting that changes the rules in pfFunction belongs here too, or two different rule sets
// would share a key.
QString macosFirewallKey(const KillSwitchSettings &killSwitch)
{
    return QStringLiteral("local=%1 allow=%2")
        .arg(killSwitch.allowLocalNetwork ? QStringLiteral("yes") : QStringLiteral("no"),
             checkedAllowedServices(killSwitch).join(QLatin1Char(',')));
}

// Assembles the setup in the order in which it must run: undo leftovers, start wireguard-go,
// address the interface, configure the peer, load the firewall, add the exclusion route, then the
// tunnel routes, then DNS. Changes are recorded on disk along the way, because fail calls
// roll_back, and teardown_tunnel there knows only what the records tell it. A new step that alters
// the system therefore needs a record and an undo in teardown_tunnel.
QString macosSetupScript(const MacosScriptPlaces &places, const WireGuardGoSource &wireguardGo, const TunnelSettings &s,
                         const KillSwitchSettings &killSwitch)
{
    // Ends a generated command: it holds the redirection and the line break, so nothing may be
    // added to that command after it.
    const QString log = QStringLiteral(" >> \"$LOG_FILE\"\n");
    const QString socketDir = places.socketDir;
    const QStringList addresses = addressEntries(s.address);
    // constFirst() must not be called on an empty list, so with no parsed entries the setting is
    // passed on as written.
    const QString address = interfaceAddress(addresses.isEmpty() ? s.address : addresses.constFirst());
    // Networks in one spelling each: "::0/0" is the IPv6 default route like "::/0".
    const QStringList allowed = canonicalAllowedIps(s.allowedIps);
    const QString serverHost = endpointHost(s.endpoint);

    // A full tunnel is guarded while it is up, kill switch or not, so that a
    // route pushed by the local network cannot pull traffic out of it.
    const bool full = defaultRoutes(s.allowedIps).any();
    // The kill switch wins over the kind of tunnel: switched on, even a split tunnel gets "block".
    // Switched off, a full tunnel gets "guard" and a split one "none". The word is used three
    // times in the script: "none" empties an old anchor early, settle_firewall keeps an anchor
    // after a failure only for "block", and firewall_apply records it as the mode.
    const QString firewall = killSwitch.enabled ? QStringLiteral("block")
        : full                                  ? QStringLiteral("guard")
                                                : QStringLiteral("none");

    QString o = scriptHeader(places);
    o += QStringLiteral("WG_GO_SOURCE=%1\n").arg(q(wireguardGo.path));
    // Expected as hex text, not as raw digest bytes. The script demands 64 lower-case hex digits
    // and compares them as a string with the output of sha256_of, so an empty or upper-case digest
    // ends the setup before wireguard-go is copied or started.
    o += QStringLiteral("WG_GO_SHA256=%1\n").arg(q(QString::fromLatin1(wireguardGo.sha256)));
    o += QStringLiteral("WG_GO=\"$PRIVATE_DIR/wireguard-go\"\n");
    o += QStringLiteral("CONFIG_PATH=%1\n").arg(q(s.configPath));
    o += QStringLiteral("SOCKET_DIR=%1\n").arg(q(socketDir));
    o += QStringLiteral("FIREWALL=%1\n").arg(q(firewall));
    // Recorded twice: as the content of ACTIVE_FILE and as the fifth word of TUNNEL_FILE.
    // recorded_tunnel_kind and the firewall script read it from there to decide whether a running
    // tunnel needs a guard.
    o += QStringLiteral("TUNNEL_KIND=%1\n\n").arg(q(full ? QStringLiteral("full") : QStringLiteral("split")));
    // ANCHOR_BEFORE is read first, because firewall_off and firewall_apply later change the record
    // it comes from. The log is started afresh, so the fallback search for "(utunN)" cannot find a
    // name from an earlier run. wireguard-go gets a new directory for its name file, so a name
    // found there is from this start. The wait for it is one second plus up to five tries a second
    // apart, about six seconds. The pid is recorded before that wait, so a failure during it can
    // still stop the process.
    o += QStringLiteral(R"SH(ANCHOR_BEFORE=0
[ -n "$(firewall_mode)" ] && ANCHOR_BEFORE=1

# After a failed attempt the anchor stays only when the kill switch is on and
# it held before (the tunnel died, or is being moved to another server):
# nothing leaves in the clear between the old tunnel and the next try.
settle_firewall() {
    if [ "$FIREWALL" = block ] && [ "$ANCHOR_BEFORE" = 1 ]; then
        log "The kill switch keeps blocking"
    else
        firewall_off || true
    fi
}

roll_back() {
    teardown_tunnel || true
    settle_firewall
}

fail() {
    printf '%s\n' "$1" >&2
    log "Setup failed: $1"
    roll_back
    exit 1
}

printf '%s\n' '=== SeluVPN WireGuard Setup ===' > "$LOG_FILE" || exit 1
date >> "$LOG_FILE"
if something_left; then
    log "Removing what an earlier run left behind"
fi
# What an earlier run changed goes back first, so what is saved below is the user's own.
if ! teardown_tunnel; then
    echo "Could not put back the DNS servers saved by an earlier run" >&2
    settle_firewall
    exit 1
fi
# An anchor that holds stays until this setup replaces it.
if [ "$FIREWALL" = none ]; then
    firewall_off || fail "could not empty the pf anchor $PF_ANCHOR"
fi
put_file "$ACTIVE_FILE" "$TUNNEL_KIND" || fail "could not write $ACTIVE_FILE"
# Root runs only its own copy of wireguard-go, made again when the program's
# changed, and only with the digest the program read before the prompt: a
# file the user can still write is never run.
[[ "$WG_GO_SHA256" =~ ^[0-9a-f]{64}$ ]] || fail "no digest to check wireguard-go against"
if ! own_file "$WG_GO" || [ "$(sha256_of "$WG_GO")" != "$WG_GO_SHA256" ]; then
    WG_GO_NEW=$(mktemp "$WG_GO.XXXXXX") || fail "could not copy wireguard-go"
    if ! cp -- "$WG_GO_SOURCE" "$WG_GO_NEW" 2>> "$LOG_FILE" || [ "$(sha256_of "$WG_GO_NEW")" != "$WG_GO_SHA256" ]; then
        rm -f -- "$WG_GO_NEW"
        fail "wireguard-go at $WG_GO_SOURCE is not the one the program checked"
    fi
    if ! chmod 755 -- "$WG_GO_NEW" || ! mv -f -- "$WG_GO_NEW" "$WG_GO"; then
        rm -f -- "$WG_GO_NEW"
        fail "could not copy wireguard-go"
    fi
    log "Copied wireguard-go from $WG_GO_SOURCE"
fi
mkdir -p "$SOCKET_DIR" 2> /dev/null || true

log "Starting wireguard-go..."
NAME_DIR=$(mktemp -d "$PRIVATE_DIR/name.XXXXXX") || fail "could not make a directory in $PRIVATE_DIR"
# wireguard-go writes the name of the utun it got there; -f keeps it in this process, whose pid is recorded.
WG_TUN_NAME_FILE="$NAME_DIR/name" "$WG_GO" -f utun < /dev/null >> "$LOG_FILE" 2>&1 &
WG_PID=$!
if ! put_file "$PID_FILE" "$WG_PID"; then
    # Unrecorded, the roll-back could not find it: it goes now.
    kill "$WG_PID" 2> /dev/null || true
    fail "could not record the wireguard-go process"
fi
sleep 1
log "Waited for wireguard-go startup"
log "Looking for interface..."
ACTUAL_INTERFACE=""
for i in 1 2 3 4 5; do
    if [ -s "$NAME_DIR/name" ]; then
        read -r ACTUAL_INTERFACE < "$NAME_DIR/name" || true
        log "Found interface from wireguard-go: $ACTUAL_INTERFACE"
        break
    fi
    log "Waiting for interface (attempt $i)..."
    sleep 1
done
rm -rf -- "$NAME_DIR"
if [ -z "$ACTUAL_INTERFACE" ]; then
    log "No name from wireguard-go, checking log..."
    ACTUAL_INTERFACE=$(sed -n 's/.*(\(utun[0-9]*\)).*/\1/p' "$LOG_FILE" | head -n 1)
fi
if ! [[ "$ACTUAL_INTERFACE" =~ ^utun[0-9]+$ ]]; then
    {
        echo "No interface found"
        echo "Log contents:"
        cat "$LOG_FILE"
        ls -la "$SOCKET_DIR"/ 2> /dev/null || echo "Socket dir not found"
    } >&2
    roll_back
    exit 1
fi
log "Using interface: $ACTUAL_INTERFACE"
put_file "$STATE_DIR/iface" "$ACTUAL_INTERFACE" || fail "could not write the interface marker"
)SH");

    // The quoted address touches the closing double quote, so the shell joins both parts into a
    // single argument for %s.
    o += QStringLiteral("printf '%s\\n' \"Configuring interface $ACTUAL_INTERFACE with IP \"%1").arg(q(address)) + log;
    // A utun is a point-to-point interface and takes a local and a remote address. The same one is
    // given for both: arg() replaces both %1 at once.
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" inet %1 %1 up 2>> \"$LOG_FILE\" "
                        "|| fail \"ifconfig could not give $ACTUAL_INTERFACE its address\"\n")
             .arg(q(address));
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" mtu 1420 2>> \"$LOG_FILE\" "
                        "|| fail \"ifconfig could not set the MTU of $ACTUAL_INTERFACE\"\n");
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" >> \"$LOG_FILE\" 2>&1\n");

    // The socket is named after the interface, so it can be looked for only now. Twenty rounds of
    // 0.3 seconds give it about six seconds to appear. The failure branch calls roll_back itself
    // instead of fail, because it first sends the whole log to standard error for the caller.
    o += QStringLiteral(R"SH(SOCKET="$SOCKET_DIR/$ACTUAL_INTERFACE.sock"
i=0
while [ "$i" -lt 20 ]; do
    if [ -S "$SOCKET" ]; then
        log "Socket found at $SOCKET"
        break
    fi
    sleep 0.3
    i=$((i + 1))
done
if [ ! -S "$SOCKET" ]; then
    echo "Socket not found at $SOCKET" >&2
    log "Checking for socket files..."
    ls -la "$SOCKET_DIR"/ >> "$LOG_FILE" 2>&1 || true
    cat "$LOG_FILE" >&2
    roll_back
    exit 1
fi
)SH");

    // The server's address, resolved now while the system's own DNS answers:
    // the exclusion route is added, recorded and later removed by address.
    o += QStringLiteral("VPN_SERVER_HOST=%1\n").arg(q(serverHost));
    // A literal needs no lookup. The choice is made here in C++, so the script for a literal
    // endpoint contains no resolver call at all.
    if (isIpv4Literal(serverHost) || isIpv6Literal(serverHost)) {
        o += QStringLiteral("VPN_SERVER_IP=$VPN_SERVER_HOST\n");
    } else {
        // The first IPv4 address wins, and IPv6 is asked for only when there is none. The pattern
        // needs at least one character, so a name that resolves to nothing ends in fail as well. A
        // single address is kept for the whole run, so the peer, the firewall rule and the
        // exclusion route agree even if the name has several.
        o += QStringLiteral(R"SH(VPN_SERVER_IP=$(dscacheutil -q host -a name "$VPN_SERVER_HOST" 2> /dev/null | awk '$1 == "ip_address:" {print $2; exit}')
if [ -z "$VPN_SERVER_IP" ]; then
    VPN_SERVER_IP=$(dscacheutil -q host -a name "$VPN_SERVER_HOST" 2> /dev/null | awk '$1 == "ipv6_address:" {print $2; exit}')
fi
if ! [[ "$VPN_SERVER_IP" =~ ^[0-9A-Fa-f.:]+$ ]]; then
    fail "cannot resolve the VPN server $VPN_SERVER_HOST"
fi
)SH");
    }
    o += QStringLiteral("VPN_SERVER_PORT=%1\n").arg(q(endpointPort(s.endpoint)));
    // A colon marks IPv6, whose address needs brackets before the port: port 51820 gives
    // ADDRESS:51820 or [ADDRESS]:51820. SERVER_FAMILY is more than a label. The same word goes
    // into the pf rule as its address family and into the route record, where
    // remove_recorded_route accepts exactly "inet" and "inet6".
    o += QStringLiteral("case \"$VPN_SERVER_IP\" in\n"
                        "    *:*) SERVER_FAMILY=inet6 VPN_SERVER_ENDPOINT=\"[$VPN_SERVER_IP]:$VPN_SERVER_PORT\" ;;\n"
                        "    *) SERVER_FAMILY=inet VPN_SERVER_ENDPOINT=\"$VPN_SERVER_IP:$VPN_SERVER_PORT\" ;;\n"
                        "esac\n");

    o += QStringLiteral("echo \"Configuring WireGuard...\"") + log;
    // Whether wg exists is known only when the script runs, so both ways are written out. The
    // finished text therefore holds the private key even if the wg branch is taken, and must be
    // handled as a secret. "2>&1 > /dev/null" in this order captures the error text and drops
    // normal output; reversed, WG_ERROR would stay empty.
    o += QStringLiteral("if command -v wg > /dev/null 2>&1; then\n"
                        "    log \"Using wg command\"\n"
                        // wg quotes a malformed key in its message: that part stays out of the log.
                        "    if ! WG_ERROR=$(wg setconf \"$ACTUAL_INTERFACE\" \"$CONFIG_PATH\" 2>&1 > /dev/null); then\n"
                        "        log \"wg setconf: $(printf '%s' \"$WG_ERROR\" | sed \"s/\\`[^']*'/(value hidden)/g\")\"\n"
                        "        fail \"wg setconf failed on $ACTUAL_INTERFACE\"\n"
                        "    fi\n"
                        "else\n"
                        "    log \"Using UAPI via socket\"\n");
    // printf is a shell builtin, so no key ever appears on a process's command line.
    const auto hex = [](const QString &var, const QString &key) {
        // The socket wants keys in hex, the settings hold base64. A key of 32 bytes gives 64 hex
        // digits, so the length test catches a damaged or cut-off key. xxd breaks its plain output
        // after 30 bytes, that is 60 digits, so tr has to join the two lines first.
        return QStringLiteral("    %1=$(printf '%s' %2 | base64 -d | xxd -p | tr -d '\\n')\n"
                              "    [ \"${#%1}\" -eq 64 ] || fail \"could not convert a key\"\n")
            .arg(var, q(key));
    };
    o += hex(QStringLiteral("PRIVATE_KEY_HEX"), s.privateKey);
    o += hex(QStringLiteral("PUBLIC_KEY_HEX"), s.publicKey);
    if (s.presharedKey)
        o += hex(QStringLiteral("PRESHARED_KEY_HEX"), *s.presharedKey);
    // These are shell words, one per line of the request. Order matters: private_key belongs to
    // the interface, while public_key opens the peer to which the lines after it apply. The
    // double-quoted words are expanded by the shell when the script runs; the single-quoted ones
    // are final here.
    QStringList request{QStringLiteral("'set=1'"), QStringLiteral("\"private_key=$PRIVATE_KEY_HEX\""),
                        QStringLiteral("\"public_key=$PUBLIC_KEY_HEX\"")};
    // Left out entirely when there is no preshared key; the variable it names is set under the
    // same condition above.
    if (s.presharedKey)
        request << QStringLiteral("\"preshared_key=$PRESHARED_KEY_HEX\"");
    // The socket takes an address, not a host name.
    request << QStringLiteral("\"endpoint=$VPN_SERVER_ENDPOINT\"");
    // Each network gets its own allowed_ip line; the protocol adds them to the peer one by one.
    for (const QString &entry : allowed)
        request << q(QStringLiteral("allowed_ip=") + entry);
    if (s.keepalive) {
        // The protocol knows no "off": an interval of 0 turns keepalive off. With no setting at
        // all no line is sent.
        const QString interval = *s.keepalive == QLatin1String("off") ? QStringLiteral("0") : *s.keepalive;
        request << q(QStringLiteral("persistent_keepalive_interval=") + interval);
    }
    // printf writes each argument on a line of its own, so this empty one becomes the blank line
    // that ends the request. It must stay last.
    request << QStringLiteral("''");
    // Success is a line that reads exactly "errno=0". If nc cannot connect or nothing comes back,
    // the answer is empty, grep finds nothing and the setup fails the same way as on a refusal.
    o += QStringLiteral("    UAPI_ANSWER=$(printf '%s\\n' %1 | nc -U \"$SOCKET\" 2>> \"$LOG_FILE\")\n"
                        "    if ! printf '%s\\n' \"$UAPI_ANSWER\" | grep -qx 'errno=0'; then\n"
                        "        log \"The socket answered: $UAPI_ANSWER\"\n"
                        "        fail \"the WireGuard socket refused the configuration\"\n"
                        "    fi\n"
                        "fi\n")
             .arg(request.join(QLatin1Char(' ')));

    // Defined in the script even when FIREWALL is "none"; the call further down is what depends on
    // it. By this point fail, the interface, and the server's address, port and family are set.
    o += pfFunction(killSwitch);

    // An empty DNS entry leaves the system's DNS alone, as on Linux.
    const QStringList servers = s.dns ? dnsServers(*s.dns) : QStringList();
    // The block that changes the DNS servers below has the same condition and uses the DNS_SERVICE
    // found here, so the two must change together. A DNS setting that yields no server skips both.
    if (!servers.isEmpty()) {
        // Looked up while the default route is still the system's own.
        o += QStringLiteral(R"SH(DNS_SERVICE=$(dns_service)
[ -n "$DNS_SERVICE" ] || fail "no network service to set the DNS servers on"
log "DNS service: $DNS_SERVICE"
)SH");
    }

    // The gateway of the matching address family; link-local "link#" rows are no gateway.
    o += QStringLiteral(R"SH(if [ "$SERVER_FAMILY" = inet6 ]; then
    DEFAULT_ROUTE=$(netstat -rn 2> /dev/null | awk '$1 == "default" && $2 ~ /:/ && !/link#/ && $NF !~ /^utun/ {print; exit}')
    ROUTE_FAMILY=(-inet6)
else
    DEFAULT_ROUTE=$(netstat -rn 2> /dev/null | awk '/^default/ && !/link#/ {print; exit}')
    ROUTE_FAMILY=()
fi
ORIGINAL_GW=$(printf '%s\n' "$DEFAULT_ROUTE" | awk '{print $2}')
ORIGINAL_IF=$(printf '%s\n' "$DEFAULT_ROUTE" | awk '{print $NF}')
log "VPN Server: $VPN_SERVER_IP"
log "Original gateway: $ORIGINAL_GW via $ORIGINAL_IF"
[[ "$VPN_SERVER_IP" =~ ^[0-9A-Fa-f.:]+$ ]] || fail "unusable server address $VPN_SERVER_IP"
[[ "$VPN_SERVER_PORT" =~ ^[0-9]+$ ]] || fail "unusable server port $VPN_SERVER_PORT"
put_file "$TUNNEL_FILE" "$ACTUAL_INTERFACE $SERVER_FAMILY $VPN_SERVER_IP $VPN_SERVER_PORT $TUNNEL_KIND" \
    || fail "could not record the tunnel"
# The firewall is in place before any route moves.
if [ "$FIREWALL" != none ]; then
    firewall_apply "$FIREWALL"
fi
if [ -n "$ORIGINAL_GW" ]; then
    route -n add "${ROUTE_FAMILY[@]}" -host "$VPN_SERVER_IP" "$ORIGINAL_GW" 2>> "$LOG_FILE" \
        || fail "could not add the exclusion route to $VPN_SERVER_IP"
    if ! put_file "$ROUTE_FILE" "$SERVER_FAMILY $VPN_SERVER_IP"; then
        route -n delete "${ROUTE_FAMILY[@]}" -host "$VPN_SERVER_IP" > /dev/null 2>&1 || true
        fail "could not record the exclusion route"
    fi
    log "Added exclusion route for VPN server"
fi
)SH");

    // The exclusion route, where a gateway was found, is in place by now. Without it the halves
    // added below would also catch wireguard-go's own packets to the server and send them back
    // into the tunnel.
    o += QStringLiteral("echo \"Adding VPN routes...\"") + log;
    // Tail of a route command with %1 still open; each use fills in the network for the error
    // message. The first route that cannot be added rolls the setup back.
    const QString routeFail = QStringLiteral(" 2>> \"$LOG_FILE\" || fail \"could not add the route %1\"\n");
    // Default routes as two halves, more specific than the system's own default route.
    for (const QString &entry : allowed) {
        if (entry.contains(QLatin1Char(':'))) {
            // A plain comparison is enough because the list holds one spelling per network. Any
            // other spelling of the default route would land in the branch below as an ordinary
            // network.
            if (entry == QLatin1String("::/0")) {
                // ::/1 covers addresses whose first bit is 0 and 8000::/1 those whose first bit is
                // 1, together all of IPv6. The longer prefix beats the system's /0 route, which is
                // left unchanged. teardown_tunnel deletes no tunnel routes: they are bound to the
                // utun and go with it when wireguard-go stops.
                o += QStringLiteral("route -n add -inet6 -net ::/1 -interface \"$ACTUAL_INTERFACE\"") + routeFail.arg(QStringLiteral("::/1"));
                o += QStringLiteral("route -n add -inet6 -net 8000::/1 -interface \"$ACTUAL_INTERFACE\"")
                    + routeFail.arg(QStringLiteral("8000::/1"));
                o += QStringLiteral("echo \"Added IPv6 split-tunnel routes (::/1 and 8000::/1)\"") + log;
            } else {
                o += QStringLiteral("route -n add -inet6 -net %1 -interface \"$ACTUAL_INTERFACE\"").arg(q(entry))
                    + routeFail.arg(entry);
            }
        } else if (entry == QLatin1String("0.0.0.0/0")) {
            // The same split for IPv4: this half takes first octets 0 to 127, the next one 128 to
            // 255.
            o += QStringLiteral("route -n add -net 0.0.0.0/1 -interface \"$ACTUAL_INTERFACE\"") + routeFail.arg(QStringLiteral("0.0.0.0/1"));
            o += QStringLiteral("route -n add -net 128.0.0.0/1 -interface \"$ACTUAL_INTERFACE\"")
                + routeFail.arg(QStringLiteral("128.0.0.0/1"));
            o += QStringLiteral("echo \"Added split tunnel routes (0.0.0.0/1 and 128.0.0.0/1)\"") + log;
        } else {
            o += QStringLiteral("route -n add -net %1 -interface \"$ACTUAL_INTERFACE\"").arg(q(entry)) + routeFail.arg(entry);
        }
    }

    if (!servers.isEmpty()) {
        QStringList words;
        // Quoted one by one, so that networksetup receives each server as an argument of its own
        // after the join with spaces.
        for (const QString &server : servers)
            words << q(server);
        // Saved with the service they belong to, and put back there.
        o += QStringLiteral(R"SH(if own_file "$DNS_FILE"; then
    log "Keeping the DNS servers saved before"
else
    ORIGINAL_DNS=$(networksetup -getdnsservers "$DNS_SERVICE" 2>> "$LOG_FILE") \
        || fail "could not read the DNS servers of $DNS_SERVICE"
    case "$ORIGINAL_DNS" in *"** Error"*) fail "could not read the DNS servers of $DNS_SERVICE" ;; esac
    if ! put_file "$DNS_SERVICE_FILE" "$DNS_SERVICE" || ! put_file "$DNS_FILE" "$ORIGINAL_DNS"; then
        fail "could not save the DNS servers of $DNS_SERVICE"
    fi
fi
)SH");
        // Runs only after the old servers are on disk. The service name is written before the
        // servers, because restore_dns takes DNS_FILE as the sign of a saved copy and should then
        // find its service too. networksetup_logged also treats an answer with "** Error" as a
        // failure when the exit status is 0, and fail then puts the saved servers back.
        o += QStringLiteral("networksetup_logged -setdnsservers \"$DNS_SERVICE\" %1 "
                            "|| fail \"could not set the DNS servers of $DNS_SERVICE\"\n")
                 .arg(words.join(QLatin1Char(' ')));
        // Answers cached from the previous servers would otherwise still be used after the change.
        o += flushLines();
    }

    o += QStringLiteral("echo \"Adding routes complete\"") + log;
    o += QStringLiteral("echo \"Final interface config:\"") + log;
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" >> \"$LOG_FILE\" 2>&1\n");
    o += QStringLiteral("echo \"Routes:\"") + log;
    // For the log only: a missing route does not fail the setup here, as the route commands above
    // were checked one by one. The result is collected first so that an empty one can be noted in
    // words.
    o += QStringLiteral("ROUTES=$(netstat -rn 2> /dev/null | grep -F -- \"$ACTUAL_INTERFACE\")\n"
                        "if [ -n \"$ROUTES\" ]; then\n"
                        "    printf '%s\\n' \"$ROUTES\" >> \"$LOG_FILE\"\n"
                        "else\n"
                        "    echo \"No routes found for $ACTUAL_INTERFACE\" >> \"$LOG_FILE\"\n"
                        "fi\n");
    // The recorder is a background subshell that outlives the script, with functions and SOCKET
    // inherited from it. Its input and both outputs are redirected because "do shell script" waits
    // until the output it reads is closed, which would hold up the caller as long as the tunnel
    // runs. A round takes at least two seconds, and put_file renames a finished file into place,
    // so a reader never sees half a record.
    if (places.recordHandshakes) {
        // Asking wireguard-go for the handshakes needs root; the program reads
        // this record instead. Only the peers' keys and handshake times leave
        // the answer (never the private key), and the recorder ends with
        // wireguard-go, removing its record.
        o += QStringLiteral(R"SH((
    while wireguard_go_running; do
        ANSWER=$(printf 'get=1\n\n' | nc -U "$SOCKET" 2> /dev/null | grep -E '^(public_key|last_handshake_time_sec|last_handshake_time_nsec|errno)=')
        if [ -n "$ANSWER" ]; then
            put_file "$HANDSHAKE_FILE" "$ANSWER" || true
        fi
        sleep 2
    done
    rm -f -- "$HANDSHAKE_FILE"
) < /dev/null > /dev/null 2>&1 &
)SH");
    }
    o += QStringLiteral("echo \"VPN connected successfully\"") + log;
    // The line before went to the log; this one is the script's own output. Its status 0 is passed
    // on by macosAdminCommand.
    o += QStringLiteral("echo \"VPN connected successfully\"\n"
                        "exit 0\n");
    return o;
}

// Changes the firewall of a tunnel without restarting it. With a tunnel running, the kill switch
// on loads "block"; off, a full tunnel gets "guard" and a split one loses the anchor. With no
// tunnel, off removes the anchor, and on leaves things as they are, since the rules need an
// interface and an endpoint. Its fail has no roll-back, unlike the setup's: an unsuccessful change
// leaves the tunnel running.
QString macosFirewallScript(const MacosScriptPlaces &places, const KillSwitchSettings &killSwitch)
{
    QString o = scriptHeader(places);
    // firewall_apply calls fail, which is defined further down. That works because bash looks a
    // function up when it is called, and the first call comes after both.
    o += pfFunction(killSwitch);
    // The script compares this as text with "1" and "0", so it must be one of these two.
    o += QStringLiteral("KILL_SWITCH=%1\n").arg(killSwitch.enabled ? 1 : 0);
    o += QStringLiteral(R"SH(
fail() {
    printf '%s\n' "$1" >&2
    log "Firewall change failed: $1"
    exit 1
}

# The running tunnel as its setup recorded it: interface, the endpoint's
# family, address and port, and its kind.
read_tunnel_record() {
    own_file "$TUNNEL_FILE" || return 1
    read -r ACTUAL_INTERFACE SERVER_FAMILY VPN_SERVER_IP VPN_SERVER_PORT TUNNEL_KIND < "$TUNNEL_FILE"
}

log "=== SeluVPN firewall change ==="
if wireguard_go_running; then
    read_tunnel_record || fail "the running tunnel has no record to build its firewall from"
    if [ "$KILL_SWITCH" = 1 ]; then
        firewall_apply block
    elif [ "$TUNNEL_KIND" = full ]; then
        firewall_apply guard
    else
        firewall_off || fail "could not empty the pf anchor $PF_ANCHOR"
    fi
elif [ "$KILL_SWITCH" = 0 ]; then
    firewall_off || fail "could not empty the pf anchor $PF_ANCHOR"
else
    log "No tunnel is up: the block stays as it is"
fi
echo "Firewall in place"
)SH");
    return o;
}

// The kinds differ in what they end. "everything" takes down tunnel and anchor, "keepBlock" the
// tunnel alone if an anchor is recorded, and "blockOnly" leaves the tunnel running and ends just
// the kill switch.
QString macosTeardownScript(const MacosScriptPlaces &places, TeardownKind kind)
{
    QString o = scriptHeader(places);
    // A kind without a case would yield the bare header, a script that prepares its directories
    // and changes nothing else.
    switch (kind) {
    case TeardownKind::everything:
        // The anchor is emptied after the tunnel is down, so its rules still hold while routes and
        // DNS change. The second step runs even if the first fails, and STATUS remembers either
        // failure. The closing message is the same in both cases; only the exit status tells them
        // apart.
        o += QStringLiteral("log \"=== SeluVPN WireGuard Teardown ===\"\n"
                            "STATUS=0\n"
                            // A saved copy that could not be put back stays for the next try.
                            "teardown_tunnel || STATUS=1\n"
                            "firewall_off || STATUS=1\n"
                            "echo \"VPN disconnected\"\n"
                            "exit \"$STATUS\"\n");
        break;
    // firewall_mode is empty when there is no record or the file is not root's own. Then there is
    // no anchor worth keeping, and firewall_off clears what remains, such as a pf token without
    // its record.
    case TeardownKind::keepBlock:
        // The anchor stays whatever it was kept for: the tunnel died under the
        // kill switch, or it is being moved and the next setup replaces it.
        o += QStringLiteral(R"SH(log "=== SeluVPN WireGuard Teardown (the firewall stays) ==="
STATUS=0
teardown_tunnel || STATUS=1
if [ -n "$(firewall_mode)" ]; then
    log "The pf anchor stays ($(firewall_mode))"
else
    firewall_off || STATUS=1
fi
echo "VPN disconnected"
exit "$STATUS"
)SH");
        break;
    // Turning "block" into "guard" rewrites the record without reloading pf. The old key is
    // carried over, because it describes the rules that are still loaded. The shell reads it while
    // building the argument, before put_file replaces the file it comes from. Without a running
    // full tunnel and a recorded mode, the anchor is removed.
    case TeardownKind::blockOnly:
        // The guard of a running full tunnel stays with it (same rules, no
        // longer kept past the tunnel); anything else goes.
        o += QStringLiteral(R"SH(log "=== SeluVPN kill switch off ==="
if wireguard_go_running && [ "$(recorded_tunnel_kind)" = full ] && [ -n "$(firewall_mode)" ]; then
    if [ "$(firewall_mode)" != guard ]; then
        put_file "$FIREWALL_FILE" "guard
$(firewall_key)" || exit 1
        log "The pf anchor stays as the running tunnel's guard"
    fi
else
    firewall_off || exit 1
fi
echo "Kill switch off"
)SH");
        break;
    }
    return o;
}

// Joins the checks with && so that the first failure jumps to the || part, which deletes the copy
// and exits with 1. The old copy is removed before cp, so cp cannot write through a link left
// there. shasum prints the digest, two spaces and "-" for standard input, hence the odd ending of
// the comparison; sha256 must be lower-case hex. The script's status is kept in s, as the rm after
// it would overwrite $?. One arg() call fills the four places together, so a "%2" inside a path is
// not replaced.
QString macosAdminCommand(const MacosScriptPlaces &places, const QString &scriptPath, const QByteArray &sha256)
{
    // "do shell script" runs this with /bin/sh and the system's own PATH.
    // Nothing is read from the user's file but the one copy, and that copy,
    // in a directory only root can enter, runs only with the digest taken
    // before the prompt: a rewrite while the prompt is up is refused.
    return QStringLiteral("S=%1; P=\"$S/private\"; F=\"$P/%2\"; "
                          "[ ! -L \"$S\" ] && mkdir -p \"$P\" && [ -O \"$S\" ] && [ ! -L \"$P\" ] && [ -O \"$P\" ] "
                          "&& chmod 700 \"$P\" && rm -f \"$F\" && cp %3 \"$F\" "
                          "&& [ \"$(shasum -a 256 < \"$F\")\" = '%4  -' ] "
                          "|| { rm -f \"$F\"; echo 'The script could not be copied for root, or changed after it was written; not run' >&2; exit 1; }; "
                          "/bin/bash \"$F\"; s=$?; rm -f \"$F\"; exit $s")
        .arg(q(places.stateDir), QLatin1String(kRootScriptName), q(scriptPath), QString::fromLatin1(sha256));
}

// Puts a shell command into an AppleScript string literal. AppleScript removes one layer of
// escapes again, so the shell receives the command unchanged.
QString macosAppleScript(const QString &command)
{
    QString literal = command;
    // Backslashes first. The other way round, the backslash added before a quote would itself be
    // doubled, and the quote would end the literal early: say "hi" must become say \"hi\", not say
    // \\"hi\\".
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    literal.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("do shell script \"%1\" with administrator privileges").arg(literal);
}

} // namespace selu::host
