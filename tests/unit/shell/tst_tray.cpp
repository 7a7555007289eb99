#include "shell_harness.h"

#include <core/desktop/desktop_actions.h>
#include <core/desktop/tray_controller.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace selu;
using namespace selu::test;

namespace {

// The tray as the controller drives it, recorded.
class FakeTray final : public TrayIconHost {
public:
    bool available = true;
    int initialized = 0;
    QString icon;
    QString tooltip;
    QList<TrayMenuEntry> menu;

    void initialize(const QString &iconAsset, const QString &tip) override
    {
        ++initialized;
        icon = iconAsset;
        tooltip = tip;
    }
    void setIcon(const QString &iconAsset) override { icon = iconAsset; }
    void setToolTip(const QString &tip) override { tooltip = tip; }
    void setMenu(const QList<TrayMenuEntry> &entries) override { menu = entries; }
    bool isAvailable() const override { return available; }

    void click() { Q_EMIT iconClicked(); }
    void choose(TrayMenuEntry::Action action) { Q_EMIT menuTriggered(action); }
    QString firstItem() const { return menu.isEmpty() ? QString() : menu.first().label; }
};

struct TrayFixture {
    ShellHarness h;
    FakeTray tray;
    QWindow window;
    int quits = 0;
    std::unique_ptr<TrayController> controller;

    TrayFixture()
    {
        h.scriptRecommended(serverJson(7, QStringLiteral("Nairobi")));
        h.scriptFreeConnect();
        window.resize(420, 760);
        window.show();
        controller = std::make_unique<TrayController>(*h.container, tray, &window, [this] { ++quits; });
        await(controller->init());
    }
    ConnectionNotifier &connection() { return h.get<ConnectionNotifier>(); }
    VpnConnectionState state() { return connection().connectionState(); }
};

} // namespace

class TestTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presentsEachState_data()
    {
        QTest::addColumn<VpnConnectionState>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("firstItem");
        QTest::newRow("disconnected") << VpnConnectionState::disconnected << "Nairobi"
                                      << "assets/icons/tray_disconnected.png" << "Selu VPN — Disconnected" << "Connect";
        QTest::newRow("connecting") << VpnConnectionState::connecting << "" << "assets/icons/tray_connecting.png"
                                    << "Selu VPN — Connecting…" << "Connect";
        QTest::newRow("connected in Nairobi") << VpnConnectionState::connected << "Nairobi"
                                              << "assets/icons/tray_connected.png"
                                              << "Selu VPN — Connected · Nairobi" << "Disconnect";
        QTest::newRow("connected, no server") << VpnConnectionState::connected << ""
                                              << "assets/icons/tray_connected.png" << "Selu VPN — Connected"
                                              << "Disconnect";
        QTest::newRow("disconnecting") << VpnConnectionState::disconnecting << "" << "assets/icons/tray_connecting.png"
                                       << "Selu VPN — Disconnecting…" << "Connect";
        QTest::newRow("error") << VpnConnectionState::error << "" << "assets/icons/tray_disconnected.png"
                               << "Selu VPN — Error" << "Connect";
    }
    void presentsEachState()
    {
        QFETCH(VpnConnectionState, state);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(QString, tooltip);
        QFETCH(QString, firstItem);
        const auto look = trayPresentation(state, label.isEmpty() ? std::nullopt : std::optional<QString>(label));
        QCOMPARE(look.iconAsset, icon);
        QCOMPARE(look.tooltip, tooltip);
        // The image ships with the app.
        QVERIFY2(!QImage(QStringLiteral(":/") + icon).isNull(), qPrintable(icon));
        const auto menu = trayMenu(state);
        QCOMPARE(menu.size(), 4);
        QCOMPARE(menu.at(0).label, firstItem);
        QCOMPARE(menu.at(1).label, QStringLiteral("Show Selu VPN"));
        QCOMPARE(menu.at(2).action, TrayMenuEntry::Action::Separator);
        QCOMPARE(menu.at(3).label, QStringLiteral("Quit"));
    }

    void followsTheConnectionAndConnectsToTheRecommendedServer()
    {
        TrayFixture f;
        QCOMPARE(f.tray.initialized, 1);
        QCOMPARE(f.tray.tooltip, QStringLiteral("Selu VPN — Disconnected"));
        QCOMPARE(f.tray.firstItem(), QStringLiteral("Connect"));

        f.h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
        f.tray.choose(TrayMenuEntry::Action::Connect);
        QTRY_COMPARE(f.state(), VpnConnectionState::connecting);
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        QCOMPARE(f.tray.icon, QStringLiteral("assets/icons/tray_connecting.png"));
        // While connecting the item still reads "Connect"; choosing it changes nothing.
        QCOMPARE(f.tray.firstItem(), QStringLiteral("Connect"));
        f.tray.choose(TrayMenuEntry::Action::Connect);
        QTest::qWait(100);
        QCOMPARE(f.h.host.count(QStringLiteral("startTunnel")), 1);

        f.h.host.release();
        QTRY_COMPARE(f.state(), VpnConnectionState::connected);
        QCOMPARE(f.tray.icon, QStringLiteral("assets/icons/tray_connected.png"));
        QCOMPARE(f.tray.tooltip, QStringLiteral("Selu VPN — Connected · Nairobi"));
        QCOMPARE(f.tray.firstItem(), QStringLiteral("Disconnect"));
        // The tray connects to the recommended server, not the home screen's selection.
        QCOMPARE(f.h.backend.requestsTo(QStringLiteral("/api/free/connect")).first().json().value("server_id").toInt(), 7);

        f.tray.choose(TrayMenuEntry::Action::Disconnect);
        QTRY_COMPARE(f.state(), VpnConnectionState::disconnected);
        QCOMPARE(f.tray.tooltip, QStringLiteral("Selu VPN — Disconnected"));
    }

    void connectWithoutRecommendationDoesNothing()
    {
        TrayFixture f;
        f.h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers/recommended"),
                           FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonValue::Null}}));
        f.h.get<ServerCatalogue>().recommendedServer().invalidate();
        await(f.controller->connectRecommended());
        QCOMPARE(f.state(), VpnConnectionState::disconnected);
        QCOMPARE(f.h.host.count(QStringLiteral("startTunnel")), 0);
    }

    void closingHidesTheWindowAndTheIconBringsItBack()
    {
        TrayFixture f;
        QVERIFY(f.window.isVisible());
        QVERIFY(!f.window.close());
        QVERIFY(!f.window.isVisible());
        QCOMPARE(f.quits, 0);
        f.tray.click();
        QVERIFY(f.window.isVisible());
        f.window.hide();
        f.tray.choose(TrayMenuEntry::Action::ShowWindow);
        QVERIFY(f.window.isVisible());
        // Esc on the first page asks for the same.
        f.h.get<DesktopActions>().requestHide();
        QVERIFY(!f.window.isVisible());
        QCOMPARE(f.quits, 0);
    }

    // The menu's "Quit" and the window's Ctrl+Q end the app the same way.
    void quitTakesTheTunnelDownFirst_data()
    {
        QTest::addColumn<bool>("fromKeyboard");
        QTest::newRow("tray menu") << false;
        QTest::newRow("quit shortcut") << true;
    }
    void quitTakesTheTunnelDownFirst()
    {
        QFETCH(bool, fromKeyboard);
        TrayFixture f;
        await(f.connection().connectAsync(Server::fromJson(serverJson(7))));
        QCOMPARE(f.state(), VpnConnectionState::connected);
        f.h.host.clearCalls();
        f.h.host.scriptOnce(QStringLiteral("stopTunnel"), FakeTunnelHost::Answer::hold());
        if (fromKeyboard)
            f.h.get<DesktopActions>().requestQuit();
        else
            f.tray.choose(TrayMenuEntry::Action::Quit);
        QTRY_COMPARE(f.h.host.heldCount(), 1);
        // Nothing ends before the stop is answered.
        QCOMPARE(f.quits, 0);
        QVERIFY(f.window.isVisible());
        f.h.host.release();
        QTRY_COMPARE(f.quits, 1);
        QVERIFY(!f.h.host.isUp());
        QVERIFY(!f.window.isVisible());
        QVERIFY(!f.window.handle());
        // A second request while ending starts nothing more.
        f.h.get<DesktopActions>().requestQuit();
        QTest::qWait(50);
        QCOMPARE(f.quits, 1);
        // The tray no longer follows the state.
        const QString tooltip = f.tray.tooltip;
        await(f.connection().connectAsync(Server::fromJson(serverJson(7))));
        QCOMPARE(f.tray.tooltip, tooltip);
    }

    void withoutATrayClosingQuitsInsteadOfStrandingTheApp()
    {
        TrayFixture f;
        f.tray.available = false;
        await(f.connection().connectAsync(Server::fromJson(serverJson(7))));
        // Esc does not hide a window that could not be found again.
        f.h.get<DesktopActions>().requestHide();
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.quits, 0);
        f.window.close();
        QTRY_COMPARE(f.quits, 1);
        QCOMPARE(f.state(), VpnConnectionState::disconnected);
        QVERIFY(!f.h.host.isUp());
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
