#include "servers_fixture.h"
#include "tab_walk.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/favourites_notifier.h>
#include <core/providers/server_catalogue.h>

#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;

namespace {

// Opens the Servers tab and gives its screen.
QObject *openServersTab(ScreenFixture &f)
{
    f.click(QStringLiteral("navServers"));
    QObject *screen = f.find(QStringLiteral("serversScreen"), f.find(QStringLiteral("serversTab")));
    if (!screen)
        throw std::runtime_error("no servers tab");
    return screen;
}

QString status(QObject *screen)
{
    return screen->property("status").toString();
}

} // namespace

class TestServersScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadingFailedAndEmptyStates()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/servers"),
                             FixtureResponse::json(503, QJsonObject{}, 2000)); // still loading when the tab shows, even on a busy machine
        });
        QObject *screen = openServersTab(f);
        QCOMPARE(status(screen), QStringLiteral("loading"));
        QVERIFY(f.item(QStringLiteral("serversLoading"))->isVisible());

        // No catalogue and no cache: the error state, and "Retry" asks again.
        QTRY_COMPARE(status(screen), QStringLiteral("failed"));
        QVERIFY(f.item(QStringLiteral("serversFailed"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("serverList"))->isVisible());
        scriptCatalogue(f.h, {});
        f.click(QStringLiteral("serversRetry"), screen);
        QTRY_COMPARE(status(screen), QStringLiteral("empty"));
        QVERIFY(f.item(QStringLiteral("serversEmpty"))->isVisible());

        scriptCatalogue(f.h);
        const auto asked = f.h.backend.requestsTo(QStringLiteral("/api/free/servers")).size();
        f.click(QStringLiteral("serversEmptyRetry"), screen);
        QTRY_COMPARE(status(screen), QStringLiteral("list"));
        QCOMPARE(f.h.backend.requestsTo(QStringLiteral("/api/free/servers")).size(), asked + 1);
        // Embedded: no way back, the home tabs are the way out.
        QVERIFY(!f.item(QStringLiteral("backButton"))->isVisible());
    }

    // Groups by country name; a search narrows them by code, name or city;
    // nothing matching says so; the clear button and Esc bring all back.
    void searchAndSections()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        QObject *screen = openServersTab(f);
        QTRY_COMPARE(status(screen), QStringLiteral("list"));
        QCOMPARE(rowKeys(f, screen), (QStringList{"country:DE#3", "country:JP#7", "country:KE#2", "country:KE#4",
                                                  "country:SG#8", "country:GB#5", "country:US#1", "country:US#6"}));
        // A server without a public address shows its host name.
        QCOMPARE(f.find(QStringLiteral("serverRowDetail"), f.find(QStringLiteral("serverRow_country:KE_4")))
                     ->property("text").toString(),
                 QStringLiteral("KE-4  ·  ke4.seluvpn.net"));

        // Typing goes to the search field, which has the keyboard when the tab opens.
        QTRY_VERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        typeText(f.window, QStringLiteral(" KEN "));
        f.settle();
        QCOMPARE(rowKeys(f, screen), (QStringList{"country:KE#2", "country:KE#4"}));
        QVERIFY(f.item(QStringLiteral("serverSearchClear"))->isVisible());

        f.find(QStringLiteral("serverSearchInput"))->setProperty("text", QStringLiteral("zzz"));
        f.settle();
        QCOMPARE(status(screen), QStringLiteral("noMatch"));
        QCOMPARE(f.text(QStringLiteral("serversNoMatch")), QStringLiteral("No servers match \"zzz\""));

        f.click(QStringLiteral("serverSearchClear"), screen);
        QCOMPARE(status(screen), QStringLiteral("list"));
        QCOMPARE(rowKeys(f, screen).size(), 8);
        QVERIFY(!f.item(QStringLiteral("serverSearchClear"))->isVisible());

        typeText(f.window, QStringLiteral("tok"));
        f.settle();
        QCOMPARE(rowKeys(f, screen), QStringList{"country:JP#7"});
        QTest::keyClick(f.window, Qt::Key_Escape);
        f.settle();
        QCOMPARE(f.text(QStringLiteral("serverSearchInput")), QString());
        QCOMPARE(rowKeys(f, screen).size(), 8);
    }

    void starringCopiesTheRowIntoFavourites()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        QObject *screen = openServersTab(f);
        QTRY_COMPARE(status(screen), QStringLiteral("list"));
        QObject *row = f.find(QStringLiteral("serverRow_country:KE_4"), screen);
        QCOMPARE(f.find(QStringLiteral("serverRowStar"), row)->property("tip").toString(), QStringLiteral("Add favourite"));
        f.click(QStringLiteral("serverRowStar"), row);
        QTRY_COMPARE(rowKeys(f, screen).first(), QStringLiteral("favourites#4"));
        QCOMPARE(rowKeys(f, screen).size(), 9);
        QCOMPARE(f.find(QStringLiteral("serverRowStar"), f.find(QStringLiteral("serverRow_country:KE_4"), screen))
                     ->property("tip").toString(),
                 QStringLiteral("Remove favourite"));
        f.settle();
        checkRowsMatchTheModel(f, screen);
        const auto posts = f.h.backend.requestsTo(QStringLiteral("/api/favourites"));
        QVERIFY(!posts.isEmpty());
        QCOMPARE(posts.constLast().method, QStringLiteral("POST"));

        // The copy in the favourites section unstars it too; the section goes.
        f.click(QStringLiteral("serverRowStar"), f.find(QStringLiteral("serverRow_favourites_4"), screen));
        QTRY_COMPARE(rowKeys(f, screen).size(), 8);
        QVERIFY(!rowKeys(f, screen).first().startsWith(QLatin1String("favourites")));
        f.settle();
        checkRowsMatchTheModel(f, screen);
    }

    // Picking selects the server, returns to the Home tab and connects; picking
    // the live server only returns; picking another one while connected switches.
    void pickingConnectsOrSwitches()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        auto &connection = f.h.get<ConnectionNotifier>();
        auto &catalogue = f.h.get<ServerCatalogue>();
        QObject *screen = openServersTab(f);
        QTRY_COMPARE(status(screen), QStringLiteral("list"));

        f.click(QStringLiteral("serverRow_country:JP_7"), screen);
        QCOMPARE(connection.homeTabIndex(), 0);
        QCOMPARE(catalogue.selectedServer().get()->id, 7);
        QTRY_COMPARE(connection.connectionState(), State::connected);
        QCOMPARE(lastConnectedServerId(f.h), 7);
        QCOMPARE(f.text(QStringLiteral("serverCardTitle")), QStringLiteral("Japan, Tokyo"));

        // The selected row is marked.
        openServersTab(f);
        QCOMPARE(f.find(QStringLiteral("serverRowMark"), f.find(QStringLiteral("serverRow_country:JP_7"), screen))
                     ->property("icon").toString(),
                 QStringLiteral("\uF12C"));

        f.h.host.clearCalls();
        f.click(QStringLiteral("serverRow_country:JP_7"), screen);
        QCOMPARE(connection.homeTabIndex(), 0);
        f.settle();
        QCOMPARE(f.h.host.count(QStringLiteral("startTunnel")), 0);
        QCOMPARE(f.h.host.count(QStringLiteral("stopTunnel")), 0);
        QCOMPARE(connection.connectionState(), State::connected);

        openServersTab(f);
        f.click(QStringLiteral("serverRow_country:SG_8"), screen);
        QTRY_COMPARE(connection.connectionState(), State::connected);
        QTRY_COMPARE(connection.connectedServer()->id, 8);
        QCOMPARE(f.h.host.count(QStringLiteral("startTunnel")), 1);
        QCOMPARE(lastConnectedServerId(f.h), 8);
        QTRY_COMPARE(f.h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
    }

    // While a connection is on its way, a pick only changes the selection.
    void pickWhileConnectingOnlySelects()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        auto &connection = f.h.get<ConnectionNotifier>();
        f.h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(connection.connectionState(), State::connecting);
        QObject *screen = openServersTab(f);
        QTRY_COMPARE(status(screen), QStringLiteral("list"));
        f.click(QStringLiteral("serverRow_country:DE_3"), screen);
        QCOMPARE(f.h.get<ServerCatalogue>().selectedServer().get()->id, 3);
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        f.h.host.release();
        QTRY_COMPARE(connection.connectionState(), State::connected);
        QCOMPARE(connection.connectedServer()->id, 2);
        QCOMPARE(f.h.host.count(QStringLiteral("startTunnel")), 1);
    }

    // The "/servers" page: a back button and Esc close it; a pick closes it too.
    void standAlonePage()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        auto &router = f.h.get<Router>();
        // The routed page, not the home screen's tab.
        const auto pushedPage = [&f]() -> QObject * {
            std::function<QObject *(QQuickItem *)> walk = [&](QQuickItem *item) -> QObject * {
                if (item->objectName() == QLatin1String("serversScreen") && !item->property("embedded").toBool())
                    return item;
                for (QQuickItem *child : item->childItems()) {
                    if (QObject *hit = walk(child))
                        return hit;
                }
                return nullptr;
            };
            return walk(f.window->contentItem());
        };

        f.click(QStringLiteral("serverCard"));
        QTRY_COMPARE(router.currentPath(), QStringLiteral("/servers"));
        QTRY_VERIFY(pushedPage());
        QObject *page = pushedPage();
        QTRY_COMPARE(status(page), QStringLiteral("list"));
        QVERIFY(qobject_cast<QQuickItem *>(f.find(QStringLiteral("backButton"), page))->isVisible());
        QTRY_VERIFY(qobject_cast<QQuickItem *>(f.find(QStringLiteral("serverSearchInput"), page))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_COMPARE(router.paths(), QStringList{"/"});
        f.settle();
        f.settle();
        QTRY_VERIFY(!f.prop(QStringLiteral("routerView"), "busy").toBool()); // the pop's slide

        f.click(QStringLiteral("serverCard"));
        QTRY_COMPARE(router.currentPath(), QStringLiteral("/servers"));
        QTRY_VERIFY(pushedPage());
        page = pushedPage();
        QTRY_COMPARE(status(page), QStringLiteral("list"));
        f.settle();
        QTRY_VERIFY(!f.prop(QStringLiteral("routerView"), "busy").toBool());
        f.click(QStringLiteral("serverRow_country:JP_7"), page);
        QTRY_COMPARE(router.paths(), QStringList{"/"});
        QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), State::connected);
        QCOMPARE(lastConnectedServerId(f.h), 7);
        QCOMPARE(f.h.get<ConnectionNotifier>().homeTabIndex(), 0);
    }

    // Down from the field enters the list, the arrows move, Up from the first
    // row returns to the field, typing on a row goes to the field, Tab reaches
    // the current row's star, Enter picks.
    void keyboardOnly()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        QObject *screen = openServersTab(f);
        QTRY_COMPARE(status(screen), QStringLiteral("list"));
        QTRY_VERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        QQuickItem *list = f.item(QStringLiteral("serverList"));

        QTest::keyClick(f.window, Qt::Key_Down);
        QTRY_VERIFY(f.item(QStringLiteral("serverRow_country:DE_3"))->hasActiveFocus());
        QVERIFY(f.item(QStringLiteral("serverRowFocusRing"))->isVisible());
        QTest::keyClick(f.window, Qt::Key_Down);
        QTest::keyClick(f.window, Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 2);
        QVERIFY(f.item(QStringLiteral("serverRow_country:KE_2"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Up);
        QTest::keyClick(f.window, Qt::Key_Up);
        QTest::keyClick(f.window, Qt::Key_Up);
        QTRY_VERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());

        // Typing on a row lands in the field.
        QTest::keyClick(f.window, Qt::Key_Down);
        QTRY_VERIFY(!f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        typeText(f.window, QStringLiteral("ke"));
        QTRY_VERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        QCOMPARE(f.text(QStringLiteral("serverSearchInput")), QStringLiteral("ke"));
        QCOMPARE(rowKeys(f, screen), (QStringList{"country:KE#2", "country:KE#4"}));

        // Tab from the current row reaches its star; Space stars it.
        QTest::keyClick(f.window, Qt::Key_Down);
        QTest::keyClick(f.window, Qt::Key_Down);
        QTRY_VERIFY(f.item(QStringLiteral("serverRow_country:KE_4"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Tab);
        QQuickItem *star = qobject_cast<QQuickItem *>(
            f.find(QStringLiteral("serverRowStar"), f.find(QStringLiteral("serverRow_country:KE_4"))));
        QTRY_VERIFY(star->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Space);
        QTRY_VERIFY(f.h.get<FavouritesNotifier>().isFavourite(4));

        // Enter in the field picks the current row: the first match.
        f.find(QStringLiteral("serverSearchInput"))->setProperty("text", QStringLiteral("mom"));
        f.item(QStringLiteral("serverSearchInput"))->forceActiveFocus();
        f.settle();
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), State::connected);
        QCOMPARE(lastConnectedServerId(f.h), 4);
        QCOMPARE(f.h.get<ConnectionNotifier>().homeTabIndex(), 0);
    }

    // Tab goes from the search field to its clear button, into the list (the
    // current row), the row's star, and round again; each stop is named.
    void tabStopsAreNamed()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        QObject *screen = openServersTab(f);
        QTRY_COMPARE(status(screen), QStringLiteral("list"));
        QTRY_VERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        typeText(f.window, QStringLiteral("ke"));
        f.settle();
        const QList<TabStop> stops = tabWalk(f);
        // The home screen's navigation tabs follow the list.
        QCOMPARE(stopNames(stops), (QStringList{"serverSearchClear", "serverRow_country:KE_2", "serverRowStar",
                                                "navHome", "navServers", "navStats", "navProfile",
                                                "serverSearchInput"}));
        QCOMPARE(unnamedStops(stops), QStringList());
        QCOMPARE(stops.at(1).role, QAccessible::ListItem);
        QCOMPARE(stops.at(1).accessibleName, QStringLiteral("Nairobi, Kenya, KE-2  ·  203.0.113.5, Optimal, selected"));
        QCOMPARE(stops.at(2).accessibleName, QStringLiteral("Add favourite"));
    }
};

QTEST_MAIN(TestServersScreen)
#include "tst_servers_screen.moc"
