#include "macos_tunnel_backend.h"

#include "../host_log.h"
#include "../private_files.h"
#include "../script_runner.h"
#include "../tunnel_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

namespace selu::host {

namespace {

// Shared by both scripts: a root-written file under the shared temporary
// directory is always created afresh by root. Whatever stood at the path (a
// planted symbolic link, another account's file) is removed first, and the new
// file is moved into place from a private temporary file, so nothing is ever
// written through a link.
const char *const kFreshFileFunction = R"(fresh_file() {
    local target="$1" tmp
    tmp=$(mktemp "$target.XXXXXX") || return 1
    if ! cat > "$tmp"; then
        rm -f -- "$tmp"
        return 1
    fi
    chmod 644 "$tmp"
    rm -f -- "$target"
    if [ -e "$target" ] || [ -L "$target" ]; then
        rm -f -- "$tmp"
        return 1
    fi
    if ! mv -f -- "$tmp" "$target"; then
        rm -f -- "$tmp"
        return 1
    fi
    [ -f "$target" ] && [ ! -L "$target" ] && [ -O "$target" ]
}

# True for a regular file that root itself wrote (never a link or a file
# planted by another account).
own_file() {
    [ -f "$1" ] && [ ! -L "$1" ] && [ -O "$1" ]
}
)";

QString q(const QString &value)
{
    return shellQuote(value);
}

QString primaryServiceLine()
{
    return QStringLiteral(
        "PRIMARY_SERVICE=$(networksetup -listallnetworkservices 2>/dev/null | grep -v '^\\*' | sed -n '2p')\n");
}

QString flushLines()
{
    return QStringLiteral("dscacheutil -flushcache 2>/dev/null || true\n"
                          "killall -HUP mDNSResponder 2>/dev/null || true\n");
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
    o.osascript = toolFromEnvironment("SELU_OSASCRIPT", o.osascript);
    o.pgrep = toolFromEnvironment("SELU_PGREP", o.pgrep);
    o.netstat = toolFromEnvironment("SELU_NETSTAT", o.netstat);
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

QString MacosTunnelBackend::sharedFile(const char *name) const
{
    return m_options.sharedTmpDir + QLatin1Char('/') + QLatin1String(name);
}

QString MacosTunnelBackend::removeRecordedRoute() const
{
    QString o = QStringLiteral("ROUTE_FILE=%1\n").arg(q(sharedFile("seluvpn_route")));
    o += QStringLiteral("if own_file \"$ROUTE_FILE\"; then\n"
                        "    read -r EXCLUDED_HOST < \"$ROUTE_FILE\" || true\n"
                        "    case \"$EXCLUDED_HOST\" in\n"
                        "        '') ;;\n"
                        "        *:*) route -n delete -inet6 -host \"$EXCLUDED_HOST\" >/dev/null 2>&1 || true ;;\n"
                        "        *) route -n delete -host \"$EXCLUDED_HOST\" >/dev/null 2>&1 || true ;;\n"
                        "    esac\n"
                        "fi\n"
                        "rm -f -- \"$ROUTE_FILE\"\n");
    return o;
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

QString MacosTunnelBackend::buildSetupScript(const TunnelSettings &s) const
{
    const QString log = QStringLiteral(" >> \"$LOG_FILE\"\n");
    const QString socketDir = m_options.socketDir;
    const QString address = interfaceAddress(s.address);
    const QStringList allowed = allowedIpEntries(s.allowedIps);
    const QString serverHost = endpointHost(s.endpoint);
    const bool serverIsV6 = serverHost.contains(QLatin1Char(':'));

    QString o;
    o += QStringLiteral("#!/bin/bash\n\n");
    o += QStringLiteral("WG_GO=%1\n").arg(q(wireguardGoPath()));
    o += QStringLiteral("CONFIG_PATH=%1\n").arg(q(s.configPath));
    o += QStringLiteral("LOG_FILE=%1\n\n").arg(q(sharedFile("seluvpn_wg.log")));
    o += QLatin1String(kFreshFileFunction);
    o += QLatin1Char('\n');

    // Start a new log; refuse to go on when it cannot be made safely.
    o += QStringLiteral("if ! printf '%s\\n' '=== SeluVPN WireGuard Setup ===' | fresh_file \"$LOG_FILE\"; then\n"
                        "    echo \"Cannot create $LOG_FILE\" >&2\n"
                        "    exit 1\n"
                        "fi\n");
    o += QStringLiteral("date") + log;
    o += QStringLiteral("chmod +x \"$WG_GO\" 2>/dev/null || true\n");
    o += QStringLiteral("pkill -f 'wireguard-go.*utun' 2>/dev/null || true\n");
    o += QStringLiteral("sleep 0.5\n");

    // An exclusion route whose teardown never ran would point at an old gateway.
    o += removeRecordedRoute();

    o += QStringLiteral("mkdir -p %1 2>/dev/null || true\n").arg(q(socketDir));
    o += QStringLiteral("echo \"Starting wireguard-go...\"") + log;
    o += QStringLiteral("\"$WG_GO\" utun >> \"$LOG_FILE\" 2>&1 &\n");
    o += QStringLiteral("sleep 1\n");
    o += QStringLiteral("echo \"Waited for wireguard-go startup\"") + log;
    o += QStringLiteral("echo \"Looking for interface...\"") + log;

    o += QStringLiteral("SOCKET_FILE=\"\"\n"
                        "for i in 1 2 3 4 5; do\n"
                        "    SOCKET_FILE=$(ls %1/*.sock 2>/dev/null | head -n 1)\n"
                        "    if [ -n \"$SOCKET_FILE\" ]; then\n"
                        "        echo \"Found socket: $SOCKET_FILE\" >> \"$LOG_FILE\"\n"
                        "        break\n"
                        "    fi\n"
                        "    echo \"Waiting for socket (attempt $i)...\" >> \"$LOG_FILE\"\n"
                        "    sleep 1\n"
                        "done\n")
             .arg(q(socketDir));

    o += QStringLiteral("ACTUAL_INTERFACE=\"\"\n"
                        "if [ -n \"$SOCKET_FILE\" ]; then\n"
                        "    ACTUAL_INTERFACE=$(basename \"$SOCKET_FILE\" .sock)\n"
                        "    echo \"Found interface from socket: $ACTUAL_INTERFACE\" >> \"$LOG_FILE\"\n"
                        "else\n"
                        "    echo \"No socket found, checking log...\" >> \"$LOG_FILE\"\n"
                        "    ACTUAL_INTERFACE=$(sed -n 's/.*(\\(utun[0-9]*\\)).*/\\1/p' \"$LOG_FILE\" | head -n 1)\n"
                        "fi\n");

    o += QStringLiteral("if [ -z \"$ACTUAL_INTERFACE\" ]; then\n"
                        "    {\n"
                        "        echo \"No interface found\"\n"
                        "        echo \"Log contents:\"\n"
                        "        cat \"$LOG_FILE\"\n"
                        "        ls -la %1/ 2>/dev/null || echo \"Socket dir not found\"\n"
                        "    } >&2\n"
                        "    exit 1\n"
                        "fi\n")
             .arg(q(socketDir));

    o += QStringLiteral("echo \"Using interface: $ACTUAL_INTERFACE\"") + log;
    o += QStringLiteral("if ! printf '%s\\n' \"$ACTUAL_INTERFACE\" | fresh_file %1; then\n"
                        "    echo \"Could not write the interface marker\" >> \"$LOG_FILE\"\n"
                        "fi\n")
             .arg(q(sharedFile("seluvpn_iface")));

    o += QStringLiteral("printf '%s\\n' \"Configuring interface $ACTUAL_INTERFACE with IP \"%1").arg(q(address)) + log;
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" inet %1 %1 up\n").arg(q(address));
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" mtu 1420\n");
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" >> \"$LOG_FILE\" 2>&1\n");

    o += QStringLiteral("SOCKET=%1/\"$ACTUAL_INTERFACE\".sock\n"
                        "i=0\n"
                        "while [ \"$i\" -lt 20 ]; do\n"
                        "    if [ -S \"$SOCKET\" ]; then\n"
                        "        echo \"Socket found at $SOCKET\" >> \"$LOG_FILE\"\n"
                        "        break\n"
                        "    fi\n"
                        "    sleep 0.3\n"
                        "    i=$((i + 1))\n"
                        "done\n")
             .arg(q(socketDir));
    o += QStringLiteral("if [ ! -S \"$SOCKET\" ]; then\n"
                        "    echo \"Socket not found at $SOCKET\" >&2\n"
                        "    echo \"Checking for socket files...\" >> \"$LOG_FILE\"\n"
                        "    ls -la %1/ >> \"$LOG_FILE\" 2>&1 || true\n"
                        "    cat \"$LOG_FILE\" >&2\n"
                        "    exit 1\n"
                        "fi\n")
             .arg(q(socketDir));

    o += QStringLiteral("echo \"Configuring WireGuard...\"") + log;
    o += QStringLiteral("if command -v wg >/dev/null 2>&1; then\n"
                        "    echo \"Using wg command\" >> \"$LOG_FILE\"\n"
                        // wg quotes a malformed key in its message: that part stays out of the log.
                        "    wg setconf \"$ACTUAL_INTERFACE\" \"$CONFIG_PATH\" 2>&1 > /dev/null"
                        " | sed \"s/\\`[^']*'/(value hidden)/g\" >> \"$LOG_FILE\"\n"
                        "else\n"
                        "    echo \"Using UAPI via socket\" >> \"$LOG_FILE\"\n");
    // printf is a shell builtin, so no key ever appears on a process's command line.
    const auto hex = [](const QString &var, const QString &key) {
        return QStringLiteral("    %1=$(printf '%s' %2 | base64 -d | xxd -p | tr -d '\\n')\n").arg(var, q(key));
    };
    o += hex(QStringLiteral("PRIVATE_KEY_HEX"), s.privateKey);
    o += hex(QStringLiteral("PUBLIC_KEY_HEX"), s.publicKey);
    if (s.presharedKey)
        o += hex(QStringLiteral("PRESHARED_KEY_HEX"), *s.presharedKey);
    QStringList request{QStringLiteral("'set=1'"), QStringLiteral("\"private_key=$PRIVATE_KEY_HEX\""),
                        QStringLiteral("\"public_key=$PUBLIC_KEY_HEX\"")};
    if (s.presharedKey)
        request << QStringLiteral("\"preshared_key=$PRESHARED_KEY_HEX\"");
    request << q(QStringLiteral("endpoint=") + s.endpoint);
    for (const QString &entry : allowed)
        request << q(QStringLiteral("allowed_ip=") + entry);
    if (s.keepalive)
        request << q(QStringLiteral("persistent_keepalive_interval=") + *s.keepalive);
    request << QStringLiteral("''");
    o += QStringLiteral("    if [ -S \"$SOCKET\" ]; then\n"
                        "        printf '%s\\n' %1 | nc -U \"$SOCKET\"\n"
                        "    fi\n"
                        "fi\n")
             .arg(request.join(QLatin1Char(' ')));

    // The endpoint's host, brackets of an IPv6 literal and the port removed.
    o += QStringLiteral("VPN_SERVER_IP=%1\n").arg(q(serverHost));
    // The gateway of the matching address family; link-local "link#" rows are no gateway.
    const QString defaultRow = serverIsV6
        ? QStringLiteral("awk '$1 == \"default\" && $2 ~ /:/ && !/link#/ && $NF !~ /^utun/ {print; exit}'")
        : QStringLiteral("awk '/^default/ && !/link#/ {print; exit}'");
    o += QStringLiteral("DEFAULT_ROUTE=$(netstat -rn 2>/dev/null | %1)\n").arg(defaultRow);
    o += QStringLiteral("ORIGINAL_GW=$(printf '%s\\n' \"$DEFAULT_ROUTE\" | awk '{print $2}')\n"
                        "ORIGINAL_IF=$(printf '%s\\n' \"$DEFAULT_ROUTE\" | awk '{print $NF}')\n");
    o += QStringLiteral("echo \"VPN Server: $VPN_SERVER_IP\"") + log;
    o += QStringLiteral("echo \"Original gateway: $ORIGINAL_GW via $ORIGINAL_IF\"") + log;
    const QString family = serverIsV6 ? QStringLiteral(" -inet6") : QString();
    o += QStringLiteral("if [ -n \"$VPN_SERVER_IP\" ] && [ -n \"$ORIGINAL_GW\" ]; then\n"
                        "    if route -n add%1 -host \"$VPN_SERVER_IP\" \"$ORIGINAL_GW\" 2>> \"$LOG_FILE\"; then\n"
                        "        printf '%s\\n' \"$VPN_SERVER_IP\" | fresh_file \"$ROUTE_FILE\" || true\n"
                        "    fi\n"
                        "    echo \"Added exclusion route for VPN server\" >> \"$LOG_FILE\"\n"
                        "fi\n")
             .arg(family);

    o += QStringLiteral("echo \"Adding VPN routes...\"") + log;
    for (const QString &entry : allowed) {
        if (entry.contains(QLatin1Char(':'))) {
            if (entry == QLatin1String("::/0")) {
                o += QStringLiteral("route -n add -inet6 -net ::/1 -interface \"$ACTUAL_INTERFACE\" 2>> \"$LOG_FILE\"\n"
                                    "route -n add -inet6 -net 8000::/1 -interface \"$ACTUAL_INTERFACE\" 2>> "
                                    "\"$LOG_FILE\"\n"
                                    "echo \"Added IPv6 split-tunnel routes (::/1 and 8000::/1)\" >> \"$LOG_FILE\"\n");
            } else {
                o += QStringLiteral("route -n add -inet6 -net %1 -interface \"$ACTUAL_INTERFACE\" 2>> \"$LOG_FILE\"\n")
                         .arg(q(entry));
            }
        } else if (entry == QLatin1String("0.0.0.0/0")) {
            o += QStringLiteral("route -n add -net 0.0.0.0/1 -interface \"$ACTUAL_INTERFACE\" 2>> \"$LOG_FILE\"\n"
                                "route -n add -net 128.0.0.0/1 -interface \"$ACTUAL_INTERFACE\" 2>> \"$LOG_FILE\"\n"
                                "echo \"Added split tunnel routes (0.0.0.0/1 and 128.0.0.0/1)\" >> \"$LOG_FILE\"\n");
        } else {
            o += QStringLiteral("route -n add -net %1 -interface \"$ACTUAL_INTERFACE\" 2>> \"$LOG_FILE\"\n")
                     .arg(q(entry));
        }
    }

    if (s.dns) {
        QStringList servers;
        for (const QString &server : dnsServers(*s.dns))
            servers << q(server);
        o += primaryServiceLine();
        o += QStringLiteral("networksetup -getdnsservers \"$PRIMARY_SERVICE\" 2>/dev/null | fresh_file %1 || true\n")
                 .arg(q(sharedFile("seluvpn_original_dns.txt")));
        o += QStringLiteral("networksetup -setdnsservers \"$PRIMARY_SERVICE\"%1\n")
                 .arg(servers.isEmpty() ? QString() : QLatin1Char(' ') + servers.join(QLatin1Char(' ')));
        o += flushLines();
    }

    o += QStringLiteral("echo \"Adding routes complete\"") + log;
    o += QStringLiteral("echo \"Final interface config:\"") + log;
    o += QStringLiteral("ifconfig \"$ACTUAL_INTERFACE\" >> \"$LOG_FILE\" 2>&1\n");
    o += QStringLiteral("echo \"Routes:\"") + log;
    o += QStringLiteral("ROUTES=$(netstat -rn 2>/dev/null | grep -F -- \"$ACTUAL_INTERFACE\")\n"
                        "if [ -n \"$ROUTES\" ]; then\n"
                        "    printf '%s\\n' \"$ROUTES\" >> \"$LOG_FILE\"\n"
                        "else\n"
                        "    echo \"No routes found for $ACTUAL_INTERFACE\" >> \"$LOG_FILE\"\n"
                        "fi\n");
    o += QStringLiteral("echo \"VPN connected successfully\"") + log;
    o += QStringLiteral("echo \"VPN connected successfully\"\n"
                        "exit 0\n");
    return o;
}

QString MacosTunnelBackend::teardownScript() const
{
    QString o;
    o += QStringLiteral("#!/bin/bash\n\n");
    o += QLatin1String(kFreshFileFunction);
    o += QLatin1Char('\n');
    o += QStringLiteral("pkill -f \"wireguard-go.*utun\" 2>/dev/null || true\n");
    // The exclusion host route the setup recorded goes with the tunnel.
    o += removeRecordedRoute();
    o += primaryServiceLine();
    o += QStringLiteral("DNS_FILE=%1\n").arg(q(sharedFile("seluvpn_original_dns.txt")));
    // A saved answer counts only when root wrote it; anything else at that path
    // was planted and is dropped unread.
    o += QStringLiteral(
        "if own_file \"$DNS_FILE\"; then\n"
        "    ORIGINAL_DNS=$(cat \"$DNS_FILE\")\n"
        "    if [ -z \"$ORIGINAL_DNS\" ] || [ \"$ORIGINAL_DNS\" = \"There aren't any DNS Servers set on "
        "$PRIMARY_SERVICE.\" ]; then\n"
        "        networksetup -setdnsservers \"$PRIMARY_SERVICE\" Empty\n"
        "    else\n"
        "        SAVED_SERVERS=()\n"
        "        read -r -d '' -a SAVED_SERVERS <<< \"$ORIGINAL_DNS\" || true\n"
        "        networksetup -setdnsservers \"$PRIMARY_SERVICE\" \"${SAVED_SERVERS[@]}\"\n"
        "    fi\n"
        "fi\n"
        "rm -f -- \"$DNS_FILE\"\n");
    o += flushLines();
    o += QStringLiteral("rm -f %1\n").arg(q(sharedFile("seluvpn_iface")));
    o += QStringLiteral("echo \"VPN disconnected\"\n");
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
    const QString error = decodeErrorOutput(run.standardError);
    qCWarning(lcTunnel).noquote() << "TunnelManager: Setup failed: " + error;
    if (error.contains(QLatin1String("User canceled")) || error.contains(QLatin1String("-128")))
        throw TunnelFailure(TunnelError::userCancelled);
    return false;
}

bool MacosTunnelBackend::isTunnelAlive()
{
    return runQuietly(m_options.pgrep, {QStringLiteral("-f"), QStringLiteral("wireguard-go.*utun")});
}

std::optional<TransferReading> MacosTunnelBackend::readTransfer()
{
    QFile marker(sharedFile("seluvpn_iface"));
    if (!marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString name = QString(utf8(marker.readAll())).trimmed();
    if (utf8.hasError() || name.isEmpty())
        return std::nullopt;

    QProcess netstat;
    netstat.setStandardInputFile(QProcess::nullDevice());
    netstat.setStandardErrorFile(QProcess::nullDevice());
    netstat.start(m_options.netstat, {QStringLiteral("-ibn")});
    if (!netstat.waitForStarted(-1))
        return std::nullopt;
    netstat.waitForFinished(-1);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString output = decoder(netstat.readAllStandardOutput());
    if (decoder.hasError())
        return std::nullopt;
    return parseNetstatTransfer(output, name);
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

} // namespace selu::host
