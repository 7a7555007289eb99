// What the connection controller does with the host's kill switch: a tunnel
// lost while the switch is on leaves the block in place and the app saying so
// (and offering to reconnect); the user's disconnect, the switch turned off
// and a sign-out lift it; a reconnect keeps it until the new tunnel is up.
// (The moves of the tunnel are in tst_tunnel_transitions.)

#include "connection_harness.h"

#include <core/config/app_config.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/settings_notifier.h>
#include <core/services/tunnel_service.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;

namespace {

bool keepsBlock(const runtime::MethodCall &call)
{
    return call.arguments.toMap().value(QStringLiteral("keepKillSwitch")).toBool();
}

runtime::MethodCall firstCallOf(const FakeTunnelHost &host, const QString &method)
{
    for (const auto &call : host.calls())
        if (call.method == method)
            return call;
    return {};
}
} // namespace

class TestKillSwitchState : public QObject {
    Q_OBJECT

    // Connected with the switch as given, then the host's tunnel dies and one status poll sees it.
    static void connectThenLoseTheTunnel(Harness &h, bool killSwitch)
    {
        h.get<SettingsNotifier>().setKillSwitch(killSwitch);
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(7)));
        QCOMPARE(c.connectionState(), State::connected);
        h.host.clearCalls();
        h.host.setUp(false);
        h.clock->advance(ConnectionNotifier::kStatusPollMs);
        QTRY_COMPARE(c.connectionState(), State::disconnected);
    }

private Q_SLOTS:
    void lostTunnel_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::newRow("kill switch on: the block stays") << true;
        QTest::newRow("kill switch off: nothing blocks") << false;
    }
    void lostTunnel()
    {
        QFETCH(bool, killSwitch);
        Harness h;
        auto &c = h.get<ConnectionNotifier>();
        QSignalSpy blocking(&c, &ConnectionNotifier::killSwitchBlockingChanged);
        connectThenLoseTheTunnel(h, killSwitch);
        QTRY_COMPARE(c.killSwitchBlocking(), killSwitch);
        QCOMPARE(blocking.count(), killSwitch ? 1 : 0);
        // The clean-up stop keeps the block; no other stop takes it down.
        QCOMPARE(h.host.count(kStop), 1);
        QCOMPARE(keepsBlock(firstCallOf(h.host, kStop)), killSwitch);
        QCOMPARE(h.host.isBlocking(), killSwitch);
        QCOMPARE(c.connectionError(), QString());
    }

    // The user's disconnect while blocking lifts the block.
    void disconnectWhileBlockingLiftsIt()
    {
        Harness h;
        auto &c = h.get<ConnectionNotifier>();
        connectThenLoseTheTunnel(h, true);
        QTRY_VERIFY(c.killSwitchBlocking());
        h.host.clearCalls();
        await(c.disconnectAsync());
        QCOMPARE(h.host.methods(), QStringList{kRelease});
        QVERIFY(!c.killSwitchBlocking());
        QVERIFY(!h.host.isBlocking());
    }

    // Reconnecting while blocking: the stop before the start keeps the block,
    // so nothing leaves in the clear between the two.
    void reconnectKeepsTheBlockUntilUp()
    {
        Harness h;
        auto &c = h.get<ConnectionNotifier>();
        connectThenLoseTheTunnel(h, true);
        QTRY_VERIFY(c.killSwitchBlocking());
        h.host.clearCalls();
        h.scriptFreeConnect();
        await(c.connectAsync(server(7)));
        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart}));
        QVERIFY(keepsBlock(firstCallOf(h.host, kStop)));
        QVERIFY(!c.killSwitchBlocking());
        const QVariantMap start = h.host.calls().constLast().arguments.toMap();
        QCOMPARE(start.value(QStringLiteral("killSwitch")), QVariant(true));
        const QString api = TunnelService::serviceOf(AppConfig::apiBaseUrl());
        QCOMPARE(start.value(QStringLiteral("killSwitchAllow")).toStringList(), api.isEmpty() ? QStringList() : QStringList{api});
    }

    // The switch turned off, or the user signing out, lifts the block at once.
    void blockLiftedBy_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("switch turned off") << "switch off";
        QTest::newRow("sign-out") << "sign-out";
    }
    void blockLiftedBy()
    {
        QFETCH(QString, event);
        Harness h;
        auto &c = h.get<ConnectionNotifier>();
        connectThenLoseTheTunnel(h, true);
        QTRY_VERIFY(c.killSwitchBlocking());
        // Signed in meanwhile (the account way's own connect is tested elsewhere).
        h.account->signIn(1);
        QVERIFY(c.killSwitchBlocking());
        h.host.clearCalls();
        if (event == QLatin1String("switch off"))
            h.get<SettingsNotifier>().setKillSwitch(false);
        else
            h.account->signOut();
        QTRY_VERIFY(!c.killSwitchBlocking());
        QCOMPARE(h.host.methods(), QStringList{kRelease});
    }

    // Turning the switch off while connected tells the host at once (the
    // block will not stay when the tunnel goes) and keeps the tunnel.
    void switchOffWhileConnected()
    {
        Harness h;
        auto &c = h.get<ConnectionNotifier>();
        h.get<SettingsNotifier>().setKillSwitch(true);
        h.scriptFreeConnect();
        await(c.connectAsync(server(7)));
        h.host.clearCalls();
        h.get<SettingsNotifier>().setKillSwitch(false);
        QTRY_COMPARE(h.host.methods(), QStringList{QStringLiteral("setFirewall")});
        QVERIFY(!h.host.killSwitch());
        QCOMPARE(c.connectionState(), State::connected);
        QVERIFY(h.host.isUp());
    }
};

QTEST_GUILESS_MAIN(TestKillSwitchState)
#include "tst_kill_switch_state.moc"
