/*
 * Runs the home screen in a window and plays the user with clicks and keys, while scripted replies
 * stand in for the backend, the tunnel host and the latency probe. Each test builds its own
 * ScreenFixture with a setup function, then reaches the notifiers through f.h and the QML items by
 * object name. Time in the timer and the statistics comes from a clock the tests move themselves,
 * so the expected figures are exact. State changes arrive asynchronously: the QTRY macros wait for
 * them, and plain checks follow once the state is known. A reply must be scripted before the click
 * or release that leads to its request.
 */
#include "screen_fixture.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/providers/session_stats.h>
#include <core/providers/settings_notifier.h>
#include <features/home/home_format.h>

#include <QColor>
#include <functional>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace selu;
using namespace selu::test;

namespace {

// The usual setup: a free server to show on the card and a connect request that succeeds. Tests
// that need either of them to fail pass their own function instead.
void freeTier(ShellHarness &h)
{
    // The id and the country code come back in the card's detail line as KE-7, and the place as
    // "Kenya, Nairobi".
    h.scriptFreeServer(serverJson(7, QStringLiteral("Nairobi"), QStringLiteral("KE"), 31, 100));
    h.scriptFreeConnect();
}

// One getStats reply. The figures are running totals, not rates: the speeds on screen come from
// the difference between two replies and the time between them.
QVariantMap counters(qint64 rx, qint64 tx)
{
    return {{QStringLiteral("rx_bytes"), rx}, {QStringLiteral("tx_bytes"), tx}};
}

} // namespace

// The two helpers stand above the slots section because Qt Test runs the private slots as tests. A
// check that fails inside a helper returns from the helper only; the test is marked as failed but
// goes on with its next line.
class TestHomeScreen : public QObject {
    Q_OBJECT

    static void checkLook(ScreenFixture &f, const QString &badge, QRgb colour, const QString &icon)
    {
        QCOMPARE(f.text(QStringLiteral("connectionStatusText")), badge);
        // The label in the same hue, as dark or bright as the theme needs to read it.
        QVariant shade;
        // The argument and the result both travel as QVariant, the type a QML function has for
        // untyped values. With other types the call would not find the function and would return
        // false.
        QVERIFY(QMetaObject::invokeMethod(f.theme(), "textOn", Q_RETURN_ARG(QVariant, shade),
                                          Q_ARG(QVariant, QVariant::fromValue(QColor(colour)))));
        QCOMPARE(f.prop(QStringLiteral("connectionStatusText"), "color").value<QColor>(), shade.value<QColor>());
        // The dot takes the state's colour as it is, unlike the label, whose shade the theme
        // adapts for reading.
        QCOMPARE(f.prop(QStringLiteral("connectionStatusDot"), "color").value<QColor>(), QColor(colour));
        QCOMPARE(f.prop(QStringLiteral("connectionButton"), "iconName").toString(), icon);
    }

    // Reads the four cells afresh at each call, so inside QTRY_COMPARE each retry sees the current
    // texts and all four must match at the same moment.
    static QStringList compactValues(ScreenFixture &f)
    {
        QStringList values;
        // This order, down, up, data, ping, is the order of every expected list in the tests.
        for (const char *cell : {"compactStatDownValue", "compactStatUpValue", "compactStatDataValue",
                                 "compactStatPingValue"})
            values << f.text(QString::fromLatin1(cell));
        return values;
    }

private Q_SLOTS:
    // One session from start to end in a single fixture. Each block starts from the state the
    // block before it left, so blocks can't be moved or dropped on their own.
    void followsTheConnectionThroughEveryState()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        auto &connection = f.h.get<ConnectionNotifier>();
        // The server is fetched after the page loads; once the title is there, the rest of the
        // card can be checked without waiting.
        QTRY_COMPARE(f.text(QStringLiteral("serverCardTitle")), QStringLiteral("Kenya, Nairobi"));
        QCOMPARE(f.text(QStringLiteral("serverCardDetail")), QStringLiteral("KE-7  ·  203.0.113.5"));
        QCOMPARE(f.text(QStringLiteral("serverQualityText")), QStringLiteral("Optimal"));

        checkLook(f, QStringLiteral("NOT CONNECTED"), 0xFF647B70, QStringLiteral("power"));
        QVERIFY(!f.item(QStringLiteral("connectionTimer"))->isVisible());
        QCOMPARE(compactValues(f), QStringList(4, QStringLiteral("—")));
        QVERIFY(!f.prop(QStringLiteral("connectionButton"), "radarRunning").toBool());

        // Connecting: amber, busy, no second tap.
        f.h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
        // The held startTunnel reply keeps the connection in its connecting state until release(),
        // which leaves time to check the busy look.
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connecting);
        checkLook(f, QStringLiteral("CONNECTING…"), 0xFFF59E0B, QStringLiteral("sync"));
        QVERIFY(f.prop(QStringLiteral("connectionButton"), "pulsing").toBool());
        QVERIFY(f.prop(QStringLiteral("connectionButton"), "radarRunning").toBool());
        QVERIFY(f.item(QStringLiteral("connectionArcs"))->isVisible());
        QVERIFY(!f.prop(QStringLiteral("connectionButtonTouch"), "enabled").toBool());
        // Waits until the first tap's startTunnel has reached the host. Only then does a count of
        // 1 after the second tap prove that the second tap added nothing.
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        f.click(QStringLiteral("connectionButtonTouch"));
        QCOMPARE(f.h.host.count(QStringLiteral("startTunnel")), 1);

        // Connected: green, shield, the timer and the session's time left.
        f.h.probe->answer = 21;
        // The first reading is the zero baseline and later ones return the standing reply. Both
        // are scripted while startTunnel is still held, so they are in place before the session
        // begins to poll.
        f.h.host.scriptOnce(QStringLiteral("getStats"), FakeTunnelHost::Answer::success(counters(0, 0)));
        f.h.host.script(QStringLiteral("getStats"), FakeTunnelHost::Answer::success(counters(4096, 2048)));
        f.h.host.release();
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
        f.settle();
        checkLook(f, QStringLiteral("YOU ARE CONNECTED"), 0xFF10B981, QStringLiteral("shield"));
        QVERIFY(!f.prop(QStringLiteral("connectionButton"), "pulsing").toBool());
        // The radar is the one animation that goes on once connected; the pulse and the arcs
        // belong to the busy states.
        QVERIFY(f.prop(QStringLiteral("connectionButton"), "radarRunning").toBool());
        QVERIFY(!f.item(QStringLiteral("connectionArcs"))->isVisible());
        QVERIFY(f.item(QStringLiteral("connectionTimer"))->isVisible());
        // Still zero however long the test took to get here, because the clock has not been moved
        // since the connection came up.
        QCOMPARE(f.text(QStringLiteral("connectionTimerText")), QStringLiteral("00:00:00"));
        QCOMPARE(f.text(QStringLiteral("sessionRemainingText")), QStringLiteral("90 min left"));
        // The first snapshots carry only the latency.
        QTRY_COMPARE(compactValues(f), (QStringList{"—", "—", "—", "21 ms"}));
        f.h.clock->advance(2000);
        // Over the 2 seconds 4096 bytes came down and 2048 went up, so 2048 and 1024 bytes a
        // second, shown as 2.0 and 1.0 KB/s. The data cell adds both totals: 6144 bytes are 6.0
        // KB.
        QTRY_COMPARE(compactValues(f), (QStringList{"2.0 KB/s", "1.0 KB/s", "6.0 KB", "21 ms"}));
        QCOMPARE(f.text(QStringLiteral("connectionTimerText")), QStringLiteral("00:00:02"));

        // The free session's 90 minutes run out: 61 s and 59 s left.
        f.h.clock->setNow(f.h.clock->now().addSecs(88 * 60 + 56));
        // The session was 2 s old; the jump adds 5336 s and this step 1 s, which makes 5339 s. Of
        // the 5400 s in 90 minutes, 61 are left.
        f.h.clock->advance(1000);
        // Minutes are rounded up, so 61 s reads as 2 minutes. Below one minute the text changes to
        // seconds, as the 59 s check shows.
        QTRY_COMPARE(f.text(QStringLiteral("sessionRemainingText")), QStringLiteral("2 min left"));
        QCOMPARE(f.text(QStringLiteral("connectionTimerText")), QStringLiteral("01:28:59"));
        f.h.clock->advance(2000);
        QTRY_COMPARE(f.text(QStringLiteral("sessionRemainingText")), QStringLiteral("59s left"));

        // Disconnecting, then back to dashes.
        f.h.host.scriptOnce(QStringLiteral("stopTunnel"), FakeTunnelHost::Answer::hold());
        // The same button disconnects when a session is up. The held stopTunnel reply keeps the
        // disconnecting state in place for the checks.
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnecting);
        checkLook(f, QStringLiteral("DISCONNECTING…"), 0xFFF59E0B, QStringLiteral("sync"));
        QVERIFY(!f.item(QStringLiteral("connectionTimer"))->isVisible());
        // The state changes before the host has the call, so wait for the call to be held before
        // releasing it.
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        f.h.host.release();
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        f.settle();
        checkLook(f, QStringLiteral("NOT CONNECTED"), 0xFF647B70, QStringLiteral("power"));
        QCOMPARE(compactValues(f), QStringList(4, QStringLiteral("—")));
        QVERIFY(!f.prop(QStringLiteral("connectionButton"), "radarRunning").toBool());
        // The radar goes back to its starting angle, rather than resting where the sweep happened
        // to stop.
        QCOMPARE(f.item(QStringLiteral("connectionRadar"))->property("sweepAngle").toReal(), 0.0);

        // The look the page keeps for a failed connection.
        f.find(QStringLiteral("vpnHomePage"))->setProperty("connectionState", QStringLiteral("error"));
        f.settle();
        checkLook(f, QStringLiteral("CONNECTION FAILED"), 0xFFEF4444, QStringLiteral("power"));
        // After a failure the button must take a tap again, or the user could not retry.
        QVERIFY(f.prop(QStringLiteral("connectionButtonTouch"), "enabled").toBool());
    }

    // The tunnel lost under the kill switch: the page says the internet is
    // blocked and offers to reconnect or to stop blocking.
    void killSwitchBannerAfterALostTunnel()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        auto &connection = f.h.get<ConnectionNotifier>();
        // Switched on before the first connection, so that the sessions below run with it.
        f.h.get<SettingsNotifier>().setKillSwitch(true);
        QTRY_COMPARE(f.text(QStringLiteral("serverCardTitle")), QStringLiteral("Kenya, Nairobi"));
        QVERIFY(!f.item(QStringLiteral("killSwitchBanner"))->isVisible());
        // Connects, then loses the tunnel. It must start from disconnected, since the same click
        // would otherwise end a session instead of opening one.
        const auto loseTheTunnel = [&] {
            f.click(QStringLiteral("connectionButtonTouch"));
            QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
            f.h.host.setUp(false);
            // The host only changes what it reports; the notifier finds out at its next status
            // poll. Using the notifier's own constant keeps this step right if the interval
            // changes.
            f.h.clock->advance(ConnectionNotifier::kStatusPollMs);
            QTRY_VERIFY(connection.killSwitchBlocking());
            f.settle();
            QVERIFY(f.item(QStringLiteral("killSwitchBanner"))->isVisible());
            // The state is plain disconnected while traffic is blocked, so the banner depends on
            // killSwitchBlocking() and can't be derived from the connection state.
            QCOMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        };
        loseTheTunnel();
        f.click(QStringLiteral("killSwitchReconnect"));
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
        f.settle();
        QVERIFY(!f.item(QStringLiteral("killSwitchBanner"))->isVisible());

        // Takes back the setUp(false) of the first round, so that the second loss is again a
        // change from up to down.
        f.h.host.setUp(true);
        f.click(QStringLiteral("connectionButtonTouch")); // a disconnect
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        loseTheTunnel();
        // Forgets the calls made so far, so the list below holds only what the stop button causes.
        f.h.host.clearCalls();
        f.click(QStringLiteral("killSwitchStop"));
        QTRY_VERIFY(!connection.killSwitchBlocking());
        f.settle();
        QVERIFY(!f.item(QStringLiteral("killSwitchBanner"))->isVisible());
        // The whole list is compared: stopping the block is one call to the host, with no tunnel
        // started or stopped along with it.
        QCOMPARE(f.h.host.methods(), QStringList{QStringLiteral("releaseKillSwitch")});
    }

    // A window closed to the tray or minimised shows nothing, nor does the
    // home tab behind another: the radar's sweep, the pulse and the arcs stop
    // there, while busy and while connected, and take up again when shown.
    void animationsStopWhileTheButtonIsNotShown()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        auto &connection = f.h.get<ConnectionNotifier>();
        QObject *button = f.find(QStringLiteral("connectionButton"));
        QTRY_COMPARE(f.text(QStringLiteral("serverCardTitle")), QStringLiteral("Kenya, Nairobi"));
        // Radar, pulse and arcs, in that order. The lists given to roundTrip use the same order.
        const auto animating = [button] {
            return QList<bool>{button->property("radarRunning").toBool(), button->property("pulsing").toBool(),
                               button->property("spinning").toBool()};
        };
        const auto showWindow = [&f] { f.window->showNormal(); };
        // Each way of leaving is paired with its way back, and every pair ends with the home tab
        // shown, which is where the next one starts. The text names the failing pair in the test's
        // output.
        const struct {
            const char *how;
            std::function<void()> leave;
            std::function<void()> back;
        } ways[] = {
            {"hidden", [&f] { f.window->hide(); }, showWindow},
            {"minimised", [&f] { f.window->showMinimized(); }, showWindow},
            {"another tab", [&f] { f.click(QStringLiteral("navStats")); },
             [&f] { f.click(QStringLiteral("navHome")); }},
        };
        // Checks the expected animations before leaving, that all three stop while away, and that
        // the same ones return. For {true, false, false} only the radar may come back.
        const auto roundTrip = [&](const QList<bool> &whileShown) {
            for (const auto &way : ways) {
                QCOMPARE(animating(), whileShown);
                way.leave();
                QTRY_VERIFY2(animating() == QList<bool>(3, false), way.how);
                way.back();
                QTRY_VERIFY2(animating() == whileShown, way.how);
            }
        };

        // Busy: all three run.
        f.h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
        f.click(QStringLiteral("connectionButtonTouch"));
        // With the reply held, the connection stays busy through all three round trips.
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        roundTrip({true, true, true});

        // Connected: only the radar.
        f.h.host.release();
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
        roundTrip({true, false, false});

        // A sweep held while hidden stays put, and a disconnect still resets it.
        auto *radar = f.item(QStringLiteral("connectionRadar"));
        // Waits for an angle above zero; a sweep held at zero could not be told from one that was
        // reset.
        QTRY_VERIFY(radar->property("sweepAngle").toReal() > 0);
        f.window->hide();
        QTRY_VERIFY(!button->property("radarRunning").toBool());
        // Nor do the elapsed time and the statistics tick for a hidden window.
        auto &stats = f.h.get<SessionStatsNotifier>();
        QTRY_VERIFY(!connection.elapsedShown());
        QTRY_VERIFY(!stats.isShown());
        const qreal held = radar->property("sweepAngle").toReal();
        // Gives a sweep that was still running 200 ms to move, which the exact comparison below
        // would catch.
        f.settle(200);
        QCOMPARE(radar->property("sweepAngle").toReal(), held);
        (void)connection.disconnect(); // from the tray's menu
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        // The reset must not depend on the animation running, as the window is still hidden here.
        QCOMPARE(radar->property("sweepAngle").toReal(), 0.0);
        f.window->showNormal();
        f.settle();
        // Showing the window resumes only what the current state calls for, and a disconnected
        // button has nothing to animate.
        QCOMPARE(animating(), QList<bool>(3, false));
        // These two follow whether the window is shown, not the connection, so they are true again
        // although no session is up.
        QVERIFY(connection.elapsedShown());
        QVERIFY(stats.isShown());
    }

    // The timer shows the texts HomeFigures hands it (total hours are
    // formatElapsed's); no cap, no pill.
    void timerShowsItsTextsAndNoPillWithoutACap()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        QObject *timer = f.find(QStringLiteral("connectionTimer"));
        timer->setProperty("connectionState", QStringLiteral("connected"));
        // 25 h, 3 min and 7 s are 90187 s, passed in milliseconds. The hours run past 24 instead
        // of turning into days.
        timer->setProperty("elapsedText", formatElapsed(((25 * 60 + 3) * 60 + 7) * 1000));
        QCOMPARE(f.text(QStringLiteral("connectionTimerText")), QStringLiteral("25:03:07"));
        timer->setProperty("capped", true);
        timer->setProperty("remainingText", QStringLiteral("5 min left"));
        QVERIFY(f.item(QStringLiteral("sessionRemainingPill"))->isVisible());
        QCOMPARE(f.text(QStringLiteral("sessionRemainingText")), QStringLiteral("5 min left"));
        timer->setProperty("capped", false);
        // The remaining text is still set, so it is the capped flag alone that hides the pill.
        QVERIFY(!f.item(QStringLiteral("sessionRemainingPill"))->isVisible());
    }

    // The server request succeeds but the connect request gets a 502, which must reach the user as
    // a readable message and not as a status code.
    void connectionErrorsShowOnceInASnackBar()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/connect"),
                             FixtureResponse::json(502, QByteArray("{}")));
        });
        // The tap must come after the server has arrived; without a server the button opens the
        // server list instead of connecting.
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_VERIFY(f.item(QStringLiteral("snackBar"))->isVisible());
        QCOMPARE(f.text(QStringLiteral("snackBarText")),
                 QStringLiteral("Server unavailable right now — try another location"));
        // A failed attempt ends in the ordinary disconnected state, and the message is the only
        // sign of it.
        QCOMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        // Shown once, then taken: a later visit to home does not show it again.
        QCOMPARE(f.h.get<ConnectionNotifier>().connectionError(), QString());
    }

    // When the backend has no server to give, the connection button has nothing to connect to and
    // leads to the server list.
    void noServerAnywhereOpensTheServerList()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"),
                             FixtureResponse::json(503, QByteArray("{}")));
        });
        QTRY_COMPARE(f.text(QStringLiteral("serverCardTitle")), QStringLiteral("Select Server"));
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(f.h.get<Router>().currentPath(), QStringLiteral("/servers"));
    }

    // Covers what tells a user's choice of tab from a change made in code, and the two header
    // buttons with what they open.
    void tabsDrawerAndHeader()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        auto &connection = f.h.get<ConnectionNotifier>();
        QObject *screen = f.find(QStringLiteral("homeScreen"));
        QObject *page = f.find(QStringLiteral("vpnHomePage"));
        // The signal is declared in QML and has no C++ member to point to, hence the SIGNAL()
        // string.
        QSignalSpy selected(screen, SIGNAL(tabSelected(int)));

        f.click(QStringLiteral("navHome"));
        // A tap on the tab that is already open is not a selection.
        QCOMPARE(selected.size(), 0);
        f.click(QStringLiteral("navStats"));
        // Tabs count from zero in the order of the bar: home 0, servers 1, stats 2.
        QCOMPARE(connection.homeTabIndex(), 2);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 2);
        QVERIFY(!f.item(QStringLiteral("vpnHomePage"))->isVisible());
        // A change made elsewhere (the servers tab picking a server) is not a selection.
        connection.setHomeTabIndex(0);
        f.settle();
        QCOMPARE(selected.size(), 1);
        // The same page instance came back, with its state.
        QCOMPARE(f.find(QStringLiteral("vpnHomePage")), page);
        QVERIFY(f.item(QStringLiteral("vpnHomePage"))->isVisible());

        // Header: crown for a free user, drawer with the plan and the sign-in offer.
        QCOMPARE(f.prop(QStringLiteral("crownButton"), "tooltipText").toString(), QStringLiteral("Upgrade to Premium"));
        f.click(QStringLiteral("crownButton"));
        // The purchase page goes out as a URL, which the harness records so that the test can look
        // at it.
        QCOMPARE(f.h.urls->opened.size(), 1);
        QVERIFY(f.h.urls->opened.first().path().endsWith(QLatin1String("/buy")));

        f.click(QStringLiteral("menuButton"));
        QTRY_VERIFY(f.prop(QStringLiteral("appDrawer"), "opened").toBool());
        QCOMPARE(f.text(QStringLiteral("planBadgeText")), QStringLiteral("FREE"));
        QVERIFY(f.item(QStringLiteral("drawerLogin"))->isVisible());
        f.click(QStringLiteral("drawerDevices"));
        // Choosing an entry closes the drawer by itself, and the new page is pushed on top of home
        // rather than replacing it.
        QTRY_VERIFY(!f.prop(QStringLiteral("appDrawer"), "opened").toBool());
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/devices"}));
    }

    // The server card and the details button are keyboard controls with names
    // a screen reader reads: Tab reaches them, Enter acts.
    void serverCardAndDetailsWorkByKeyboard()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        // Accessible.name is an attached property, which QObject::property() can't read.
        // QQmlProperty resolves it, and needs the item's QML context to know the name Accessible.
        auto named = [&f](const QString &item) {
            return QQmlProperty::read(f.find(item), QStringLiteral("Accessible.name"), qmlContext(f.find(item)))
                .toString();
        };
        QVERIFY(named(QStringLiteral("serverCard")).startsWith(QStringLiteral("Server: ")));
        QCOMPARE(named(QStringLiteral("connectionDetailsButton")), QStringLiteral("Connection details"));
        QCOMPARE(named(QStringLiteral("favouriteButton")), QStringLiteral("Add favourite"));

        QString reached;
        // The limit makes a card that Tab can't reach fail at the comparison below instead of
        // looping for ever.
        for (int i = 0; i < 40 && reached != QLatin1String("serverCard"); ++i) {
            f.key(Qt::Key_Tab);
            reached = f.focusName();
        }
        QCOMPARE(reached, QStringLiteral("serverCard"));
        f.key(Qt::Key_Return);
        QTRY_COMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/servers"}));
    }

    // The tooltip doubles as the star's state: it names what the next tap would do.
    void starTogglesTheFavourite()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        QCOMPARE(f.prop(QStringLiteral("favouriteButton"), "tooltipText").toString(), QStringLiteral("Add favourite"));
        f.click(QStringLiteral("favouriteButton"));
        QTRY_COMPARE(f.prop(QStringLiteral("favouriteButton"), "tooltipText").toString(),
                     QStringLiteral("Remove favourite"));
        // The change is also sent to the backend, not just shown on the page.
        QVERIFY(!f.h.backend.requestsTo(QStringLiteral("/api/favourites")).isEmpty());
        // The tap went to the star, not to the card under it.
        QCOMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
