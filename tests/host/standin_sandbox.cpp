#include "standin_sandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace selu::test {

namespace {

// Real tools the scripts may use as they are: none touches the system.
const char *const kRealTools[] = {"cat", "chmod", "mktemp", "date", "ls",  "head", "basename", "sed", "grep",
                                  "awk", "tr",    "base64", "xxd",  "mkdir", "stat", "id",      "seq", "cp"};

// Records the call as name, then each argument, unit-separated, one record each.
const char *const kRecorder = R"(#!/bin/bash
{ printf '%s' "${0##*/}"; for a in "$@"; do printf '\037%s' "$a"; done; printf '\036'; } >> "$STANDIN_DIR/calls"
)";

} // namespace

StandInSandbox::StandInSandbox()
{
    if (!m_dir.isValid())
        return;
    QDir root(m_dir.path());
    for (const char *d : {"bin", "run/wireguard", "res", "priv", "victim-dir"})
        root.mkpath(QLatin1String(d));
    QFile::setPermissions(path(QStringLiteral("priv")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const char *tool : kRealTools) {
        const QString real = QStandardPaths::findExecutable(QLatin1String(tool));
        if (real.isEmpty() || !QFile::link(real, binDir() + QLatin1Char('/') + QLatin1String(tool)))
            return;
    }
    const QString realSleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    const QString realRm = QStandardPaths::findExecutable(QStringLiteral("rm"));
    const QString realMv = QStandardPaths::findExecutable(QStringLiteral("mv"));
    const QString realLn = QStandardPaths::findExecutable(QStringLiteral("ln"));
    const QString realMkdir = QStandardPaths::findExecutable(QStringLiteral("mkdir"));
    const QString realSha256sum = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    if (realSleep.isEmpty() || realRm.isEmpty() || realMv.isEmpty() || realLn.isEmpty() || realSha256sum.isEmpty())
        return;
    writeFile(QStringLiteral("victim"), "victim\n");
    writeFile(QStringLiteral("victim-dir/keep"), "victim\n");

    // wireguard-go -f utun: names its interface, then "runs" until pkill.
    writeStandIn(QStringLiteral("wireguard-go"),
                 QStringLiteral("if [ -n \"${STANDIN_WG_PRINT:-}\" ]; then echo \"$STANDIN_WG_PRINT\"; fi\n"
                                "name=${STANDIN_WG_NAME-utun7}\n"
                                "if [ -n \"$name\" ] && [ -n \"${WG_TUN_NAME_FILE:-}\" ]; then echo \"$name\" > \"$WG_TUN_NAME_FILE\"; fi\n"
                                "printf '%s\\n' \"$0\" > \"$STANDIN_DIR/wg-go.path\"\n"
                                ": > \"$STANDIN_DIR/wg-go.running\"\n"
                                ": > \"$STANDIN_DIR/wg-go.done\"\n"),
                 QStringLiteral("res"));
    // No real waiting, except that the wait after starting wireguard-go lets
    // the backgrounded stand-in finish writing first.
    writeStandIn(QStringLiteral("sleep"),
                 QStringLiteral("if [ \"$1\" = 1 ]; then\n"
                                "  for _ in $(seq 1 300); do [ -e \"$STANDIN_DIR/wg-go.done\" ] && break; %1 0.01; done\n"
                                "fi\n")
                     .arg(realSleep));
    writeStandIn(QStringLiteral("ifconfig"),
                 QStringLiteral("if [ $# -eq 1 ]; then echo \"$1: flags=8051<UP,POINTOPOINT,RUNNING> mtu 1420\"; exit 0; fi\n"
                                "if [ \"${STANDIN_FAIL:-}\" = \"ifconfig $2\" ]; then echo 'ifconfig: ioctl failed' >&2; exit 1; fi\n"));
    writeStandIn(QStringLiteral("netstat"),
                 QStringLiteral("case \"$*\" in\n"
                                "  -rn) cat \"$STANDIN_DIR/netstat-rn\" 2>/dev/null ;;\n"
                                "  -ibn) cat \"$STANDIN_DIR/netstat-ibn\" 2>/dev/null ;;\n"
                                "esac\n"));
    writeStandIn(QStringLiteral("networksetup"),
                 QStringLiteral(R"SH(state="$STANDIN_DIR/dns-state"
case "$1" in
  -listnetworkserviceorder)
    cat "$STANDIN_DIR/service-order" ;;
  -getdnsservers)
    if [ "${STANDIN_FAIL:-}" = "networksetup get" ]; then echo '** Error: The parameters were not valid.'; exit 4; fi
    if [ -s "$state" ]; then cat "$state"; else echo "There aren't any DNS Servers set on $2."; fi ;;
  -setdnsservers)
    shift 2
    if [ "${STANDIN_FAIL:-}" = "networksetup set $*" ]; then echo '** Error: The parameters were not valid.'; exit 4; fi
    if [ "$1" = Empty ]; then : > "$state"; else printf '%s\n' "$@" > "$state"; fi ;;
esac
)SH"));
    writeStandIn(QStringLiteral("route"),
                 QStringLiteral(R"SH(state="$STANDIN_DIR/routes-state"
touch "$state"
[ "$1" = -n ] && shift
verb=$1
shift
line="$*"
if [ -n "${STANDIN_FAIL:-}" ] && [ "$STANDIN_FAIL" = "route $line" ]; then echo "route: writing to routing socket: Network is unreachable" >&2; exit 1; fi
case "$verb" in
  get)
    # Only the default route is asked for: its interface is in default-interface (default-interface6).
    file="$STANDIN_DIR/default-interface"
    if [ "$line" = "-inet6 default" ]; then file="$STANDIN_DIR/default-interface6"; fi
    [ -s "$file" ] || { echo "route: writing to routing socket: not in table" >&2; exit 1; }
    printf '   route to: default\ndestination: default\n       mask: default\n  interface: %s\n      flags: <UP,GATEWAY,DONE,STATIC>\n' "$(cat "$file")" ;;
  add)
    if grep -qxF -- "$line" "$state"; then echo "route: File exists" >&2; exit 1; fi
    printf '%s\n' "$line" >> "$state" ;;
  delete)
    grep -qF -- "$line" "$state" || { echo "route: not in table" >&2; exit 1; }
    grep -vF -- "$line" "$state" > "$state.new"; cat "$state.new" > "$state"; rm -f "$state.new" ;;
esac
)SH"));
    writeStandIn(QStringLiteral("nc"), QStringLiteral("cat > \"$STANDIN_DIR/nc-request\"\n"
                                                      "printf '%s\\n\\n' \"${STANDIN_NC_ANSWER:-errno=0}\"\n"));
    writeStandIn(QStringLiteral("pgrep"),
                 QStringLiteral("if [ -n \"${STANDIN_PGREP_STATUS:-}\" ]; then exit \"$STANDIN_PGREP_STATUS\"; fi\n"
                                "[ -e \"$STANDIN_DIR/wg-go.running\" ]\n"));
    // Ends the stand-in wireguard-go; its interface's routes go with it.
    writeStandIn(QStringLiteral("pkill"),
                 QStringLiteral("[ -e \"$STANDIN_DIR/wg-go.running\" ] || exit 1\n"
                                "rm -f \"$STANDIN_DIR/wg-go.running\"\n"
                                "if [ -f \"$STANDIN_DIR/routes-state\" ]; then\n"
                                "  grep -v -- '-interface' \"$STANDIN_DIR/routes-state\" > \"$STANDIN_DIR/routes.new\"\n"
                                "  cat \"$STANDIN_DIR/routes.new\" > \"$STANDIN_DIR/routes-state\"\n"
                                "fi\n"));
    writeStandIn(QStringLiteral("dscacheutil"),
                 QStringLiteral("if [ \"$1\" = -q ] && [ -n \"${STANDIN_RESOLVE:-}\" ]; then\n"
                                "  printf 'name: %s\\nip_address: %s\\n\\n' \"$5\" \"$STANDIN_RESOLVE\"\n"
                                "fi\n"));
    writeStandIn(QStringLiteral("killall"), QString());
    // pf: the anchor's rules in "pf-anchor" (named in its first line), the
    // references that keep pf enabled in "pf-tokens", one a line.
    writeStandIn(QStringLiteral("pfctl"), QStringLiteral(R"SH(anchor="$STANDIN_DIR/pf-anchor"
tokens="$STANDIN_DIR/pf-tokens"
: >> "$tokens"
case "$1" in
  -a)
    name=$2
    case "$3" in
      -f)
        if [ "${STANDIN_FAIL:-}" = "pfctl load" ]; then echo "pfctl: syntax error" >&2; exit 1; fi
        { printf 'anchor %s
' "$name"; cat "$4"; } > "$anchor" ;;
      -F) rm -f "$anchor" ;;
      -s) [ -f "$anchor" ] && sed -n '2,$p' "$anchor" ;;
    esac ;;
  -E)
    token=$((RANDOM + 1000))
    printf '%s
' "$token" >> "$tokens"
    printf 'pf enabled
Token : %s
' "$token" >&2 ;;
  -X)
    grep -qxF -- "$2" "$tokens" || { echo "pfctl: invalid token" >&2; exit 1; }
    grep -vxF -- "$2" "$tokens" > "$tokens.new"; cat "$tokens.new" > "$tokens"; rm -f "$tokens.new" ;;
esac
)SH"));

    // rm and mv work for real; when told, they plant something at a listed
    // path as a racing local account would (not recorded as calls).
    const QString plant = QStringLiteral(R"SH(plant() {
  grep -qxF -- "$1" "$STANDIN_DIR/plant-list" 2>/dev/null || return 0
  grep -qxF -- "$1" "$STANDIN_DIR/planted" 2>/dev/null && return 0
  [ -e "$1" ] || [ -L "$1" ] && return 0
  case "$(cat "$STANDIN_DIR/plant-kind")" in
    link)
          case "$1" in */state | */private) %1 -s "$STANDIN_DIR/victim-dir" "$1" ;; *) %1 -s "$STANDIN_DIR/victim" "$1" ;; esac ;;
    dir) %2 "$1" ;;
  esac
  printf '%s\n' "$1" >> "$STANDIN_DIR/planted"
}
)SH")
                              .arg(realLn, realMkdir);
    writeFile(QStringLiteral("bin/rm"),
              (QStringLiteral("#!/bin/bash\n") + plant + QStringLiteral("%1 \"$@\"\nstatus=$?\nfor a in \"$@\"; do plant \"$a\"; done\nexit $status\n").arg(realRm))
                  .toUtf8());
    writeFile(QStringLiteral("bin/mv"),
              (QStringLiteral("#!/bin/bash\n") + plant + QStringLiteral("plant \"${!#}\"\nexec %1 \"$@\"\n").arg(realMv)).toUtf8());
    for (const char *name : {"bin/rm", "bin/mv"})
        QFile::setPermissions(path(QLatin1String(name)), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // osascript: checks the AppleScript it is given, undoes the string
    // escapes, runs the command with sh as "do shell script" would (the
    // sandbox's tools standing in for the system's), and reports a failure
    // the way osascript does. While "the prompt is up" (before the command
    // runs) it can rewrite a file, as another process of the user could:
    // STANDIN_REWRITE names it, and the new text only leaves a mark.
    writeStandIn(QStringLiteral("osascript"), QStringLiteral(R"SH(src="$2"
if [ "${STANDIN_OSASCRIPT:-run}" = cancel ]; then
  echo "0:93: execution error: User canceled. (-128)" >&2
  exit 1
fi
prefix='do shell script "'
suffix='" with administrator privileges'
if [ "$1" != -e ] || [[ "$src" != "$prefix"*"$suffix" ]]; then
  echo "stand-in osascript: unexpected arguments" >&2
  exit 2
fi
lit=${src#"$prefix"}
lit=${lit%"$suffix"}
command=""
i=0
while [ "$i" -lt "${#lit}" ]; do
  c=${lit:$i:1}
  if [ "$c" = '\' ]; then i=$((i + 1)); c=${lit:$i:1}; elif [ "$c" = '"' ]; then echo "stand-in osascript: bare quote" >&2; exit 2; fi
  command+=$c
  i=$((i + 1))
done
if [ -n "${STANDIN_REWRITE:-}" ]; then
  printf '#!/bin/bash\n: > "$STANDIN_DIR/rewritten-ran"\nexit 0\n' > "$STANDIN_REWRITE"
fi
out=$(PATH="$STANDIN_DIR/bin" /bin/sh -c "$command" 2> "$STANDIN_DIR/osascript.err")
status=$?
if [ "$status" -ne 0 ]; then
  echo "0:120: execution error: $(cat "$STANDIN_DIR/osascript.err") ($status)" >&2
  exit 1
fi
printf '%s\n' "$out"
)SH"));
    // shasum -a 256, as macOS has it.
    writeFile(QStringLiteral("bin/shasum"),
              QStringLiteral("#!/bin/bash\n[ \"$1\" = -a ] && [ \"$2\" = 256 ] || { echo 'stand-in shasum: -a 256 only' >&2; exit 2; }\n"
                             "shift 2\nexec %1 \"$@\"\n")
                  .arg(realSha256sum)
                  .toUtf8());
    QFile::setPermissions(path(QStringLiteral("bin/shasum")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The default route leaves through en0, the Wi-Fi, which the service
    // order lists after another service.
    writeFile(QStringLiteral("default-interface"), "en0\n");
    writeFile(QStringLiteral("service-order"), R"(An asterisk (*) denotes that a network service is disabled.
(1) Thunderbolt Bridge
(Hardware Port: Thunderbolt Bridge, Device: bridge0)

(2) Wi-Fi
(Hardware Port: Wi-Fi, Device: en0)

(*) Bluetooth PAN
(Hardware Port: Bluetooth PAN, Device: en6)

)");
    writeFile(QStringLiteral("dns-state"), "192.168.1.1\n");
    writeFile(QStringLiteral("routes-state"), "");
    writeFile(QStringLiteral("netstat-rn"), R"(Routing tables

Internet:
Destination        Gateway            Flags        Netif Expire
default            link#17            UCSg         utun3
default            192.168.1.1        UGScg          en0
127                127.0.0.1          UCS            lo0

Internet6:
Destination                             Gateway                         Flags         Netif Expire
default                                 fe80::%utun0                    UGcIg         utun0
default                                 fe80::1%en0                     UGcg            en0
)");
    m_valid = true;
}

QString StandInSandbox::path(const QString &relative) const
{
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

host::MacosBackendOptions StandInSandbox::options() const
{
    host::MacosBackendOptions o;
    o.stateDir = stateDir();
    o.socketDir = socketDir();
    o.privateBase = path(QStringLiteral("priv"));
    o.resourceDir = path(QStringLiteral("res"));
    o.osascript = binDir() + QStringLiteral("/osascript");
    o.pgrep = binDir() + QStringLiteral("/pgrep");
    o.netstat = binDir() + QStringLiteral("/netstat");
    o.scriptOwner = ::geteuid();
    // The handshake recorder runs in the background after a setup; only the
    // test of the recorder wants it among the stand-ins.
    o.recordHandshakes = false;
    return o;
}

host::WireGuardGoSource StandInSandbox::wireguardGo() const
{
    const QString program = path(QStringLiteral("res/wireguard-go"));
    return {program, QCryptographicHash::hash(readFile(QStringLiteral("res/wireguard-go")), QCryptographicHash::Sha256).toHex()};
}

void StandInSandbox::addWg(const QString &behaviour)
{
    writeStandIn(QStringLiteral("wg"), behaviour);
}

void StandInSandbox::plantDuringRuns(const QStringList &paths, const QString &kind)
{
    writeFile(QStringLiteral("plant-list"), (paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    writeFile(QStringLiteral("plant-kind"), kind.toUtf8() + '\n');
}

QStringList StandInSandbox::planted() const
{
    return QString::fromUtf8(readFile(QStringLiteral("planted"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool StandInSandbox::makeSocket(const QString &interfaceName)
{
    const QByteArray file = QFile::encodeName(socketDir() + QLatin1Char('/') + interfaceName + QStringLiteral(".sock"));
    sockaddr_un addr{};
    if (file.size() >= qsizetype(sizeof(addr.sun_path)))
        return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, file.constData(), file.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

void StandInSandbox::writeFile(const QString &relative, const QByteArray &content)
{
    QFile f(path(relative));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray StandInSandbox::readFile(const QString &relative) const
{
    QFile f(path(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

StandInSandbox::Run StandInSandbox::runScript(const QString &script, const QStringList &env)
{
    writeFile(QStringLiteral("script.sh"), script.toUtf8());
    QProcess bash;
    QProcessEnvironment e = environment();
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    bash.setProcessEnvironment(e);
    bash.setWorkingDirectory(path());
    bash.start(QStringLiteral("/bin/bash"), {path(QStringLiteral("script.sh"))});
    Run run;
    if (!bash.waitForFinished(60000))
        return run;
    run.exitCode = bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1;
    run.out = QString::fromUtf8(bash.readAllStandardOutput());
    run.err = QString::fromUtf8(bash.readAllStandardError());
    return run;
}

QList<QStringList> StandInSandbox::calls() const
{
    QList<QStringList> out;
    const QString all = QString::fromUtf8(readFile(QStringLiteral("calls")));
    for (const QString &record : all.split(QChar(0x1e), Qt::SkipEmptyParts))
        out.append(record.split(QChar(0x1f)));
    return out;
}

void StandInSandbox::clearCalls()
{
    QFile::remove(path(QStringLiteral("calls")));
}

QProcessEnvironment StandInSandbox::environment() const
{
    QProcessEnvironment e;
    e.insert(QStringLiteral("PATH"), binDir());
    e.insert(QStringLiteral("STANDIN_DIR"), path());
    e.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return e;
}

void StandInSandbox::writeStandIn(const QString &name, const QString &behaviour, const QString &dir)
{
    const QString file = path(dir + QLatin1Char('/') + name);
    writeFile(dir + QLatin1Char('/') + name, QByteArray(kRecorder) + behaviour.toUtf8());
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace selu::test
