#include "servers_fixture.h"
#include "tab_walk.h"

#include <core/config/app_config.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>

#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;

namespace {

QObject *openSheet(ScreenFixture &f)
{
    f.click(QStringLiteral("connectionDetailsButton"));
    QObject *sheet = f.find(QStringLiteral("connectionDetailsSheet"));
    if (!QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }, 5000))
        throw std::runtime_error("the details sheet did not open");
    f.settle();
    return sheet;
}

QStringList chipCodes(ScreenFixture &f)
{
    QStringList codes;
    const QVariantList chips = f.find(QStringLiteral("connectionDetailsContent"))
                                   ->property("controller")
                                   .value<QObject *>()
                                   ->property("quickConnect")
                                   .toList();
    for (const QVariant &chip : chips)
        codes << chip.toMap().value(QStringLiteral("countryCode")).toString();
    return codes;
}

// Starts and stops only (the statistics also ask the host for counters).
QStringList tunnelCalls(ShellHarness &h)
{
    QStringList calls = h.host.methods();
    calls.removeIf([](const QString &m) { return m != QLatin1String("startTunnel") && m != QLatin1String("stopTunnel"); });
    return calls;
}

// Moves the keyboard to an item, which scrolls it into view, so a click can reach it.
void reveal(ScreenFixture &f, const QString &name)
{
    f.item(name)->forceActiveFocus(Qt::TabFocusReason);
    f.settle();
}

bool chipSelected(ScreenFixture &f, const QString &code)
{
    return f.prop(QStringLiteral("quickConnectChip_") + code, "selected").toBool();
}

} // namespace

class TestConnectionDetails : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Opens at 62 % of the window; the strip at the top drags it between 40 %
    // and 92 %, and dragging it far below closes it.
    void opensAt62PercentAndDrags()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        QObject *sheet = openSheet(f);
        QCOMPARE(sheet->property("height").toInt(), qRound(760 * 0.62));

        QQuickItem *strip = f.item(QStringLiteral("connectionDetailsDrag"));
        QPoint at = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint();
        QTest::mousePress(f.window, Qt::LeftButton, Qt::NoModifier, at);
        for (int dy = 20; dy <= 400; dy += 20)
            QTest::mouseMove(f.window, at - QPoint(0, dy));
        QCOMPARE(sheet->property("height").toInt(), qRound(760 * 0.92));
        for (int dy = 380; dy >= -200; dy -= 20)
            QTest::mouseMove(f.window, at - QPoint(0, dy));
        QCOMPARE(sheet->property("height").toInt(), qRound(760 * 0.40));
        QTest::mouseRelease(f.window, Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 200));
        f.settle();
        QVERIFY(sheet->property("opened").toBool()); // dragged to 36 %: held at 40 %, still open

        at = strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint();
        QTest::mousePress(f.window, Qt::LeftButton, Qt::NoModifier, at);
        for (int dy = 20; dy <= 160; dy += 20)
            QTest::mouseMove(f.window, at + QPoint(0, dy));
        QTest::mouseRelease(f.window, Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 160));
        QTRY_VERIFY(!sheet->property("visible").toBool());

        // It opens at 62 % again.
        openSheet(f);
        QCOMPARE(sheet->property("height").toInt(), qRound(760 * 0.62));
    }

    void switchesFollowTheSettings()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        auto &settings = f.h.get<SettingsNotifier>();
        openSheet(f);
        QVERIFY(!settings.killSwitch());

        // Keyboard: the protocol card has the focus; Tab reaches the switches.
        QTRY_VERIFY(f.item(QStringLiteral("protocolCard"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_VERIFY(f.item(QStringLiteral("killSwitchRow"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Space);
        QTRY_VERIFY(settings.killSwitch());
        QVERIFY(f.prop(QStringLiteral("killSwitchRow"), "activeLook").toBool());
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_VERIFY(!settings.killSwitch());
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_VERIFY(f.item(QStringLiteral("autoConnectRow"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Space);
        QTRY_VERIFY(settings.autoConnect());

        // Pointer: each tap sets the opposite of the stored value.
        f.click(QStringLiteral("autoConnectRow"));
        QTRY_VERIFY(!settings.autoConnect());
        f.click(QStringLiteral("killSwitchRow"));
        QTRY_VERIFY(settings.killSwitch());
        // A change made elsewhere shows.
        settings.setKillSwitch(false);
        QTRY_VERIFY(!f.prop(QStringLiteral("killSwitchRow"), "activeLook").toBool());
    }

    // Locked for everyone: it opens the upgrade page, or says it could not.
    void adBlockerLeadsToTheUpgradePage()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        openSheet(f);
        QVERIFY(f.prop(QStringLiteral("adBlockerRow"), "locked").toBool());
        QVERIFY(f.item(QStringLiteral("adBlockerRowPremium"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("adBlockerRowSwitch"))->isVisible());
        f.click(QStringLiteral("adBlockerRow"));
        QCOMPARE(f.h.urls->opened.size(), 1);
        QCOMPARE(f.h.urls->opened.first(), QUrl(AppConfig::webBaseUrl()));
        QVERIFY(!f.item(QStringLiteral("connectionDetailsSnackBar"))->isVisible());

        f.h.urls->failuresLeft = 2;
        f.click(QStringLiteral("adBlockerRow"));
        QCOMPARE(f.h.urls->opened.size(), 3); // the external launch and the default opener
        QTRY_VERIFY(f.item(QStringLiteral("connectionDetailsSnackBar"))->isVisible());
        QCOMPARE(f.text(QStringLiteral("connectionDetailsSnackBarText")), QStringLiteral("Couldn't open the upgrade page"));
        QCOMPARE(f.prop(QStringLiteral("connectionDetailsSnackBar"), "durationMs").toInt(), 4000);
    }

    // One chip per country in order; a chip selects its server and connects,
    // switches while connected elsewhere, and disconnects its own live server.
    void quickConnectChips()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        auto &connection = f.h.get<ConnectionNotifier>();
        openSheet(f);
        QTRY_COMPARE(chipCodes(f), (QStringList{"US", "GB", "DE", "JP", "SG"}));
        // Dallas (12 %) beats New York (40 %).
        QCOMPARE(f.prop(QStringLiteral("quickConnectChip_US"), "entry").toMap().value("city").toString(),
                 QStringLiteral("Dallas"));
        QCOMPARE(f.find(QStringLiteral("signalBars"), f.find(QStringLiteral("quickConnectChip_GB")))->property("lit").toInt(),
                 1); // London at 93 %

        reveal(f, QStringLiteral("quickConnectChip_JP"));
        f.click(QStringLiteral("quickConnectChip_JP"));
        QTRY_COMPARE(connection.connectionState(), State::connected);
        QCOMPARE(lastConnectedServerId(f.h), 7);
        QVERIFY(chipSelected(f, QStringLiteral("JP")));
        QVERIFY(!chipSelected(f, QStringLiteral("US")));

        f.h.host.clearCalls();
        reveal(f, QStringLiteral("quickConnectChip_SG"));
        f.click(QStringLiteral("quickConnectChip_SG"));
        QTRY_COMPARE(connection.connectionState(), State::connected);
        QTRY_COMPARE(connection.connectedServer()->id, 8);
        // One move of the tunnel: the stop keeps the block until the new tunnel is up.
        QCOMPARE(tunnelCalls(f.h), (QStringList{"stopTunnel", "startTunnel"}));
        QVERIFY(!f.h.host.wasOpen());
        QVERIFY(chipSelected(f, QStringLiteral("SG")));

        f.click(QStringLiteral("quickConnectChip_SG"));
        QTRY_COMPARE(connection.connectionState(), State::disconnected);
        QCOMPARE(f.h.get<ServerCatalogue>().selectedServer().get()->id, 8);
    }

    void noRepresentativesHideTheRow()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            scriptCatalogue(h, {serverJson(1, QStringLiteral("Amsterdam"), QStringLiteral("NL"))});
        });
        openSheet(f);
        QVERIFY(!f.item(QStringLiteral("quickConnectRow"))->isVisible());
        QVERIFY(f.item(QStringLiteral("protocolCard"))->isVisible());
    }

    // A page opened from the sheet closes the sheet first, so it is not under it.
    void pagesOpenAboveTheSheet()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        auto &router = f.h.get<Router>();
        QObject *sheet = openSheet(f);
        f.click(QStringLiteral("protocolCard"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(router.paths(), (QStringList{"/", "/settings"}));
        router.pop();
        QTRY_COMPARE(router.paths(), QStringList{"/"});
        f.settle();
        QTRY_VERIFY(!f.prop(QStringLiteral("routerView"), "busy").toBool());

        openSheet(f);
        reveal(f, QStringLiteral("quickConnectSeeAll"));
        f.click(QStringLiteral("quickConnectSeeAll"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(router.paths(), (QStringList{"/", "/servers"}));
        router.pop();
        QTRY_COMPARE(router.paths(), QStringList{"/"});
        f.settle();
        QTRY_VERIFY(!f.prop(QStringLiteral("routerView"), "busy").toBool());

        // Esc closes the sheet and leaves the page where it is.
        openSheet(f);
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(router.paths(), QStringList{"/"});
    }

    // Tab walks the sheet top to bottom and stays in it; each stop is named.
    void tabStopsAreNamed()
    {
        ScreenFixture f(QStringLiteral("/"), freeCatalogue);
        openSheet(f);
        QTRY_VERIFY(f.item(QStringLiteral("protocolCard"))->hasActiveFocus());
        const QList<TabStop> stops = tabWalk(f);
        QCOMPARE(stopNames(stops),
                 (QStringList{"killSwitchRow", "autoConnectRow", "adBlockerRow", "quickConnectSeeAll",
                              "quickConnectChip_US", "quickConnectChip_GB", "quickConnectChip_DE", "quickConnectChip_JP",
                              "quickConnectChip_SG", "protocolCard"}));
        QCOMPARE(unnamedStops(stops), QStringList());
        QCOMPARE(stops.at(0).role, QAccessible::CheckBox);
        QCOMPARE(stops.at(2).role, QAccessible::Button);

        // A screen reader's toggle flips the switch and reports its state.
        auto &settings = f.h.get<SettingsNotifier>();
        QAccessibleInterface *killSwitch = QAccessible::queryAccessibleInterface(f.item(QStringLiteral("killSwitchRow")));
        QVERIFY(killSwitch && killSwitch->actionInterface());
        QVERIFY(!killSwitch->state().checked);
        killSwitch->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_VERIFY(settings.killSwitch());
        QTRY_VERIFY(killSwitch->state().checked);
    }
};

QTEST_MAIN(TestConnectionDetails)
#include "tst_connection_details.moc"
