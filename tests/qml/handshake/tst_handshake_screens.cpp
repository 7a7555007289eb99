#include "../servers/tab_walk.h"
#include "../stats/stats_traffic.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>

#include <QAccessible>
#include <QRegularExpression>
#include <QTest>

using namespace selu;
using namespace selu::test;
using Answer = FakeTunnelHost::Answer;

namespace {

// The host's reading: counters and the latest handshake (0: none yet).
Answer reading(qint64 tx, qint64 handshakeSec)
{
    QVariantMap m = counters(1000, tx);
    m.insert(QStringLiteral("last_handshake"), handshakeSec);
    return Answer::success(m);
}

// Connects to Nairobi through a server that never answers a handshake, and
// lets the statistics poll past the 15 s a first handshake may take.
void connectToASilentServer(ScreenFixture &f)
{
    f.h.host.script(QStringLiteral("getStats"), reading(500, 0));
    QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
    f.click(QStringLiteral("connectionButtonTouch"));
    auto &connection = f.h.get<ConnectionNotifier>();
    QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
    QVERIFY(!f.shown(QStringLiteral("noResponseBanner")));
    for (int i = 0; i < 8; ++i) {
        f.h.clock->advance(2000);
        f.settle(30);
    }
    QTRY_VERIFY(f.shown(QStringLiteral("noResponseBanner")));
}

} // namespace

class TestHandshakeScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The warning names itself to screen readers, its Reconnect is a Tab stop,
    // and Space on it disconnects and connects the same server again; the
    // new connection's handshake then shows its age.
    void silentServerWarnsAndReconnectsByKeyboard()
    {
        ScreenFixture f(QStringLiteral("/"), nairobi);
        auto &connection = f.h.get<ConnectionNotifier>();
        connectToASilentServer(f);
        QCOMPARE(connection.connectionState(), VpnConnectionState::connected);
        QAccessibleInterface *message = QAccessible::queryAccessibleInterface(f.item(QStringLiteral("noResponseMessage")));
        QVERIFY(message);
        QCOMPARE(message->role(), QAccessible::AlertMessage);
        QCOMPARE(message->text(QAccessible::Name), QStringLiteral("No response from the server"));

        f.click(QStringLiteral("navStats"));
        QTRY_COMPARE(f.text(QStringLiteral("statsHandshakeValue")), QStringLiteral("None yet"));
        f.click(QStringLiteral("navHome"));
        QTRY_VERIFY(f.shown(QStringLiteral("noResponseReconnect")));

        f.item(QStringLiteral("connectionDetailsButton"))->forceActiveFocus(Qt::TabFocusReason);
        const QList<TabStop> stops = tabWalk(f);
        const auto reconnect = std::find_if(stops.begin(), stops.end(), [](const TabStop &s) {
            return s.objectName == QLatin1String("noResponseReconnect");
        });
        QVERIFY2(reconnect != stops.end(), qPrintable(stopNames(stops).join(' ')));
        QCOMPARE(reconnect->accessibleName, QStringLiteral("Reconnect"));
        QCOMPARE(reconnect->role, QAccessible::Button);
        for (int i = 0; i < 40 && f.focusName() != QLatin1String("noResponseReconnect"); ++i)
            f.key(Qt::Key_Tab);
        QCOMPARE(f.focusName(), QStringLiteral("noResponseReconnect"));

        // The server answers from now on.
        const qint64 now = f.h.clock->now().toSecsSinceEpoch();
        f.h.host.script(QStringLiteral("getStats"), reading(900, now));
        f.h.host.clearCalls();
        f.key(Qt::Key_Space);
        QTRY_COMPARE(f.h.host.count(QStringLiteral("startTunnel")), 1);
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
        // One move of the tunnel: a stop that keeps the block, then the start.
        const QStringList tunnelCalls = f.h.host.methods().filter(QRegularExpression(QStringLiteral("^(start|stop)Tunnel$")));
        QCOMPARE(tunnelCalls.first(), QStringLiteral("stopTunnel"));
        QCOMPARE(tunnelCalls.last(), QStringLiteral("startTunnel"));
        QCOMPARE(connection.connectedServer()->city, QStringLiteral("Nairobi"));
        QVERIFY(!f.shown(QStringLiteral("noResponseBanner")));

        for (int i = 0; i < 3; ++i) {
            f.h.clock->advance(2000);
            f.settle(60);
        }
        f.click(QStringLiteral("connectionDetailsButton"));
        QTRY_VERIFY(f.opened(QStringLiteral("connectionDetailsSheet")));
        QTRY_VERIFY(QRegularExpression(QStringLiteral("^Last handshake: \\d+ s ago$"))
                        .match(f.text(QStringLiteral("detailsHandshake")))
                        .hasMatch());
        QVERIFY(!f.shown(QStringLiteral("noResponseBanner")));
    }

    // With the kill switch on, Reconnect never lifts its block: every stop
    // on the way keeps it, so nothing leaves beside the tunnel in between.
    void reconnectKeepsTheKillSwitchBlock()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            nairobi(h);
            h.get<SettingsNotifier>().setKillSwitch(true);
        });
        connectToASilentServer(f);
        f.h.host.clearCalls();
        f.click(QStringLiteral("noResponseReconnect"));
        QTRY_COMPARE(f.h.host.count(QStringLiteral("startTunnel")), 1);
        QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connected);
        QCOMPARE(f.h.host.count(QStringLiteral("releaseKillSwitch")), 0);
        QVERIFY(f.h.host.count(QStringLiteral("stopTunnel")) >= 1);
        for (const runtime::MethodCall &call : f.h.host.calls()) {
            if (call.method == QLatin1String("stopTunnel"))
                QVERIFY2(call.arguments.toMap().value(QStringLiteral("keepKillSwitch")).toBool(),
                         qPrintable(f.h.host.methods().join(' ')));
        }
    }

    // The user's disconnect ends the warning; the figures go back to "—".
    void disconnectClearsTheWarning()
    {
        ScreenFixture f(QStringLiteral("/"), nairobi);
        connectToASilentServer(f);
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        QTRY_VERIFY(!f.shown(QStringLiteral("noResponseBanner")));
        f.click(QStringLiteral("navStats"));
        QTRY_COMPARE(f.text(QStringLiteral("statsHandshakeValue")), QStringLiteral("—"));
    }

    void bannerPictures_data() { addThemeRows(); }
    void bannerPictures()
    {
        QFETCH(QString, theme);
        ScreenshotDir dir;
        QVERIFY(dir.make());
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            nairobi(h);
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        });
        connectToASilentServer(f);
        dir.capture(f, QStringLiteral("home-no-response-%1.png").arg(theme));
    }
};

QTEST_MAIN(TestHandshakeScreens)
#include "tst_handshake_screens.moc"
