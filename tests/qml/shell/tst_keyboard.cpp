#include "screen_fixture.h"
#include "../servers/tab_walk.h"

#include <core/desktop/desktop_actions.h>
#include <core/providers/connection_notifier.h>
#include <core/router/router.h>

#include <QQmlProperty>
#include <QSignalSpy>

using namespace selu;
using namespace selu::test;

namespace {

void freeTier(ShellHarness &h)
{
    h.scriptFreeServer(serverJson(7, QStringLiteral("Nairobi"), QStringLiteral("KE"), 31, 100));
    h.scriptFreeConnect();
}

// Home with its server shown and the keyboard on the page itself.
void homeReady(ScreenFixture &f)
{
    QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
    f.pageSettled();
}

QString accessibleName(ScreenFixture &f, const QString &item)
{
    QObject *o = f.find(item);
    return QQmlProperty::read(o, QStringLiteral("Accessible.name"), qmlContext(o)).toString();
}

// Presses Tab until `name` has the focus; false after 40 presses.
bool tabTo(ScreenFixture &f, const QString &name)
{
    for (int i = 0; i < 40; ++i) {
        if (f.focusName() == name)
            return true;
        f.key(Qt::Key_Tab);
    }
    return f.focusName() == name;
}

} // namespace

// The home screen by keyboard alone: the Tab order and what a screen reader
// reads at each stop, Space and Enter, Esc on whatever is on top, and the
// desktop shortcuts.
class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void homeTabOrderReadsEveryStop()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        homeReady(f);
        const QList<TabStop> stops = tabWalk(f);
        QCOMPARE(stopNames(stops), (QStringList{"menuButton", "crownButton", "connectionButton", "serverCard",
                                                "favouriteButton", "connectionDetailsButton", "navHome",
                                                "navServers", "navStats", "navProfile"}));
        QCOMPARE(unnamedStops(stops), QStringList());
        QCOMPARE(stops.at(0).accessibleName, QStringLiteral("Menu"));
        QCOMPARE(stops.at(1).accessibleName, QStringLiteral("Upgrade to Premium"));
        QCOMPARE(stops.at(2).accessibleName, QStringLiteral("Connect"));
        QCOMPARE(stops.at(2).role, QAccessible::Button);
        QCOMPARE(stops.at(6).role, QAccessible::PageTab);
        QCOMPARE(stops.at(7).accessibleName, QStringLiteral("Servers"));

        // Shift+Tab walks back.
        QVERIFY(tabTo(f, QStringLiteral("serverCard")));
        f.key(Qt::Key_Backtab);
        QCOMPARE(f.focusName(), QStringLiteral("connectionButton"));
        // The focus ring shows where the keyboard is.
        QVERIFY(f.item(QStringLiteral("connectionButtonFocusRing"))->isVisible());
    }

    // Space on the button connects and the status line follows: the name a
    // screen reader hears changes with the state; Enter disconnects.
    void connectionButtonBySpaceAndEnter()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        homeReady(f);
        auto &connection = f.h.get<ConnectionNotifier>();
        QCOMPARE(accessibleName(f, QStringLiteral("connectionStatusBadge")), QStringLiteral("Not connected"));
        QVERIFY(tabTo(f, QStringLiteral("connectionButton")));

        f.h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
        f.key(Qt::Key_Space);
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connecting);
        QCOMPARE(accessibleName(f, QStringLiteral("connectionStatusBadge")), QStringLiteral("Connecting…"));
        QCOMPARE(accessibleName(f, QStringLiteral("connectionButton")), QStringLiteral("Connecting…"));
        // Busy: a second press does nothing.
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        f.key(Qt::Key_Space);
        QCOMPARE(f.h.host.count(QStringLiteral("startTunnel")), 1);
        f.h.host.release();
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
        QTRY_COMPARE(accessibleName(f, QStringLiteral("connectionStatusBadge")), QStringLiteral("You are connected"));
        QCOMPARE(accessibleName(f, QStringLiteral("connectionButton")), QStringLiteral("Disconnect"));
        QCOMPARE(f.focusName(), QStringLiteral("connectionButton"));

        f.key(Qt::Key_Return);
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        QTRY_COMPARE(accessibleName(f, QStringLiteral("connectionStatusBadge")), QStringLiteral("Not connected"));
    }

    // Esc closes what is on top and the keyboard comes back where it was;
    // with nothing on top it asks for the window to go to the tray.
    void escapeClosesWhatIsOnTop()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        homeReady(f);
        auto &router = f.h.get<Router>();
        QSignalSpy hides(&f.h.get<DesktopActions>(), &DesktopActions::hideRequested);

        // The drawer: opened from the menu button, its first entry has the focus.
        QVERIFY(tabTo(f, QStringLiteral("menuButton")));
        f.key(Qt::Key_Space);
        QTRY_VERIFY(f.opened(QStringLiteral("appDrawer")));
        QTRY_COMPARE(f.focusName(), QStringLiteral("drawerSettings"));
        f.key(Qt::Key_Tab);
        QCOMPARE(f.focusName(), QStringLiteral("drawerChat"));
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!f.opened(QStringLiteral("appDrawer")));
        QTRY_COMPARE(f.focusName(), QStringLiteral("menuButton"));
        QCOMPARE(hides.size(), 0);

        // A page pushed from the drawer: Esc pops it and the menu button has the focus again.
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.opened(QStringLiteral("appDrawer")));
        QTRY_COMPARE(f.focusName(), QStringLiteral("drawerSettings"));
        f.key(Qt::Key_Return);
        f.settleOn(QStringLiteral("settingsScreen"));
        QCOMPARE(router.paths(), (QStringList{"/", "/settings"}));
        f.key(Qt::Key_Escape);
        f.settleOn(QStringLiteral("homeScreen"));
        QCOMPARE(router.paths(), QStringList{"/"});
        QTRY_COMPARE(f.focusName(), QStringLiteral("menuButton"));

        // The details sheet: Esc closes it and the details button has the focus again.
        QVERIFY(tabTo(f, QStringLiteral("connectionDetailsButton")));
        f.key(Qt::Key_Space);
        QTRY_VERIFY(f.opened(QStringLiteral("connectionDetailsSheet")));
        f.settle(300);
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!f.opened(QStringLiteral("connectionDetailsSheet")));
        QTRY_COMPARE(f.focusName(), QStringLiteral("connectionDetailsButton"));
        QCOMPARE(hides.size(), 0);

        // Nothing on top: to the tray.
        f.key(Qt::Key_Escape);
        QCOMPARE(hides.size(), 1);
        QCOMPARE(router.paths(), QStringList{"/"});
    }

    void desktopShortcuts()
    {
        ScreenFixture f(QStringLiteral("/"), freeTier);
        homeReady(f);
        auto &connection = f.h.get<ConnectionNotifier>();
        QSignalSpy selected(f.find(QStringLiteral("homeScreen")), SIGNAL(tabSelected(int)));

        // Ctrl+1..4: the tabs, reported as the user's picks.
        for (int index : {1, 2, 3, 0}) {
            f.key(Qt::Key(Qt::Key_1 + index), Qt::ControlModifier);
            QCOMPARE(connection.homeTabIndex(), index);
        }
        QCOMPARE(selected.size(), 4);

        // Ctrl+F on the Servers tab: to the search field, from wherever the focus is.
        f.key(Qt::Key_2, Qt::ControlModifier);
        QTRY_VERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        f.key(Qt::Key_Tab);
        QVERIFY(!f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        f.key(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        // The tabs still switch from inside the field.
        f.key(Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(connection.homeTabIndex(), 0);

        // Not while a page covers home.
        f.h.get<Router>().push(QStringLiteral("/about"));
        f.settleOn(QStringLiteral("aboutScreen"));
        f.key(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(connection.homeTabIndex(), 0);

        // Ctrl+Q asks to quit (the tray takes the tunnel down first); Ctrl+W
        // closes the window as its close button does.
        QSignalSpy quits(&f.h.get<DesktopActions>(), &DesktopActions::quitRequested);
        f.key(Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(quits.size(), 1);
        QVERIFY(f.window->isVisible());
        f.key(Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!f.window->isVisible());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
