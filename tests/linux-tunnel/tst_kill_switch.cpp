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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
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

    // The driver's firewall words of a start: the kill switch or not, the backend's API allowed.
    static QString firewallWords(bool killSwitch)
    {
        return killSwitch ? QStringLiteral(" +kill-switch 10.252.0.1:8080") : QStringLiteral(" 10.252.0.1:8080");
    }

    static void killSwitchRows()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::newRow("kill switch off") << false;
        QTest::newRow("kill switch on") << true;
    }

    // Starts counting afresh; with `apiToo` the backend's API (TCP 8080 on
    // the outside server), which the block lets through on purpose, is not counted.
    void watch(bool apiToo = false)
    {
        const QString rules = QStringLiteral(
            "table netdev %1 {}\ndelete table netdev %1\n"
            "table netdev %1 {\n"
            "    counter outside4 {}\n    counter outside6 {}\n"
            "    chain ingress {\n"
            "        type filter hook ingress device \"veth1\" priority 0; policy accept;\n"
            "        meta protocol ip ip daddr 10.251.0.1 udp dport 51820 return\n"
            "%2"
            "        meta protocol ip6 icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert,"
            " mld-listener-report, mld2-listener-report } return\n"
            "        meta protocol ip counter name \"outside4\"\n"
            "        meta protocol ip6 counter name \"outside6\"\n"
            "    }\n}\n").arg(kWatchTable, apiToo ? QStringLiteral("        meta protocol ip ip daddr 10.252.0.1 tcp dport 8080 return\n") : QString());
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

    // Traffic to the outside world while the tunnel moves: a ping every
    // 20 ms and a new connection every 100 ms, each packet on its own, so a
    // short gap in the firewall cannot hide behind a retry.
    class Prober {
    public:
        Prober(const QString &ns, const QString &stopFile)
            : m_stopFile(stopFile)
        {
            m_ping.start("ip", {"netns", "exec", ns, "ping", "-n", "-q", "-i", "0.02", "-W", "1", "10.252.0.1"});
            m_connect.start("ip", {"netns", "exec", ns, "bash", "-c",
                                   "while [ ! -e \"$1\" ]; do curl -s -4 --max-time 0.1 http://10.252.0.1/ > /dev/null;"
                                   " sleep 0.1; done",
                                   "prober", stopFile});
        }
        ~Prober() { stop(); }
        void stop()
        {
            QFile(m_stopFile).open(QIODevice::WriteOnly);
            if (m_ping.state() != QProcess::NotRunning) {
                m_ping.terminate();
                m_ping.waitForFinished(3000);
            }
            m_connect.waitForFinished(3000);
        }

    private:
        QString m_stopFile;
        QProcess m_ping;
        QProcess m_connect;
    };
    std::unique_ptr<Prober> probe()
    {
        const QString stop = QDir::temp().filePath(QStringLiteral("selu-prober-%1").arg(++m_probes));
        QFile::remove(stop);
        return std::make_unique<Prober>(m_net.clientNs(), stop);
    }
    int m_probes = 0;

    // Routes the local network pushes (DHCP, router advertisements) via the physical gateway.
    // "-6 NETWORK" for IPv6 (via the gateway's IPv6 address). Routes added
    // stay noted until removed, so that a failed case leaves none behind.
    QStringList m_pushed;
    void pushRoutes(const QStringList &routes, bool add)
    {
        for (const QString &route : routes) {
            if (add)
                m_pushed << route;
            else
                m_pushed.removeAll(route);
            QString out;
            const bool v6 = route.startsWith(QLatin1String("-6 "));
            const int rc = NetnsHarness::run("ip", QStringList{"-n", m_net.clientNs(), v6 ? "-6" : "-4", "route",
                                                               add ? "add" : "del", v6 ? route.mid(3) : route, "via",
                                                               v6 ? "fd99::2" : "10.250.0.2"},
                                             &out);
            if (add)
                QVERIFY2(rc == 0, qPrintable(route + ": " + out));
        }
    }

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
    void cleanup()
    {
        pushRoutes(QStringList(m_pushed), false);
        m_net.command(QStringLiteral("stop"));
    }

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
    void connectedNothingLeavesBesideTheTunnel_data() { killSwitchRows(); }
    void connectedNothingLeavesBesideTheTunnel()
    {
        QFETCH(bool, killSwitch);
        const QString config = m_net.writeConfig({.dns = "10.66.0.1"});
        QCOMPARE(m_net.command((killSwitch ? "start-blocking " : "start ") + config), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1)); // the handshake is done before counting starts
        watch();
        for (const QString name : {"one.test", "two.example", "three.test"})
            QCOMPARE(fetch("http://" + name + "/"), QStringLiteral("ok"));
        // The server's own address is reached through the tunnel too: only
        // WireGuard's marked packets take the physical link there.
        QCOMPARE(fetch("http://10.251.0.1/"), QStringLiteral("ok"));
        if (killSwitch)
            QCOMPARE(m_net.command("blocking"), QStringLiteral("false")); // connected: not "blocking"
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QVERIFY(hasOurTable()); // the guard of a full tunnel, kill switch or not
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

    // Turning the switch off while connected leaves the tunnel up and takes
    // effect at once: a split tunnel loses the block, a full tunnel keeps its guard.
    void switchOffWhileConnected_data()
    {
        QTest::addColumn<QString>("allowedIps");
        QTest::addColumn<bool>("tableAfter");
        QTest::newRow("split tunnel") << "10.66.0.0/24, fd66::/64" << false;
        QTest::newRow("full tunnel") << "" << true;
    }
    void switchOffWhileConnected()
    {
        QFETCH(QString, allowedIps);
        QFETCH(bool, tableAfter);
        QCOMPARE(m_net.command("start-blocking " + m_net.writeConfig({.allowedIps = allowedIps})), QStringLiteral("ok"));
        QVERIFY(hasOurTable());
        QCOMPARE(m_net.command("firewall"), QStringLiteral("ok"));
        QCOMPARE(hasOurTable(), tableAfter);
        QCOMPARE(m_net.command("status"), QStringLiteral("true"));
        QVERIFY(m_net.ping(false, 1));
        QCOMPARE(m_net.command("release"), QStringLiteral("ok")); // the older call does the same
        QCOMPARE(hasOurTable(), tableAfter);
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // Turned on while connected, the kill switch holds at once: the tunnel
    // dies right after and nothing leaves, before and after the teardown.
    void switchOnWhileConnectedHoldsAtOnce_data()
    {
        QTest::addColumn<QString>("allowedIps");
        QTest::newRow("split tunnel") << "10.66.0.0/24, fd66::/64";
        QTest::newRow("full tunnel") << "";
    }
    void switchOnWhileConnectedHoldsAtOnce()
    {
        QFETCH(QString, allowedIps);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.allowedIps = allowedIps}) + " 10.252.0.1:8080"),
                 QStringLiteral("ok"));
        QCOMPARE(hasOurTable(), allowedIps.isEmpty());
        QCOMPARE(m_net.command("firewall +kill-switch 10.252.0.1:8080"), QStringLiteral("ok"));
        QVERIFY(hasOurTable());
        killClientWireguardGo();
        watch();
        QCOMPARE(fetch("http://10.252.0.1/"), QString());
        QCOMPARE(fetch("http://[fd77::1]/", true), QString());
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QCOMPARE(m_net.command("status"), QStringLiteral("false"));
        QCOMPARE(m_net.command("blocking"), QStringLiteral("true"));
        QCOMPARE(fetch("http://10.252.0.1/"), QString());
        QCOMPARE(fetch("http://10.252.0.1:8080/"), QStringLiteral("ok")); // the backend's API
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // The app moves the tunnel (another server, a reconnect, a new free
    // session): the block stays from the stop to the new tunnel, kill switch
    // or not, and not one packet leaves beside the tunnel meanwhile.
    void movingTheTunnelLeaksNothing_data() { killSwitchRows(); }
    void movingTheTunnelLeaksNothing()
    {
        QFETCH(bool, killSwitch);
        const QString flags = firewallWords(killSwitch);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1"}) + flags), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1));
        const QString next = m_net.writeConfig({.dns = "10.66.0.1"});
        watch(true);
        {
            const auto prober = probe();
            QThread::msleep(300);
            QCOMPARE(m_net.command("stop-keep"), QStringLiteral("ok"));
            QVERIFY(hasOurTable());
            QThread::msleep(300); // the app asks the backend for the next configuration meanwhile
            QCOMPARE(fetch("http://10.252.0.1:8080/"), QStringLiteral("ok")); // which stays reachable
            QCOMPARE(m_net.command("start " + next + flags), QStringLiteral("ok"));
            QVERIFY(m_net.ping(false, 1));
            QThread::msleep(300);
        }
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        watch();
        QCOMPARE(fetch("http://one.test/"), QStringLiteral("ok"));
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // A move whose new tunnel fails: the block stays while the kill switch
    // wants it (the app offers to reconnect), and goes when it is off.
    void failedMoveKeepsTheBlockOnlyWithTheKillSwitch_data() { killSwitchRows(); }
    void failedMoveKeepsTheBlockOnlyWithTheKillSwitch()
    {
        QFETCH(bool, killSwitch);
        const QString flags = firewallWords(killSwitch);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({}) + flags), QStringLiteral("ok"));
        QCOMPARE(m_net.command("stop-keep"), QStringLiteral("ok"));
        watch();
        // A server whose name does not resolve (DNS off the tunnel is blocked): the setup fails.
        QVERIFY(m_net.command("start " + m_net.writeConfig({.endpoint = "vpn.nowhere.test:51820"}) + flags)
                    .startsWith(QLatin1String("error")));
        QCOMPARE(m_net.command("blocking"), killSwitch ? QStringLiteral("true") : QStringLiteral("false"));
        if (killSwitch) {
            QCOMPARE(fetch("http://10.252.0.1/"), QString());
            QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        } else {
            QCOMPARE(fetch("http://10.252.0.1/"), QStringLiteral("ok"));
        }
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // Routes the local network pushes while a full tunnel is up, kill switch
    // off: what they would pull out of the tunnel is dropped, not sent in the clear.
    void pushedRoutesCarryNothingInTheClear_data()
    {
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QString>("url");
        QTest::newRow("a host route") << QStringList{"10.252.0.1/32"} << "http://10.252.0.1/";
        QTest::newRow("a /1 pair") << QStringList{"0.0.0.0/1", "128.0.0.0/1"} << "http://10.252.0.1/";
        QTest::newRow("IPv6 host route") << QStringList{"-6 fd77::1/128"} << "http://[fd77::1]/";
    }
    void pushedRoutesCarryNothingInTheClear()
    {
        QFETCH(QStringList, routes);
        QFETCH(QString, url);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1"})), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1));
        pushRoutes(routes, true);
        watch();
        {
            const auto prober = probe();
            // What the pushed routes pull outside is dropped, not sent in the clear.
            QCOMPARE(fetch(url, url.contains(QLatin1Char('['))), QString());
        }
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        pushRoutes(routes, false);
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        verifyPristine();
    }

    // "Allow local network": the local network answers (and stops answering
    // when the setting goes off, at once); a public address behind a pushed
    // route still carries nothing in the clear.
    void localNetworkOnlyWhenAllowed()
    {
        QString out;
        QCOMPARE(NetnsHarness::run("ip", {"-n", m_net.peerNs(), "address", "add", "198.51.100.7/32", "dev", "lo"}, &out), 0);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1"}) + " +local"), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false, 1));
        QCOMPARE(fetch("http://10.250.0.2/"), QStringLiteral("ok")); // the gateway, on the local network
        pushRoutes({"198.51.100.7/32"}, true);
        watch();
        QCOMPARE(fetch("http://198.51.100.7/"), QString());
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QCOMPARE(m_net.command("firewall"), QStringLiteral("ok"));
        watch();
        QCOMPARE(fetch("http://10.250.0.2/"), QString());
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        NetnsHarness::run("ip", {"-n", m_net.peerNs(), "address", "del", "198.51.100.7/32", "dev", "lo"}, &out);
        pushRoutes({"198.51.100.7/32"}, false);
        verifyPristine();
    }

    // A configuration that writes the IPv6 default as "::0/0" where the
    // link has an IPv6 default route: it connects and carries IPv6 inside.
    void anotherSpellingOfTheIpv6DefaultConnects()
    {
        QCOMPARE(m_net.command("start " + m_net.writeConfig({.dns = "10.66.0.1", .allowedIps = "0.0.0.0/0, ::0/0"})),
                 QStringLiteral("ok"));
        QVERIFY(m_net.ping(true, 1));
        watch();
        QCOMPARE(fetch("http://[fd77::1]/", true), QStringLiteral("ok"));
        QCOMPARE(leaked(), qMakePair(0LL, 0LL));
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
