/*
 * Builds a small network from two namespaces, runs a WireGuard peer in one and a driver process in
 * the other, and lets a test drive, observe and compare the result. setUp() comes first: it
 * creates the temporary directory, keys and interfaces that the configuration, driver, ping and
 * file-reading methods depend on. Commands then travel as lines over the driver's stdin, with one
 * line read back for each. Short-lived tools go through run(), while the peer and the driver stay
 * alive as QProcess members. tearDown() ends the processes before it removes what they used, and
 * the destructor calls it too.
 */
#include "netns_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace selu::test {

namespace {

const QString kIp = QStringLiteral("ip");

// Without the variable, pid 4321 gives the tag t4321. removeStaleWorlds() relies on that form, a t
// followed by the owner's pid, to tell whether a world is still in use.
QString tagFromEnvironment()
{
    const QString tag = qEnvironmentVariable("SELU_NETNS_TAG");
    return tag.isEmpty() ? QStringLiteral("t%1").arg(::getpid()) : tag;
}

// If wg cannot be started, run() leaves the string untouched and the result is empty, which
// setUp() detects through the public keys.
QString genKey()
{
    QString key;
    NetnsHarness::run(QStringLiteral("wg"), {QStringLiteral("genkey")}, &key);
    return key.trimmed();
}

// The private key goes in through stdin, so it does not show up in the process list as an argument
// would.
QString pubKey(const QString &priv)
{
    QString key;
    NetnsHarness::run(QStringLiteral("wg"), {QStringLiteral("pubkey")}, &key, priv.toLatin1() + '\n');
    return key.trimmed();
}

} // namespace

// The other names are built from m_tag, so it must stay declared before them. mid(1) drops the
// tag's first character: t4321 gives the namespace selu-c-t4321 but the interface sc4321. Linux
// limits interface names to 15 characters, which leaves 13 for the rest of the tag.
NetnsHarness::NetnsHarness()
    : m_tag(tagFromEnvironment())
    , m_clientNs(QStringLiteral("selu-c-") + m_tag)
    , m_peerNs(QStringLiteral("selu-p-") + m_tag)
    , m_clientIface(QStringLiteral("sc") + m_tag.mid(1))
    , m_peerIface(QStringLiteral("sp") + m_tag.mid(1))
{
}

// Does nothing more when the test has already called tearDown(), because that clears m_built.
NetnsHarness::~NetnsHarness()
{
    tearDown();
}

// Returns -1 if the program does not start, crashes or runs past 60 seconds, otherwise its own
// exit code. The output holds stdout and stderr together and is written only once the program has
// finished, so after -1 for a failed start or a timeout the caller's string is unchanged.
int NetnsHarness::run(const QString &program, const QStringList &args, QString *output, const QByteArray &input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted())
        return -1;
    if (!input.isEmpty())
        p.write(input);
    // Gives the child end of file on stdin. A program that reads its input to the end would
    // otherwise block until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// For steps that have to succeed: logs the tool's own message, so that setUp() can chain calls
// with && and stop at the first failure with the cause already printed.
bool NetnsHarness::ipOk(const QStringList &args)
{
    QString out;
    const bool ok = run(kIp, args, &out) == 0;
    if (!ok)
        qWarning().noquote() << "ip" << args.join(' ') << "failed:" << out.trimmed();
    return ok;
}

void NetnsHarness::removeStaleWorlds()
{
    // Worlds of earlier runs whose wrapper is gone (killed past its trap).
    QString list;
    run(kIp, {QStringLiteral("netns"), QStringLiteral("list")}, &list);
    // The line "selu-c-t4321 (id: 0)" gives selu-c-t4321 as the first capture and 4321 as the
    // second. Worlds whose tag is not t plus digits do not match and are left alone.
    static const QRegularExpression stale(QStringLiteral("^(selu-[cp]-t(\\d+))\\b"), QRegularExpression::MultilineOption);
    auto it = stale.globalMatch(list);
    while (it.hasNext()) {
        const auto m = it.next();
        // This run's own names are skipped even if the pid in an inherited tag is gone. For
        // others, an existing /proc entry means the owner still runs; a reused pid merely
        // postpones the removal.
        if (m.captured(1) == m_clientNs || m.captured(1) == m_peerNs || QFileInfo::exists("/proc/" + m.captured(2)))
            continue;
        // Processes go first, because deleting a namespace only removes its name: the kernel keeps
        // it alive while a process is still inside.
        QString pids;
        run(kIp, {QStringLiteral("netns"), QStringLiteral("pids"), m.captured(1)}, &pids);
        for (const QString &pid : pids.split('\n', Qt::SkipEmptyParts))
            ::kill(pid.toInt(), SIGKILL);
        run(kIp, {QStringLiteral("netns"), QStringLiteral("delete"), m.captured(1)});
        QDir(QStringLiteral("/etc/netns/") + m.captured(1)).removeRecursively();
    }
}

// Each failure returns at once and leaves the partial world in place for tearDown() to remove.
QString NetnsHarness::setUp()
{
    removeStaleWorlds();
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return QStringLiteral("no temporary directory");
    // Set before anything is created outside the temporary directory, so that tearDown() also
    // cleans up after a setup that fails halfway.
    m_built = true;
    QDir().mkpath(m_dir->filePath(QStringLiteral("priv")));
    QFile::setPermissions(m_dir->filePath(QStringLiteral("priv")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The namespace's own resolver file, bind-mounted over /etc/resolv.conf by ip netns exec.
    QDir().mkpath(QStringLiteral("/etc/netns/") + m_clientNs);
    QFile resolv(resolvConfPath());
    if (!resolv.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + resolv.fileName();
    resolv.write("# test namespace resolver\nnameserver 192.0.2.53\noptions timeout:1\n");
    resolv.close();

    const QString c = m_clientNs;
    const QString p = m_peerNs;
    const bool ok = ipOk({"netns", "add", c}) && ipOk({"netns", "add", p})
        && ipOk({"-n", c, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", p})
        && ipOk({"-n", c, "link", "set", "lo", "up"}) && ipOk({"-n", p, "link", "set", "lo", "up"})
        && ipOk({"-n", c, "address", "add", "10.250.0.1/24", "dev", "veth0"})
        && ipOk({"-n", p, "address", "add", "10.250.0.2/24", "dev", "veth1"})
        && ipOk({"-n", p, "address", "add", "10.251.0.1/32", "dev", "lo"})
        && ipOk({"-n", c, "link", "set", "veth0", "up"}) && ipOk({"-n", p, "link", "set", "veth1", "up"})
        && ipOk({"-n", c, "route", "add", "default", "via", "10.250.0.2"});
    if (!ok)
        return QStringLiteral("could not build the namespaces");

    // The peer: wireguard-go in its namespace, keys and the client as its peer.
    m_clientPrivate = genKey();
    m_clientPublic = pubKey(m_clientPrivate);
    const QString peerPrivate = genKey();
    m_peerPublic = pubKey(peerPrivate);
    if (m_clientPublic.isEmpty() || m_peerPublic.isEmpty())
        return QStringLiteral("wg could not make keys");
    const QString keyFile = m_dir->filePath(QStringLiteral("peer.key"));
    QFile key(keyFile);
    if (!key.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the peer key");
    // Narrow the permissions while the file is still empty, so the key is never stored under wider
    // ones.
    key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    key.write(peerPrivate.toLatin1() + '\n');
    key.close();

    m_peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_peer.setStandardOutputFile(QProcess::nullDevice());
    // With -f wireguard-go stays in the foreground, and ip netns exec replaces itself with the
    // command, so m_peer tracks wireguard-go itself.
    m_peer.start(kIp, {"netns", "exec", p, "wireguard-go", "-f", m_peerIface});
    if (!m_peer.waitForStarted())
        return QStringLiteral("wireguard-go did not start for the peer");
    // Poll until its control socket is there.
    QDeadlineTimer deadline(10000);
    // A network namespace does not separate the file system, so this directory is shared with
    // other runs. The tag in the interface name keeps their sockets apart.
    const QString socket = QStringLiteral("/var/run/wireguard/") + m_peerIface + QStringLiteral(".sock");
    while (!QFileInfo(socket).exists() && !deadline.hasExpired())
        QThread::msleep(20);
    if (!QFileInfo::exists(socket))
        return QStringLiteral("the peer's wireguard-go did not come up");
    QString out;
    // The allowed addresses must match the Address line in writeConfig(), and the port its default
    // endpoint. The client gets no endpoint here, since WireGuard learns it from the client's
    // first valid handshake.
    if (run(kIp, {"netns", "exec", p, "wg", "set", m_peerIface, "private-key", keyFile, "listen-port", "51820",
                  "peer", m_clientPublic, "allowed-ips", "10.66.0.2/32,fd66::2/128"},
            &out)
        != 0)
        return QStringLiteral("wg set failed for the peer: ") + out;
    // nodad skips duplicate address detection, so the IPv6 address is usable at once instead of
    // staying tentative for a while.
    if (!(ipOk({"-n", p, "address", "add", "10.66.0.1/24", "dev", m_peerIface})
          && ipOk({"-n", p, "address", "add", "fd66::1/64", "dev", m_peerIface, "nodad"})
          && ipOk({"-n", p, "link", "set", m_peerIface, "up"})))
        return QStringLiteral("could not configure the peer interface");
    return {};
}

// Runs once for each setUp(). The driver is asked to quit while its network still exists; only
// then are leftovers killed, namespaces deleted and files removed. m_dir goes last, and methods
// that use its paths must not be called again before another setUp().
void NetnsHarness::tearDown()
{
    if (!m_built)
        return;
    m_built = false;
    stopDriver();
    // Anything still running inside the namespaces was started by this test.
    for (const QString &ns : {m_clientNs, m_peerNs}) {
        QString pids;
        run(kIp, {QStringLiteral("netns"), QStringLiteral("pids"), ns}, &pids);
        for (const QString &pid : pids.split('\n', Qt::SkipEmptyParts))
            ::kill(pid.toInt(), SIGKILL);
    }
    // The loop above has normally killed the peer already, but QProcess notices that only when
    // waited on. This reaps it and brings the state back to NotRunning.
    if (m_peer.state() != QProcess::NotRunning) {
        m_peer.kill();
        m_peer.waitForFinished();
    }
    for (const QString &ns : {m_clientNs, m_peerNs}) {
        run(kIp, {QStringLiteral("netns"), QStringLiteral("delete"), ns});
        QDir(QStringLiteral("/etc/netns/") + ns).removeRecursively();
    }
    // A wireguard-go ended by SIGKILL has no chance to remove its control socket.
    for (const QString &iface : {m_clientIface, m_peerIface})
        QFile::remove(QStringLiteral("/var/run/wireguard/") + iface + QStringLiteral(".sock"));
    m_dir.reset();
}

QString NetnsHarness::resolvConfPath() const
{
    return QStringLiteral("/etc/netns/") + m_clientNs + QStringLiteral("/resolv.conf");
}

NetnsHarness::Snapshot NetnsHarness::snapshot()
{
    Snapshot s;
    run(kIp, {"-n", m_clientNs, "-4", "route", "show", "table", "all"}, &s.routes4);
    run(kIp, {"-n", m_clientNs, "-6", "route", "show", "table", "all"}, &s.routes6);
    // The kernel's own local table follows the addresses (an IPv6 link-local
    // one appears once its check is done): not ours to compare.
    for (QString *routes : {&s.routes4, &s.routes6}) {
        QStringList lines = routes->split(QLatin1Char('\n'));
        lines.removeIf([](const QString &line) { return line.contains(QLatin1String(" table local ")); });
        *routes = lines.join(QLatin1Char('\n'));
    }
    run(kIp, {"-n", m_clientNs, "-o", "link", "show"}, &s.links);
    QString rules6;
    run(kIp, {"-n", m_clientNs, "-4", "rule", "show"}, &s.rules);
    run(kIp, {"-n", m_clientNs, "-6", "rule", "show"}, &rules6);
    s.rules += rules6;
    QFile f(resolvConfPath());
    if (f.open(QIODevice::ReadOnly))
        s.resolvConf = f.readAll();
    return s;
}

// Takes the earlier snapshot as a and the later as b. It covers the same five fields as
// operator==, so the text is empty exactly when the two are equal; a field added to Snapshot needs
// a branch here.
QString NetnsHarness::describe(const Snapshot &a, const Snapshot &b)
{
    QString out;
    if (a.routes4 != b.routes4)
        out += "IPv4 routes:\n" + a.routes4 + "--- now:\n" + b.routes4;
    if (a.routes6 != b.routes6)
        out += "IPv6 routes:\n" + a.routes6 + "--- now:\n" + b.routes6;
    if (a.links != b.links)
        out += "links:\n" + a.links + "--- now:\n" + b.links;
    if (a.rules != b.rules)
        out += "rules:\n" + a.rules + "--- now:\n" + b.rules;
    if (a.resolvConf != b.resolvConf)
        out += "resolv.conf:\n" + QString::fromUtf8(a.resolvConf) + "--- now:\n" + QString::fromUtf8(b.resolvConf);
    return out;
}

// Needs the keys and directory from setUp(). Each call writes a new file, client-0.conf, then
// client-1.conf and so on, so earlier configurations remain usable until tearDown().
QString NetnsHarness::writeConfig(const ConfigOptions &o)
{
    QString text = "[Interface]\nPrivateKey = " + m_clientPrivate + "\nAddress = 10.66.0.2/32, fd66::2/128\n";
    if (!o.dns.isEmpty())
        text += "DNS = " + o.dns + "\n";
    text += "\n[Peer]\nPublicKey = " + (o.peerPublicKey.isEmpty() ? m_peerPublic : o.peerPublicKey) + "\n";
    text += "Endpoint = " + (o.endpoint.isEmpty() ? QStringLiteral("10.251.0.1:51820") : o.endpoint) + "\n";
    text += "AllowedIPs = " + (o.allowedIps.isEmpty() ? QStringLiteral("0.0.0.0/0, ::/0") : o.allowedIps) + "\n";
    text += "PersistentKeepalive = 25\n";
    const QString path = m_dir->filePath(QStringLiteral("client-%1.conf").arg(m_configs++));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(text.toUtf8());
    }
    return path;
}

// Only names the path. setUp() creates neither this directory nor the state one, and the methods
// that read them give 0 or an empty result while they are absent.
QString NetnsHarness::runDir() const
{
    return m_dir->filePath("run");
}

QString NetnsHarness::stateDir() const
{
    return m_dir->filePath("state");
}

// Expects the driver binary beside the test executable. Its stderr is forwarded, which keeps
// stdout free for the answers command() reads. True means that the process started, not that it is
// ready for commands.
bool NetnsHarness::startDriver()
{
    const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/seluvpn-tunnel-driver");
    m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_driver.start(kIp, {"netns", "exec", m_clientNs, driver, "--run-dir", runDir(), "--state-dir", stateDir(),
                         "--iface", m_clientIface, "--private-base", m_dir->filePath("priv")});
    return m_driver.waitForStarted();
}

void NetnsHarness::stopDriver()
{
    if (m_driver.state() == QProcess::NotRunning)
        return;
    m_driver.write("quit\n");
    // The wait also flushes the buffered quit line to the driver, which gets 30 seconds to clean
    // up before it is killed.
    if (!m_driver.waitForFinished(30000)) {
        m_driver.kill();
        m_driver.waitForFinished();
    }
}

void NetnsHarness::killDriver()
{
    if (m_driver.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_driver.processId()), SIGKILL);
    // Reaps the process so that the state becomes NotRunning and startDriver() can be used again.
    m_driver.waitForFinished();
}

// Waits up to 60 seconds in slices of 200 ms, so a driver that dies is noticed early. Without an
// answer the result is usually empty. Answers carry no identifier and are paired with commands by
// order alone.
QString NetnsHarness::command(const QString &line)
{
    m_driver.write(line.toUtf8() + '\n');
    QDeadlineTimer deadline(60000);
    while (!m_driver.canReadLine() && !deadline.hasExpired() && m_driver.state() == QProcess::Running)
        m_driver.waitForReadyRead(200);
    return QString::fromUtf8(m_driver.readLine()).trimmed();
}

bool NetnsHarness::setPeerKnowsClient(bool known)
{
    QStringList args{"netns", "exec", m_peerNs, "wg", "set", m_peerIface, "peer", m_clientPublic};
    // Removing a peer discards its settings too, so adding it back has to repeat the allowed
    // addresses given in setUp().
    args << (known ? QStringList{"allowed-ips", "10.66.0.2/32,fd66::2/128"} : QStringList{"remove"});
    QString out;
    const bool ok = run(kIp, args, &out) == 0;
    if (!ok)
        qWarning().noquote() << "wg set on the peer failed:" << out.trimmed();
    return ok;
}

// ping exits with 0 once at least one reply arrives, so lost packets within a try do not fail it.
// With a count of 3, an unanswered try sends for 0.4 seconds and waits 2 more, so five tries take
// about 12 seconds.
bool NetnsHarness::ping(bool v6, int count)
{
    const QString target = v6 ? QStringLiteral("fd66::1") : QStringLiteral("10.66.0.1");
    // The first packets wait for the handshake; a few tries absorb that.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (run(kIp, {"netns", "exec", m_clientNs, "ping", v6 ? "-6" : "-4", "-n", "-q", "-c", QString::number(count),
                      "-i", "0.2", "-W", "2", target})
            == 0)
            return true;
    }
    return false;
}

// A missing file and text that is not a number both give 0. The pid is not checked against running
// processes.
qint64 NetnsHarness::clientWireguardGoPid() const
{
    QFile f(m_dir->filePath(QStringLiteral("run/wireguard-go.pid")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

QByteArray NetnsHarness::setupLog() const
{
    QFile f(m_dir->filePath(QStringLiteral("run/private/setup.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The setup log is left out because it is meant to outlast a run. A file x in run/private is
// listed as private/x, while files from run and state appear by bare name. QDir::Files skips
// hidden files and sockets, so those do not show up.
QStringList NetnsHarness::runDirEntries() const
{
    QStringList entries = QDir(m_dir->filePath(QStringLiteral("run"))).entryList(QDir::Files);
    QStringList own = QDir(m_dir->filePath(QStringLiteral("run/private"))).entryList(QDir::Files);
    own.removeAll(QStringLiteral("setup.log"));
    for (const QString &name : own)
        entries << QStringLiteral("private/") + name;
    return entries + QDir(m_dir->filePath(QStringLiteral("state"))).entryList(QDir::Files);
}

// Scans /proc instead of trusting the pid file, so it also finds a wireguard-go that the file no
// longer names.
QList<qint64> NetnsHarness::clientProcesses() const
{
    QList<qint64> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 n = pid.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // A process may exit between the listing and these opens; it is then simply skipped.
        if (!cmdline.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        const QByteArray st = stat.readAll();
        // The state letter follows the parenthesised name, as in "4321 (wireguard-go) Z 1". The
        // name may itself contain spaces or brackets, hence the search for the last one; adding 2
        // steps over it and the space.
        const bool zombie = st.mid(st.lastIndexOf(')') + 2, 1) == "Z";
        // Arguments are compared whole, so sc43 does not match sc4321. The check on the program
        // name excludes the driver, which carries the same interface name after --iface. Zombies
        // have already ended and only wait to be reaped.
        if (!zombie && args.contains(m_clientIface.toLatin1()) && args.first().endsWith("wireguard-go"))
            found.append(n);
    }
    return found;
}

} // namespace selu::test
