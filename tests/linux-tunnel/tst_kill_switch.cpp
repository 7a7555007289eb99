// The kill switch and the leak guards for real: a WireGuard tunnel in a
// network namespace against a real peer, and a watcher on the peer's end of
// the "physical" link that counts every IPv4 and IPv6 packet the client sends
// there except the WireGuard flow to the endpoint and the link's own
// neighbour discovery. Outside the tunnel there is a resolver and web server
// (10.252.0.1, fd77::1) that answers every name with the in-tunnel server
// 10.66.0.1, so a query or a fetch that slips past the tunnel succeeds and
// is counted.
#include "netns_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

using selu::test::NetnsHarness;

namespace {

const QString kWatchTable = QStringLiteral("selu_watch");

} // namespace

class TestKillSwitch : public QObject {
    Q_OBJECT

private:
    NetnsHarness m_net;
    NetnsHarness::Snapshot m_baseline;
    QString m_baselineRuleset;
    QProcess m_responder;

    QString inClient(const QStringList &args, int *status = nullptr)
    {
        QString out;
        const int rc = NetnsHarness::run("ip", QStringList{"netns", "exec", m_net.clientNs()} + args, &out);
        if (status)
            *status = rc;
        return out;
    }

    QString clientRuleset() { return inClient({"nft", "list", "ruleset"}); }

    // A fetch from the client: the body, or empty when it failed.
    QString fetch(const QString &url, bool v6 = false)
    {
        int status = -1;
        const QString body = inClient({"curl", "-s", v6 ? "-6" : "-4", "--max-time", "3", url}, &status);
        return status == 0 ? body : QString();
    }

    // Starts counting afresh.
    void watch()
    {
        const QString rules = QStringLiteral(
            "table netdev %1 {}\ndelete table netdev %1\n"
            "table netdev %1 {\n"
            "    counter outside4 {}\n    counter outside6 {}\n"
            "    chain ingress {\n"
            "        type filter hook ingress device \"veth1\" priority 0; policy accept;\n"
            "        meta protocol ip ip daddr 10.251.0.1 udp dport 51820 return\n"
            "        meta protocol ip6 icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert,"
            " mld-listener-report, mld2-listener-report } return\n"
            "        meta protocol ip counter name \"outside4\"\n"
            "        meta protocol ip6 counter name \"outside6\"\n"
            "    }\n}\n").arg(kWatchTable);
        QString out;
        QCOMPARE(NetnsHarness::run("ip", {"netns", "exec", m_net.peerNs(), "nft", "-f", "-"}, &out, rules.toUtf8()), 0);
    }

    // Packets counted on the link since watch(): IPv4, IPv6.
    QPair<qint64, qint64> leaked()
    {
        auto count = [this](const char *name) {
            QString out;
            NetnsHarness::run("ip", {"netns", "exec", m_net.peerNs(), "nft", "list", "counter", "netdev", kWatchTable, name}, &out);
            static const QRegularExpression packets(QStringLiteral("packets (\\d+)"));
            const auto m = packets.match(out);
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        return {count("outside4"), count("outside6")};
    }

    void verifyPristine()
    {
        const auto now = m_net.snapshot();
        QVERIFY2(now == m_baseline, qPrintable(NetnsHarness::describe(m_baseline, now)));
        QCOMPARE(clientRuleset(), m_baselineRuleset);
        QVERIFY2(m_net.runDirEntries().isEmpty(), qPrintable(m_net.runDirEntries().join(' ')));
        QVERIFY(m_net.clientProcesses().isEmpty());
    }

    bool hasOurTable() { return clientRuleset().contains(QLatin1String("table inet seluvpn")); }

    void killClientWireguardGo()
    {
        const qint64 pid = m_net.clientWireguardGoPid();
        QVERIFY(pid > 0);
        QVERIFY(m_net.clientProcesses().contains(pid)); // ours, started by this test
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QDeadlineTimer deadline(2000);
        while (QFileInfo::exists(QStringLiteral("/proc/%1/comm").arg(pid)) && !deadline.hasExpired())
            QThread::msleep(20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: it creates network namespaces, a WireGuard interface and nftables tables");
        const QString why = m_net.setUp();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const QString c = m_net.clientNs();
        const QString p = m_net.peerNs();
        // The outside world: an IPv4 and an IPv6 address beyond the link, the client's own IPv6 default route.
        for (const QStringList &args : QList<QStringList>{
                 {"-n", p, "address", "add", "10.252.0.1/32", "dev", "lo"},
                 {"-n", p, "address", "add", "fd77::1/128", "dev", "lo"},
                 {"-n", c, "address", "add", "fd99::1/64", "dev", "veth0", "nodad"},
                 {"-n", p, "address", "add", "fd99::2/64", "dev", "veth1", "nodad"},
                 {"-n", c, "-6", "route", "add", "default", "via", "fd99::2"}}) {
            QString out;
            QVERIFY2(NetnsHarness::run("ip", args, &out) == 0, qPrintable(args.join(' ') + ": " + out));
        }
        QFile resolv(m_net.resolvConfPath());
        QVERIFY(resolv.open(QIODevice::WriteOnly | QIODevice::Truncate));
        resolv.write("nameserver 10.252.0.1\noptions timeout:1 attempts:1\n");
        resolv.close();

        m_responder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_responder.start("ip", {"netns", "exec", p, QCoreApplication::applicationDirPath() + "/selu-netns-responder",
                                 "10.66.0.1"});
        QVERIFY(m_responder.waitForReadyRead(10000));
        QCOMPARE(m_responder.readLine().trimmed(), QByteArray("ready"));

        QVERIFY(m_net.startDriver());
        m_baseline = m_net.snapshot();
        m_baselineRuleset = clientRuleset();

        // Without a tunnel the watcher sees the plain traffic: names resolve
        // outside and both families reach the outside world.
        watch();
        QCOMPARE(fetch("http://10.252.0.1/"), QStringLiteral("ok"));
        QCOMPARE(fetch("http://[fd77::1]/", true), QStringLiteral("ok"));
        const auto seen = leaked();
        QVERIFY2(seen.first > 0 && seen.second > 0, qPrintable(QStringLiteral("%1 %2").arg(seen.first).arg(seen.second)));
    }

    // A failed case leaves no tunnel or block for the next one.
    void cleanup() { m_net.command(QStringLiteral("stop")); }

    void cleanupTestCase()
    {
        if (m_responder.state() != QProcess::NotRunning) {
            m_responder.kill();
            m_responder.waitForFinished();
        }
        m_net.tearDown();
    }

    // Names resolved and pages fetched while connected all go through the
    // tunnel; with the kill switch, the endpoint's address itself is reached
    // only by the WireGuard flow.
    void connectedNothingLeavesBesideTheTunnel_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::newRow("kill switch off") << false;
        QTest::newRow("kill switch on") << true;
    }
    void connectedNothingLeavesBesideTheTunnel()
    {
        QFETCH(bool, killSwitch);
        const QString config = m_net.writeConfig({.dns = "10.66.0.1"});
        QCOMPARE(m_net.command((killSwitch ? "start-blocking " : "start ") + config), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1)); // the handshake is done before counting starts
        watch();
        for (const QString name : {"one.test", "two.example", "three.test"})
            QCOMPARE(fetch("http://" + name + "/"), QStringLiteral("ok"));
        if (killSwitch) {
            QCOMPARE(fetch("http://10.251.0.1/"), QString()); // beside the tunnel by the exclusion route
            QCOMPARE(m_net.command("blocking"), QStringLiteral("false")); // connected: not "blocking"
        }
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QCOMPARE(hasOurTable(), killSwitch);
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // The tunnel dies under the kill switch: nothing leaves until the user
    // disconnects (no query to the system's resolver, no IPv4, no IPv6),
    // except the backend's API, which stays reachable for a reconnect.
    void deadTunnelBlocksUntilTheUserDisconnects()
    {
        QCOMPARE(m_net.command("start-blocking " + m_net.writeConfig({.dns = "10.66.0.1"}) + " 10.252.0.1:8080"),
                 QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1));
        killClientWireguardGo();
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        QCOMPARE(m_net.command("wait"), QStringLiteral("ok")); // the teardown that status started
        QVERIFY2(!m_net.snapshot().links.contains(m_net.clientIface()), "the dead tunnel's interface is gone");

        watch();
        QCOMPARE(fetch("http://one.test/"), QString());
        QCOMPARE(fetch("http://10.252.0.1/"), QString());
        QCOMPARE(fetch("http://10.66.0.1/"), QString());
        QCOMPARE(fetch("http://[fd77::1]/", true), QString());
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QCOMPARE(fetch("http://10.252.0.1:8080/"), QStringLiteral("ok")); // the backend's API
        QVERIFY(hasOurTable());
        QCOMPARE(m_net.command("blocking"), QStringLiteral("true"));

        // A stop that keeps the block (the app's own clean-up) changes nothing.
        QCOMPARE(m_net.command("stop-keep"), QStringLiteral("ok"));
        QCOMPARE(m_net.command("blocking"), QStringLiteral("true"));

        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        QCOMPARE(m_net.command("blocking"), QStringLiteral("false"));
        QCOMPARE(fetch("http://10.252.0.1/"), QStringLiteral("ok"));
        verifyPristine();
    }

    // A reconnect behind a block that holds replaces it in one transaction and
    // carries traffic again.
    void reconnectWhileBlocking()
    {
        const QString config = m_net.writeConfig({.dns = "10.66.0.1"});
        QCOMPARE(m_net.command("start-blocking " + config), QStringLiteral("ok"));
        killClientWireguardGo();
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        QCOMPARE(m_net.command("blocking"), QStringLiteral("true"));
        QCOMPARE(m_net.command("start-blocking " + config), QStringLiteral("ok"));
        QCOMPARE(m_net.command("blocking"), QStringLiteral("false"));
        QCOMPARE(fetch("http://one.test/"), QStringLiteral("ok"));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // An IPv4-only configuration while the link has an IPv6 default route:
    // IPv6 does not leave beside the tunnel while connected, and works again after.
    void ipv4OnlyTunnelKeepsIpv6OffTheLink()
    {
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1", .allowedIps = "0.0.0.0/0"})),
                 QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1));
        watch();
        QCOMPARE(fetch("http://[fd77::1]/", true), QString());
        QCOMPARE(fetch("http://one.test/"), QStringLiteral("ok"));
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        QCOMPARE(fetch("http://[fd77::1]/", true), QStringLiteral("ok"));
        verifyPristine();
    }

    // Turning the switch off lifts the block at once and leaves the tunnel up.
    void switchOffLiftsTheBlockOnly()
    {
        QCOMPARE(m_net.command("start-blocking " + m_net.writeConfig({})), QStringLiteral("ok"));
        QVERIFY(hasOurTable());
        QCOMPARE(m_net.command("release"), QStringLiteral("ok"));
        QVERIFY(!hasOurTable());
        QCOMPARE(m_net.command("status"), QStringLiteral("true"));
        QVERIFY(m_net.ping(false, 1));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // A block left by a program that was killed goes at the next start when
    // no tunnel is wanted (the app's stop of leftovers).
    void leftoverBlockIsRemovedAtStart()
    {
        QCOMPARE(m_net.command("start-blocking " + m_net.writeConfig({})), QStringLiteral("ok"));
        killClientWireguardGo();
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        QCOMPARE(m_net.command("blocking"), QStringLiteral("true"));
        m_net.killDriver();
        QVERIFY(m_net.startDriver());
        QCOMPARE(m_net.command("leftovers"), QStringLiteral("true"));
        QCOMPARE(m_net.command("blocking"), QStringLiteral("true"));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        QCOMPARE(m_net.command("leftovers"), QStringLiteral("false"));
        verifyPristine();
    }
};

QTEST_GUILESS_MAIN(TestKillSwitch)
#include "tst_kill_switch.moc"
