/*
 * Takes pictures of the home screen in each connection state, with the drawer open and with the
 * keyboard focus ring, once for each theme row. The connection is led through its states by clicks
 * and held tunnel replies, so that each state lasts long enough for its picture. Scripted traffic
 * and a clock moved by the test fix the figures on screen, and the animations are stopped before
 * each state picture. The checks mostly make sure the right state is on screen before it is
 * captured.
 */
#include "screen_fixture.h"

#include <core/providers/connection_notifier.h>

using namespace selu;
using namespace selu::test;

namespace {

// Running totals, as in a getStats reply; speeds come from the difference between two of them.
QVariantMap counters(qint64 rx, qint64 tx)
{
    return {{QStringLiteral("rx_bytes"), rx}, {QStringLiteral("tx_bytes"), tx}};
}

// A live session at 1.5 MB/s down, 234 KB/s up and 38 ms: a baseline, a
// reading after a while, and one 2 seconds later.
void scriptTraffic(ShellHarness &h)
{
    h.probe->answer = 38;
    // Replies are used in this order. Between the second and the third, 3145728 bytes in 2 s are
    // 1.5 MB/s and 479232 bytes are 234 KB/s. The third then repeats, so a further tick would find
    // no new bytes.
    h.host.scriptOnce(QStringLiteral("getStats"), FakeTunnelHost::Answer::success(counters(0, 0)));
    h.host.scriptOnce(QStringLiteral("getStats"), FakeTunnelHost::Answer::success(counters(48'000'000, 9'000'000)));
    h.host.script(QStringLiteral("getStats"),
                  FakeTunnelHost::Answer::success(counters(48'000'000 + 3'145'728, 9'000'000 + 479'232)));
}

} // namespace

class TestHomeScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    void capture(ScreenFixture &f, const QString &state, const QString &theme)
    {
        // The same picture at every run: the radar, arcs and pulse held still.
        f.item(QStringLiteral("connectionButton"))->setProperty("animated", false);
        // Set after the animation is off, so nothing moves the angle again before the picture is
        // taken.
        f.item(QStringLiteral("connectionRadar"))->setProperty("sweepAngle", 1.0);
        m_dir.capture(f, QStringLiteral("home-%1-%2.png").arg(state, theme));
    }

private Q_SLOTS:
    // Qt Test runs this first and skips the tests if it fails, so none runs without a folder to
    // write to.
    void initTestCase() { QVERIFY(m_dir.make()); }

    void everyStateInBothThemes_data() { addThemeRows(); }
    void everyStateInBothThemes()
    {
        QFETCH(QString, theme);
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7, QStringLiteral("Nairobi"), QStringLiteral("KE"), 31, 100));
            h.scriptFreeConnect();
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        });
        auto &connection = f.h.get<ConnectionNotifier>();
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        capture(f, QStringLiteral("disconnected"), theme);

        f.h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connecting);
        capture(f, QStringLiteral("connecting"), theme);

        // Scripted while startTunnel is held, before the new session can ask for its first
        // statistics.
        scriptTraffic(f.h);
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        f.h.host.release();
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
        f.settle();
        // 42 minutes into the session, one statistics tick later.
        f.h.clock->setNow(f.h.clock->now().addSecs(42 * 60 + 14));
        // This tick reads the second total, spread over the 42 minutes since the baseline. The
        // next one, 2 s later, gives the speeds the picture shows.
        f.h.clock->advance(2000);
        f.settle();
        f.h.clock->advance(2000);
        // Waits for the new figures to reach the page, or the picture could still show the earlier
        // speed.
        QTRY_COMPARE(f.text(QStringLiteral("compactStatDownValue")), QStringLiteral("1.5 MB/s"));
        capture(f, QStringLiteral("connected"), theme);

        f.h.host.scriptOnce(QStringLiteral("stopTunnel"), FakeTunnelHost::Answer::hold());
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnecting);
        capture(f, QStringLiteral("disconnecting"), theme);
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        f.h.host.release();
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnected);

        // The drawer, for the record.
        f.click(QStringLiteral("menuButton"));
        QTRY_VERIFY(f.prop(QStringLiteral("appDrawer"), "opened").toBool());
        capture(f, QStringLiteral("drawer"), theme);
        f.find(QStringLiteral("appDrawer"))->setProperty("visible", false);
        // The drawer must be gone before the next picture, which shows the page beneath it.
        QTRY_VERIFY(!f.prop(QStringLiteral("appDrawer"), "opened").toBool());

        // The controller itself never fails into this state; the page has a look for it.
        f.find(QStringLiteral("vpnHomePage"))->setProperty("connectionState", QStringLiteral("error"));
        capture(f, QStringLiteral("error"), theme);
    }

    // Where the keyboard is: the ring on the connection button and on a drawer entry.
    void focusRingInBothThemes_data() { addThemeRows(); }
    void focusRingInBothThemes()
    {
        QFETCH(QString, theme);
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7, QStringLiteral("Nairobi"), QStringLiteral("KE"), 31, 100));
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        });
        // No connect reply is scripted in this test, since it only moves the focus and never
        // connects.
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        f.pageSettled();
        // Ten presses are more than enough for a button near the start of the Tab order; the limit
        // ends the loop if it is never reached.
        for (int i = 0; i < 10 && f.focusName() != QLatin1String("connectionButton"); ++i)
            f.key(Qt::Key_Tab);
        QCOMPARE(f.focusName(), QStringLiteral("connectionButton"));
        QVERIFY(f.item(QStringLiteral("connectionButtonFocusRing"))->isVisible());
        m_dir.capture(f, QStringLiteral("focus-connection-button-%1.png").arg(theme));

        // Two steps back, because the crown button lies between the connection button and the menu
        // button.
        f.key(Qt::Key_Backtab);
        f.key(Qt::Key_Backtab);
        QCOMPARE(f.focusName(), QStringLiteral("menuButton"));
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.prop(QStringLiteral("appDrawer"), "opened").toBool());
        // The open drawer has the focus on its first entry, so one Tab leads to the second.
        f.key(Qt::Key_Tab);
        QCOMPARE(f.focusName(), QStringLiteral("drawerChat"));
        m_dir.capture(f, QStringLiteral("focus-drawer-item-%1.png").arg(theme), 400);
    }
};

QTEST_MAIN(TestHomeScreenshots)
#include "tst_home_screenshots.moc"
