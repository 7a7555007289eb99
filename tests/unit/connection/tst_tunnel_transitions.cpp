// What the app asks of the host, in which order and with which flags, for
// each way the tunnel moves, kill switch on and off: a server switch, the
// handshake watch's reconnect, the cap's end with "Continue free" or with the
// sheet dismissed, a move that fails, the banner's Reconnect, a block found at
// start-up, settings changed while connected, and quitting. The fake host
// follows the firewall as the real one does and notes any moment at which
// traffic could have left in the clear.

#include "connection_harness.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/handshake_watch.h>
#include <core/providers/session_limit_controller.h>
#include <core/providers/settings_notifier.h>
#include <core/services/free_session_cache_service.h>
#include <core/services/ip_service.h>

#include <QElapsedTimer>
#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;
using Answer = FakeTunnelHost::Answer;

namespace {

constexpr qint64 kCapMs = 90 * 60'000;

// The host calls that change the tunnel or the block, stops marked "keep" when they keep it.
QStringList tunnelCalls(const FakeTunnelHost &host)
{
    QStringList out;
    for (const auto &call : host.calls()) {
        if (call.method == QLatin1String("getStatus") || call.method == QLatin1String("getStats"))
            continue;
        const bool keep = call.arguments.toMap().value(QStringLiteral("keepKillSwitch")).toBool();
        out << (call.method == kStop && keep ? QStringLiteral("stopTunnel keep") : call.method);
    }
    return out;
}

struct Rig {
    explicit Rig(bool killSwitch)
    {
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers/recommended"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonValue::Null}}));
        h.get<SettingsNotifier>().setKillSwitch(killSwitch);
        h.scriptFreeConnect();
        (void)h.get<SessionLimitController>(); // the app has it watching from the start
        await(c().connectAsync(server(7)));
        if (c().connectionState() != State::connected)
            throw std::runtime_error("not connected");
        h.host.clearCalls();
        QObject::connect(&c(), &ConnectionNotifier::connectionStateChanged, &c(),
                         [this] { states << c().connectionState(); });
    }
    ConnectionNotifier &c() { return h.get<ConnectionNotifier>(); }
    // The free-session cap runs out; the user's choice is awaited.
    void capRunsOut()
    {
        h.clock->advance(kCapMs);
        QTRY_VERIFY(h.get<SessionLimitController>().awaitingContinue());
    }

    Harness h;
    QList<State> states;
};

} // namespace

class TestTunnelTransitions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A switch and a reconnect are one operation: a stop that keeps the
    // block, then the new start; the screens see connecting, never
    // disconnected; no moment lets traffic out, kill switch or not.
    void movesKeepTheBlockUntilTheNewTunnel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("killSwitch");
        for (bool on : {true, false}) {
            const char *ks = on ? ", kill switch on" : ", kill switch off";
            QTest::addRow("server switch%s", ks) << QStringLiteral("switch") << on;
            QTest::addRow("handshake reconnect%s", ks) << QStringLiteral("reconnect") << on;
        }
    }
    void movesKeepTheBlockUntilTheNewTunnel()
    {
        QFETCH(QString, how);
        QFETCH(bool, killSwitch);
        Rig r(killSwitch);
        r.h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-2"));
        if (how == QLatin1String("switch"))
            await(r.c().switchToAsync(server(8)));
        else
            await(r.h.get<HandshakeWatch>().reconnectAsync());

        QCOMPARE(tunnelCalls(r.h.host), (QStringList{"stopTunnel keep", kStart}));
        QVERIFY(!r.h.host.wasOpen());
        QCOMPARE(r.states, (QList<State>{State::connecting, State::connected}));
        QCOMPARE(r.c().connectedServer()->id, how == QLatin1String("switch") ? 8 : 7);
        QVERIFY(!r.c().killSwitchBlocking());
        // The old free session ended at the backend; the new one lives on.
        QTRY_COMPARE(r.h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
        QCOMPARE(r.h.backend.requestsTo(QStringLiteral("/api/free/disconnect"))
                     .constFirst()
                     .json()
                     .value(QStringLiteral("session_token"))
                     .toString(),
                 QStringLiteral("sess-1"));
    }

    // A move whose new tunnel never comes: with the kill switch on the block
    // stays and the banner offers Reconnect (itself a move) and "Stop
    // blocking"; with it off the block goes.
    void failedMove_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("killSwitch");
        for (bool on : {true, false}) {
            const char *ks = on ? ", kill switch on" : ", kill switch off";
            QTest::addRow("backend refuses%s", ks) << QStringLiteral("backend") << on;
            QTest::addRow("host cannot start%s", ks) << QStringLiteral("host") << on;
        }
    }
    void failedMove()
    {
        QFETCH(QString, failure);
        QFETCH(bool, killSwitch);
        Rig r(killSwitch);
        if (failure == QLatin1String("backend"))
            r.h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/connect"),
                               FixtureResponse::json(503, QByteArray(R"({"message":"full"})")));
        else
            r.h.host.scriptOnce(kStart, Answer::error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("wireguard-go died")));
        await(r.c().switchToAsync(server(8)));

        QCOMPARE(r.c().connectionState(), State::disconnected);
        QVERIFY(!r.c().connectionError().isEmpty());
        QStringList expected{"stopTunnel keep"};
        if (failure == QLatin1String("host"))
            expected << kStart;
        expected << (killSwitch ? kAsk : kRelease);
        QCOMPARE(tunnelCalls(r.h.host), expected);
        QCOMPARE(r.h.host.isBlocking(), killSwitch);
        QCOMPARE(r.c().killSwitchBlocking(), killSwitch);
        QCOMPARE(r.h.host.wasOpen(), !killSwitch);
        if (!killSwitch)
            return;

        // The banner's Reconnect is a move as well: the block holds until the tunnel is up.
        r.h.host.clearCalls();
        r.h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-3"));
        await(r.c().toggleAsync(server(8)));
        QCOMPARE(r.c().connectionState(), State::connected);
        QCOMPARE(tunnelCalls(r.h.host), (QStringList{"stopTunnel keep", kStart}));
        QVERIFY(!r.h.host.wasOpen());
        QVERIFY(!r.c().killSwitchBlocking());
    }

    // "Stop blocking" on the banner after a failed move lifts the block.
    void stopBlockingAfterAFailedMove()
    {
        Rig r(true);
        r.h.host.scriptOnce(kStart, Answer::error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("no")));
        await(r.c().switchToAsync(server(8)));
        QVERIFY(r.c().killSwitchBlocking());
        r.h.host.clearCalls();
        await(r.c().disconnectAsync());
        QCOMPARE(tunnelCalls(r.h.host), QStringList{kRelease});
        QVERIFY(!r.c().killSwitchBlocking());
        QVERIFY(r.h.host.isOpen());
    }

    // The cap ends the session: with the kill switch on the block holds
    // while the sheet is up, shows with its banner when the sheet is left,
    // and holds through "Continue free" until the new tunnel; with it off
    // the block goes with the tunnel.
    void capEnd_data()
    {
        QTest::addColumn<bool>("continueFree");
        QTest::addColumn<bool>("killSwitch");
        for (bool on : {true, false}) {
            const char *ks = on ? ", kill switch on" : ", kill switch off";
            QTest::addRow("continue free%s", ks) << true << on;
            QTest::addRow("sheet dismissed%s", ks) << false << on;
        }
    }
    void capEnd()
    {
        QFETCH(bool, continueFree);
        QFETCH(bool, killSwitch);
        Rig r(killSwitch);
        auto &limit = r.h.get<SessionLimitController>();
        r.capRunsOut();
        QCOMPARE(tunnelCalls(r.h.host), QStringList{killSwitch ? QStringLiteral("stopTunnel keep") : kStop});
        QCOMPARE(r.h.host.isBlocking(), killSwitch);
        QVERIFY(!r.c().killSwitchBlocking()); // the sheet is up, not the banner
        QCOMPARE(r.h.host.wasOpen(), !killSwitch);

        r.h.host.clearCalls();
        if (continueFree) {
            r.h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-2"));
            await(limit.continueSessionAsync());
            QCOMPARE(r.c().connectionState(), State::connected);
            QCOMPARE(tunnelCalls(r.h.host), (QStringList{"stopTunnel keep", kStart}));
            QCOMPARE(r.h.host.wasOpen(), !killSwitch);
            QVERIFY(!r.c().killSwitchBlocking());
        } else {
            limit.dismissContinue();
            QTRY_COMPARE(r.c().killSwitchBlocking(), killSwitch);
            QCOMPARE(tunnelCalls(r.h.host), killSwitch ? QStringList{kAsk} : QStringList{});
            QCOMPARE(r.h.host.isBlocking(), killSwitch);
            QCOMPARE(r.c().connectionState(), State::disconnected);
        }
    }

    // A block found when the app starts stays, with its banner, while the
    // kill switch is on: the last session did not end by the user's
    // Disconnect. Nothing to restore, an expired session and a restore that
    // fails all keep it.
    void blockFoundAtStart_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<bool>("killSwitch");
        for (bool on : {true, false}) {
            const char *ks = on ? ", kill switch on" : ", kill switch off";
            QTest::addRow("nothing cached%s", ks) << QStringLiteral("none") << on;
            QTest::addRow("expired session%s", ks) << QStringLiteral("expired") << on;
            QTest::addRow("restore fails%s", ks) << QStringLiteral("fails") << on;
        }
    }
    void blockFoundAtStart()
    {
        QFETCH(QString, cache);
        QFETCH(bool, killSwitch);
        Harness h;
        h.get<SettingsNotifier>().setKillSwitch(killSwitch);
        h.host.setBlocking(true);
        if (cache != QLatin1String("none")) {
            const qint64 minutesAgo = cache == QLatin1String("expired") ? 120 : 10;
            await(h.get<FreeSessionCacheService>().write(90, wgConfig(), server(6), QStringLiteral("sess-old"),
                                                          h.clock->now().addSecs(-60 * minutesAgo)));
        }
        if (cache == QLatin1String("fails"))
            h.host.scriptOnce(kStart, Answer::error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("Password prompt was cancelled")));
        auto &c = h.get<ConnectionNotifier>();
        await(c.restoreSessionIfNeededAsync());
        QCOMPARE(c.connectionState(), State::disconnected);
        QTRY_COMPARE(c.killSwitchBlocking(), killSwitch);
        QCOMPARE(h.host.isBlocking(), killSwitch);
        QVERIFY(c.connectionError().isEmpty());
    }

    // The kill switch and "Allow local network" changed while connected
    // reach the host at once; a tunnel that dies afterwards leaves the block
    // exactly when the switch is on by then.
    void firewallSettingsWhileConnected_data()
    {
        QTest::addColumn<bool>("killSwitchBefore");
        QTest::addColumn<QString>("change");
        QTest::newRow("kill switch turned on") << false << QStringLiteral("kill switch");
        QTest::newRow("kill switch turned off") << true << QStringLiteral("kill switch");
        QTest::newRow("local network allowed") << false << QStringLiteral("local network");
    }
    void firewallSettingsWhileConnected()
    {
        QFETCH(bool, killSwitchBefore);
        QFETCH(QString, change);
        Rig r(killSwitchBefore);
        auto &settings = r.h.get<SettingsNotifier>();
        if (change == QLatin1String("kill switch"))
            settings.setKillSwitch(!killSwitchBefore);
        else
            settings.setAllowLocalNetwork(true);
        QTRY_COMPARE(tunnelCalls(r.h.host), QStringList{kFirewall});
        const QVariantMap sent = r.h.host.calls().constLast().arguments.toMap();
        QCOMPARE(sent.value(QStringLiteral("killSwitch")).toBool(), settings.killSwitch());
        QCOMPARE(sent.value(QStringLiteral("allowLocalNetwork")).toBool(), settings.allowLocalNetwork());
        QVERIFY(sent.contains(QStringLiteral("killSwitchAllow")));
        QCOMPARE(r.c().connectionState(), State::connected);
        QVERIFY(r.h.host.isUp());

        r.h.host.setUp(false);
        r.h.clock->advance(ConnectionNotifier::kStatusPollMs);
        QTRY_COMPARE(r.c().connectionState(), State::disconnected);
        QTRY_COMPARE(r.c().killSwitchBlocking(), settings.killSwitch());
        QCOMPARE(r.h.host.isBlocking(), settings.killSwitch());
    }

    // A setting changed while the tunnel starts reaches the host once it is up.
    void firewallSettingChangedWhileStarting()
    {
        Harness h;
        h.scriptFreeConnect();
        h.host.scriptOnce(kStart, Answer::hold());
        auto &c = h.get<ConnectionNotifier>();
        (void)c.connectAsync(server(7));
        QTRY_COMPARE(h.host.heldCount(), 1);
        h.get<SettingsNotifier>().setKillSwitch(true);
        QCOMPARE(h.host.count(kFirewall), 0); // nothing beside the start in flight
        h.host.release();
        QTRY_COMPARE(h.host.count(kFirewall), 1);
        QVERIFY(h.host.killSwitch());
    }

    // Quitting while the public address is still being looked up: the
    // look-up ends at once (no later service is asked) and the tunnel goes
    // down without waiting on it.
    void quitCancelsThePublicAddressLookUp()
    {
        Harness h;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("ip"), QStringLiteral("198.51.100.23")}},
                                               30'000));
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();
        auto &ip = h.get<IpService>();
        await(c.connectAsync(server(7)));
        QTRY_COMPARE(ip.pendingRequests(), 1);

        QElapsedTimer quitting;
        quitting.start();
        await(c.quitAsync());
        QVERIFY2(quitting.elapsed() < 2000, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(c.connectionState(), State::disconnected);
        QVERIFY(c.quitting());
        QCOMPARE(ip.pendingRequests(), 0);
        QVERIFY(c.publicIp().isEmpty());
        QTest::qWait(100);
        // The first service was asked; the three after it never were.
        for (const char *path : {"/v2/ip.json", "/json", "/json/"})
            QCOMPARE(h.backend.requestsTo(QString::fromLatin1(path)).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTunnelTransitions)
#include "tst_tunnel_transitions.moc"
