#include "macos_tunnel_backend.h"

#include "../handshake.h"
#include "../host_log.h"
#include "../private_files.h"
#include "../script_runner.h"
#include "../tunnel_error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_MACOS
#include <sys/sysctl.h>
#include <sys/time.h>
#endif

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

primary_service() {
    networksetup -listallnetworkservices 2> /dev/null | grep -v '^\*' | sed -n '2p'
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
        service=$(primary_service)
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

QString q(const QString &value)
{
    return shellQuote(value);
}

QString flushLines()
{
    return QStringLiteral("flush_dns\n");
}

bool isInterfaceName(const QString &name)
{
    static const QRegularExpression utun(QStringLiteral("^utun[0-9]{1,4}$"));
    return utun.match(name).hasMatch();
}

} // namespace

MacosBackendOptions MacosBackendOptions::fromEnvironment()
{
    MacosBackendOptions o;
    o.privateBase = QDir::tempPath();
#ifdef Q_OS_MACOS
    const QString resources = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources");
    if (QFileInfo(resources).isDir())
        o.resourceDir = QDir::cleanPath(resources);
#endif
    o.osascript = toolFromEnvironment(SELU_OVERRIDE_NAME("SELU_OSASCRIPT"), o.osascript);
    o.pgrep = toolFromEnvironment(SELU_OVERRIDE_NAME("SELU_PGREP"), o.pgrep);
    o.netstat = toolFromEnvironment(SELU_OVERRIDE_NAME("SELU_NETSTAT"), o.netstat);
    return o;
}

MacosTunnelBackend::MacosTunnelBackend(MacosBackendOptions options)
    : m_options(std::move(options))
{
    if (m_options.privateBase.isEmpty())
        m_options.privateBase = QDir::tempPath();
}

QString MacosTunnelBackend::privateDirectory(bool create) const
{
    return create ? ensurePrivateDirectory(m_options.privateBase) : privateDirectoryPath(m_options.privateBase);
}

QString MacosTunnelBackend::stateFile(const char *name) const
{
    return m_options.stateDir + QLatin1Char('/') + QLatin1String(name);
}

QString MacosTunnelBackend::wireGuardFile(const QString &config, const TunnelSettings &) const
{
    return formatConfig(config);
}

QString MacosTunnelBackend::wireguardGoPath() const
{
    if (m_options.resourceDir) {
        for (const char *candidate : {"/wireguard-go", "/Resources/wireguard-go"}) {
            const QString path = *m_options.resourceDir + QLatin1String(candidate);
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                return path;
        }
    }
    return m_options.fallbackWireguardGo;
}

QString MacosTunnelBackend::scriptHeader() const
{
    QString o;
    o += QStringLiteral("#!/bin/bash\n\n");
    o += QStringLiteral("STATE_DIR=%1\n").arg(q(m_options.stateDir));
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
    o += QStringLiteral("PF_ANCHOR=%1\n\n").arg(QLatin1String(kPfAnchor));
    o += QLatin1String(kFunctions);
    // Root's records go nowhere but into root's own directories.
    o += QStringLiteral("\nif ! prepare_dir \"$STATE_DIR\" 755 || ! prepare_dir \"$PRIVATE_DIR\" 700 "
                        "|| ! clear_path \"$LOG_FILE\"; then\n"
                        "    echo \"Cannot prepare $STATE_DIR\" >&2\n"
                        "    exit 1\n"
                        "fi\n");
    return o;
}

QString MacosTunnelBackend::buildSetupScript(const TunnelSettings &s, const KillSwitchSettings &killSwitch) const
{
    const QString log = QStringLiteral(" >> \"$LOG_FILE\"\n");
    const QString socketDir = m_options.socketDir;
    const QStringList addresses = addressEntries(s.address);
    const QString address = interfaceAddress(addresses.isEmpty() ? s.address : addresses.constFirst());
    // Networks in one spelling each: "::0/0" is the IPv6 default route like "::/0".
    const QStringList allowed = canonicalAllowedIps(s.allowedIps);
    const QString serverHost = endpointHost(s.endpoint);

    // A full tunnel is guarded while it is up, kill switch or not, so that a
    // route pushed by the local network cannot pull traffic out of it.
    const bool full = defaultRoutes(s.allowedIps).any();
    const QString firewall = killSwitch.enabled ? QStringLiteral("block")
        : full                                  ? QStringLiteral("guard")
                                                : QStringLiteral("none");

    QString o = scriptHeader();
    o += QStringLiteral("WG_GO=%1\n").arg(q(wireguardGoPath()));
    o += QStringLiteral("CONFIG_PATH=%1\n").arg(q(s.configPath));
    o += QStringLiteral("SOCKET_DIR=%1\n").arg(q(socketDir));
    o += QStringLiteral("FIREWALL=%1\n").arg(q(firewall));
    o += QStringLiteral("TUNNEL_KIND=%1\n\n").arg(q(full ? QStringLiteral("full") : QStringLiteral("split")));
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
chmod +x "$WG_GO" 2> /dev/null || true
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

    o += QStringLiteral("printf '%s\\n' \"Configuring interface $ACTUAL_INTERFACE with IP \"%1").arg(q(address)) + log;
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" inet %1 %1 up 2>> \"$LOG_FILE\" "
                        "|| fail \"ifconfig could not give $ACTUAL_INTERFACE its address\"\n")
             .arg(q(address));
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" mtu 1420 2>> \"$LOG_FILE\" "
                        "|| fail \"ifconfig could not set the MTU of $ACTUAL_INTERFACE\"\n");
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" >> \"$LOG_FILE\" 2>&1\n");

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
    if (isIpv4Literal(serverHost) || isIpv6Literal(serverHost)) {
        o += QStringLiteral("VPN_SERVER_IP=$VPN_SERVER_HOST\n");
    } else {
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
    o += QStringLiteral("case \"$VPN_SERVER_IP\" in\n"
                        "    *:*) SERVER_FAMILY=inet6 VPN_SERVER_ENDPOINT=\"[$VPN_SERVER_IP]:$VPN_SERVER_PORT\" ;;\n"
                        "    *) SERVER_FAMILY=inet VPN_SERVER_ENDPOINT=\"$VPN_SERVER_IP:$VPN_SERVER_PORT\" ;;\n"
                        "esac\n");

    o += QStringLiteral("echo \"Configuring WireGuard...\"") + log;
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
        return QStringLiteral("    %1=$(printf '%s' %2 | base64 -d | xxd -p | tr -d '\\n')\n"
                              "    [ \"${#%1}\" -eq 64 ] || fail \"could not convert a key\"\n")
            .arg(var, q(key));
    };
    o += hex(QStringLiteral("PRIVATE_KEY_HEX"), s.privateKey);
    o += hex(QStringLiteral("PUBLIC_KEY_HEX"), s.publicKey);
    if (s.presharedKey)
        o += hex(QStringLiteral("PRESHARED_KEY_HEX"), *s.presharedKey);
    QStringList request{QStringLiteral("'set=1'"), QStringLiteral("\"private_key=$PRIVATE_KEY_HEX\""),
                        QStringLiteral("\"public_key=$PUBLIC_KEY_HEX\"")};
    if (s.presharedKey)
        request << QStringLiteral("\"preshared_key=$PRESHARED_KEY_HEX\"");
    // The socket takes an address, not a host name.
    request << QStringLiteral("\"endpoint=$VPN_SERVER_ENDPOINT\"");
    for (const QString &entry : allowed)
        request << q(QStringLiteral("allowed_ip=") + entry);
    if (s.keepalive) {
        const QString interval = *s.keepalive == QLatin1String("off") ? QStringLiteral("0") : *s.keepalive;
        request << q(QStringLiteral("persistent_keepalive_interval=") + interval);
    }
    request << QStringLiteral("''");
    o += QStringLiteral("    UAPI_ANSWER=$(printf '%s\\n' %1 | nc -U \"$SOCKET\" 2>> \"$LOG_FILE\")\n"
                        "    if ! printf '%s\\n' \"$UAPI_ANSWER\" | grep -qx 'errno=0'; then\n"
                        "        log \"The socket answered: $UAPI_ANSWER\"\n"
                        "        fail \"the WireGuard socket refused the configuration\"\n"
                        "    fi\n"
                        "fi\n")
             .arg(request.join(QLatin1Char(' ')));

    o += pfFunction(killSwitch);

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

    o += QStringLiteral("echo \"Adding VPN routes...\"") + log;
    const QString routeFail = QStringLiteral(" 2>> \"$LOG_FILE\" || fail \"could not add the route %1\"\n");
    // Default routes as two halves, more specific than the system's own default route.
    for (const QString &entry : allowed) {
        if (entry.contains(QLatin1Char(':'))) {
            if (entry == QLatin1String("::/0")) {
                o += QStringLiteral("route -n add -inet6 -net ::/1 -interface \"$ACTUAL_INTERFACE\"") + routeFail.arg(QStringLiteral("::/1"));
                o += QStringLiteral("route -n add -inet6 -net 8000::/1 -interface \"$ACTUAL_INTERFACE\"")
                    + routeFail.arg(QStringLiteral("8000::/1"));
                o += QStringLiteral("echo \"Added IPv6 split-tunnel routes (::/1 and 8000::/1)\"") + log;
            } else {
                o += QStringLiteral("route -n add -inet6 -net %1 -interface \"$ACTUAL_INTERFACE\"").arg(q(entry))
                    + routeFail.arg(entry);
            }
        } else if (entry == QLatin1String("0.0.0.0/0")) {
            o += QStringLiteral("route -n add -net 0.0.0.0/1 -interface \"$ACTUAL_INTERFACE\"") + routeFail.arg(QStringLiteral("0.0.0.0/1"));
            o += QStringLiteral("route -n add -net 128.0.0.0/1 -interface \"$ACTUAL_INTERFACE\"")
                + routeFail.arg(QStringLiteral("128.0.0.0/1"));
            o += QStringLiteral("echo \"Added split tunnel routes (0.0.0.0/1 and 128.0.0.0/1)\"") + log;
        } else {
            o += QStringLiteral("route -n add -net %1 -interface \"$ACTUAL_INTERFACE\"").arg(q(entry)) + routeFail.arg(entry);
        }
    }

    // An empty DNS entry leaves the system's DNS alone, as on Linux.
    const QStringList servers = s.dns ? dnsServers(*s.dns) : QStringList();
    if (!servers.isEmpty()) {
        QStringList words;
        for (const QString &server : servers)
            words << q(server);
        o += QStringLiteral(R"SH(PRIMARY_SERVICE=$(primary_service)
[ -n "$PRIMARY_SERVICE" ] || fail "no network service to set the DNS servers on"
if own_file "$DNS_FILE"; then
    log "Keeping the DNS servers saved before"
else
    ORIGINAL_DNS=$(networksetup -getdnsservers "$PRIMARY_SERVICE" 2>> "$LOG_FILE") \
        || fail "could not read the DNS servers of $PRIMARY_SERVICE"
    case "$ORIGINAL_DNS" in *"** Error"*) fail "could not read the DNS servers of $PRIMARY_SERVICE" ;; esac
    if ! put_file "$DNS_SERVICE_FILE" "$PRIMARY_SERVICE" || ! put_file "$DNS_FILE" "$ORIGINAL_DNS"; then
        fail "could not save the DNS servers of $PRIMARY_SERVICE"
    fi
fi
)SH");
        o += QStringLiteral("networksetup_logged -setdnsservers \"$PRIMARY_SERVICE\" %1 "
                            "|| fail \"could not set the DNS servers of $PRIMARY_SERVICE\"\n")
                 .arg(words.join(QLatin1Char(' ')));
        o += flushLines();
    }

    o += QStringLiteral("echo \"Adding routes complete\"") + log;
    o += QStringLiteral("echo \"Final interface config:\"") + log;
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" >> \"$LOG_FILE\" 2>&1\n");
    o += QStringLiteral("echo \"Routes:\"") + log;
    o += QStringLiteral("ROUTES=$(netstat -rn 2> /dev/null | grep -F -- \"$ACTUAL_INTERFACE\")\n"
                        "if [ -n \"$ROUTES\" ]; then\n"
                        "    printf '%s\\n' \"$ROUTES\" >> \"$LOG_FILE\"\n"
                        "else\n"
                        "    echo \"No routes found for $ACTUAL_INTERFACE\" >> \"$LOG_FILE\"\n"
                        "fi\n");
    if (m_options.recordHandshakes) {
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
    o += QStringLiteral("echo \"VPN connected successfully\"\n"
                        "exit 0\n");
    return o;
}

QStringList MacosTunnelBackend::firewallServices(const KillSwitchSettings &killSwitch)
{
    QStringList services;
    for (const QString &service : killSwitch.allowedServices) {
        if (isAllowedServiceLiteral(service))
            services << service;
    }
    return services;
}

QString MacosTunnelBackend::firewallKey(const KillSwitchSettings &killSwitch)
{
    return QStringLiteral("local=%1 allow=%2")
        .arg(killSwitch.allowLocalNetwork ? QStringLiteral("yes") : QStringLiteral("no"),
             firewallServices(killSwitch).join(QLatin1Char(',')));
}

QString MacosTunnelBackend::pfFunction(const KillSwitchSettings &killSwitch)
{
    // The services let through, as pf rules; each is a checked IP literal and
    // port, so nothing else can enter the rule text.
    QString allowed;
    for (const QString &service : firewallServices(killSwitch)) {
        const QString host = endpointHost(service);
        allowed += QStringLiteral("pass out quick %1 proto tcp to %2 port %3 keep state\n")
                       .arg(isIpv4Literal(host) ? QStringLiteral("inet") : QStringLiteral("inet6"), host,
                            endpointPort(service));
    }
    // "Allow local network": the private, link-local and unique-local ranges
    // and the mDNS and SSDP groups, never a public prefix. DNS to them stays
    // dropped by the earlier rule.
    QString local;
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
        .arg(q(firewallKey(killSwitch)), allowed, local);
}

QString MacosTunnelBackend::firewallScript(const KillSwitchSettings &killSwitch) const
{
    QString o = scriptHeader();
    o += pfFunction(killSwitch);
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

QString MacosTunnelBackend::teardownScript(TeardownKind kind) const
{
    QString o = scriptHeader();
    switch (kind) {
    case TeardownKind::everything:
        o += QStringLiteral("log \"=== SeluVPN WireGuard Teardown ===\"\n"
                            "STATUS=0\n"
                            // A saved copy that could not be put back stays for the next try.
                            "teardown_tunnel || STATUS=1\n"
                            "firewall_off || STATUS=1\n"
                            "echo \"VPN disconnected\"\n"
                            "exit \"$STATUS\"\n");
        break;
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

QString MacosTunnelBackend::appleScriptFor(const QString &path)
{
    QString literal = path;
    literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    literal.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // "quoted form of" makes the path one shell word whatever it holds.
    return QStringLiteral("do shell script quoted form of \"%1\" with administrator privileges").arg(literal);
}

bool MacosTunnelBackend::runWithAdminPrivileges(const QString &script)
{
    const QString path = privateDirectory(true) + QStringLiteral("/seluvpn_setup.sh");
    const ScriptRun run =
        runScriptFile(path, script, m_options.osascript, {QStringLiteral("-e"), appleScriptFor(path)});
    if (run.succeeded())
        return true;
    const QString error = run.timedOut ? QStringLiteral("no answer in time") : decodeErrorOutput(run.standardError);
    qCWarning(lcTunnel).noquote() << "TunnelManager: Setup failed: " + error;
    if (error.contains(QLatin1String("User canceled")) || error.contains(QLatin1String("-128")))
        throw TunnelFailure(TunnelError::userCancelled);
    return false;
}

bool MacosTunnelBackend::runSetup(const TunnelSettings &settings)
{
    return runWithAdminPrivileges(buildSetupScript(settings));
}

bool MacosTunnelBackend::runSetupWithKillSwitch(const TunnelSettings &settings, const KillSwitchSettings &killSwitch)
{
    return runWithAdminPrivileges(buildSetupScript(settings, killSwitch));
}

bool MacosTunnelBackend::runTeardown()
{
    return runWithAdminPrivileges(teardownScript());
}

bool MacosTunnelBackend::runTeardownKeepingBlock()
{
    return runWithAdminPrivileges(teardownScript(TeardownKind::keepBlock));
}

bool MacosTunnelBackend::releaseBlock()
{
    return runWithAdminPrivileges(teardownScript(TeardownKind::blockOnly));
}

namespace {

// When the system last started, in seconds since the epoch.
std::optional<qint64> systemBootTime()
{
#ifdef Q_OS_MACOS
    timeval boot{};
    size_t size = sizeof boot;
    if (::sysctlbyname("kern.boottime", &boot, &size, nullptr, 0) == 0 && boot.tv_sec > 0)
        return qint64(boot.tv_sec);
#else
    QFile stat(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : stat.readAll().split('\n')) {
            if (line.startsWith("btime ")) {
                bool ok = false;
                const qint64 boot = line.mid(6).trimmed().toLongLong(&ok);
                if (ok)
                    return boot;
            }
        }
    }
#endif
    return std::nullopt;
}

} // namespace

QByteArray MacosTunnelBackend::firewallRecordMode() const
{
    const auto record = readRecord("firewall");
    if (!record)
        return {};
    const std::optional<qint64> boot = m_options.bootTime ? m_options.bootTime : systemBootTime();
    const QDateTime written = QFileInfo(stateFile("firewall")).lastModified();
    if (boot && written.isValid() && written.toSecsSinceEpoch() < *boot)
        return {};
    return record->split('\n').value(0).trimmed();
}

bool MacosTunnelBackend::isBlockInPlace()
{
    const QByteArray mode = firewallRecordMode();
    // A guard kept while its tunnel was being moved blocks like the kill
    // switch once no tunnel is there; the user must see it and can lift it.
    return mode == "block" || (mode == "guard" && !readRecord("active"));
}

bool MacosTunnelBackend::hasOnlyBlockLeft()
{
    return isBlockInPlace() && !readRecord("active") && !readRecord("wireguard-go.pid");
}

std::optional<QByteArray> MacosTunnelBackend::readRecord(const char *name, qsizetype maxBytes) const
{
    const QByteArray path = QFile::encodeName(stateFile(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QByteArray content;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == m_options.scriptOwner) {
        content.resize(maxBytes);
        const ssize_t n = ::read(fd, content.data(), content.size());
        content.resize(n > 0 ? n : 0);
        ::close(fd);
        return content;
    }
    ::close(fd);
    return std::nullopt;
}

bool MacosTunnelBackend::isTunnelAlive()
{
    // Only the process root recorded, and only while it is wireguard-go on a utun.
    if (!readRecord("wireguard-go.pid"))
        return false;
    return runQuietly(m_options.pgrep, {QStringLiteral("-F"), stateFile("wireguard-go.pid"), QStringLiteral("-f"),
                                        QStringLiteral("wireguard-go.*utun")});
}

Leftovers MacosTunnelBackend::inspectLeftovers()
{
    if (!readRecord("active"))
        return readRecord("firewall") ? Leftovers::stale : Leftovers::none;
    const auto marker = readRecord("iface");
    return marker && isInterfaceName(QString::fromUtf8(*marker).trimmed()) && isTunnelAlive() ? Leftovers::live
                                                                                              : Leftovers::stale;
}

std::optional<TransferReading> MacosTunnelBackend::readTransfer()
{
    const auto marker = readRecord("iface");
    if (!marker)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString name = QString(utf8(*marker)).trimmed();
    if (utf8.hasError() || name.isEmpty())
        return std::nullopt;

    QProcess netstat;
    netstat.setStandardInputFile(QProcess::nullDevice());
    netstat.setStandardErrorFile(QProcess::nullDevice());
    netstat.start(m_options.netstat, {QStringLiteral("-ibn")});
    if (!netstat.waitForStarted(-1))
        return std::nullopt;
    if (!netstat.waitForFinished(kToolTimeoutMs)) {
        netstat.kill();
        netstat.waitForFinished(-1);
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString output = decoder(netstat.readAllStandardOutput());
    if (decoder.hasError())
        return std::nullopt;
    auto reading = parseNetstatTransfer(output, name);
    if (reading)
        reading->lastHandshake = readHandshakeRecord();
    return reading;
}

std::optional<qint64> MacosTunnelBackend::readHandshakeRecord() const
{
    // The recorder rewrites it every 2 seconds; an older record says nothing about the tunnel now.
    const QFileInfo record(stateFile("handshakes"));
    const qint64 ageMs = record.lastModified().msecsTo(QDateTime::currentDateTimeUtc());
    if (!record.exists() || ageMs > kHandshakeRecordMaxAgeMs || ageMs < -kHandshakeRecordMaxAgeMs)
        return std::nullopt;
    const auto content = readRecord("handshakes", 4096);
    if (!content)
        return std::nullopt;
    return parseUapiHandshakes(QString::fromUtf8(*content));
}

namespace {

// A decimal integer with an optional sign, digits only, within 64 bits.
std::optional<qint64> readCount(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

} // namespace

std::optional<TransferReading> parseNetstatTransfer(const QString &output, const QString &interfaceName)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (columns.size() < 9 || columns.at(0) != interfaceName || !columns.at(2).startsWith(QLatin1String("<Link")))
            continue;
        const auto rx = readCount(columns.at(5));
        const auto tx = readCount(columns.at(8));
        if (!rx || !tx)
            continue;
        return TransferReading{*rx, *tx};
    }
    return std::nullopt;
}

bool MacosTunnelBackend::firewallIsAsAsked(const KillSwitchSettings &killSwitch)
{
    // Room for the key of every service the block may let through.
    const auto record = readRecord("firewall", 4096);
    if (!isTunnelAlive()) {
        // With no tunnel the script would only lift a block the switch no longer wants.
        return killSwitch.enabled || !record;
    }
    const auto active = readRecord("active");
    const QByteArray kind = active ? active->trimmed() : QByteArray();
    if (kind != "full" && kind != "split")
        return false;
    const QByteArray wanted = killSwitch.enabled ? "block" : kind == "full" ? "guard" : "";
    if (wanted.isEmpty())
        return !record;
    return record && firewallRecordMode() == wanted
        && QString::fromUtf8(record->split('\n').value(1)) == firewallKey(killSwitch);
}

bool MacosTunnelBackend::applyFirewall(const KillSwitchSettings &killSwitch)
{
    // Every run asks for the administrator password: none when nothing would change.
    if (firewallIsAsAsked(killSwitch))
        return true;
    return runWithAdminPrivileges(firewallScript(killSwitch));
}

} // namespace selu::host
