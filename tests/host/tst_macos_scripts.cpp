// The macOS setup and teardown scripts, run by bash against stand-in tools
// that keep the DNS servers and the routing table as state, and the osascript
// runner against a stand-in osascript.
#include "standin_sandbox.h"

#include <macos/macos_tunnel_backend.h>
#include <tunnel_error.h>
#include <tunnel_manager.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace selu::host;
using selu::test::StandInSandbox;

using Calls = QList<QStringList>;

namespace {

// The tests share these three fixed keys. They go into the settings in base64, while the socket
// request must carry them in hex, so checks that look for a leaked key search for both spellings.
const QString kPrivateKey = QStringLiteral("yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
const QString kPublicKey = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");
const QString kPresharedKey = QStringLiteral("FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=");

// Turns a base64 key into the lowercase hex the WireGuard socket expects. A 44-character key
// ending in one "=" decodes to 32 bytes and gives 64 hex digits. Qt's decoder skips characters
// that are not base64 instead of reporting them, so a mistyped key would produce a wrong
// expectation, not an error here.
QString hexOf(const QString &base64)
{
    return QString::fromLatin1(QByteArray::fromBase64(base64.toLatin1()).toHex());
}

TunnelSettings baseSettings(const QString &configPath = QStringLiteral("/private/seluvpn.conf"))
{
    TunnelSettings s;
    s.configPath = configPath;
    s.address = QStringLiteral("10.66.0.2/32");
    s.allowedIps = QStringLiteral("0.0.0.0/0");
    s.endpoint = QStringLiteral("203.0.113.7:51820");
    s.publicKey = kPublicKey;
    s.privateKey = kPrivateKey;
    return s;
}

// Writes an expected call as one readable line. It splits at every single space, so it cannot
// express an argument that itself holds a space. Such calls, for example one naming the service
// "Thunderbolt Bridge", are spelled out as lists instead.
QStringList cmd(const QString &line)
{
    return line.split(QLatin1Char(' '));
}

// Keeps the calls of the named programs in the order they ran, so comparing the result still
// checks their order among themselves. Naming a program that should not run is a check too: any
// call of it would then show up in the result.
Calls only(const Calls &calls, const QStringList &names)
{
    Calls out;
    for (const QStringList &c : calls)
        if (names.contains(c.first()))
            out.append(c);
    return out;
}

// Uses lstat, so a link is described as the link itself and not as its target, which the
// planted-path checks depend on. The result of the call is not looked at: for a path that does not
// exist the struct stays zeroed, and comparisons of its mode or type then fail.
struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// What the system looks like to the user: DNS servers and routes.
struct SystemState {
    QByteArray dns;
    QByteArray routes;
    // Compares both texts byte for byte, so a rollback must bring back the same lines in the same
    // order. QCOMPARE needs this operator to compare two states directly.
    bool operator==(const SystemState &) const = default;
};

// Root's records: none may be left once a tunnel is down.
const QStringList kRecords{"state/iface", "state/wireguard-go.pid", "state/active", "state/private/route",
                           "state/private/dns-saved", "state/private/dns-service", "state/firewall",
                           "state/private/pf-token", "state/private/pf.rules", "state/private/tunnel"};

} // namespace

// Qt Test runs the private slots in the order they are declared, and once per row where a matching
// _data slot exists. A typical test makes the tunnel's socket, takes a SystemState, generates a
// script with the production functions, lets bash run it with environment switches that make a
// tool misbehave, and then reads the recorded calls, root's records and the state files.
class TestMacosScripts : public QObject {
    Q_OBJECT

private:
    // Replaced by init() before every test and every data row, so calls, records and routes do not
    // carry over. Variables set with qputenv belong to the process and do outlive it.
    std::unique_ptr<StandInSandbox> m_box;

    // Makes a new back end on the sandbox's options. What it reports comes from the files there,
    // so an instance made before a setup still sees what later scripts change, as
    // killSwitchAnchorLifecycle relies on.
    MacosTunnelBackend backend() const { return MacosTunnelBackend(m_box->options()); }
    // Only generates the script's text; nothing runs yet. What the script expects of the
    // wireguard-go program is fixed at this moment, which wireguardGoRunsFromRootsCopy uses by
    // changing that program between this call and the run. The default kill switch settings mean:
    // off, no allowed services, no local network.
    QString setupScript(const TunnelSettings &s, const KillSwitchSettings &killSwitch = {}) const
    {
        return macosSetupScript(m_box->options(), m_box->wireguardGo(), s, killSwitch);
    }
    // The kind decides what stays. "everything" removes tunnel and anchor, "keepBlock" removes the
    // tunnel but leaves the anchor loaded, and "blockOnly" leaves the tunnel running and takes
    // away just what the kill switch added, so a full tunnel falls back to its guard.
    QString teardownScript(TeardownKind kind = TeardownKind::everything) const
    {
        return macosTeardownScript(m_box->options(), kind);
    }
    // Covers DNS and routes only. The pf anchor, pf's enable references and the running process
    // are not part of the comparison, and verifyNothingLeft checks them one by one.
    SystemState system() const { return {m_box->readFile("dns-state"), m_box->readFile("routes-state")}; }
    // The setup log is not among kRecords: it outlives a rollback, which is why failing tests can
    // still read the reason from it.
    QString log() const { return QString::fromUtf8(m_box->readFile("state/private/setup.log")); }
    // The marker file stands for a live wireguard-go process. The teardown test creates it by hand
    // to pretend that one is running.
    bool wireguardGoRunning() const { return QFileInfo::exists(m_box->path("wg-go.running")); }

    // The common ending of every path that must leave no tunnel behind: teardown, rollback and
    // refused setup. A failing check returns from this helper alone, so the caller goes on, but
    // the test is already marked as failed.
    void verifyNothingLeft(const SystemState &before)
    {
        QCOMPARE(system(), before);
        // Checks the listed records, not the whole state directory. The directories themselves,
        // the log and root's copy of wireguard-go may stay for the next setup.
        for (const QString &record : kRecords)
            QVERIFY2(!QFileInfo::exists(m_box->path(record)), qPrintable(record));
        QVERIFY(!wireguardGoRunning());
        QVERIFY2(!QFileInfo::exists(m_box->path("pf-anchor")), m_box->readFile("pf-anchor").constData());
        // Checked apart from the anchor, because pf's enable reference is separate from the rules:
        // a teardown could flush the anchor and still leave pf switched on through a token it
        // never gave back.
        QVERIFY(m_box->readFile("pf-tokens").trimmed().isEmpty());
    }

    // The rules of every anchor for the tunnel on utun7 to 203.0.113.7:51820
    // with the service 198.51.100.4:443: only the tunnel, loopback, the
    // WireGuard flow, the service, DHCP, neighbour discovery and, when
    // allowed, the local network pass; DNS off the tunnel never does.
    void verifyGuardRules(const QString &anchor, bool allowLocal)
    {
        // The first line is the name the rules were loaded under and the rest are the rules in
        // load order. Order matters here because every rule tested below is "quick": pf stops at
        // the first quick rule that matches a packet.
        const QStringList rules = anchor.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rules.value(0), QStringLiteral("anchor com.apple/seluvpn"));
        const QString dnsDrop = QStringLiteral("block drop out quick proto { tcp, udp } to any port 53");
        for (const QString &rule :
             {QStringLiteral("pass out quick on lo0 all"), QStringLiteral("pass out quick on utun7 all"),
              QStringLiteral("pass in quick on utun7 all"), dnsDrop,
              QStringLiteral("pass out quick inet proto tcp to 198.51.100.4 port 443 keep state"),
              QStringLiteral("pass out quick inet proto udp from any port 68 to any port 67 keep state"),
              QStringLiteral("pass out quick inet6 proto icmp6 icmp6-type { neighbrsol, neighbradv, routersol } keep state")})
            QVERIFY2(rules.contains(rule), qPrintable(rule + QStringLiteral(" in\n") + anchor));
        // The two catch-all drops have to be the last rules. As quick rules they end the
        // evaluation for every packet that reaches them, so a pass rule placed after them would
        // have no effect, and leaving them out would let unmatched traffic through.
        QCOMPARE(rules.mid(rules.size() - 2), (QStringList{"block drop out quick all", "block drop in quick all"}));
        // WireGuard's flow is the only traffic to the endpoint's address: UDP to its port.
        QCOMPARE(rules.filter(QStringLiteral("203.0.113.7")),
                 QStringList{"pass out quick inet proto udp to 203.0.113.7 port 51820 keep state"});

        // Every address in the rules, and where the first rule that lets one through stands.
        QSet<QString> addresses;
        // Starts one past the last index, so the minimum taken in the loop works without a special
        // case for "none found yet".
        qsizetype firstPassTo = rules.size();
        static const QRegularExpression separators(QStringLiteral("[\\s,{}]+"));
        for (qsizetype i = 0; i < rules.size(); ++i) {
            for (const QString &word : rules[i].split(separators, Qt::SkipEmptyParts)) {
                const QString ip = word.section(QLatin1Char('/'), 0, 0);
                if (isIpv4Literal(ip) || isIpv6Literal(ip)) {
                    addresses.insert(word);
                    // The endpoint's rule may stand before the DNS drop. It passes UDP to port
                    // 51820 only, so it cannot carry a query to port 53.
                    if (!word.startsWith(QLatin1String("203.0.113.7")))
                        firstPassTo = std::min(firstPassTo, i);
                }
            }
        }
        // Compared for equality further down, not as a subset: an address that slipped into the
        // rules without being asked for fails the test as surely as a missing one.
        QSet<QString> expected{"203.0.113.7", "198.51.100.4"};
        if (allowLocal) {
            expected += QSet<QString>{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "fc00::/7",
                                      "fe80::/10", "224.0.0.251", "ff02::fb", "239.255.255.250", "ff02::c"};
            // The set of addresses says nothing about ports, so one group of each protocol is
            // checked with its whole rule: mDNS on port 5353 over IPv4 and SSDP on port 1900 over
            // IPv6.
            QVERIFY(rules.contains("pass out quick inet proto udp to 224.0.0.251 port 5353 keep state"));
            QVERIFY(rules.contains("pass out quick inet6 proto udp to ff02::c port 1900 keep state"));
        }
        QCOMPARE(addresses, expected);
        // DNS is dropped before any service or local address could carry it.
        QVERIFY(rules.indexOf(dnsDrop) < firstPassTo);
    }

    // What the anchor is kept for: the first line of its record.
    QByteArray firewallMode() const { return m_box->readFile("state/firewall").split('\n').constFirst(); }

    // Finds the first call of a program that has the argument as a whole element, so "-f" does not
    // match "-flushcache". It returns -1 when there is none. Tests use it either to compare
    // positions or to show that something did not happen, and for the latter they clear the
    // recorded calls first.
    int indexOfCall(const QString &program, const QString &argument) const
    {
        const Calls calls = m_box->calls();
        for (qsizetype i = 0; i < calls.size(); ++i)
            if (calls[i].first() == program && calls[i].contains(argument))
                return int(i);
        return -1;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. If the sandbox cannot be
    // made, the failed check here keeps the test body from running.
    void init()
    {
        m_box = std::make_unique<StandInSandbox>();
        QVERIFY(m_box->isValid());
    }

    // The one test that pins down the complete sequence of calls of a setup with every optional
    // setting present. Others look at a part of it, so an intended change in the order of steps
    // belongs here first.
    void fullSetupOverTheSocket()
    {
        // The socket must exist before the script runs. Without it the setup would wait and end
        // with "Socket not found", as interfaceDiscovery shows.
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = QStringLiteral("0.0.0.0/0, ::/0");
        s.dns = QStringLiteral("1.1.1.1, 9.9.9.9");
        s.presharedKey = kPresharedKey;
        s.keepalive = QStringLiteral("25");
        const auto run = m_box->runScript(setupScript(s));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("VPN connected successfully\n"));

        const QString sock = m_box->socketDir() + QStringLiteral("/utun7.sock");
        const Calls expected{
            // Leftovers of an earlier run first (there are none; the caches are flushed all the same).
            cmd("dscacheutil -flushcache"),
            cmd("killall -HUP mDNSResponder"),
            cmd("wireguard-go -f utun"),
            cmd("ifconfig utun7 inet 10.66.0.2 10.66.0.2 up"),
            cmd("ifconfig utun7 mtu 1420"),
            cmd("ifconfig utun7"),
            {"nc", "-U", sock},
            // The service of the default route's interface, found before any route moves.
            cmd("route -n get default"),
            cmd("networksetup -listnetworkserviceorder"),
            cmd("netstat -rn"),
            // A full tunnel is guarded, kill switch or not, before any route moves.
            {"pfctl", "-a", "com.apple/seluvpn", "-f", m_box->path("state/private/pf.rules")},
            cmd("pfctl -E"),
            cmd("route -n add -host 203.0.113.7 192.168.1.1"),
            cmd("route -n add -net 0.0.0.0/1 -interface utun7"),
            cmd("route -n add -net 128.0.0.0/1 -interface utun7"),
            cmd("route -n add -inet6 -net ::/1 -interface utun7"),
            cmd("route -n add -inet6 -net 8000::/1 -interface utun7"),
            cmd("networksetup -getdnsservers Wi-Fi"),
            cmd("networksetup -setdnsservers Wi-Fi 1.1.1.1 9.9.9.9"),
            cmd("dscacheutil -flushcache"),
            cmd("killall -HUP mDNSResponder"),
            cmd("ifconfig utun7"),
            cmd("netstat -rn"),
        };
        Calls actual = m_box->calls();
        // Waits are stand-ins that return at once; their order against the
        // backgrounded wireguard-go is not fixed.
        actual.removeIf([](const QStringList &c) { return c.first() == QLatin1String("sleep"); });
        QCOMPARE(actual, expected);

        // The order carries meaning in WireGuard's protocol: private_key belongs to the device,
        // and everything after a public_key line belongs to that peer. The request ends with an
        // empty line, so splitting the text at its final two line breaks gives two empty strings
        // at the end of the list.
        const QStringList request{"set=1",
                                  "private_key=" + hexOf(kPrivateKey),
                                  "public_key=" + hexOf(kPublicKey),
                                  "preshared_key=" + hexOf(kPresharedKey),
                                  "endpoint=203.0.113.7:51820",
                                  "allowed_ip=0.0.0.0/0",
                                  "allowed_ip=::/0",
                                  "persistent_keepalive_interval=25",
                                  "",
                                  ""};
        QCOMPARE(QString::fromLatin1(m_box->readFile("nc-request")).split('\n'), request);

        // Root's records: the public ones readable by all, the rest in a directory only root enters.
        QCOMPARE(statOf(m_box->stateDir()).st_mode & 0777, mode_t(0755));
        // Masking with 0777 leaves the permission bits and drops the file type, which st_mode
        // holds too.
        QCOMPARE(statOf(m_box->path("state/private")).st_mode & 0777, mode_t(0700));
        QCOMPARE(m_box->readFile("state/iface"), QByteArray("utun7\n"));
        // Readable by all because the unprivileged program reads this record to learn which
        // interface is the tunnel's.
        QCOMPARE(statOf(m_box->path("state/iface")).st_mode & 0777, mode_t(0644));
        QCOMPARE(m_box->readFile("state/active"), QByteArray("full\n"));
        // The first line says what the anchor is kept for, "guard" or "block". The second holds
        // the settings its rules were built from. The tests read the first line through
        // firewallMode().
        QCOMPARE(m_box->readFile("state/firewall"), QByteArray("guard\nlocal=no allow=\n"));
        // Interface, address family, server address, port and kind of tunnel: what the firewall
        // rules of a running tunnel are built from again when a setting changes. Without this
        // record such a change is refused, as firewallChangeWithoutTunnelRecordFails shows.
        QCOMPARE(m_box->readFile("state/private/tunnel"), QByteArray("utun7 inet 203.0.113.7 51820 full\n"));
        QVERIFY(!m_box->readFile("state/wireguard-go.pid").trimmed().isEmpty());
        // The servers from before the tunnel, not the ones it set. This copy is what a teardown or
        // the next setup puts back, so it must be written before networksetup changes anything.
        QCOMPARE(m_box->readFile("state/private/dns-saved"), QByteArray("192.168.1.1\n"));
        QCOMPARE(m_box->readFile("state/private/dns-service"), QByteArray("Wi-Fi\n"));
        // Family and address are recorded rather than the host name, so that removal needs no
        // lookup. "inet6" here would mean a delete with the -inet6 flag.
        QCOMPARE(m_box->readFile("state/private/route"), QByteArray("inet 203.0.113.7\n"));
        QCOMPARE(m_box->readFile("dns-state"), QByteArray("1.1.1.1\n9.9.9.9\n"));

        const QString text = log();
        QVERIFY(text.startsWith("=== SeluVPN WireGuard Setup ===\n"));
        for (const char *line : {"Starting wireguard-go...", "Found interface from wireguard-go: utun7",
                                 "Configuring interface utun7 with IP 10.66.0.2", "Socket found at ",
                                 "Using UAPI via socket", "Original gateway: 192.168.1.1 via en0",
                                 "Added exclusion route for VPN server",
                                 "Added split tunnel routes (0.0.0.0/1 and 128.0.0.0/1)",
                                 "Added IPv6 split-tunnel routes (::/1 and 8000::/1)", "VPN connected successfully"})
            QVERIFY2(text.contains(QLatin1String(line)), line);
        // Both spellings are searched because the settings hold base64 while the socket request
        // holds hex. The public key is not in the list, since it is no secret.
        for (const QString &secret : {kPrivateKey, hexOf(kPrivateKey), kPresharedKey, hexOf(kPresharedKey)})
            QVERIFY(!text.contains(secret));
    }

    // With a wg tool at hand the setup hands it the configuration file and leaves the socket
    // protocol alone. The lists in this test are untidy on purpose, to show what the script makes
    // of stray commas and blanks.
    void wgToolAndCleanedLists()
    {
        m_box->addWg();
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        // Gives two networks. The empty entry between the commas is dropped and the blank at the
        // end is trimmed, so exactly two network routes follow the exclusion route below.
        s.allowedIps = QStringLiteral("10.0.0.0/8,,192.168.0.0/16 ");
        s.dns = QString(); // present but empty: DNS is left alone
        const auto run = m_box->runScript(setupScript(s));
        QCOMPARE(run.exitCode, 0);
        const Calls calls = m_box->calls();
        // One comparison with three meanings: wg ran once with the configuration's path, nc did
        // not run at all, and networksetup was not even asked for the current servers.
        QCOMPARE(only(calls, {"wg", "nc", "networksetup"}), (Calls{{"wg", "setconf", "utun7", "/private/seluvpn.conf"}}));
        QCOMPARE(only(calls, {"route"}), (Calls{cmd("route -n add -host 203.0.113.7 192.168.1.1"),
                                                cmd("route -n add -net 10.0.0.0/8 -interface utun7"),
                                                cmd("route -n add -net 192.168.0.0/16 -interface utun7")}));
        QVERIFY(!QFileInfo::exists(m_box->path("state/private/dns-saved")));
        QVERIFY(log().contains("Using wg command"));
    }

    // Every step that can fail makes the setup roll back and end non-zero,
    // leaving DNS and routes exactly as they were.
    void failingStepRollsBack_data()
    {
        // Rows other than "wg" and "nc" pass this text in STANDIN_FAIL, which names the tool and
        // the call it should refuse. Calls that do not match still work, so the rollback has
        // working tools to clean up with.
        QTest::addColumn<QString>("fail");
        QTest::addColumn<QString>("message");
        QTest::newRow("wg setconf") << "wg" << "wg setconf failed on utun7";
        QTest::newRow("socket refuses the request") << "nc" << "the WireGuard socket refused the configuration";
        QTest::newRow("address") << "ifconfig inet" << "ifconfig could not give utun7 its address";
        QTest::newRow("mtu") << "ifconfig mtu" << "ifconfig could not set the MTU of utun7";
        QTest::newRow("exclusion route") << "route -host 203.0.113.7 192.168.1.1"
                                         << "could not add the exclusion route to 203.0.113.7";
        QTest::newRow("network route") << "route -net 128.0.0.0/1 -interface utun7" << "could not add the route 128.0.0.0/1";
        QTest::newRow("reading the DNS servers") << "networksetup get" << "could not read the DNS servers of Wi-Fi";
        QTest::newRow("setting the DNS servers") << "networksetup set 1.1.1.1" << "could not set the DNS servers of Wi-Fi";
        QTest::newRow("loading the guard into pf") << "pfctl load" << "could not load the pf rules";
    }
    void failingStepRollsBack()
    {
        QFETCH(QString, fail);
        QFETCH(QString, message);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        QStringList env;
        // These two tools fail through what they say. wg prints a message that quotes the private
        // key, which gives the log something to hide, and nc returns errno=22 where WireGuard's
        // protocol reports success as errno=0.
        if (fail == QLatin1String("wg"))
            m_box->addWg("echo \"Key is not the correct length or format: \\`" + kPrivateKey + "'\" >&2\nexit 1\n");
        else if (fail == QLatin1String("nc"))
            env << QStringLiteral("STANDIN_NC_ANSWER=errno=22");
        else
            env << "STANDIN_FAIL=" + fail;
        TunnelSettings s = baseSettings();
        s.dns = QStringLiteral("1.1.1.1");
        const SystemState before = system();
        const auto run = m_box->runScript(setupScript(s), env);
        QVERIFY2(run.exitCode != 0, qPrintable(run.out));
        // The reason must reach the caller through stderr as well as the log, because the program
        // shows stderr while the log sits in a directory only root can enter.
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        verifyNothingLeft(before);
        QVERIFY(log().contains("Setup failed: " + message));
        // wg names a key it cannot read in its message; the log hides it.
        QVERIFY(!log().contains(kPrivateKey));
    }

    // The user's DNS survives setups whose teardown never ran (a cancelled
    // prompt, a crash): each setup first puts back what the one before saved.
    void setupsWithoutTeardownKeepTheOriginalDns()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        const SystemState before = system();
        TunnelSettings s = baseSettings();
        s.dns = QStringLiteral("10.66.0.1");
        QCOMPARE(m_box->runScript(setupScript(s)).exitCode, 0);
        QCOMPARE(m_box->readFile("dns-state"), QByteArray("10.66.0.1\n"));
        s.dns = QStringLiteral("10.66.0.53");
        QCOMPARE(m_box->runScript(setupScript(s)).exitCode, 0);
        QCOMPARE(m_box->readFile("dns-state"), QByteArray("10.66.0.53\n"));
        QCOMPARE(m_box->readFile("state/private/dns-saved"), QByteArray("192.168.1.1\n"));
        QVERIFY(log().contains("Removing what an earlier run left behind"));
        // Only one exclusion route: the first setup's was removed by address.
        QCOMPARE(m_box->readFile("routes-state").count("-host 203.0.113.7"), 1);
        QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        verifyNothingLeft(before);
    }

    // The saved servers are the only copy of the user's DNS settings. When networksetup refuses to
    // take them back, the teardown has to fail and keep the record, and a new setup must not go
    // ahead and save over it.
    void savedDnsThatCannotBePutBackIsKept()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.dns = QStringLiteral("10.66.0.1");
        QCOMPARE(m_box->runScript(setupScript(s)).exitCode, 0);
        // Teardown and a new setup while networksetup refuses: nothing is saved over the original.
        QVERIFY(m_box->runScript(teardownScript(), {"STANDIN_FAIL=networksetup set 192.168.1.1"}).exitCode != 0);
        QCOMPARE(m_box->readFile("state/private/dns-saved"), QByteArray("192.168.1.1\n"));
        // The marker stays with the record, so the state still counts as something left to clean
        // up and another teardown is worth asking for.
        QVERIFY(QFileInfo::exists(m_box->path("state/active")));
        const auto run = m_box->runScript(setupScript(s), {"STANDIN_FAIL=networksetup set 192.168.1.1"});
        QVERIFY(run.exitCode != 0);
        QVERIFY(run.err.contains("Could not put back the DNS servers saved by an earlier run"));
        QCOMPARE(m_box->readFile("state/private/dns-saved"), QByteArray("192.168.1.1\n"));
        // The calls have been adding up since the start of this test. The single start belongs to
        // the first setup, which shows that the refused one stopped before it launched
        // wireguard-go.
        QVERIFY(only(m_box->calls(), {"wireguard-go"}).size() == 1);
        // Once networksetup works again, the teardown puts it back.
        QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        QCOMPARE(m_box->readFile("dns-state"), QByteArray("192.168.1.1\n"));
        QVERIFY(!QFileInfo::exists(m_box->path("state/active")));
    }

    // The columns describe what varies; "tail" is everything after the three lines common to all
    // rows. Each tail ends in two empty strings, which stand for the empty line that closes the
    // request.
    void socketRequestLines_data()
    {
        QTest::addColumn<bool>("preshared");
        QTest::addColumn<QString>("keepalive");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QStringList>("tail");
        // Settings that are not given must leave no line at all. An empty "preshared_key=" or
        // "persistent_keepalive_interval=" would be a different request.
        QTest::newRow("bare") << false << "" << "10.0.0.0/8"
                              << QStringList{"endpoint=203.0.113.7:51820", "allowed_ip=10.0.0.0/8", "", ""};
        QTest::newRow("keepalive, other IPv6 network")
            << false << "25" << "fd00::/64"
            << QStringList{"endpoint=203.0.113.7:51820", "allowed_ip=fd00::/64", "persistent_keepalive_interval=25",
                           "", ""};
        // "off" is a word the configuration allows but the socket does not, so it has to be turned
        // into 0, which switches keepalive off for the peer.
        QTest::newRow("keepalive off") << false << "off" << "10.0.0.0/8"
                                       << QStringList{"endpoint=203.0.113.7:51820", "allowed_ip=10.0.0.0/8",
                                                      "persistent_keepalive_interval=0", "", ""};
        // The preshared key is a property of the peer, so its line has to come after the
        // public_key line that opens the peer.
        QTest::newRow("preshared right after public key")
            << true << "" << "0.0.0.0/0"
            << QStringList{"preshared_key=" + hexOf(kPresharedKey), "endpoint=203.0.113.7:51820",
                           "allowed_ip=0.0.0.0/0", "", ""};
    }
    void socketRequestLines()
    {
        QFETCH(bool, preshared);
        QFETCH(QString, keepalive);
        QFETCH(QString, allowed);
        QFETCH(QStringList, tail);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = allowed;
        if (preshared)
            s.presharedKey = kPresharedKey;
        if (!keepalive.isEmpty())
            s.keepalive = keepalive;
        QCOMPARE(m_box->runScript(setupScript(s)).exitCode, 0);
        const QStringList lines = QString::fromLatin1(m_box->readFile("nc-request")).split('\n');
        QCOMPARE(lines.mid(0, 3),
                 (QStringList{"set=1", "private_key=" + hexOf(kPrivateKey), "public_key=" + hexOf(kPublicKey)}));
        QCOMPARE(lines.mid(3), tail);
        // An IPv6 network needs the -inet6 flag, because route reads a -net argument as IPv4
        // otherwise. It is the last route call, after the exclusion route for the IPv4 server.
        if (allowed == QLatin1String("fd00::/64"))
            QCOMPARE(only(m_box->calls(), {"route"}).last(), cmd("route -n add -inet6 -net fd00::/64 -interface utun7"));
    }

    // The exclusion route is added, recorded and removed by address: a host
    // name is resolved before the tunnel changes routes or DNS.
    void exclusionRoute_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("resolvesTo");
        QTest::addColumn<bool>("withDefaultRoute");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("IPv4") << "203.0.113.7:51820" << "" << true << "route -n add -host 203.0.113.7 192.168.1.1"
                              << QByteArray("inet 203.0.113.7\n");
        QTest::newRow("host name, resolved first") << "vpn.example.com:51820" << "198.51.100.9" << true
                                                   << "route -n add -host 198.51.100.9 192.168.1.1"
                                                   << QByteArray("inet 198.51.100.9\n");
        // The brackets separate address and port in the endpoint and are gone in the route. The
        // gateway is a link-local address, which means nothing without its interface, so the
        // "%en0" has to be kept.
        QTest::newRow("bracketed IPv6 through the IPv6 gateway")
            << "[2001:db8::1]:51820" << "" << true << "route -n add -inet6 -host 2001:db8::1 fe80::1%en0"
            << QByteArray("inet6 2001:db8::1\n");
        // With no default route there is no gateway to lead the server's traffic through. The
        // setup goes on without an exclusion route and without a record, so the teardown has
        // nothing to delete.
        QTest::newRow("no default route") << "203.0.113.7:51820" << "" << false << "" << QByteArray();
    }
    void exclusionRoute()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, resolvesTo);
        QFETCH(bool, withDefaultRoute);
        QFETCH(QString, added);
        QFETCH(QByteArray, record);
        // A routing table with nothing but loopback in it, so the script finds no gateway.
        if (!withDefaultRoute)
            m_box->writeFile("netstat-rn", "Routing tables\n\nInternet:\n127  127.0.0.1  UCS  lo0\n");
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.endpoint = endpoint;
        // A single network that is no default route leads to exactly one more route call, which is
        // the one removed from the list below. Two networks would leave an entry behind and break
        // the comparison.
        s.allowedIps = QStringLiteral("10.0.0.0/8");
        const SystemState before = system();
        QCOMPARE(m_box->runScript(setupScript(s), {"STANDIN_RESOLVE=" + resolvesTo}).exitCode, 0);
        Calls routes = only(m_box->calls(), {"route"});
        routes.removeLast(); // the 10.0.0.0/8 network route
        QCOMPARE(routes, added.isEmpty() ? Calls{} : Calls{cmd(added)});
        QCOMPARE(m_box->readFile("state/private/route"), record);
        if (!resolvesTo.isEmpty())
            QVERIFY(m_box->calls().contains(QStringList{"dscacheutil", "-q", "host", "-a", "name", "vpn.example.com"}));
        // The teardown removes it by the recorded address; no name is looked up again.
        m_box->clearCalls();
        QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        verifyNothingLeft(before);
        QVERIFY(only(m_box->calls(), {"dscacheutil"}).size() == 1); // the cache flush only
    }

    // No answer is configured for the lookup, so the name stays unresolved. The setup must stop,
    // because without an address it can neither add the exclusion route nor let the server's
    // traffic through the guard.
    void unresolvableServerFails()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.endpoint = QStringLiteral("vpn.example.com:51820");
        const SystemState before = system();
        const auto run = m_box->runScript(setupScript(s));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("cannot resolve the VPN server vpn.example.com"));
        verifyNothingLeft(before);
    }

    // "socket" lists the sockets that exist, separated by blanks, "named" is the interface name
    // wireguard-go hands over, and "printed" is its output. The rows cover both sources of the
    // name and the case of a name whose socket does not appear.
    void interfaceDiscovery_data()
    {
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing at all") << "" << "" << "" << 1 << "No interface found";
        QTest::newRow("named, socket never comes") << "" << "utun3" << "" << 1 << "Socket not found at ";
        QTest::newRow("name only in its output") << "utun3" << "" << "INFO: (utun3) 2024/01/01 Starting" << 0 << "";
        // Two sockets exist and the first belongs to someone else. The script has to go by the
        // name it was given, utun4, and not take the first socket it finds, or it would configure
        // another program's tunnel.
        QTest::newRow("another program's socket is not taken") << "utun9 utun4" << "utun4" << "" << 0 << "";
    }
    void interfaceDiscovery()
    {
        QFETCH(QString, socket);
        QFETCH(QString, named);
        QFETCH(QString, printed);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        for (const QString &name : socket.split(' ', Qt::SkipEmptyParts))
            QVERIFY(m_box->makeSocket(name));
        const SystemState before = system();
        const auto run = m_box->runScript(setupScript(baseSettings()),
                                          {"STANDIN_WG_NAME=" + named, "STANDIN_WG_PRINT=" + printed});
        QCOMPARE(run.exitCode, exitCode);
        if (!error.isEmpty()) {
            QVERIFY2(run.err.contains(error), qPrintable(run.err));
            // The log travels with the error, never a key.
            QVERIFY(run.err.contains("=== SeluVPN WireGuard Setup ==="));
            QVERIFY(!run.err.contains(kPrivateKey));
            verifyNothingLeft(before);
        } else {
            // In the one successful row without a handed-over name, utun3 stands in the printed
            // line "INFO: (utun3) ...", so the expected name can only come from that output.
            const QString expected = named.isEmpty() ? QStringLiteral("utun3") : named;
            QCOMPARE(QString::fromLatin1(m_box->readFile("state/iface")).trimmed(), expected);
            QVERIFY(m_box->calls().contains(QStringList{"ifconfig", expected, "mtu", "1420"}));
        }
        if (error.startsWith(QLatin1String("Socket not found")))
            QVERIFY(run.err.contains(m_box->socketDir() + "/utun3.sock"));
    }

    // Every setting carries quotes, substitutions or line breaks that a shell would act on if it
    // were pasted into the script unquoted. Each embedded command would create the file "pwned",
    // so its absence shows that none ran, and the recorded calls show that the values arrived
    // unchanged.
    void hostileValuesStayLiteral()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        const QString pwned = m_box->path("pwned");
        // Closes a single-quoted string, runs a command and opens the quote again: the text that
        // would break out if the value were simply put between single quotes.
        const QString inject = "'; touch " + pwned + "; echo '";
        // A single entry of 100000 characters, to show that a long list is neither cut off nor
        // dropped on its way into the script.
        const QString longEntry = QString(100000, QLatin1Char('7'));
        TunnelSettings s = baseSettings("/private/my \"conf\" $(touch " + pwned + ").conf");
        s.address = "10.0.0.2" + inject;
        s.allowedIps = "10.1.0.0/16;touch " + pwned + ", `touch " + pwned + "`, " + longEntry;
        s.endpoint = "$(touch " + pwned + "):51820";
        s.dns = "1.1.1.1\n$HOME";
        s.keepalive = "25\nset=1";
        s.publicKey = "a'b";
        m_box->addWg();
        const auto run = m_box->runScript(setupScript(s), {"STANDIN_RESOLVE=198.51.100.9"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(pwned));
        const Calls calls = m_box->calls();
        const QString ifaceAddress = interfaceAddress(s.address); // cut at the first "/"
        QVERIFY(ifaceAddress.contains(inject.left(inject.indexOf(QLatin1Char('/')))));
        QVERIFY(calls.contains(QStringList{"ifconfig", "utun7", "inet", ifaceAddress, ifaceAddress, "up"}));
        QVERIFY(calls.contains(QStringList{"wg", "setconf", "utun7", s.configPath}));
        QVERIFY(calls.contains(QStringList{"dscacheutil", "-q", "host", "-a", "name", "$(touch " + pwned + ")"}));
        for (const QString &entry : {"10.1.0.0/16;touch " + pwned, "`touch " + pwned + "`", longEntry})
            QVERIFY(calls.contains(QStringList{"route", "-n", "add", "-net", entry, "-interface", "utun7"}));
        QVERIFY(calls.contains(QStringList{"networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1", "$HOME"}));
    }

    // The same question for the socket path: the value is written into the request instead of
    // being passed as an argument, so it has its own chance of being expanded.
    void hostileValuesReachTheSocketLiterally()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = "`id`/32";
        QCOMPARE(m_box->runScript(setupScript(s)).exitCode, 0);
        const QStringList lines = QString::fromLatin1(m_box->readFile("nc-request")).split('\n');
        // Index 4 follows from the request's order without a preshared key: set, private_key,
        // public_key, endpoint, allowed_ip.
        QCOMPARE(lines.at(4), QStringLiteral("allowed_ip=`id`/32"));
    }

    // Something planted at one of root's paths (before the run, or by a
    // racing account right after a remove or before a rename) is moved out of
    // the way: nothing is written through it, nothing read from it, and the
    // tunnel comes up and goes down all the same.
    void plantedPaths_data()
    {
        // "before" puts the obstacles in place ahead of the run. "during" lets the sandbox put
        // them there while the script is working on the path, which tests the moments between its
        // own steps.
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("kind");
        QTest::newRow("links before the run") << "before" << "link";
        QTest::newRow("directories before the run") << "before" << "dir";
        QTest::newRow("links during the run") << "during" << "link";
        QTest::newRow("directories during the run") << "during" << "dir";
    }
    void plantedPaths()
    {
        QFETCH(QString, when);
        QFETCH(QString, kind);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        // Everything the scripts write in the state directory: all the records checked at the end
        // of a tunnel, and the log.
        QStringList paths;
        for (const QString &record : kRecords + QStringList{"state/private/setup.log"})
            paths << m_box->path(record);
        // Puts either a link to the victim or a directory at the path. The directory has something
        // inside, so it cannot be cleared away with a plain rmdir, and a file moved onto the path
        // would land inside it.
        const auto plant = [&](const QString &at, const QString &victim) {
            QVERIFY(kind == QLatin1String("link") ? QFile::link(victim, at) : QDir().mkpath(at + "/planted-inside"));
        };
        if (when == QLatin1String("before")) {
            // Round one: the private directory and every file; round two: the state directory itself.
            QVERIFY(QDir().mkpath(m_box->stateDir()));
            // The private directory is itself planted here, so the loop skips the paths below it:
            // creating them would go through the obstacle instead of placing a new one.
            plant(m_box->path("state/private"), m_box->path("victim-dir"));
            for (const QString &p : paths)
                if (!p.startsWith(m_box->path("state/private")))
                    plant(p, m_box->path("victim"));
        } else {
            m_box->plantDuringRuns(paths, kind);
        }
        const SystemState before = system();
        TunnelSettings s = baseSettings();
        s.dns = QStringLiteral("1.1.1.1");
        // In the "before" case the second round starts with the state directory itself replaced.
        // In the "during" case it repeats the same race, after a teardown that met the obstacles
        // as well.
        for (int round = 0; round < 2; ++round) {
            const auto up = m_box->runScript(setupScript(s));
            QVERIFY2(up.exitCode == 0, qPrintable(up.err));
            QCOMPARE(m_box->readFile("dns-state"), QByteArray("1.1.1.1\n"));
            QCOMPARE(m_box->readFile("state/iface"), QByteArray("utun7\n"));
            // Looks at the path without following links, so a state directory that is still a link
            // to some other directory fails here.
            QVERIFY(S_ISDIR(statOf(m_box->stateDir()).st_mode));
            const auto down = m_box->runScript(teardownScript());
            QVERIFY2(down.exitCode == 0, qPrintable(down.err));
            QCOMPARE(system(), before);
            if (when == QLatin1String("before") && round == 0) {
                // The real directory is moved aside first, because neither a link nor a fresh
                // directory can be created at a path that is already taken.
                QVERIFY(QDir().rename(m_box->stateDir(), m_box->path("state-before")));
                plant(m_box->stateDir(), m_box->path("victim-dir"));
            }
        }
        // A write through one of the links would show up here as changed content, and below as an
        // extra entry next to "keep" in the linked directory.
        QCOMPARE(m_box->readFile("victim"), QByteArray("victim\n"));
        QCOMPARE(QDir(m_box->path("victim-dir")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"keep"});
        // Makes sure the race really took place. If the sandbox had found no moment to plant
        // anything, the checks above would pass without having tested it.
        if (when == QLatin1String("during"))
            QVERIFY2(m_box->planted().size() >= 4, qPrintable(m_box->planted().join(' ')));
    }

    // Records steer what root does next, such as which route to delete and which DNS servers to
    // set. A record counts only when root owns it, so one planted by another account must be left
    // unused.
    void filesOfAnotherAccountAreNotRoots()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to plant a file owned by another account");
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        QDir().mkpath(m_box->path("state/private"));
        // The directory looks just as the setup would have made it, so the ownership of the files
        // is the one thing left for the script to object to.
        QFile::setPermissions(m_box->path("state/private"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_box->writeFile("state/private/route", "inet 203.0.113.99\n");
        m_box->writeFile("state/private/dns-saved", "6.6.6.6\n");
        for (const char *name : {"state/private/route", "state/private/dns-saved"})
            QCOMPARE(::chown(QFile::encodeName(m_box->path(name)).constData(), 65534, 65534), 0);
        QCOMPARE(m_box->runScript(setupScript(baseSettings())).exitCode, 0);
        const Calls calls = m_box->calls();
        QVERIFY(!calls.contains(QStringList{"route", "-n", "delete", "-host", "203.0.113.99"}));
        // No networksetup call at all: the planted servers are not put back, and these settings
        // ask for no DNS of their own that would need a call.
        QVERIFY(only(calls, {"networksetup"}).isEmpty());
        // The record now belongs to root, so the planted file was replaced by a new one. Writing
        // into it would have kept the other account as the owner, who could then change it later.
        QCOMPARE(statOf(m_box->path("state/private/route")).st_uid, uid_t(0));
    }

    // The state of a setup that ended without its teardown: a record and the route it describes.
    // The next setup reads the record, deletes that route, and only then adds its own.
    void setupRemovesItsOwnStaleExclusionRoute()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        QDir().mkpath(m_box->path("state/private"));
        m_box->writeFile("state/private/route", "inet 198.51.100.4\n");
        m_box->writeFile("routes-state", "-host 198.51.100.4 192.168.1.1\n");
        QCOMPARE(m_box->runScript(setupScript(baseSettings())).exitCode, 0);
        const Calls routes = only(m_box->calls(), {"route"});
        // The delete has to be the first route call. After the new route is recorded, the old
        // address would be overwritten and its route could no longer be found.
        QCOMPARE(routes.first(), cmd("route -n delete -host 198.51.100.4"));
        QCOMPARE(m_box->readFile("state/private/route"), QByteArray("inet 203.0.113.7\n"));
        QVERIFY(!m_box->readFile("routes-state").contains("198.51.100.4"));
    }

    // The kill switch's anchor: in place before the routes move, kept when
    // the tunnel dies, replaced on a reconnect, and gone (with pf's enable
    // reference given back) after a full teardown.
    void killSwitchAnchorLifecycle()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = QStringLiteral("0.0.0.0/0, ::/0");
        s.dns = QStringLiteral("10.66.0.1");
        // One service for each kind the anchor has to deal with: an IPv4 literal, an IPv6 literal
        // in brackets, and a host name, which must not become a rule.
        const KillSwitchSettings killSwitch{true, {"198.51.100.4:443", "[2001:db8::4]:8443", "api.example.com:443"}};
        const SystemState before = system();
        MacosTunnelBackend b = backend();
        auto run = m_box->runScript(setupScript(s, killSwitch));
        QCOMPARE(run.exitCode, 0);

        const QString anchor = QString::fromUtf8(m_box->readFile("pf-anchor"));
        const QStringList rules = anchor.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rules.value(0), QStringLiteral("anchor com.apple/seluvpn"));
        for (const char *rule : {"pass out quick on lo0 all", "pass out quick on utun7 all",
                                 "pass out quick inet proto udp to 203.0.113.7 port 51820 keep state",
                                 "pass out quick inet proto tcp to 198.51.100.4 port 443 keep state",
                                 "pass out quick inet6 proto tcp to 2001:db8::4 port 8443 keep state",
                                 "block drop out quick proto { tcp, udp } to any port 53", "block drop out quick all",
                                 "block drop in quick all"})
            QVERIFY2(rules.contains(QLatin1String(rule)), qPrintable(rule + QStringLiteral(" in\n") + anchor));
        // A host name is no rule: only checked literals reach pf.
        QVERIFY(!anchor.contains(QLatin1String("api.example.com")));
        // DNS off the tunnel is dropped before any allowed service could take port 53.
        QVERIFY(rules.indexOf("block drop out quick proto { tcp, udp } to any port 53")
                < rules.indexOf("pass out quick inet proto tcp to 198.51.100.4 port 443 keep state"));
        // An absent call gives -1, which is less than any index, so "load >= 0" is needed for the
        // comparison to mean something. A missing route call fails by itself, since no valid index
        // is below -1.
        const int load = indexOfCall("pfctl", "-f");
        QVERIFY(load >= 0 && load < indexOfCall("route", "0.0.0.0/1"));
        QCOMPARE(m_box->readFile("pf-tokens").trimmed().split('\n').size(), 1);
        QVERIFY(b.isBlockInPlace());

        // The tunnel dies: everything of it goes but the block.
        run = m_box->runScript(teardownScript(TeardownKind::keepBlock));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(system(), before);
        // The same text as before, with nothing reloaded: the block still names the dead tunnel's
        // interface and server, and so lets a reconnect to that server through.
        QCOMPARE(QString::fromUtf8(m_box->readFile("pf-anchor")), anchor);
        QVERIFY(b.isBlockInPlace());
        // Both answers are true together: the block counts as a leftover to be cleaned up, and
        // this call tells it apart from the remains of a tunnel.
        QVERIFY(b.hasOnlyBlockLeft());
        QCOMPARE(b.inspectLeftovers(), Leftovers::stale);
        // pf forgets the anchor when the Mac restarts: a record from before says nothing then.
        MacosBackendOptions restart = m_box->options();
        // Puts the start of the system a minute after the records were written, which is how a
        // restart looks from the files. The record must then no longer be taken as proof of a
        // loaded anchor, although the files are still there to be cleaned up.
        restart.bootTime = QDateTime::currentSecsSinceEpoch() + 60;
        MacosTunnelBackend restarted(restart);
        QVERIFY(!restarted.isBlockInPlace());
        QVERIFY(!restarted.hasOnlyBlockLeft());
        QCOMPARE(restarted.inspectLeftovers(), Leftovers::stale);

        // A reconnect behind it keeps one enable reference.
        run = m_box->runScript(setupScript(s, killSwitch));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(m_box->readFile("pf-tokens").trimmed().split('\n').size(), 1);
        QVERIFY(!b.hasOnlyBlockLeft());

        run = m_box->runScript(teardownScript());
        QCOMPARE(run.exitCode, 0);
        verifyNothingLeft(before);
        QVERIFY(!b.isBlockInPlace());
        QCOMPARE(b.inspectLeftovers(), Leftovers::none);
    }

    // AllowedIPs are read as networks: every spelling of a default route
    // gives the two halves and the guard, and only a default route does.
    void allowedIpSpellings_data()
    {
        QTest::addColumn<QString>("allowedIps");
        QTest::addColumn<QStringList>("routes"); // the networks routed into the tunnel
        QTest::addColumn<QByteArray>("firewall"); // the anchor's record, empty for none
        const QStringList both{"-net 0.0.0.0/1", "-net 128.0.0.0/1", "-inet6 -net ::/1", "-inet6 -net 8000::/1"};
        QTest::newRow("canonical") << "0.0.0.0/0, ::/0" << both << QByteArray("guard");
        QTest::newRow("::0/0 without a space") << "0.0.0.0/0,::0/0" << both << QByteArray("guard");
        QTest::newRow("host bits, 0::/0, spaces") << " 0.0.0.1/0 ,  0::/0 " << both << QByteArray("guard");
        // Spellings are reduced to one network before duplicates are dropped. Adding the same
        // route twice would make the second call fail on a real system and the setup roll back.
        QTest::newRow("repeated in two spellings") << "0.0.0.0/0, 0.0.0.1/0, ::/0, ::0/0" << both << QByteArray("guard");
        // Only the IPv4 halves are routed, yet the guard is loaded and drops IPv6 outside the
        // tunnel. Otherwise IPv6 traffic would quietly go around a tunnel meant to carry
        // everything.
        QTest::newRow("IPv4 only: IPv6 guarded too") << "0.0.0.0/0" << QStringList{"-net 0.0.0.0/1", "-net 128.0.0.0/1"}
                                                      << QByteArray("guard");
        QTest::newRow("IPv6 only: IPv4 guarded too") << "::0/0" << QStringList{"-inet6 -net ::/1", "-inet6 -net 8000::/1"}
                                                      << QByteArray("guard");
        QTest::newRow("networks with host bits") << "10.1.2.3/8, fd00::1/64"
                                                 << QStringList{"-net 10.0.0.0/8", "-inet6 -net fd00::/64"} << QByteArray();
        // The routes are the same as for a default route, but the guard is missing. The decision
        // rests on the networks as configured, not on the routes that come out of them.
        QTest::newRow("two halves are no default route") << "0.0.0.0/1, 128.0.0.0/1"
                                                         << QStringList{"-net 0.0.0.0/1", "-net 128.0.0.0/1"} << QByteArray();
    }
    void allowedIpSpellings()
    {
        QFETCH(QString, allowedIps);
        QFETCH(QStringList, routes);
        QFETCH(QByteArray, firewall);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = allowedIps;
        const auto run = m_box->runScript(setupScript(s));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The exclusion route comes first in every row, followed by the networks in the order of
        // the list, so the comparison checks order and number at once.
        Calls expected{cmd("route -n add -host 203.0.113.7 192.168.1.1")};
        for (const QString &route : routes)
            expected << cmd("route -n add " + route + " -interface utun7");
        QCOMPARE(only(m_box->calls(), {"route"}), expected);
        QCOMPARE(firewallMode(), firewall);
        QCOMPARE(QFileInfo::exists(m_box->path("pf-anchor")), !firewall.isEmpty());
    }

    // The anchor each configuration and setting gets, and what turning the
    // kill switch off leaves of it while the tunnel runs.
    void anchorRules_data()
    {
        // "firewall" is the mode after setup and "afterRelease" the mode once the kill switch's
        // part is taken away. Where both are empty, the release must find nothing to do and still
        // succeed.
        QTest::addColumn<QString>("allowedIps");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("allowLocal");
        QTest::addColumn<QByteArray>("firewall");    // the anchor's record, empty for none
        QTest::addColumn<QByteArray>("afterRelease"); // the same once the kill switch is off
        QTest::newRow("full tunnel, kill switch off") << "0.0.0.0/0, ::/0" << false << false << QByteArray("guard")
                                                      << QByteArray("guard");
        QTest::newRow("full tunnel, local network allowed") << "0.0.0.0/0" << false << true << QByteArray("guard")
                                                            << QByteArray("guard");
        // Both reasons for an anchor apply here. Turning the kill switch off removes one, the full
        // tunnel remains the other, so the mode goes from "block" to "guard" and the anchor stays.
        QTest::newRow("full tunnel, kill switch on") << "0.0.0.0/0, ::/0" << true << true << QByteArray("block")
                                                     << QByteArray("guard");
        QTest::newRow("split tunnel, kill switch off") << "10.0.0.0/8" << false << true << QByteArray() << QByteArray();
        // With a split tunnel the kill switch is the only reason for an anchor, so the release
        // takes it away completely.
        QTest::newRow("split tunnel, kill switch on") << "10.0.0.0/8" << true << false << QByteArray("block")
                                                      << QByteArray();
    }
    void anchorRules()
    {
        QFETCH(QString, allowedIps);
        QFETCH(bool, killSwitch);
        QFETCH(bool, allowLocal);
        QFETCH(QByteArray, firewall);
        QFETCH(QByteArray, afterRelease);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = allowedIps;
        const SystemState before = system();
        const KillSwitchSettings settings{killSwitch, {"198.51.100.4:443"}, allowLocal};
        QCOMPARE(m_box->runScript(setupScript(s, settings)).exitCode, 0);
        QCOMPARE(firewallMode(), firewall);
        const QString anchor = QString::fromUtf8(m_box->readFile("pf-anchor"));
        QCOMPARE(anchor.isEmpty(), firewall.isEmpty());
        if (!anchor.isEmpty())
            verifyGuardRules(anchor, allowLocal);

        // The kill switch turned off: a running full tunnel keeps its guard, unchanged.
        QCOMPARE(m_box->runScript(teardownScript(TeardownKind::blockOnly)).exitCode, 0);
        QCOMPARE(firewallMode(), afterRelease);
        // The rules of guard and block are the same text, so the release changes the record alone
        // and need not reload a running tunnel's rules.
        QCOMPARE(QString::fromUtf8(m_box->readFile("pf-anchor")), afterRelease.isEmpty() ? QString() : anchor);
        // The enable reference lives exactly as long as the anchor: given back with it, kept while
        // the guard remains.
        QCOMPARE(m_box->readFile("pf-tokens").trimmed().isEmpty(), afterRelease.isEmpty());
        QVERIFY(wireguardGoRunning());
        QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        verifyNothingLeft(before);
    }

    // The kill switch or "Allow local network" changed while connected: the
    // anchor of the running tunnel changes at once, through the administrator
    // prompt only when something changes, and the tunnel stays as it was.
    void firewallFollowsTheSettingsWhileConnected_data()
    {
        // One mode for each entry of "steps" in the test, in the same order. The lists must stay
        // the same length, because the loop uses one index for both.
        QTest::addColumn<QString>("allowedIps");
        QTest::addColumn<QByteArrayList>("modes"); // after each step below, empty for no anchor
        QTest::newRow("full tunnel") << "0.0.0.0/0, ::/0" << QByteArrayList{"guard", "block", "block", "guard"};
        QTest::newRow("split tunnel") << "10.0.0.0/8" << QByteArrayList{"", "block", "block", ""};
    }
    void firewallFollowsTheSettingsWhileConnected()
    {
        QFETCH(QString, allowedIps);
        QFETCH(QByteArrayList, modes);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        TunnelSettings s = baseSettings();
        s.allowedIps = allowedIps;
        const SystemState before = system();
        MacosTunnelBackend b = backend();
        const QStringList service{"198.51.100.4:443"};
        QCOMPARE(m_box->runScript(setupScript(s, {false, service, false})).exitCode, 0);
        // Taken after the setup, unlike "before". Each step is compared with it, to show that a
        // firewall change leaves the routes and DNS of the running tunnel alone.
        const SystemState connected = system();
        // A change of settings, and whether it should bring up the administrator prompt. Asking
        // for a password when nothing changes would be an error of its own.
        struct Step {
            KillSwitchSettings settings;
            bool prompts;
        };
        // The third step changes the local network alone: the mode stays "block", yet the rules
        // differ, so the prompt is needed. For the split tunnel the modes run from none to
        // "block", "block" again and back to none, as the last step removes the only reason for an
        // anchor.
        const QList<Step> steps{
            {{false, service, false}, false}, // as the setup left it: no prompt
            {{true, service, false}, true},   // kill switch on
            {{true, service, true}, true},    // local network allowed
            {{false, service, false}, true},  // both off again
        };
        for (qsizetype i = 0; i < steps.size(); ++i) {
            m_box->clearCalls();
            QVERIFY(b.applyFirewall(steps[i].settings));
            QCOMPARE(only(m_box->calls(), {"osascript"}).size(), steps[i].prompts ? 1 : 0);
            QCOMPARE(firewallMode(), modes[i]);
            const QString anchor = QString::fromUtf8(m_box->readFile("pf-anchor"));
            QCOMPARE(anchor.isEmpty(), modes[i].isEmpty());
            if (!anchor.isEmpty())
                verifyGuardRules(anchor, steps[i].settings.allowLocalNetwork);
            // One reference on pf while our anchor holds, none without it.
            QCOMPARE(QString::fromLatin1(m_box->readFile("pf-tokens")).split('\n', Qt::SkipEmptyParts).size(),
                     modes[i].isEmpty() ? 0 : 1);
            QVERIFY(wireguardGoRunning());
            QCOMPARE(system(), connected);
        }
        QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        verifyNothingLeft(before);
    }

    // A running tunnel without the record its firewall is built from: the
    // change is refused, never reported as made.
    void firewallChangeWithoutTunnelRecordFails()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        TunnelSettings s = baseSettings();
        // A split tunnel without the kill switch has no anchor, so finding none after the refused
        // change shows that nothing was loaded halfway.
        s.allowedIps = QStringLiteral("10.0.0.0/8");
        MacosTunnelBackend b = backend();
        QCOMPARE(m_box->runScript(setupScript(s)).exitCode, 0);
        QVERIFY(QFile::remove(m_box->path("state/private/tunnel")));
        // Announces the warning that the failure will log. Qt Test fails the test if a message
        // announced this way does not arrive, so this also checks the reason given.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TunnelManager: Setup failed: .*no record"));
        QVERIFY(!b.applyFirewall({true, {}, false}));
        QVERIFY(!QFileInfo::exists(m_box->path("pf-anchor")));
        QVERIFY(wireguardGoRunning());
    }

    // With no tunnel up, turning the kill switch off lifts the block it left.
    void heldBlockGoesWhenTheSwitchIsTurnedOff()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        const SystemState before = system();
        MacosTunnelBackend b = backend();
        QCOMPARE(m_box->runScript(setupScript(baseSettings(), {true, {}, false})).exitCode, 0);
        // Leaves the state this test is about: the tunnel and its routes are gone, and the anchor
        // alone is still loaded.
        QCOMPARE(m_box->runScript(teardownScript(TeardownKind::keepBlock)).exitCode, 0);
        m_box->clearCalls();
        // The local network setting differs from the one the block was loaded with, and still
        // there is no prompt: with no tunnel up the block stays as it is, and the next setup loads
        // rules of its own.
        QVERIFY(b.applyFirewall({true, {}, true})); // still wanted: nothing to change, no prompt
        QVERIFY(only(m_box->calls(), {"osascript"}).isEmpty());
        QVERIFY(b.isBlockInPlace());
        QVERIFY(b.applyFirewall({false, {}, false}));
        QCOMPARE(only(m_box->calls(), {"osascript"}).size(), 1);
        verifyNothingLeft(before);
        QVERIFY(!b.isBlockInPlace());
    }

    // Moving the tunnel (another server, a reconnect) keeps the anchor from
    // the old tunnel's teardown to the new tunnel's rules: pf never runs
    // without it in between.
    void moveKeepsTheAnchorThroughout_data()
    {
        // With the kill switch off the full tunnel's guard takes its place, and it has to be held
        // through the move in the same way.
        QTest::addColumn<bool>("killSwitch");
        QTest::newRow("kill switch on") << true;
        QTest::newRow("kill switch off: the guard") << false;
    }
    void moveKeepsTheAnchorThroughout()
    {
        QFETCH(bool, killSwitch);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        const SystemState before = system();
        MacosTunnelBackend b = backend();
        const KillSwitchSettings settings{killSwitch, {"198.51.100.4:443"}, false};
        QCOMPARE(m_box->runScript(setupScript(baseSettings(), settings)).exitCode, 0);
        m_box->clearCalls();
        // "keepBlock" also keeps an anchor whose mode is "guard". The rules still name the old
        // server here, which the check below uses to show that they were not touched.
        QCOMPARE(m_box->runScript(teardownScript(TeardownKind::keepBlock)).exitCode, 0);
        QVERIFY(m_box->readFile("pf-anchor").contains("203.0.113.7"));
        // Between the two tunnels nothing passes, and the user is told so.
        QVERIFY(b.isBlockInPlace());
        TunnelSettings next = baseSettings();
        next.endpoint = QStringLiteral("198.51.100.20:51820");
        QCOMPARE(m_box->runScript(setupScript(next, settings)).exitCode, 0);
        // The calls were cleared before the teardown, so this covers both scripts: neither flushed
        // the anchor. The new rules replace the old ones in one load, which leaves no moment
        // without rules.
        QCOMPARE(indexOfCall("pfctl", "-F"), -1);
        const QString anchor = QString::fromUtf8(m_box->readFile("pf-anchor"));
        QVERIFY(anchor.contains("pass out quick inet proto udp to 198.51.100.20 port 51820 keep state"));
        QVERIFY(!anchor.contains("203.0.113.7"));
        QCOMPARE(firewallMode(), killSwitch ? QByteArray("block") : QByteArray("guard"));
        QCOMPARE(m_box->readFile("pf-tokens").trimmed().split('\n').size(), 1);
        QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        verifyNothingLeft(before);
    }

    // A setup that fails keeps the anchor only when the kill switch is on and
    // a block held before the attempt; otherwise nothing of ours is left.
    void failedSetupKeepsTheBlockOnlyWhenItHeld_data()
    {
        // Three things decide the outcome: what held before, what the attempt asks for, and how
        // far it got. "route" fails after the attempt has loaded its own rules, "interface" before
        // that.
        QTest::addColumn<QString>("held");     // the anchor left by the tunnel before: "block", "guard" or none
        QTest::addColumn<bool>("killSwitch");  // of the failing attempt
        QTest::addColumn<QString>("failure");  // before or after the attempt's own rules are loaded
        QTest::addColumn<bool>("kept");
        QTest::newRow("block held, kill switch on, late failure") << "block" << true << "route" << true;
        QTest::newRow("block held, kill switch on, no interface") << "block" << true << "interface" << true;
        // The guard left by the old tunnel is enough. What counts is that traffic was being held
        // back and the new attempt wants it so, not the mode it was held under.
        QTest::newRow("guard held, kill switch on") << "guard" << true << "route" << true;
        QTest::newRow("guard held, kill switch off") << "guard" << false << "route" << false;
        QTest::newRow("block held, kill switch now off") << "block" << false << "interface" << false;
        // The rules were loaded by the failing attempt itself. Keeping them would cut the user off
        // after a first connection that never worked, so they are removed again.
        QTest::newRow("nothing held, kill switch on") << "" << true << "route" << false;
    }
    void failedSetupKeepsTheBlockOnlyWhenItHeld()
    {
        QFETCH(QString, held);
        QFETCH(bool, killSwitch);
        QFETCH(QString, failure);
        QFETCH(bool, kept);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        const SystemState before = system();
        MacosTunnelBackend b = backend();
        // Brings about the held state the way it arises in use, by a setup and a teardown that
        // keeps the anchor. With the kill switch off, the default route in the settings gives a
        // "guard".
        if (!held.isEmpty()) {
            QCOMPARE(m_box->runScript(setupScript(baseSettings(), {held == QLatin1String("block"), {}, false}))
                         .exitCode,
                     0);
            QCOMPARE(m_box->runScript(teardownScript(TeardownKind::keepBlock)).exitCode, 0);
            QCOMPARE(firewallMode(), held.toLatin1());
        }
        m_box->clearCalls();
        QStringList env;
        // The first failure strikes halfway through the tunnel's routes, the second hands over an
        // empty interface name, so the setup ends with no interface to configure.
        if (failure == QLatin1String("route"))
            env << QStringLiteral("STANDIN_FAIL=route -net 128.0.0.0/1 -interface utun7");
        else
            env << QStringLiteral("STANDIN_WG_NAME=");
        const auto run = m_box->runScript(setupScript(baseSettings(), {killSwitch, {}, false}), env);
        QVERIFY(run.exitCode != 0);
        QCOMPARE(system(), before);
        QVERIFY(!wireguardGoRunning());
        // The tunnel's record goes even when the block stays. It describes a running tunnel, and a
        // later firewall change would otherwise build rules for one that does not exist.
        QVERIFY(!QFileInfo::exists(m_box->path("state/private/tunnel")));
        if (kept) {
            // Never lifted, not even for a moment.
            QCOMPARE(indexOfCall("pfctl", "-F"), -1);
            QVERIFY(QFileInfo::exists(m_box->path("pf-anchor")));
            QVERIFY(b.isBlockInPlace());
            QVERIFY(b.hasOnlyBlockLeft());
            // Removes the block that was rightly kept, so the final check applies to both
            // outcomes.
            QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        }
        verifyNothingLeft(before);
    }

    // Null and empty differ in these columns: QByteArray() means that the file does not exist,
    // while QByteArray("") means an empty file. The test asks isNull() to tell them apart.
    void teardown_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<Calls>("dnsCalls");
        QTest::addColumn<QByteArray>("dnsAfter");
        QTest::newRow("saved servers") << QByteArray("1.1.1.1\n9.9.9.9\n") << QByteArray("Wi-Fi\n")
                                       << Calls{cmd("networksetup -setdnsservers Wi-Fi 1.1.1.1 9.9.9.9")}
                                       << QByteArray("1.1.1.1\n9.9.9.9\n");
        // With no servers set, networksetup answers with a sentence instead of addresses, and that
        // sentence is what was saved. It must not be passed on as a list of servers; the word
        // "Empty" is what makes networksetup clear them.
        QTest::newRow("no servers were set")
            << QByteArray("There aren't any DNS Servers set on Wi-Fi.\n") << QByteArray("Wi-Fi\n")
            << Calls{cmd("networksetup -setdnsservers Wi-Fi Empty")} << QByteArray();
        QTest::newRow("empty answer") << QByteArray("") << QByteArray("Wi-Fi\n")
                                      << Calls{cmd("networksetup -setdnsservers Wi-Fi Empty")} << QByteArray();
        QTest::newRow("the service saved, not today's default route's")
            << QByteArray("8.8.8.8\n") << QByteArray("Thunderbolt Bridge\n")
            << Calls{{"networksetup", "-setdnsservers", "Thunderbolt Bridge", "8.8.8.8"}} << QByteArray("8.8.8.8\n");
        QTest::newRow("no service saved: the default route's")
            << QByteArray("8.8.8.8\n") << QByteArray() << Calls{cmd("networksetup -listnetworkserviceorder"),
                                                                cmd("networksetup -setdnsservers Wi-Fi 8.8.8.8")}
            << QByteArray("8.8.8.8\n");
        // Without a saved answer the teardown cannot know what was set before, so it leaves the
        // servers alone and makes no networksetup call at all.
        QTest::newRow("nothing saved") << QByteArray() << QByteArray() << Calls{} << QByteArray("10.66.0.1\n");
    }
    // Builds the records by hand instead of running a setup, so the teardown is tested against
    // exactly these files and can be given combinations a setup would not leave.
    void teardown()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QByteArray, service);
        QFETCH(Calls, dnsCalls);
        QFETCH(QByteArray, dnsAfter);
        QDir().mkpath(m_box->path("state/private"));
        m_box->writeFile("dns-state", "10.66.0.1\n");
        if (!saved.isNull())
            m_box->writeFile("state/private/dns-saved", saved);
        if (!service.isNull())
            m_box->writeFile("state/private/dns-service", service);
        m_box->writeFile("state/iface", "utun7\n");
        m_box->writeFile("state/active", "setup\n");
        m_box->writeFile("state/wireguard-go.pid", "4242\n");
        m_box->writeFile("wg-go.running", "");
        m_box->writeFile("state/private/route", "inet 203.0.113.7\n");
        // One exclusion route and one route through the tunnel. Only the first is deleted by a
        // call; the second goes away with the interface when wireguard-go ends, which is why the
        // table is empty at the end after a single delete.
        m_box->writeFile("routes-state", "-host 203.0.113.7 192.168.1.1\n-net 0.0.0.0/1 -interface utun7\n");
        const auto run = m_box->runScript(teardownScript());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("VPN disconnected\n"));
        const Calls calls = m_box->calls();
        const QString pidFile = m_box->path("state/wireguard-go.pid");
        // The process is looked for by the recorded number and by a pattern on its command line.
        // Both must match, so a number that has since passed to another program does not lead to
        // that program being killed.
        QCOMPARE(calls.first(), (QStringList{"pgrep", "-F", pidFile, "-f", "wireguard-go.*utun"}));
        QCOMPARE(calls.at(1), (QStringList{"pkill", "-F", pidFile, "-f", "wireguard-go.*utun"}));
        Calls routeChanges = only(calls, {"route"});
        // The row without a saved service asks for the default route's interface, which is a route
        // call that changes nothing, so it is left out before the comparison.
        routeChanges.removeIf([](const QStringList &c) { return c.contains(QStringLiteral("get")); });
        QCOMPARE(routeChanges, Calls{cmd("route -n delete -host 203.0.113.7")});
        QCOMPARE(only(calls, {"networksetup"}), dnsCalls);
        QCOMPARE(only(calls, {"dscacheutil", "killall"}),
                 (Calls{cmd("dscacheutil -flushcache"), cmd("killall -HUP mDNSResponder")}));
        QCOMPARE(m_box->readFile("dns-state"), dnsAfter);
        QCOMPARE(m_box->readFile("routes-state"), QByteArray());
        for (const QString &record : kRecords)
            QVERIFY2(!QFileInfo::exists(m_box->path(record)), qPrintable(record));
    }

    // No state directory exists here. With no records there is no process to look for, no route to
    // delete and no server to put back, and a repeated teardown must still count as a success.
    void teardownWithNothingUpIsHarmless()
    {
        const auto run = m_box->runScript(teardownScript());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(only(m_box->calls(), {"route", "networksetup", "pkill", "pgrep"}).isEmpty());
    }

    // Walks through the search order: the resource directory itself, a Resources folder inside it,
    // and then the fixed path in /usr/local/bin. That last path is returned as the fallback,
    // though nothing in this test creates a file there.
    void wireguardGoLookup()
    {
        MacosBackendOptions o = m_box->options();
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), m_box->path("res/wireguard-go"));
        o.resourceDir = m_box->path("priv");
        QDir().mkpath(m_box->path("priv/Resources"));
        m_box->writeFile("priv/Resources/wireguard-go", "");
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), m_box->path("priv/Resources/wireguard-go"));
        o.resourceDir = m_box->path("bin");
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), QStringLiteral("/usr/local/bin/wireguard-go"));
        // No resource directory at all, as opposed to one without the program in it. Both have to
        // end at the same fallback.
        o.resourceDir.reset();
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), QStringLiteral("/usr/local/bin/wireguard-go"));
    }

    // --- the osascript runner ---------------------------------------------

    // The user's side writes the script; root runs only its own copy, and
    // only when that copy is what was written before the prompt.
    void runnerOutcomes_data()
    {
        // "outcome" is the result in words, because it has three forms: true, false, or an
        // exception for a cancelled prompt.
        QTest::addColumn<QString>("privateDir");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("scriptStatus");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "priv" << "run" << 0 << "true";
        // The path passes through an AppleScript string and a shell command, each with its own
        // quoting. The blank, quotes, backslash and substitution would each break one of the two
        // if a level of quoting were missing.
        QTest::newRow("path with space, quote, backslash and $()")
            << "priv/my \"tmp\" \\dir $(touch pwned)" << "run" << 0 << "true";
        QTest::newRow("script fails") << "priv" << "run" << 3 << "false";
        QTest::newRow("prompt cancelled") << "priv" << "cancel" << 0 << "userCancelled";
        QTest::newRow("script rewritten while the prompt is up") << "priv" << "rewrite" << 0 << "false";
        QTest::newRow("root's folder is a link") << "priv" << "link" << 0 << "false";
    }
    void runnerOutcomes()
    {
        QFETCH(QString, privateDir);
        QFETCH(QString, mode);
        QFETCH(int, scriptStatus);
        QFETCH(QString, outcome);
        QVERIFY(QDir().mkpath(m_box->path(privateDir)));
        QFile::setPermissions(m_box->path(privateDir), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MacosBackendOptions o = m_box->options();
        o.privateBase = m_box->path(privateDir);
        MacosTunnelBackend b(o);
        const QString path = o.privateBase + QStringLiteral("/seluvpn_setup.sh");
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        qputenv("STANDIN_OSASCRIPT", mode == QLatin1String("cancel") ? "cancel" : "run");
        if (mode == QLatin1String("rewrite"))
            qputenv("STANDIN_REWRITE", path.toLocal8Bit());
        // Root's private directory is a link before the script runs. Root must refuse to copy
        // through it, since the copy would land in a directory that somebody else chose.
        if (mode == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(m_box->stateDir()));
            QVERIFY(QFile::link(m_box->path("victim-dir"), m_box->path("state/private")));
        }
        // The script writes down the path it was started from, which tells root's copy from the
        // file the user's side wrote. Only %1 is replaced with the exit status; the "%s" of printf
        // is not a place marker for arg().
        const QString script = QStringLiteral("#!/bin/bash\nprintf '%s\\n' \"$0\" > \"$STANDIN_DIR/ran-from\"\n"
                                              "echo broke >&2\nexit %1\n")
                                   .arg(scriptStatus);
        if (outcome != QLatin1String("true"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TunnelManager: Setup failed: .*"));
        QString result;
        try {
            // A script that ran and failed, or was refused, gives false, while a cancelled prompt
            // throws. The caller can therefore keep quiet about a choice of the user and still
            // report a failure.
            result = b.runWithAdminPrivileges(script) ? QStringLiteral("true") : QStringLiteral("false");
        } catch (const TunnelFailure &f) {
            QCOMPARE(f.error(), std::optional(TunnelError::userCancelled));
            result = QStringLiteral("userCancelled");
        }
        // The environment outlives the sandbox, so a leftover value would make later rows and
        // tests cancel the prompt or rewrite a script.
        qunsetenv("STANDIN_OSASCRIPT");
        qunsetenv("STANDIN_REWRITE");
        QCOMPARE(result, outcome);
        // One fixed command, the script's digest in it.
        const QByteArray digest = QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256).toHex();
        // The expected command is built by the production functions from the path and the digest
        // computed here. It must match as a whole, and only one prompt may have been shown.
        QCOMPARE(only(m_box->calls(), {"osascript"}),
                 (Calls{{"osascript", "-e", macosAppleScript(macosAdminCommand(o, path, digest))}}));
        // The user's copy of the script is removed whatever the outcome, since the setup script
        // holds keys.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(m_box->path("pwned")));
        // Nothing ran but root's copy of what was written, and the copy is gone.
        const QString rootCopy = m_box->path("state/private/run.sh");
        // In "run" mode the script ran even when its status was 3, and it ran from root's copy. In
        // the other modes it must not have run at all, so the file was never written.
        QCOMPARE(m_box->readFile("ran-from"), mode == QLatin1String("run") ? (rootCopy + '\n').toUtf8() : QByteArray());
        QVERIFY(!QFileInfo::exists(m_box->path("rewritten-ran")));
        QVERIFY(!QFileInfo::exists(rootCopy) || mode == QLatin1String("link"));
        QVERIFY(!QFileInfo::exists(m_box->path("victim-dir/run.sh")));
        if (mode == QLatin1String("rewrite") || mode == QLatin1String("link"))
            QVERIFY(m_box->readFile("osascript.err").contains("not run"));
    }

    // When osascript cannot even be started there is no answer from the user to report. The
    // failure then carries a description but no TunnelError code, and the script that was already
    // written is still removed.
    void runnerLaunchFailure()
    {
        MacosBackendOptions o = m_box->options();
        o.osascript = m_box->path("missing/osascript");
        MacosTunnelBackend b(o);
        try {
            b.runWithAdminPrivileges(QStringLiteral("#!/bin/bash\n"));
            QFAIL("expected a system error");
        } catch (const TunnelFailure &f) {
            QVERIFY(!f.error());
            QVERIFY(!f.description().isEmpty());
        }
        QVERIFY(!QFileInfo::exists(o.privateBase + QStringLiteral("/seluvpn_setup.sh")));
    }

    // Root runs wireguard-go only from its own copy: made when missing or
    // different, and only with the digest the program read before the prompt.
    void wireguardGoRunsFromRootsCopy_data()
    {
        // "copied" and "refused" are separate because a setup can do neither: when root's copy
        // already matches the program, it is used as it is.
        QTest::addColumn<QByteArray>("rootCopy"); // what root's copy holds before the setup, empty for none
        QTest::addColumn<bool>("changedAfterReading"); // the program's file rewritten after its digest was read
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("refused");
        QTest::newRow("first use") << QByteArray() << false << true << false;
        QTest::newRow("copy as the program's") << QByteArray("same") << false << false << false;
        QTest::newRow("program updated since") << QByteArray("#!/bin/bash\nexit 0\n") << false << true << false;
        QTest::newRow("program rewritten after it was read") << QByteArray() << true << false << true;
        // An older copy is there and could be run, but the program no longer matches the digest in
        // the script. The setup must stop rather than fall back to the old copy or take the new
        // file.
        QTest::newRow("rewritten, an older copy kept") << QByteArray("#!/bin/bash\nexit 0\n") << true << false << true;
    }
    void wireguardGoRunsFromRootsCopy()
    {
        QFETCH(QByteArray, rootCopy);
        QFETCH(bool, changedAfterReading);
        QFETCH(bool, copied);
        QFETCH(bool, refused);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        const QString program = m_box->path("res/wireguard-go");
        const QString copy = m_box->path("state/private/wireguard-go");
        if (!rootCopy.isEmpty()) {
            QVERIFY(QDir().mkpath(m_box->path("state/private")));
            // "same" is a marker, not content: it asks for a copy with exactly the bytes the
            // program has now. Any other text is written as it is and counts as an outdated copy.
            m_box->writeFile("state/private/wireguard-go", rootCopy == "same" ? m_box->readFile("res/wireguard-go") : rootCopy);
            QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
        }
        const QByteArray copyBefore = m_box->readFile("state/private/wireguard-go");
        const SystemState before = system();
        // Generated before the program is changed below, so the script carries the digest of the
        // original. Swapping the two steps would make the changed file look like the right one.
        const QString script = setupScript(baseSettings());
        if (changedAfterReading)
            m_box->writeFile("res/wireguard-go", "#!/bin/bash\n: > \"$STANDIN_DIR/rewritten-ran\"\n");
        const auto run = m_box->runScript(script);
        QVERIFY(!QFileInfo::exists(m_box->path("rewritten-ran")));
        QCOMPARE(log().contains("Copied wireguard-go from " + program), copied);
        if (refused) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("wireguard-go at " + program + " is not the one the program checked"), qPrintable(run.err));
            QVERIFY(only(m_box->calls(), {"wireguard-go"}).isEmpty());
            // Root's copy is as it was: no half-made file beside it either.
            QCOMPARE(m_box->readFile("state/private/wireguard-go"), copyBefore);
            // The copy is prepared under a longer name that starts with "wireguard-go.", so the
            // pattern would find one that was begun and not cleared away.
            QCOMPARE(QDir(m_box->path("state/private")).entryList({"wireguard-go.*"}, QDir::Files), QStringList());
            verifyNothingLeft(before);
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(m_box->readFile("wg-go.path"), (copy + '\n').toUtf8());
        QCOMPARE(m_box->readFile("state/private/wireguard-go"), m_box->readFile("res/wireguard-go"));
        if (copied)
            QCOMPARE(statOf(copy).st_mode & 0777, mode_t(0755));
        QCOMPARE(statOf(m_box->path("state/private")).st_mode & 0777, mode_t(0700));
    }

    // DNS is set on the network service of the default route's interface,
    // whatever the service order lists first, and put back on that service.
    void dnsGoesToTheDefaultRoutesService_data()
    {
        QTest::addColumn<QByteArray>("ipv4");    // the interface of the IPv4 default route, empty for none
        QTest::addColumn<QByteArray>("ipv6");    // of the IPv6 one
        QTest::addColumn<QString>("service");
        QTest::newRow("Wi-Fi, another service listed first") << QByteArray("en0") << QByteArray() << "Wi-Fi";
        QTest::newRow("the first service listed") << QByteArray("bridge0") << QByteArray() << "Thunderbolt Bridge";
        QTest::newRow("a name with spaces and slashes") << QByteArray("en7") << QByteArray() << "USB 10/100/1000 LAN";
        // The list has en11 but no en1. Looking for the name as the start of a device would pick
        // "Display Ethernet", so the whole name has to match; with no match the first enabled
        // service is used.
        QTest::newRow("no device of that name, only a longer one") << QByteArray("en1") << QByteArray() << "Thunderbolt Bridge";
        QTest::newRow("IPv6 default route only") << QByteArray() << QByteArray("en0") << "Wi-Fi";
        // With nothing to go by, the first service in the list is taken, skipping the one marked
        // "(*)" as disabled.
        QTest::newRow("no default route: the first enabled service") << QByteArray() << QByteArray() << "Thunderbolt Bridge";
    }
    void dnsGoesToTheDefaultRoutesService()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(QString, service);
        // The disabled Ethernet entry names the same device, en0, as Wi-Fi and stands before it. A
        // search by device alone would stop there, so disabled entries have to be passed over.
        m_box->writeFile("service-order", R"(An asterisk (*) denotes that a network service is disabled.
(*) Ethernet
(Hardware Port: Ethernet, Device: en0)

(1) Thunderbolt Bridge
(Hardware Port: Thunderbolt Bridge, Device: bridge0)

(2) Wi-Fi
(Hardware Port: Wi-Fi, Device: en0)

(3) USB 10/100/1000 LAN
(Hardware Port: USB 10/100/1000 LAN, Device: en7)

(4) Display Ethernet
(Hardware Port: Display Ethernet, Device: en11)

)");
        m_box->writeFile("default-interface", ipv4);
        m_box->writeFile("default-interface6", ipv6);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.dns = QStringLiteral("1.1.1.1");
        const SystemState before = system();
        const auto up = m_box->runScript(setupScript(s));
        QVERIFY2(up.exitCode == 0, qPrintable(up.err));
        QCOMPARE(only(m_box->calls(), {"networksetup"}),
                 (Calls{cmd("networksetup -listnetworkserviceorder"), {"networksetup", "-getdnsservers", service},
                        {"networksetup", "-setdnsservers", service, "1.1.1.1"}}));
        QCOMPARE(m_box->readFile("state/private/dns-service"), (service + '\n').toUtf8());
        // Put back on that service, even once the default route has moved elsewhere.
        m_box->writeFile("default-interface", "bridge0\n");
        m_box->clearCalls();
        QCOMPARE(m_box->runScript(teardownScript()).exitCode, 0);
        // The teardown asks for no service order at all. It uses the recorded name, so the servers
        // go back to the service they were taken from, even though the default route now leads
        // through bridge0.
        QCOMPARE(only(m_box->calls(), {"networksetup"}),
                 (Calls{{"networksetup", "-setdnsservers", service, "192.168.1.1"}}));
        verifyNothingLeft(before);
    }

    // --- the manager on this back end, end to end ----------------------------

    void managerAgainstStandIns()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun4")));
        // A trap in each line: utun40 begins with the wanted name, the address line has "-" in
        // place of some counters, and the link line has no address, so its columns are one to the
        // left of the header. The right reading is 345 bytes in and 890 out, from the last line.
        m_box->writeFile("netstat-ibn",
                         "Name  Mtu   Network       Address  Ipkts Ierrs Ibytes Opkts Oerrs Obytes Coll\n"
                         "utun40 1420 <Link#19>  1 0 111 1 0 222 0\n"
                         "utun4 1420 10.66.0.2/32 10.66.0.2 1 - 5 1 - 6\n"
                         "utun4 1420 <Link#18> 12 0 345 67 0 890 0\n");
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        qputenv("STANDIN_WG_NAME", "utun4");
        const SystemState before = system();
        auto manager = std::make_unique<TunnelManager>(std::make_unique<MacosTunnelBackend>(m_box->options()));
        const QString config = "[Interface]\nPrivateKey = " + kPrivateKey
            + "\nAddress = 10.66.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = " + kPublicKey
            + "\nEndpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n";
        // The two optionals mean different things: the outer one is set once the callback has run,
        // the inner one holds the failure, if any. An empty inner value is therefore a success,
        // and an empty outer one means still waiting.
        const auto startAndWait = [&](TunnelManager &m) {
            std::optional<std::optional<TunnelFailure>> started;
            m.startTunnel(config, [&started](const std::optional<TunnelFailure> &f) { started = f; });
            QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 30000);
            QVERIFY2(!*started, qPrintable((*started)->description()));
        };
        // Asks for the status and waits up to 1000 times 10 ms, about ten seconds. It loops by
        // hand because the QTRY macros return without a value and cannot be used in a function
        // that returns one. Without an answer it returns an empty optional, which matches neither
        // true nor false in the checks.
        const auto status = [](TunnelManager &m) {
            std::optional<bool> up;
            m.getStatus([&up](bool u) { up = u; });
            for (int i = 0; i < 1000 && !up; ++i)
                QTest::qWait(10);
            return up;
        };
        startAndWait(*manager);
        QVERIFY(manager->isConnected());
        const QString wgFile = manager->configPath().value();
        // The configuration file holds the private key, so only its owner may read it.
        QCOMPARE(statOf(wgFile).st_mode & 0777, mode_t(0600));
        QCOMPARE(m_box->readFile("dns-state"), QByteArray("1.1.1.1\n"));
        QCOMPARE(status(*manager), std::optional(true));
        QCOMPARE(only(m_box->calls(), {"pgrep"}).last(),
                 (QStringList{"pgrep", "-F", m_box->path("state/wireguard-go.pid"), "-f", "wireguard-go.*utun"}));
        std::optional<std::optional<TransferReading>> reading;
        manager->currentTransfer([&reading](const std::optional<TransferReading> &t) { reading = t; });
        QTRY_VERIFY(reading.has_value());
        QCOMPARE(*reading, std::optional(TransferReading{345, 890}));

        // The program dies; a new one finds the tunnel up and adopts it for the same configuration.
        manager.reset();
        m_box->clearCalls();
        manager = std::make_unique<TunnelManager>(std::make_unique<MacosTunnelBackend>(m_box->options()));
        manager->checkForLeftovers();
        QVERIFY(manager->waitForBackgroundWork(5000));
        // The running tunnel is first seen as a leftover. Starting with the same configuration
        // then takes it over, which the absence of a prompt below confirms.
        QVERIFY(manager->hasLeftovers());
        startAndWait(*manager);
        QVERIFY(only(m_box->calls(), {"osascript"}).isEmpty()); // no prompt, no setup
        QCOMPARE(status(*manager), std::optional(true));

        // The kill switch turned on, then off, while connected: the anchor follows at once.
        const auto updateFirewall = [&](TunnelManager &m, const KillSwitchSettings &k) {
            // The callback's failure is not examined here, only that it came. Whether the change
            // worked is read from the anchor's record after each call.
            bool done = false;
            m.updateFirewall(k, [&done](const std::optional<TunnelFailure> &) { done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        };
        updateFirewall(*manager, {true, {}, false});
        QCOMPARE(firewallMode(), QByteArray("block"));
        updateFirewall(*manager, {false, {}, false});
        QCOMPARE(firewallMode(), QByteArray("guard"));
        QCOMPARE(only(m_box->calls(), {"osascript"}).size(), 2);
        QCOMPARE(status(*manager), std::optional(true));
        // Cleared so that the count of prompts below starts from zero and can belong only to the
        // teardown.
        m_box->clearCalls();

        // wireguard-go is killed from outside (its interface and routes go with it): the status
        // drops and the teardown runs on its own.
        QCOMPARE(QProcess::execute(m_box->binDir() + "/pkill", {}), 0);
        // Asking for the status is what brings the death to light: the answer is false, and the
        // manager starts the teardown by itself, which is awaited next.
        QCOMPARE(status(*manager), std::optional(false));
        QTRY_VERIFY_WITH_TIMEOUT(only(m_box->calls(), {"osascript"}).size() == 1, 30000);
        QVERIFY(manager->waitForBackgroundWork(30000));
        // Unset before the last checks, or a later test in this process would have its interface
        // named utun4.
        qunsetenv("STANDIN_WG_NAME");
        verifyNothingLeft(before);
        QVERIFY(!manager->hasLeftovers());
        QVERIFY(!QFileInfo::exists(wgFile));
        bool stopped = false;
        manager->stopTunnel([&stopped](const std::optional<TunnelFailure> &) { stopped = true; });
        // Checked with no wait in between, so the callback must have been called from within
        // stopTunnel itself.
        QVERIFY(stopped); // nothing left to take down: answered at once
    }

    // The unprivileged side trusts only regular files that root wrote.
    void recordsAreReadOnlyFromRoot()
    {
        // The interface record is a link to a well-formed file, and the counters for utun4 are
        // there to be read. If the link were followed, readTransfer would succeed, so its empty
        // answer shows that the record was turned down.
        QDir().mkpath(m_box->stateDir());
        m_box->writeFile("elsewhere", "utun4\n");
        QVERIFY(QFile::link(m_box->path("elsewhere"), m_box->path("state/iface")));
        m_box->writeFile("state/active", "setup\n");
        m_box->writeFile("netstat-ibn", "utun4 1420 <Link#18> 12 0 345 67 0 890 0\n");
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        MacosTunnelBackend b(m_box->options());
        QVERIFY(!b.readTransfer());
        QVERIFY(!b.isTunnelAlive()); // no pid record at all
        // The "active" marker alone is enough to report a leftover. Once it is removed, the link
        // that remains does not count as a record, and the answer becomes none.
        QCOMPARE(b.inspectLeftovers(), Leftovers::stale);
        QFile::remove(m_box->path("state/active"));
        QCOMPARE(b.inspectLeftovers(), Leftovers::none);
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop for the manager's callbacks
// but no need for a display. The include below brings in the meta-object code, which is needed
// here because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMacosScripts)
#include "tst_macos_scripts.moc"
