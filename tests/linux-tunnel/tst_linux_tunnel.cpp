// The Linux back end for real: TunnelManager brings a WireGuard tunnel up in
// a network namespace against a real peer, and every stop or failure leaves
// the namespace exactly as it was.
#include "netns_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

using selu::test::NetnsHarness;

class TestLinuxTunnel : public QObject {
    Q_OBJECT

private:
    NetnsHarness m_net;
    NetnsHarness::Snapshot m_baseline;

    void verifyPristine()
    {
        const auto now = m_net.snapshot();
        QVERIFY2(now == m_baseline, qPrintable(NetnsHarness::describe(m_baseline, now)));
        QVERIFY2(m_net.runDirEntries().isEmpty(), qPrintable(m_net.runDirEntries().join(' ')));
        QVERIFY(m_net.clientProcesses().isEmpty());
    }

    QPair<qint64, qint64> counters()
    {
        const QStringList parts = m_net.command(QStringLiteral("stats")).split(' ');
        return parts.size() == 2 ? qMakePair(parts[0].toLongLong(), parts[1].toLongLong()) : qMakePair(-1LL, -1LL);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: it creates network namespaces and a WireGuard interface");
        const QString why = m_net.setUp();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(m_net.startDriver());
        m_baseline = m_net.snapshot();
        QVERIFY(m_baseline.links.contains(QLatin1String("veth0")));
    }

    void cleanupTestCase() { m_net.tearDown(); }

    void connectCarriesTrafficThenLeavesNoTrace()
    {
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        QCOMPARE(m_net.command("stats"), QStringLiteral("none"));
        QCOMPARE(m_net.command("start " + m_net.writeConfig({})), QStringLiteral("ok"));
        QCOMPARE(m_net.command("status"), QStringLiteral("true"));

        // Everything but WireGuard's marked packets goes to the tunnel's own
        // table; no route sends other traffic to the server's address outside.
        QString routes;
        QString rules;
        QString mark;
        NetnsHarness::run("ip", {"-n", m_net.clientNs(), "route", "show", "table", "51820"}, &routes);
        NetnsHarness::run("ip", {"-n", m_net.clientNs(), "rule"}, &rules);
        NetnsHarness::run("ip", {"netns", "exec", m_net.clientNs(), "wg", "show", m_net.clientIface(), "fwmark"}, &mark);
        QVERIFY2(routes.contains("default dev " + m_net.clientIface()), qPrintable(routes));
        QVERIFY2(rules.contains("not from all fwmark 0xca6c lookup 51820"), qPrintable(rules));
        QVERIFY2(rules.contains("from all lookup main suppress_prefixlength 0"), qPrintable(rules));
        QCOMPARE(mark.trimmed(), QStringLiteral("0xca6c"));
        NetnsHarness::run("ip", {"-n", m_net.clientNs(), "route"}, &routes);
        QVERIFY2(!routes.contains("10.251.0.1"), qPrintable(routes));
        QString link;
        NetnsHarness::run("ip", {"-n", m_net.clientNs(), "link", "show", m_net.clientIface()}, &link);
        QVERIFY2(link.contains("mtu 1420"), qPrintable(link));

        const auto before = counters();
        QVERIFY(before.first >= 0);
        QVERIFY(m_net.ping(false));
        QVERIFY(m_net.ping(true));
        const auto after = counters();
        QVERIFY2(after.first > before.first && after.second > before.second,
                 qPrintable(QStringLiteral("%1/%2 -> %3/%4").arg(before.first).arg(before.second).arg(after.first).arg(after.second)));

        const QByteArray log = m_net.setupLog();
        QVERIFY(log.contains("VPN connected successfully"));
        QVERIFY(!log.contains(m_net.clientPrivateKey().toLatin1()));

        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        QCOMPARE(m_net.command("stats"), QStringLiteral("none"));
        verifyPristine();
    }

    void dnsIsSetAndRestored()
    {
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1, fd66::1"})), QStringLiteral("ok"));
        QFile resolv(m_net.resolvConfPath());
        QVERIFY(resolv.open(QIODevice::ReadOnly));
        const QByteArray during = resolv.readAll();
        QVERIFY2(during.contains("nameserver 10.66.0.1\nnameserver fd66::1\n"), during.constData());
        QVERIFY(!during.contains("192.0.2.53"));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    void deadWireguardGoIsTakenDownWithinOnePoll()
    {
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1"})), QStringLiteral("ok"));
        const qint64 pid = m_net.clientWireguardGoPid();
        QVERIFY(pid > 0);
        QVERIFY(m_net.clientProcesses().contains(pid)); // ours, started by this test
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // One status poll sees it gone...
        QDeadlineTimer deadline(2000);
        while (QFileInfo::exists(QStringLiteral("/proc/%1/comm").arg(pid)) && !deadline.hasExpired())
            QThread::msleep(20);
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        // ...and starts the teardown: routes, links and resolv.conf as before, not only the flag.
        QCOMPARE(m_net.command("wait"), QStringLiteral("ok"));
        verifyPristine();
        QCOMPARE(m_net.command("leftovers"), QStringLiteral("false"));
        QCOMPARE(m_net.command("start " + m_net.writeConfig({})), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // The configuration that macOS takes (two commas between networks, a
    // trailing space) loads into the real wg setconf too.
    void allowedIpsWithAnEmptyPieceLoadIntoWg()
    {
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.allowedIps = "10.66.0.0/24,,fd66::/64 "})),
                 QStringLiteral("ok"));
        QString allowed;
        NetnsHarness::run("ip", {"netns", "exec", m_net.clientNs(), "wg", "show", m_net.clientIface(), "allowed-ips"},
                          &allowed);
        QVERIFY2(allowed.contains("10.66.0.0/24") && allowed.contains("fd66::/64"), qPrintable(allowed));
        QString routes;
        NetnsHarness::run("ip", {"-n", m_net.clientNs(), "route"}, &routes);
        QVERIFY2(routes.contains("10.66.0.0/24 dev " + m_net.clientIface()), qPrintable(routes));
        QVERIFY(m_net.ping(false));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // The program killed while connected, then started again: its manager
    // finds the tunnel and either adopts it (the same configuration comes
    // back) or takes it down (a stop).
    void restartAfterAKill_data()
    {
        QTest::addColumn<bool>("adopt");
        QTest::newRow("the session comes back: adopted") << true;
        QTest::newRow("nothing to bring back: taken down") << false;
    }
    void restartAfterAKill()
    {
        QFETCH(bool, adopt);
        const QString config = m_net.writeConfig({.dns = "10.66.0.1"});
        QCOMPARE(m_net.command("start " + config), QStringLiteral("ok"));
        const qint64 pid = m_net.clientWireguardGoPid();
        m_net.killDriver();
        QVERIFY(m_net.startDriver());
        QCOMPARE(m_net.command("leftovers"), QStringLiteral("true"));
        if (adopt) {
            QCOMPARE(m_net.command("start " + config), QStringLiteral("ok"));
            QCOMPARE(m_net.clientWireguardGoPid(), pid); // the same process: nothing was set up again
            QCOMPARE(m_net.command("status"), QStringLiteral("true"));
            QVERIFY(m_net.ping(false, 1));
        }
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    void failedSetupsLeaveNothing_data()
    {
        QTest::addColumn<QString>("peerKey");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("answer");
        QTest::newRow("peer key unreadable: refused before anything runs")
            << "bm90LWEta2V5" << "" << "error Invalid VPN configuration";
        QTest::newRow("endpoint unreachable") << "" << "[2001:db8::9]:51820"
                                              << "error Failed to establish VPN connection";
    }
    void failedSetupsLeaveNothing()
    {
        QFETCH(QString, peerKey);
        QFETCH(QString, endpoint);
        QFETCH(QString, answer);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1", .peerPublicKey = peerKey,
                                                             .endpoint = endpoint})),
                 answer);
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        verifyPristine();
    }

    // A connect begun: the interface and wireguard-go come up before the
    // configuration, with nothing routed to them; the start continues on them.
    void startContinuesOnThePreparedInterface()
    {
        QCOMPARE(m_net.command("prepare"), QStringLiteral("ok"));
        const qint64 pid = m_net.clientWireguardGoPid();
        QVERIFY(pid > 0);
        QVERIFY(m_net.clientProcesses().contains(pid));
        auto prepared = m_net.snapshot();
        QVERIFY2(prepared.links.contains(m_net.clientIface()), qPrintable(prepared.links));
        prepared.links = m_baseline.links;
        QVERIFY2(prepared == m_baseline, qPrintable(NetnsHarness::describe(m_baseline, prepared)));
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));

        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1"})), QStringLiteral("ok"));
        QCOMPARE(m_net.clientWireguardGoPid(), pid);
        QVERIFY(m_net.setupLog().contains("Continuing on " + m_net.clientIface().toLatin1() + " as prepared"));
        QVERIFY(m_net.ping(false));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // Whichever way the connect ends before its configuration comes, what
    // was prepared goes and the namespace is as before.
    void preparedInterfaceGoesWhenTheConnectDoesNotCome_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the request failed") << "cancel";
        QTest::newRow("the user disconnected") << "stop";
        QTest::newRow("the user disconnected with the kill switch kept") << "stop-keep";
        QTest::newRow("the program was killed") << "kill";
    }
    void preparedInterfaceGoesWhenTheConnectDoesNotCome()
    {
        QFETCH(QString, ending);
        QCOMPARE(m_net.command("prepare"), QStringLiteral("ok"));
        QVERIFY(m_net.clientWireguardGoPid() > 0);
        if (ending == QLatin1String("kill")) {
            // The runner sees its input end and takes the interface down itself.
            m_net.killDriver();
            QDeadlineTimer deadline(30000);
            while (!(m_net.snapshot() == m_baseline && m_net.runDirEntries().isEmpty()) && !deadline.hasExpired())
                QThread::msleep(50);
            QVERIFY(m_net.startDriver());
            QCOMPARE(m_net.command("leftovers"), QStringLiteral("false"));
        } else {
            QCOMPARE(m_net.command(ending), QStringLiteral("ok"));
        }
        verifyPristine();
        QCOMPARE(m_net.command("leftovers"), QStringLiteral("false"));
    }

    // The start checks that the interface is still the one prepared: one put
    // in its place meanwhile is refused, and taken down with the rest.
    void startRefusesAnInterfaceItDidNotPrepare()
    {
        QCOMPARE(m_net.command("prepare"), QStringLiteral("ok"));
        QVERIFY(NetnsHarness::run("ip", {"-n", m_net.clientNs(), "link", "del", m_net.clientIface()}) == 0);
        QVERIFY(NetnsHarness::run("ip", {"-n", m_net.clientNs(), "link", "add", m_net.clientIface(), "type", "veth",
                                         "peer", "name", m_net.clientIface() + "p"}) == 0);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({})), QStringLiteral("error Failed to establish VPN connection"));
        QVERIFY(m_net.setupLog().contains("is not the interface prepared for this connect"));
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        QCOMPARE(m_net.command("wait"), QStringLiteral("ok"));
        verifyPristine();
    }

    // While one runner holds a preparation, a second "prepare" is refused
    // and leaves the first one's interface alone.
    void secondPrepareIsRefused()
    {
        QCOMPARE(m_net.command("prepare"), QStringLiteral("ok"));
        const qint64 pid = m_net.clientWireguardGoPid();
        QString output;
        const QString runner = QCoreApplication::applicationDirPath() + QStringLiteral("/seluvpn-tunnel-runner");
        const int status = NetnsHarness::run(
            "ip", {"netns", "exec", m_net.clientNs(), "env", "SELU_TUNNEL_IFACE=" + m_net.clientIface(),
                   "SELU_TUNNEL_RUN_DIR=" + m_net.runDir(), "SELU_TUNNEL_STATE_DIR=" + m_net.stateDir(), runner,
                   "prepare"},
            &output);
        QCOMPARE(status, 2);
        QVERIFY2(output.contains("is already prepared for another connect"), qPrintable(output));
        QCOMPARE(m_net.clientWireguardGoPid(), pid);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({})), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    void teardownWhenNothingIsUpIsHarmless()
    {
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        QCOMPARE(m_net.command("teardown"), QStringLiteral("true"));
        QCOMPARE(m_net.command("teardown"), QStringLiteral("true"));
        verifyPristine();
    }
};

QTEST_GUILESS_MAIN(TestLinuxTunnel)
#include "tst_linux_tunnel.moc"
