/*
 * Drives the tunnel from the unprivileged side: changes to the interface and firewall are made by
 * starting the runner, while status is read straight from its run directory, sysfs and /proc.
 * Options are built once, either for the host or, inside the runner, from the environment the host
 * passed on. A connect may first hold a runner that has made the interface; the next setup hands
 * its request to that process, and otherwise a new runner is started. Both routes end in the same
 * judgement of the exit status, which separates a dismissed prompt (an exception) from an ordinary
 * failure (false).
 */
#include "linux_tunnel_backend.h"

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
#include <QStandardPaths>

#include <unistd.h>

namespace selu::host {

namespace {

// A null `envName` skips the environment altogether, which is how the runner asks for its tools.
QString systemTool(const char *envName, const char *name)
{
    static const QStringList systemDirs{QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin"),
                                        QStringLiteral("/usr/sbin"),       QStringLiteral("/usr/bin"),
                                        QStringLiteral("/sbin"),           QStringLiteral("/bin")};
    // Only system directories: the script runs as root, so a tool found
    // through the user's PATH could be anything the user put there.
    QString found = QStandardPaths::findExecutable(QLatin1String(name), systemDirs);
    // The result is a full path even when the search finds nothing, for example /usr/bin/wg.
    if (found.isEmpty())
        found = QStringLiteral("/usr/bin/") + QLatin1String(name);
    return envName ? toolFromEnvironment(envName, found) : found;
}

// A missing, unreadable or empty file gives an empty string, which the callers take as "no such
// state" when they compare it with a word or parse it as a number. Trimming removes the final
// newline, without which those comparisons would fail.
QString readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

} // namespace

LinuxBackendOptions LinuxBackendOptions::fromEnvironment()
{
    LinuxBackendOptions o;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that is set but names no existing directory counts as unset.
    o.privateBase = !runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir() ? runtimeDir : QDir::tempPath();
    o.wireguardGo = systemTool(SELU_OVERRIDE_NAME("SELU_WIREGUARD_GO"), "wireguard-go");
    o.wg = systemTool(SELU_OVERRIDE_NAME("SELU_WG"), "wg");
    o.pkexec = toolFromEnvironment(SELU_OVERRIDE_NAME("SELU_PKEXEC"), QStringLiteral("/usr/bin/pkexec"));
    QString runner = QString::fromLatin1(kInstalledTunnelRunner);
#ifdef SELU_TOOL_OVERRIDES
    // A development build not yet installed uses the runner it built.
    if (!QFileInfo::exists(runner) && QCoreApplication::instance())
        runner = QCoreApplication::applicationDirPath() + QStringLiteral("/seluvpn-tunnel-runner");
#endif
    o.runner = toolFromEnvironment(SELU_OVERRIDE_NAME("SELU_TUNNEL_RUNNER"), runner);
    o.runAsRoot = ::geteuid() == 0;
    return o;
}

namespace {
// runnerEnvironment writes these names and forRunner reads them back, so both sides must use the
// same ones.
constexpr auto kEnvIface = "SELU_TUNNEL_IFACE";
constexpr auto kEnvRunDir = "SELU_TUNNEL_RUN_DIR";
constexpr auto kEnvStateDir = "SELU_TUNNEL_STATE_DIR";
constexpr auto kEnvDns = "SELU_TUNNEL_DNS";
#ifdef SELU_TOOL_OVERRIDES
constexpr auto kEnvWireguardGo = "SELU_WIREGUARD_GO";
constexpr auto kEnvWg = "SELU_WG";
#endif
} // namespace

QProcessEnvironment LinuxBackendOptions::runnerEnvironment() const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QLatin1String(kEnvIface), interfaceName);
    e.insert(QLatin1String(kEnvRunDir), runDir);
    e.insert(QLatin1String(kEnvStateDir), stateDir);
    // forRunner acts on "resolvconf" alone; "auto" leaves its default, DnsMode::automatic, in
    // place.
    e.insert(QLatin1String(kEnvDns), dnsMode == DnsMode::resolvConf ? QStringLiteral("resolvconf") : QStringLiteral("auto"));
#ifdef SELU_TOOL_OVERRIDES
    // Only these builds may run other tools than the system's.
    e.insert(QLatin1String(kEnvWireguardGo), wireguardGo);
    e.insert(QLatin1String(kEnvWg), wg);
#endif
    return e;
}

// The runner passes `trusted` only when PKEXEC_UID is absent and its real user is root. Otherwise
// the function returns before it looks at a single variable, with the default directories and the
// system's tools.
LinuxBackendOptions LinuxBackendOptions::forRunner(const QProcessEnvironment &environment, bool trusted)
{
    LinuxBackendOptions o;
    o.wireguardGo = systemTool(nullptr, "wireguard-go");
    o.wg = systemTool(nullptr, "wg");
    o.runAsRoot = true;
    if (!trusted)
        return o;
    // An empty variable is treated like an unset one, so it cannot blank out a directory or the
    // interface name.
    const auto take = [&environment](const char *name, QString &field) {
        const QString value = environment.value(QLatin1String(name));
        if (!value.isEmpty())
            field = value;
    };
    take(kEnvIface, o.interfaceName);
    take(kEnvRunDir, o.runDir);
    take(kEnvStateDir, o.stateDir);
#ifdef SELU_TOOL_OVERRIDES
    take(kEnvWireguardGo, o.wireguardGo);
    take(kEnvWg, o.wg);
#endif
    if (environment.value(QLatin1String(kEnvDns)) == QLatin1String("resolvconf"))
        o.dnsMode = DnsMode::resolvConf;
    return o;
}

LinuxTunnelBackend::LinuxTunnelBackend(LinuxBackendOptions options)
    : m_options(std::move(options))
{
    // Options that were not made by fromEnvironment, such as default-constructed ones, leave this
    // empty.
    if (m_options.privateBase.isEmpty())
        m_options.privateBase = QDir::tempPath();
}

QString LinuxTunnelBackend::privateDirectory(bool create) const
{
    return create ? ensurePrivateDirectory(m_options.privateBase) : privateDirectoryPath(m_options.privateBase);
}

QString LinuxTunnelBackend::runFile(const char *name) const
{
    return m_options.runDir + QLatin1Char('/') + QLatin1String(name);
}

QString LinuxTunnelBackend::wireGuardFile(const QString &, const TunnelSettings &settings) const
{
    return formatTunnelFile(settings);
}

namespace {
// The runner's options for the firewall's settings.
QStringList firewallArguments(const KillSwitchSettings &killSwitch)
{
    // The runner's parser takes each flag once and at most 16 services, and refuses the whole
    // request otherwise. Every service gets its own --allow: services A and B become "--allow A
    // --allow B".
    QStringList arguments;
    if (killSwitch.enabled)
        arguments << QStringLiteral("--kill-switch");
    if (killSwitch.allowLocalNetwork)
        arguments << QStringLiteral("--allow-local");
    for (const QString &service : killSwitch.allowedServices)
        arguments << QStringLiteral("--allow") << service;
    return arguments;
}
} // namespace

// True means an interface is held, including one from an earlier call. False is no reason to stop
// the connect, since runSetupWithKillSwitch then starts a runner of its own; a missing runner or a
// dismissed prompt throws instead.
bool LinuxTunnelBackend::prepareTunnel()
{
    if (m_prepared)
        return true;
    if (!QFileInfo(m_options.runner).isFile())
        throw TunnelFailure::system(QStringLiteral("The tunnel runner %1 is missing").arg(m_options.runner));
    auto held = std::make_unique<HeldProcess>();
    const QStringList command = runnerCommand({QStringLiteral("prepare")});
    if (held->start(command.first(), command.mid(1),
                    m_options.runAsRoot ? m_options.runnerEnvironment() : QProcessEnvironment(), "prepared",
                    kPrivilegedRunTimeoutMs)) {
        // Ownership passes to the member only after a successful start, so a failed attempt is
        // never mistaken for a held interface.
        m_prepared = std::move(held);
        return true;
    }
    // The setup starts afresh and says what fails; a dismissed prompt ends the connect here.
    const ScriptRun &run = held->outcome();
    if (!m_options.runAsRoot && !run.crashed && !run.timedOut && run.exitCode == 126)
        throw TunnelFailure(TunnelError::userCancelled);
    qCWarning(lcTunnel).noquote() << "TunnelManager: could not prepare the interface ahead:"
                                  << (run.timedOut ? QStringLiteral("no answer in time") : decodeErrorOutput(run.standardError));
    return false;
}

// The runner answers by running its unprepare script and exits with that script's status, so a
// failure here means the interface may still exist. It is logged rather than thrown, and nothing
// is held afterwards in either case.
void LinuxTunnelBackend::dropPreparedTunnel()
{
    if (!m_prepared)
        return;
    // The end of its input is the runner's sign to take the interface down.
    const ScriptRun run = m_prepared->finish({}, kPrivilegedRunTimeoutMs);
    m_prepared.reset();
    if (!run.succeeded())
        qCWarning(lcTunnel).noquote() << "TunnelManager: the prepared interface may be left:"
                                      << (run.timedOut ? QStringLiteral("no answer in time") : decodeErrorOutput(run.standardError));
}

// Both routes carry the same words. The held runner can serve one request only, so it is given up
// whatever the outcome, and a second setup starts afresh.
bool LinuxTunnelBackend::runSetupWithKillSwitch(const TunnelSettings &settings, const KillSwitchSettings &killSwitch)
{
    const QStringList arguments = QStringList{QStringLiteral("up"), settings.configPath} + firewallArguments(killSwitch);
    if (!m_prepared)
        return runRunner(arguments);
    // One word a line, an empty line at the end: no word may hold a line break.
    QByteArray request;
    for (const QString &word : arguments) {
        // The runner would read such a word as two. As a command-line argument it stays whole, so
        // the prepared interface is given up and the setup goes that way.
        if (word.contains(QLatin1Char('\n'))) {
            dropPreparedTunnel();
            return runRunner(arguments);
        }
        // The runner decodes each line with fromLocal8Bit, so the encoding must match. The largest
        // request, with both flags and 16 services, is 2 + 2 + 32 = 36 words, within the 40 the
        // runner reads.
        request += word.toLocal8Bit() + '\n';
    }
    const ScriptRun run = m_prepared->finish(request + '\n', kPrivilegedRunTimeoutMs);
    m_prepared.reset();
    return judge(run);
}

bool LinuxTunnelBackend::applyFirewall(const KillSwitchSettings &killSwitch)
{
    return runRunner(QStringList{QStringLiteral("firewall")} + firewallArguments(killSwitch));
}

// The runner maps plain "down" to TeardownKind::everything, which includes the firewall's block;
// the two methods below keep the block or remove nothing but it.
bool LinuxTunnelBackend::runTeardown()
{
    return runRunner({QStringLiteral("down")});
}

bool LinuxTunnelBackend::runTeardownKeepingBlock()
{
    return runRunner({QStringLiteral("down"), QStringLiteral("--keep-kill-switch")});
}

bool LinuxTunnelBackend::releaseBlock()
{
    return runRunner({QStringLiteral("release-kill-switch")});
}

// Only the exact word "block" counts, whereas inspect takes any firewall record, whatever it
// holds, as a leftover.
bool LinuxTunnelBackend::isBlockInPlace()
{
    return readSmallFile(runFile("firewall")) == QLatin1String("block");
}

QStringList LinuxTunnelBackend::runnerCommand(const QStringList &arguments) const
{
    return m_options.runAsRoot ? QStringList{m_options.runner} + arguments
                               : QStringList{m_options.pkexec, m_options.runner} + arguments;
}

// Blocks until the runner ends or the time limit passes. A missing runner throws, so false means
// that it was tried and failed.
bool LinuxTunnelBackend::runRunner(const QStringList &arguments)
{
    if (!QFileInfo(m_options.runner).isFile())
        throw TunnelFailure::system(QStringLiteral("The tunnel runner %1 is missing").arg(m_options.runner));
    const QStringList command = runnerCommand(arguments);
    return judge(runProgram(command.first(), command.mid(1), kPrivilegedRunTimeoutMs,
                            m_options.runAsRoot ? m_options.runnerEnvironment() : QProcessEnvironment()));
}

// Status 126 is read as a dismissed prompt only behind pkexec; when the runner is started
// directly, the status comes from the runner or its script. After a crash or timeout the exit code
// is not consulted.
bool LinuxTunnelBackend::judge(const ScriptRun &run)
{
    if (run.succeeded())
        return true;
    const QString error = run.timedOut ? QStringLiteral("no answer in time") : decodeErrorOutput(run.standardError);
    qCWarning(lcTunnel).noquote() << "TunnelManager: Setup failed: " + error;
    // pkexec's status when the authentication dialog was dismissed.
    if (!m_options.runAsRoot && !run.crashed && !run.timedOut && run.exitCode == 126)
        throw TunnelFailure(TunnelError::userCancelled);
    return false;
}

bool LinuxTunnelBackend::isTunnelAlive()
{
    if (!QFileInfo::exists(m_options.sysClassNet + QLatin1Char('/') + m_options.interfaceName))
        return false;
    // Without a userspace process, the interface's existence is proof enough. With one, the
    // process behind it must be checked too.
    if (readSmallFile(runFile("mode")) != QLatin1String("userspace"))
        return true;
    bool ok = false;
    const qint64 pid = readSmallFile(runFile("wireguard-go.pid")).toLongLong(&ok);
    // The pid may have been reused by another program since it was recorded, so the process name
    // must match as well.
    if (!ok || pid <= 0 || readSmallFile(QStringLiteral("/proc/%1/comm").arg(pid)) != QLatin1String("wireguard-go"))
        return false;
    // A zombie is dead, whether or not its parent has reaped it yet.
    const QString stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the name in parentheses, and the name could itself hold a
    // parenthesis, hence the last one. In "812 (wireguard-go) S 1" it is at index 17 and the state
    // at 19. An empty file gives -1, which counts as dead.
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    return close > 0 && stat.mid(close + 2, 1) != QLatin1String("Z");
}

std::optional<TransferReading> LinuxTunnelBackend::readTransfer()
{
    const QString name = readSmallFile(runFile("iface"));
    // The name becomes part of a path, so a slash or a leading dot, as in "..", is refused to keep
    // the reading below sysClassNet.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString stats = m_options.sysClassNet + QLatin1Char('/') + name + QStringLiteral("/statistics/");
    bool rxOk = false;
    bool txOk = false;
    const qint64 rx = readSmallFile(stats + QStringLiteral("rx_bytes")).toLongLong(&rxOk);
    const qint64 tx = readSmallFile(stats + QStringLiteral("tx_bytes")).toLongLong(&txOk);
    if (!rxOk || !txOk || rx < 0 || tx < 0)
        return std::nullopt;
    // The handshake may be absent while the byte counts are valid; it does not void the reading.
    return TransferReading{rx, tx, readHandshakeRecord()};
}

std::optional<qint64> LinuxTunnelBackend::readHandshakeRecord() const
{
    // The recorder rewrites it every 2 seconds; an older record belongs to a
    // recorder that no longer runs and says nothing about the tunnel now.
    const QFileInfo record(runFile("handshakes"));
    if (!record.isFile() || record.isSymLink())
        return std::nullopt;
    const qint64 ageMs = record.lastModified().msecsTo(QDateTime::currentDateTimeUtc());
    // A record dated too far ahead, as after the clock was set back, is refused like one that is
    // too old.
    if (ageMs > kHandshakeRecordMaxAgeMs || ageMs < -kHandshakeRecordMaxAgeMs)
        return std::nullopt;
    return parseLatestHandshakes(readSmallFile(record.filePath()));
}

Leftovers LinuxTunnelBackend::inspectLeftovers()
{
    return inspect(true);
}

bool LinuxTunnelBackend::hasOnlyBlockLeft()
{
    // The block's own record must not count here, or the answer could never be true.
    return isBlockInPlace() && inspect(false) == Leftovers::none;
}

// An interface decides the answer by itself: live needs both root's iface record and a living
// tunnel, anything else is stale. Without an interface, a single remaining record is enough for
// stale.
Leftovers LinuxTunnelBackend::inspect(bool countBlock)
{
    const QString run = m_options.runDir + QLatin1Char('/');
    const QString state = m_options.stateDir + QLatin1Char('/');
    if (QFileInfo::exists(m_options.sysClassNet + QLatin1Char('/') + m_options.interfaceName))
        return QFileInfo::exists(run + QStringLiteral("iface")) && isTunnelAlive() ? Leftovers::live : Leftovers::stale;
    if (countBlock && QFileInfo::exists(run + QStringLiteral("firewall")))
        return Leftovers::stale;
    // The records in the state directory survive a reboot, so DNS changes that were not undone are
    // noticed even when the run directory is empty.
    for (const QString &path : {run + QStringLiteral("wireguard-go.pid"), run + QStringLiteral("active"),
                                run + QStringLiteral("routes"),
                                state + QStringLiteral("resolv.conf.saved"), state + QStringLiteral("resolv.conf.absent"),
                                state + QStringLiteral("dns-resolved")}) {
        if (QFileInfo::exists(path))
            return Leftovers::stale;
    }
    return Leftovers::none;
}

} // namespace selu::host
