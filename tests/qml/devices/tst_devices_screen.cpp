#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <core/config/app_config.h>
#include <core/providers/auth_state_notifier.h>

#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

const QString kPeers = QStringLiteral("/api/peers");

QJsonArray twoPeers()
{
    return {accountPeerJson(11, QStringLiteral("Studio Mac"), 3, true, QStringLiteral("Berlin"), QStringLiteral("1.2 GB")),
            accountPeerJson(12, QString(), 0, false, QString())};
}

// Signed in on `plan`, with the devices screen pushed over home.
void openSignedIn(ScreenFixture &f)
{
    QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
    f.h.get<Router>().push(QStringLiteral("/devices"));
    f.settleOn(QStringLiteral("devicesScreen"));
}

} // namespace

class TestDevicesScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedOutSeesTheGate()
    {
        ScreenFixture f(QStringLiteral("/devices"));
        f.settleOn(QStringLiteral("devicesScreen"));
        QTRY_VERIFY(f.shown(QStringLiteral("devicesGate")));
        QCOMPARE(f.text(QStringLiteral("devicesHeading")), QStringLiteral("My Devices"));
        QVERIFY(!f.shown(QStringLiteral("devicesList")));
        QVERIFY(!f.shown(QStringLiteral("devicesUpgradeBanner")));
        // Opened on its own: the way back leads home.
        QCOMPARE(f.prop(QStringLiteral("devicesBack"), "tip").toString(), QStringLiteral("Home"));
        QVERIFY(f.h.backend.requestsTo(kPeers).isEmpty());
        f.click(QStringLiteral("devicesSignIn"));
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/devices", "/login"}));
    }

    void listSheetAndRemoval()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            signIn(h, 5, QStringLiteral("free"));
            h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer(twoPeers()));
            h.backend.script(QStringLiteral("DELETE"), QStringLiteral("/api/peers/12"),
                             FixtureResponse::json(200, QByteArray("{}")));
        });
        openSignedIn(f);
        QTRY_VERIFY(f.shown(QStringLiteral("devicesList")));
        QVERIFY(f.shown(QStringLiteral("devicesBack")));
        QVERIFY(f.shown(QStringLiteral("devicesUpgradeBanner")));
        QCOMPARE(f.text(QStringLiteral("devicesRowName0")), QStringLiteral("Studio Mac"));
        QVERIFY(f.shown(QStringLiteral("devicesRowActive0")));
        QCOMPARE(f.text(QStringLiteral("devicesRowName1")), QStringLiteral("Unknown Device"));
        QVERIFY(!f.shown(QStringLiteral("devicesRowActive1")));

        f.click(QStringLiteral("devicesRow0"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceSheet")));
        QCOMPARE(f.text(QStringLiteral("deviceSheetName")), QStringLiteral("Studio Mac"));
        QCOMPARE(f.text(QStringLiteral("deviceSheetStatus")), QStringLiteral("Active"));
        QCOMPARE(f.text(QStringLiteral("deviceSheetProtocol")), QStringLiteral("WIREGUARD"));
        QCOMPARE(f.text(QStringLiteral("deviceSheetData")), QStringLiteral("1.2 GB"));
        QCOMPARE(f.text(QStringLiteral("deviceSheetServer")), QStringLiteral("Berlin"));
        // Esc closes the sheet, not the page.
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!f.opened(QStringLiteral("deviceSheet")));
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/devices"}));

        // By keyboard: the second row, Enter opens its sheet.
        f.item(QStringLiteral("devicesRow1"))->forceActiveFocus(Qt::TabFocusReason);
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.opened(QStringLiteral("deviceSheet")));
        QCOMPARE(f.text(QStringLiteral("deviceSheetStatus")), QStringLiteral("Inactive"));
        QCOMPARE(f.text(QStringLiteral("deviceSheetData")), QStringLiteral("0 B"));
        QCOMPARE(f.text(QStringLiteral("deviceSheetServer")), QStringLiteral("N/A"));

        f.h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer({twoPeers().at(0)}));
        f.click(QStringLiteral("deviceSheetRemove"));
        QTRY_VERIFY(!f.opened(QStringLiteral("deviceSheet")));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceRemoveConfirm")));
        QCOMPARE(f.text(QStringLiteral("deviceRemoveConfirmTitle")), QStringLiteral("Remove Device?"));
        QCOMPARE(f.text(QStringLiteral("deviceRemoveConfirmText")),
                 QStringLiteral("Are you sure you want to remove \"Unknown Device\"?"));
        f.click(QStringLiteral("deviceRemoveConfirmConfirm"));
        QTRY_VERIFY(!f.shown(QStringLiteral("devicesRow1")));
        QTRY_COMPARE(f.text(QStringLiteral("devicesRowName0")), QStringLiteral("Studio Mac"));

        f.click(QStringLiteral("devicesUpgradeBanner"));
        QCOMPARE(f.h.urls->opened, QList<QUrl>{QUrl(AppConfig::webBaseUrl() + QStringLiteral("/dashboard"))});

        // Esc pops the page.
        f.page()->forceActiveFocus();
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    void failuresEmptyAndRetry()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            signIn(h, 5, QStringLiteral("Premium"));
            h.backend.scriptOnce(QStringLiteral("GET"), kPeers, FixtureResponse::json(500, QByteArray()));
            h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer({twoPeers().at(0)}));
            h.backend.script(QStringLiteral("DELETE"), QStringLiteral("/api/peers/11"),
                             messageAnswer(409, QStringLiteral("Peer is in use")));
        });
        openSignedIn(f);
        QTRY_VERIFY(f.shown(QStringLiteral("devicesError")));
        QVERIFY(!f.shown(QStringLiteral("devicesUpgradeBanner")));
        f.click(QStringLiteral("devicesRetry"));
        QTRY_VERIFY(f.shown(QStringLiteral("devicesList")));

        f.click(QStringLiteral("devicesRow0"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceSheet")));
        f.click(QStringLiteral("deviceSheetRemove"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceRemoveConfirm")));
        f.click(QStringLiteral("deviceRemoveConfirmConfirm"));
        QTRY_COMPARE(f.snack(), QStringLiteral("Failed to remove device: Peer is in use"));
        QVERIFY(f.shown(QStringLiteral("devicesRow0")));

        // The last device gone: the empty state.
        f.h.backend.script(QStringLiteral("DELETE"), QStringLiteral("/api/peers/11"), FixtureResponse::json(200, QByteArray("{}")));
        f.h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer({}));
        f.click(QStringLiteral("devicesRow0"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceSheet")));
        f.click(QStringLiteral("deviceSheetRemove"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceRemoveConfirm")));
        f.click(QStringLiteral("deviceRemoveConfirmConfirm"));
        QTRY_VERIFY(f.shown(QStringLiteral("devicesEmpty")));
    }
};

QTEST_MAIN(TestDevicesScreen)
#include "tst_devices_screen.moc"
