#include "account_fixtures.h"

#include <core/providers/auth_state_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/router/router.h>
#include <features/activation/token_activation_controller.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace selu;
using namespace selu::test;

namespace {

const QString kActivate = QStringLiteral("/api/activate");
const QString kDevices = QStringLiteral("/api/token/devices");
const QString kRemove = QStringLiteral("/api/token/devices/remove");

// A token screen's controller on the harness, as if "/token-access" were open.
std::unique_ptr<TokenActivationController> openScreen(ShellHarness &h, const QString &route = QStringLiteral("/token-access"))
{
    h.get<Router>().go(route);
    auto screen = std::make_unique<TokenActivationController>();
    screen->setRoutePath(route);
    screen->attach(*h.container);
    return screen;
}

QString sentToken(const RecordedRequest &request)
{
    return request.json().value(QStringLiteral("token")).toString();
}

} // namespace

class TestTokenActivation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksTheFieldOnlyWhenAskedAndSendsItAsTyped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("fieldError"); // empty: the check passes
        QTest::addColumn<QString>("sent");
        QTest::newRow("empty") << "" << "Please enter your access token" << "";
        QTest::newRow("leading space") << " SELU-AB12-CD34-EF56" << "Invalid token format" << "";
        QTest::newRow("other prefix") << "SEL-AB12" << "Invalid token format" << "";
        QTest::newRow("web address") << "https://seluvpn.com/activate" << "Invalid token format" << "";
        QTest::newRow("first prefix") << "SELU-AB12-CD34-EF56" << "" << "SELU-AB12-CD34-EF56";
        QTest::newRow("second prefix in lower case") << "quelt-ab12-cd34" << "" << "QUELT-AB12-CD34";
        QTest::newRow("trailing space passes, sent trimmed") << "selu-ab12 " << "" << "SELU-AB12";
    }
    void checksTheFieldOnlyWhenAskedAndSendsItAsTyped()
    {
        QFETCH(QString, field);
        QFETCH(QString, fieldError);
        QFETCH(QString, sent);
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer());
        auto screen = openScreen(h);
        auto &catalogue = h.get<ServerCatalogue>();
        (void)catalogue.recommendedServer();
        QTRY_VERIFY(!catalogue.recommendedServer().isLoading());
        const auto recommendedAsks = h.backend.requestsTo(QStringLiteral("/api/servers/recommended")).size();

        // Typing is never checked.
        screen->setToken(field);
        QVERIFY(screen->fieldError().isEmpty());
        await(screen->runActivation(false));

        QCOMPARE(screen->fieldError(), fieldError);
        QVERIFY(!screen->activating());
        const auto requests = h.backend.requestsTo(kActivate);
        if (sent.isEmpty()) {
            QVERIFY(requests.isEmpty());
            QCOMPARE(h.get<Router>().paths(), QStringList{"/token-access"});
            return;
        }
        QCOMPARE(requests.size(), 1);
        QCOMPARE(sentToken(requests.first()), sent);
        QVERIFY(screen->errorText().isEmpty());
        QVERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        // Home, with the server list and recommendation asked for again.
        QCOMPARE(h.get<Router>().paths(), QStringList{"/"});
        QTRY_VERIFY(h.backend.requestsTo(QStringLiteral("/api/servers/recommended")).size() > recommendedAsks);
    }

    void failuresGoToTheErrorBoxOrTheDeviceLimitDialog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("403 device limit") << 403 << QByteArray(R"({"message":"Device limit reached"})") << true << "";
        QTest::newRow("capitals") << 400 << QByteArray(R"({"message":"DEVICE LIMIT of 1 hit"})") << true << "";
        QTest::newRow("refusal with success false")
            << 200 << QByteArray(R"({"success":false,"message":"Token is at its Device Limit"})") << true << "";
        QTest::newRow("too many devices is only a message")
            << 409 << QByteArray(R"({"message":"Too many devices on this token"})") << false
            << "Too many devices on this token";
        QTest::newRow("401 without a body") << 401 << QByteArray() << false << "Invalid or expired token";
        QTest::newRow("403 without a body")
            << 403 << QByteArray() << false << "Access denied. Please check your account status.";
    }
    void failuresGoToTheErrorBoxOrTheDeviceLimitDialog()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, dialog);
        QFETCH(QString, errorText);
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, FixtureResponse::json(status, body));
        h.backend.script(QStringLiteral("POST"), kDevices, devicesAnswer(threeTokenDevices(), 3));
        auto screen = openScreen(h);
        screen->setToken(QStringLiteral("selu-ab12-cd34"));
        await(screen->runActivation(false));

        QVERIFY(!screen->activating());
        QCOMPARE(screen->errorText(), errorText);
        QCOMPARE(screen->deviceLimit()->isOpen(), dialog);
        QCOMPARE(h.get<Router>().paths(), QStringList{"/token-access"});
        if (!dialog) {
            QVERIFY(h.backend.requestsTo(kDevices).isEmpty());
            return;
        }
        // The dialog lists the devices of the token that was sent.
        QCOMPARE(screen->deviceLimit()->token(), QStringLiteral("selu-ab12-cd34"));
        QTRY_VERIFY(!screen->deviceLimit()->loading());
        QCOMPARE(sentToken(h.backend.requestsTo(kDevices).constFirst()), QStringLiteral("SELU-AB12-CD34"));
        QCOMPARE(screen->deviceLimit()->limitText(),
                 QStringLiteral("Your plan allows 3 devices. Remove a device to continue."));
        const QVariantList devices = screen->deviceLimit()->devices();
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices.at(0).toMap().value(QStringLiteral("serverName")).toString(), QStringLiteral("Berlin 1"));
        QCOMPARE(devices.at(0).toMap().value(QStringLiteral("iconKey")).toString(), QStringLiteral("laptop"));
        QCOMPARE(devices.at(1).toMap().value(QStringLiteral("iconKey")).toString(), QStringLiteral("android"));
        QCOMPARE(devices.at(2).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Unknown Device"));
        QCOMPARE(devices.at(2).toMap().value(QStringLiteral("iconKey")).toString(), QStringLiteral("devices"));
    }

    void pressesWhileActivatingAreIgnored()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer(12, 300));
        auto screen = openScreen(h);
        screen->setToken(QStringLiteral("SELU-AB12"));
        QSignalSpy busy(screen.get(), &TokenActivationController::activatingChanged);
        screen->activate();
        QVERIFY(screen->activating());
        screen->activate();
        screen->activate(true);
        await(screen->runActivation(false));
        QTRY_COMPARE(h.get<Router>().paths(), QStringList{"/"});
        QCOMPARE(h.backend.requestsTo(kActivate).size(), 1);
        QCOMPARE(busy.size(), 2);
    }

    void aClosedScreenDropsTheResult()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer(12, 200));
        auto screen = openScreen(h);
        screen->setToken(QStringLiteral("SELU-AB12"));
        screen->activate();
        QTRY_COMPARE(h.backend.requestsTo(kActivate).size(), 1);
        screen.reset();
        // The account still changes; only the screen's moves are dropped.
        QTRY_VERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        QTest::qWait(50);
        QCOMPARE(h.get<Router>().paths(), QStringList{"/token-access"});
    }

    void cancellingTheDialogLeavesTheScreenIdle()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, messageAnswer(403, QStringLiteral("Device limit reached")));
        h.backend.script(QStringLiteral("POST"), kDevices, devicesAnswer(threeTokenDevices(), 3));
        auto screen = openScreen(h, QStringLiteral("/activation"));
        screen->setToken(QStringLiteral("SELU-AB12"));
        await(screen->runActivation(false));
        QVERIFY(screen->deviceLimit()->isOpen());
        screen->deviceLimit()->cancel();
        QVERIFY(!screen->deviceLimit()->isOpen());
        QVERIFY(!screen->activating());
        QVERIFY(screen->errorText().isEmpty());
        QVERIFY(screen->fieldError().isEmpty());
        QCOMPARE(h.backend.requestsTo(kActivate).size(), 1);
        QVERIFY(h.backend.requestsTo(kRemove).isEmpty());
    }

    void removingADeviceActivatesAgainWithoutTheCheck()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, messageAnswer(403, QStringLiteral("Device limit reached")));
        h.backend.script(QStringLiteral("POST"), kDevices, devicesAnswer(threeTokenDevices(), 3));
        h.backend.script(QStringLiteral("POST"), kRemove,
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true}}, 150));
        auto screen = openScreen(h);
        DeviceLimitController &dialog = *screen->deviceLimit();
        screen->setToken(QStringLiteral("SELU-AB12"));
        await(screen->runActivation(false));
        QTRY_VERIFY(!dialog.loading());

        // A field the check would refuse: the retry after a removal skips it.
        screen->setToken(QStringLiteral(" selu-ab12"));
        QSignalSpy openings(&dialog, &DeviceLimitController::openChanged);
        dialog.remove(2);
        QVERIFY(dialog.isRemoving(2));
        QTRY_COMPARE(h.backend.requestsTo(kRemove).size(), 1);
        const QJsonObject removal = h.backend.requestsTo(kRemove).first().json();
        QCOMPARE(removal, (QJsonObject{{QStringLiteral("token"), QStringLiteral("SELU-AB12")},
                                       {QStringLiteral("device_id"), 2}}));

        // Still at the limit: the dialog closed, and comes back loading afresh.
        QTRY_COMPARE(h.backend.requestsTo(kActivate).size(), 2);
        QCOMPARE(sentToken(h.backend.requestsTo(kActivate).at(1)), QStringLiteral("SELU-AB12"));
        QTRY_VERIFY(dialog.isOpen());
        QCOMPARE(openings.size(), 2);
        QTRY_COMPARE(h.backend.requestsTo(kDevices).size(), 2);
        QTRY_VERIFY(!dialog.loading());
        QVERIFY(screen->fieldError().isEmpty());

        // This time there is room.
        h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer());
        dialog.remove(3);
        QTRY_COMPARE(h.get<Router>().paths(), QStringList{"/"});
        QVERIFY(!dialog.isOpen());
        QCOMPARE(h.backend.requestsTo(kActivate).size(), 3);
    }

    void listAndRemovalFailuresTakeTheListsPlace()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, messageAnswer(403, QStringLiteral("Device limit reached")));
        h.backend.scriptOnce(QStringLiteral("POST"), kDevices, FixtureResponse::json(500, QByteArray()));
        h.backend.script(QStringLiteral("POST"), kDevices, devicesAnswer(threeTokenDevices(), 1));
        h.backend.script(QStringLiteral("POST"), kRemove, messageAnswer(404, QStringLiteral("Device not found")));
        auto screen = openScreen(h);
        DeviceLimitController &dialog = *screen->deviceLimit();
        screen->setToken(QStringLiteral("SELU-AB12"));

        await(screen->runActivation(false));
        QTRY_VERIFY(!dialog.loading());
        QVERIFY2(dialog.errorText().startsWith(QLatin1String("Failed to get devices: ")), qPrintable(dialog.errorText()));
        // Until the list arrives the maximum reads as one.
        QCOMPARE(dialog.limitText(), QStringLiteral("Your plan allows 1 device. Remove a device to continue."));
        dialog.cancel();

        await(screen->runActivation(false));
        QTRY_VERIFY(!dialog.loading());
        QVERIFY(dialog.errorText().isEmpty());
        QCOMPARE(dialog.devices().size(), 3);
        await(dialog.removeDevice(1));
        QCOMPARE(dialog.errorText(), QStringLiteral("Device not found"));
        QVERIFY(dialog.isOpen());
        QVERIFY(!dialog.isRemoving(1));
        QCOMPARE(h.backend.requestsTo(kActivate).size(), 2);
    }

    // The field changes while the request runs: the dialog lists and removes
    // the devices of the refused token, and the retry after a removal sends it.
    void theDialogServesTheRefusedToken()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate,
                         FixtureResponse::json(403, QJsonObject{{QStringLiteral("message"),
                                                                 QStringLiteral("Device limit reached")}},
                                               200));
        h.backend.script(QStringLiteral("POST"), kDevices, devicesAnswer(threeTokenDevices(), 3));
        h.backend.script(QStringLiteral("POST"), kRemove, FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true}}));
        auto screen = openScreen(h);
        DeviceLimitController &dialog = *screen->deviceLimit();
        screen->setToken(QStringLiteral("SELU-AB12"));
        screen->activate();
        QTRY_COMPARE(h.backend.requestsTo(kActivate).size(), 1);
        screen->setToken(QStringLiteral("SELU-ZZ99"));

        QTRY_VERIFY(dialog.isOpen());
        QCOMPARE(dialog.token(), QStringLiteral("SELU-AB12"));
        QTRY_VERIFY(!dialog.loading());
        QCOMPARE(sentToken(h.backend.requestsTo(kDevices).constFirst()), QStringLiteral("SELU-AB12"));
        dialog.remove(2);
        QTRY_COMPARE(h.backend.requestsTo(kActivate).size(), 2);
        QCOMPARE(sentToken(h.backend.requestsTo(kRemove).constFirst()), QStringLiteral("SELU-AB12"));
        QCOMPARE(sentToken(h.backend.requestsTo(kActivate).at(1)), QStringLiteral("SELU-AB12"));
    }

    // One removal request per device: a second removal keeps the first one's
    // mark, so the first row never offers its delete button again meanwhile.
    void eachDeviceIsRemovedOnce()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, messageAnswer(403, QStringLiteral("Device limit reached")));
        h.backend.script(QStringLiteral("POST"), kDevices, devicesAnswer(threeTokenDevices(), 3));
        h.backend.script(QStringLiteral("POST"), kRemove,
                         FixtureResponse::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Device not found")}},
                                               300));
        auto screen = openScreen(h);
        DeviceLimitController &dialog = *screen->deviceLimit();
        screen->setToken(QStringLiteral("SELU-AB12"));
        await(screen->runActivation(false));
        QTRY_VERIFY(!dialog.loading());

        dialog.remove(1);
        dialog.remove(2);
        QVERIFY(dialog.isRemoving(1));
        QVERIFY(dialog.isRemoving(2));
        QCOMPARE(dialog.property("removingIds").toList(), (QVariantList{qint64(1), qint64(2)}));
        dialog.remove(1);
        QTRY_COMPARE(h.backend.requestsTo(kRemove).size(), 2);
        QTRY_VERIFY(!dialog.isRemoving(1) && !dialog.isRemoving(2));
        QCOMPARE(h.backend.requestsTo(kRemove).size(), 2);
        QCOMPARE(dialog.errorText(), QStringLiteral("Device not found"));
    }

    void limitTextCountsDevices_data()
    {
        QTest::addColumn<qint64>("max");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << qint64(1) << "Your plan allows 1 device. Remove a device to continue.";
        QTest::newRow("two") << qint64(2) << "Your plan allows 2 devices. Remove a device to continue.";
        QTest::newRow("three") << qint64(3) << "Your plan allows 3 devices. Remove a device to continue.";
    }
    void limitTextCountsDevices()
    {
        QFETCH(qint64, max);
        QFETCH(QString, text);
        QCOMPARE(DeviceLimitController::limitTextFor(max), text);
    }

    void scannedAndLinkedTokensFillTheField()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, messageAnswer(401, QStringLiteral("Invalid or expired token")));
        auto screen = openScreen(h);

        screen->setScanning(true);
        screen->takeScannedToken(QStringLiteral("https://seluvpn.com"));
        QVERIFY(screen->scanning());
        screen->takeScannedToken(QStringLiteral("quelt-ab12"));
        QVERIFY(!screen->scanning());
        QCOMPARE(screen->token(), QStringLiteral("QUELT-AB12"));

        // A link that is no token only fills the field.
        screen->takeLinkToken(QStringLiteral("hello"));
        QCOMPARE(screen->token(), QStringLiteral("HELLO"));
        QTest::qWait(50);
        QVERIFY(h.backend.requestsTo(kActivate).isEmpty());

        // A token-like one activates at once, even from the scanner's view.
        screen->setScanning(true);
        screen->takeLinkToken(QStringLiteral("selu-ab12"));
        QVERIFY(!screen->scanning());
        QCOMPARE(screen->token(), QStringLiteral("SELU-AB12"));
        QVERIFY(screen->activating());
        QTRY_VERIFY(!screen->activating());
        QCOMPARE(h.backend.requestsTo(kActivate).size(), 1);
        QCOMPARE(screen->errorText(), QStringLiteral("Invalid or expired token"));
    }

    // A link that arrives while another token is being activated is acted on
    // once that activation has failed; the earlier token's device limit is
    // not shown against the linked one.
    void aLinkDuringAnActivationIsActivatedNext()
    {
        ShellHarness h;
        h.backend.scriptOnce(QStringLiteral("POST"), kActivate,
                             FixtureResponse::json(403, QJsonObject{{QStringLiteral("message"),
                                                                     QStringLiteral("Device limit reached")}},
                                                   200));
        h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer(12));
        h.backend.script(QStringLiteral("POST"), kDevices, devicesAnswer(threeTokenDevices(), 3));
        auto screen = openScreen(h);
        screen->setToken(QStringLiteral("SELU-AB12"));
        screen->activate();
        QTRY_COMPARE(h.backend.requestsTo(kActivate).size(), 1);
        screen->takeLinkToken(QStringLiteral("selu-cd34"));
        QCOMPARE(screen->token(), QStringLiteral("SELU-CD34"));
        QTRY_COMPARE(h.get<Router>().paths(), QStringList{"/"});
        const auto asked = h.backend.requestsTo(kActivate);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(sentToken(asked.at(1)), QStringLiteral("SELU-CD34"));
        QVERIFY(!screen->deviceLimit()->isOpen());
        QVERIFY(h.backend.requestsTo(kDevices).isEmpty());
    }

    void anInitialTokenIsShownUpperCased()
    {
        ShellHarness h;
        TokenActivationController screen;
        screen.setRoutePath(QStringLiteral("/token-access"));
        screen.setInitialToken(QStringLiteral("selu-from-recovery"));
        screen.attach(*h.container);
        QCOMPARE(screen.token(), QStringLiteral("SELU-FROM-RECOVERY"));
        QVERIFY(h.backend.requestsTo(kActivate).isEmpty());
    }
};

QTEST_MAIN(TestTokenActivation)
#include "tst_token_activation.moc"
