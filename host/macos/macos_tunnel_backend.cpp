/*
 * Changes the system's tunnel and firewall by running bash scripts as administrator, and reads
 * back what those scripts left behind without any privileges. Setup, teardown and firewall changes
 * build a script and hand it to runWithAdminPrivileges, which runs it through osascript. Status
 * questions go the other way: readRecord fetches root's small record files from the state
 * directory, and pgrep or netstat adds what the running system knows. Because the methods here
 * work from those records and m_options, a newly started program can recognise a tunnel or block
 * that an earlier run left in place.
 */
#include "macos_tunnel_backend.h"

#include "../handshake.h"
#include "../host_log.h"
#include "../private_files.h"
#include "../script_runner.h"
#include "../tunnel_error.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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

// Accepts utun0 up to utun9999 and nothing around it: "utun4" passes, while "en0", "utun" and
// "utun12345" fail.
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
    // cleanPath folds the "..", so ".../X.app/Contents/MacOS/../Resources" becomes
    // ".../X.app/Contents/Resources". When the program does not run from a bundle the directory is
    // absent and resourceDir keeps its default.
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
    // Options that were not made by fromEnvironment may leave the base empty, and the private
    // directory's path is built from it.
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

// The settings play no part in this text; they reach root through the setup script instead.
QString MacosTunnelBackend::wireGuardFile(const QString &config, const TunnelSettings &) const
{
    return formatConfig(config);
}

QString MacosTunnelBackend::wireguardGoPath() const
{
    if (m_options.resourceDir) {
        for (const char *candidate : {"/wireguard-go", "/Resources/wireguard-go"}) {
            const QString path = *m_options.resourceDir + QLatin1String(candidate);
            // exists() follows links and is false for a dangling one, so the second test still
            // selects such a link. Reading it then fails in wireguardGoSource and setup stops,
            // rather than quietly moving on to the fallback program.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                return path;
        }
    }
    return m_options.fallbackWireguardGo;
}

std::optional<WireGuardGoSource> MacosTunnelBackend::wireguardGoSource() const
{
    WireGuardGoSource source{wireguardGoPath(), {}};
    QFile file(source.path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file to its end and returns false on a read error, so a partly read
    // program never yields a digest.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    source.sha256 = hash.result().toHex();
    return source;
}

// Returns true only when the script succeeded and false on a failure or timeout, but throws
// TunnelFailure when the user dismisses the password prompt. Callers of setup, teardown and the
// firewall change have to expect both outcomes.
bool MacosTunnelBackend::runWithAdminPrivileges(const QString &script)
{
    // osascript gets a fixed command carrying the script's digest: root runs
    // its own copy, and only when that copy is what was written here.
    const QString path = privateDirectory(true) + QStringLiteral("/seluvpn_setup.sh");
    const QByteArray digest = QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toHex();
    const ScriptRun run = runScriptFile(path, script, m_options.osascript,
                                        {QStringLiteral("-e"), macosAppleScript(macosAdminCommand(m_options, path, digest))});
    if (run.succeeded())
        return true;
    const QString error = run.timedOut ? QStringLiteral("no answer in time") : decodeErrorOutput(run.standardError);
    qCWarning(lcTunnel).noquote() << "TunnelManager: Setup failed: " + error;
    // AppleScript reports a cancelled dialog as error number -128. The number is tested as well as
    // the words because the message text can be localized.
    if (error.contains(QLatin1String("User canceled")) || error.contains(QLatin1String("-128")))
        throw TunnelFailure(TunnelError::userCancelled);
    return false;
}

bool MacosTunnelBackend::runSetupWithKillSwitch(const TunnelSettings &settings, const KillSwitchSettings &killSwitch)
{
    // Read before the prompt: root copies the program only when it still has this digest.
    const auto wireguardGo = wireguardGoSource();
    if (!wireguardGo) {
        qCWarning(lcTunnel).noquote() << "TunnelManager: Setup failed: cannot read wireguard-go at " + wireguardGoPath();
        return false;
    }
    return runWithAdminPrivileges(macosSetupScript(m_options, *wireguardGo, settings, killSwitch));
}

bool MacosTunnelBackend::runTeardown()
{
    return runWithAdminPrivileges(macosTeardownScript(m_options));
}

bool MacosTunnelBackend::runTeardownKeepingBlock()
{
    return runWithAdminPrivileges(macosTeardownScript(m_options, TeardownKind::keepBlock));
}

bool MacosTunnelBackend::releaseBlock()
{
    return runWithAdminPrivileges(macosTeardownScript(m_options, TeardownKind::blockOnly));
}

namespace {

// When the system last started, in seconds since the epoch.
std::optional<qint64> systemBootTime()
{
#ifdef Q_OS_MACOS
    timeval boot{};
    size_t size = sizeof boot;
    // The kernel fills in a timeval; a failed call or a zero time counts as unknown, not as a
    // start at the epoch.
    if (::sysctlbyname("kern.boottime", &boot, &size, nullptr, 0) == 0 && boot.tv_sec > 0)
        return qint64(boot.tv_sec);
#else
    QFile stat(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // Files under /proc report a size of zero, so the whole text is read at once and then
        // split. The line looks like "btime 1700000000", and mid(6) skips the label with its
        // space.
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

// Gives the first line of the firewall record, or an empty array when there is no record or it
// predates the last start of the system. The record is on disk and outlives a restart, while
// loaded pf rules do not, so an old record describes rules that are gone. When the start time is
// unknown the record is believed.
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

// The pid record is tested too: a wireguard-go recorded by root means there is more to take down
// than the block.
bool MacosTunnelBackend::hasOnlyBlockLeft()
{
    return isBlockInPlace() && !readRecord("active") && !readRecord("wireguard-go.pid");
}

// Returns nullopt unless the path is a regular file owned by scriptOwner. An empty file, or a
// failed read, gives an empty array instead, so callers that test only for presence still see the
// record. Content beyond maxBytes is cut off.
std::optional<QByteArray> MacosTunnelBackend::readRecord(const char *name, qsizetype maxBytes) const
{
    const QByteArray path = QFile::encodeName(stateFile(name));
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO. The checks below use fstat on the descriptor, so the file examined
    // is the very one that is read.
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
    // -F limits the match to the recorded process and -f compares the full command line, so a
    // process that later got the same pid is not taken for the tunnel.
    return runQuietly(m_options.pgrep, {QStringLiteral("-F"), stateFile("wireguard-go.pid"), QStringLiteral("-f"),
                                        QStringLiteral("wireguard-go.*utun")});
}

// Live needs three things together: the "active" record, a valid interface name and a running
// process. If one of them is missing while "active" or "firewall" exists, the result is stale.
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
    // The decoder works only when its result is converted to QString, so hasError() must be asked
    // after this line.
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
        // Waits for the killed process to end, so that the QProcess is not destroyed while it is
        // still running.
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
    // A negative age means a modification time in the future, as after a clock change; it is
    // tolerated up to the same limit. A missing file has no valid time and would give an age of 0,
    // hence the separate exists() test.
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
        // Tests before multiplying, so the sum cannot overflow. With the positive limit
        // 9223372036854775807 and magnitude 922337203685477580, a next digit 7 passes, while 8
        // lowers the bound to 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The lowest value has a magnitude one above the largest qint64, so it is returned directly
    // instead of being negated.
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
        // Netstat prints several rows per interface, and only the "<Link" row is used. A utun has
        // no hardware address, so that column is missing: in "utun4 1420 <Link#15> 10 0 1200 8 0
        // 900 0", column 5 gives 1200 bytes received and column 8 gives 900 sent.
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

// Tells whether the firewall script would change nothing. A false answer costs only a password
// prompt, so doubtful cases, such as an unknown tunnel kind, return false.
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
    // The kill switch takes precedence over the guard: a full tunnel gets "block" with the switch
    // on and "guard" with it off. A split tunnel with the switch off wants no anchor, so there
    // must be no record.
    const QByteArray wanted = killSwitch.enabled ? "block" : kind == "full" ? "guard" : "";
    if (wanted.isEmpty())
        return !record;
    // The second line has to match too, since the same mode made from other settings means
    // different rules. A record from before a restart has an empty mode and never matches.
    return record && firewallRecordMode() == wanted
        && QString::fromUtf8(record->split('\n').value(1)) == macosFirewallKey(killSwitch);
}

bool MacosTunnelBackend::applyFirewall(const KillSwitchSettings &killSwitch)
{
    // Every run asks for the administrator password: none when nothing would change.
    if (firewallIsAsAsked(killSwitch))
        return true;
    return runWithAdminPrivileges(macosFirewallScript(m_options, killSwitch));
}

} // namespace selu::host
