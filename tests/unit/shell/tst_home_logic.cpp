/*
 * Runs the start-up, home, splash and token-switch logic against a ShellHarness that answers in
 * place of the backend, tunnel host, clock, secret store and URL launcher. A test scripts the
 * answers first, then attaches a controller to the harness's container, awaits its task and reads
 * the outcome from the shared notifiers, the router's paths and the recorded requests. Answers,
 * stored tokens and preferences therefore have to be in place before the step that reads them.
 * Plain table tests cover the formatting and load rating that need no harness.
 */
#include "shell_harness.h"

#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/providers/settings_notifier.h>
#include <core/router/router.h>
#include <core/services/deep_link_service.h>
#include <features/home/home_figures.h>
#include <features/home/home_format.h>
#include <features/home/home_page_controller.h>
#include <features/onboarding/splash_check.h>
#include <main/app_root_controller.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

// One JSON body serves both account endpoints, so whichever is asked describes the same active
// premium user. A null plan_expires_at goes together with is_plan_expired false.
QByteArray userAnswer()
{
    return R"({"data":{"id":5,"name":"Ann","email":"ann@example.com","plan":"premium","max_devices":3,)"
           R"("plan_expires_at":null,"is_plan_expired":false,"status":"active"}})";
}

// Signs the harness's user in the way a real start finds them: a stored
// bearer token that the backend accepts.
void signIn(ShellHarness &h)
{
    // The tests call this before they obtain the auth notifier or attach a controller, so the
    // token is already stored when the sign-in state is first worked out.
    await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-old")));
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"), FixtureResponse::json(200, userAnswer()));
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/account"), FixtureResponse::json(200, userAnswer()));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that touch application state build their own ShellHarness, so no
// selection, token or route carries over from one to the next.
class TestHomeLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatsTimerAndRemainingTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("elapsed");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("zero") << qint64(0) << "00:00:00" << "0s left";
        // Part seconds are dropped: 59,999 ms is still 59 s in both texts, and the remaining time
        // stays in seconds below one minute.
        QTest::newRow("59 s") << qint64(59'999) << "00:00:59" << "59s left";
        QTest::newRow("one minute") << qint64(60'000) << "00:01:00" << "1 min left";
        // From one minute on, the remaining time is in whole minutes rounded up, so 61 s reads as
        // 2 min while the elapsed text keeps the exact second.
        QTest::newRow("61 s rounds up") << qint64(61'000) << "00:01:01" << "2 min left";
        // 25 h 3 min is 1503 minutes, and the 7 s left over lift it to 1504. Hours neither wrap at
        // 24 in the elapsed text nor appear as a unit in the remaining text.
        QTest::newRow("25 h 3 min 7 s") << qint64(((25 * 60 + 3) * 60 + 7) * 1000) << "25:03:07" << "1504 min left";
        QTest::newRow("100 h") << qint64(100LL * 3600 * 1000) << "100:00:00" << "6000 min left";
    }
    void formatsTimerAndRemainingTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, elapsed);
        QFETCH(QString, remaining);
        QCOMPARE(formatElapsed(ms), elapsed);
        QCOMPARE(formatRemaining(ms), remaining);
    }

    void ratesServerQualityByLoad_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        // 399 of 1000 sits just under the 40 % limit. Rounding the load to a whole percent before
        // choosing the band would turn this row into Excellent.
        QTest::newRow("39.9 %") << qint64(399) << qint64(1000) << "Optimal" << QColor(0xFF10B981);
        QTest::newRow("40 %") << qint64(40) << qint64(100) << "Excellent" << QColor(0xFF34D399);
        QTest::newRow("70 %") << qint64(70) << qint64(100) << "Good" << QColor(0xFFF59E0B);
        QTest::newRow("90 %") << qint64(90) << qint64(100) << "Busy" << QColor(0xFFEF4444);
        // With no slots there is nothing to divide by, and the server has to rate like an empty
        // one.
        QTest::newRow("no peer slots") << qint64(0) << qint64(0) << "Optimal" << QColor(0xFF10B981);
    }
    void ratesServerQualityByLoad()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, max);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        Server s;
        s.currentPeers = current;
        s.maxPeers = max;
        QCOMPARE(ServerQuality::fromLoad(s.loadPercent()), (ServerQuality{label, color}));
    }

    void serverCardDetailLine()
    {
        // The country code is put in upper case and joined to the server number. The address comes
        // first, the host name stands in when the address is empty, and a dash when both are.
        QCOMPARE(HomeFormat::serverDetail("ke", 7, "203.0.113.5", "ke7.example"), "KE-7  ·  203.0.113.5");
        QCOMPARE(HomeFormat::serverDetail("ke", 7, "", "ke7.example"), "KE-7  ·  ke7.example");
        QCOMPARE(HomeFormat::serverDetail("ke", 7, "", ""), "KE-7  ·  —");
    }

    // The home page's texts are made in C++ when the connection's clock
    // ticks; held still while not live, they catch up at once.
    void homeFiguresFollowTheClockAndHoldWhileHidden()
    {
        ShellHarness h;
        h.scriptFreeServer(serverJson(7));
        h.scriptFreeConnect(90);
        h.probe->answer = 21;
        const auto counters = [](qint64 rx, qint64 tx) {
            return FakeTunnelHost::Answer::success(
                QVariantMap{{QStringLiteral("rx_bytes"), rx}, {QStringLiteral("tx_bytes"), tx}});
        };
        // The first getStats call gets zero counters and later ones get 4096 and 2048 bytes, which
        // gives the rates a known starting point and a known increase.
        h.host.scriptOnce(QStringLiteral("getStats"), counters(0, 0));
        h.host.script(QStringLiteral("getStats"), counters(4096, 2048));
        // Declared after the harness, so it is destroyed first and the container it is attached to
        // outlives it. The controllers in the other tests follow the same order.
        HomeFigures figures;
        figures.attach(*h.container);
        const auto stats = [&figures] {
            return QStringList{figures.downloadText(), figures.uploadText(), figures.dataText(), figures.pingText()};
        };
        const QString dash = QStringLiteral("—");
        QCOMPARE(figures.elapsedText(), QStringLiteral("00:00:00"));
        QVERIFY(!figures.isCapped());
        QCOMPARE(stats(), QStringList(4, dash));

        auto &connection = h.get<ConnectionNotifier>();
        await(connection.connectAsync(Server::fromJson(serverJson(7))));
        QVERIFY(figures.isCapped());
        QCOMPARE(figures.remainingText(), QStringLiteral("90 min left"));
        // The ping shows up while both rates and the data total are still dashes, so the four
        // texts do not depend on arriving together. QTRY_COMPARE keeps the event loop running
        // until they match.
        QTRY_COMPARE(stats(), (QStringList{dash, dash, dash, QStringLiteral("21 ms")}));
        QVERIFY(figures.pingLive() && !figures.ratesLive() && !figures.dataLive());

        // The spy is created after connecting, so it counts only the changes caused by moving the
        // clock: one for each of the two seconds.
        QSignalSpy ticks(&figures, &HomeFigures::elapsedChanged);
        h.clock->advance(2000);
        QCOMPARE(ticks.count(), 2);
        QCOMPARE(figures.elapsedText(), QStringLiteral("00:00:02"));
        // Over the 2 s, 4096 received bytes make 2.0 KB/s and 2048 sent bytes make 1.0 KB/s. The
        // data text is the sum of both directions, 6144 bytes or 6.0 KB.
        QTRY_COMPARE(stats(), (QStringList{"2.0 KB/s", "1.0 KB/s", "6.0 KB", "21 ms"}));
        QVERIFY(figures.ratesLive() && figures.dataLive());

        // Not live: the texts hold while the clock runs on, then catch up.
        figures.setLive(false);
        // The clock jumps 88 minutes and then advances one more second. With the 2 s from before
        // that makes 5283 s, or 01:28:03, and leaves 117 s of the 90 minutes, which rounds up to 2
        // min.
        h.clock->setNow(h.clock->now().addSecs(88 * 60));
        h.clock->advance(1000);
        QCOMPARE(figures.elapsedText(), QStringLiteral("00:00:02"));
        QCOMPARE(ticks.count(), 2);
        // The texts are compared directly after this call with no event loop turn between, so
        // going live has to refresh them at once and not wait for the next tick.
        figures.setLive(true);
        QCOMPARE(figures.elapsedText(), QStringLiteral("01:28:03"));
        QCOMPARE(figures.remainingText(), QStringLiteral("2 min left"));

        await(connection.disconnectAsync());
        QCOMPARE(figures.elapsedText(), QStringLiteral("00:00:00"));
        QVERIFY(!figures.isCapped());
        QCOMPARE(stats(), QStringList(4, dash));
        QVERIFY(!figures.pingLive() && !figures.ratesLive() && !figures.dataLive());
    }

    void anonymousStartSelectsTheFreeServerAndAutoConnects()
    {
        ShellHarness h;
        h.scriptFreeServer(serverJson(3, QStringLiteral("Kampala"), QStringLiteral("UG")));
        h.scriptFreeConnect();
        h.get<PreferenceStore>().setBool(QStringLiteral("auto_connect"), true);
        // Both preferences are written before the page is attached, since initialiseServer has to
        // find them there. Auto-connect needs switching on explicitly.
        h.get<PreferenceStore>().setInt(QStringLiteral("last_server_id"), 3);
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/servers"),
                         FixtureResponse::json(200, QJsonObject{{"data", QJsonArray{serverJson(3)}}}));
        HomePageController page;
        page.attach(*h.container);
        await(page.initialiseServer());
        QVERIFY(page.serverInitialised());
        QCOMPARE(page.displayServer()->id, 3);
        QCOMPARE(h.get<ServerCatalogue>().selectedServer().get()->city, QStringLiteral("Kampala"));
        // The state is compared without retrying, so awaiting initialiseServer has to cover the
        // automatic connection too, not just the choice of server.
        QCOMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connected);
    }

    void signedInStartSelectsTheRecommendedServer()
    {
        ShellHarness h;
        signIn(h);
        h.scriptRecommended(serverJson(9, QStringLiteral("Lagos"), QStringLiteral("NG")));
        // Waits for the first sign-in result so that the page starts with a known account. Without
        // it the start would run while the sign-in state is still loading.
        await(h.get<AuthStateNotifier>().firstValue());
        HomePageController page;
        page.attach(*h.container);
        await(page.initialiseServer());
        QCOMPARE(h.get<ServerCatalogue>().selectedServer().get()->id, 9);
        QVERIFY(h.backend.requestsTo(QStringLiteral("/api/free/server")).isEmpty());
        // Auto-connect is off by default.
        QCOMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
    }

    // A server error still ends the initial step: serverInitialised turns true so the page can
    // leave its starting state, while the selection and the displayed server both stay empty.
    void failedInitialServerLeavesTheSelectionEmpty()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"), FixtureResponse::json(500, "{}"));
        HomePageController page;
        page.attach(*h.container);
        await(page.initialiseServer());
        QVERIFY(page.serverInitialised());
        QVERIFY(!h.get<ServerCatalogue>().selectedServer().get());
        QVERIFY(!page.displayServer());
    }

    void connectWithNoServerAtAllOpensTheServerList()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"), FixtureResponse::json(503, "{}"));
        auto &router = h.get<Router>();
        // The route is set first so that the final list shows /servers opened on top of home, and
        // not in place of it.
        router.go(QStringLiteral("/"));
        HomePageController page;
        page.attach(*h.container);
        await(page.connectHandling());
        QCOMPARE(router.paths(), (QStringList{"/", "/servers"}));
        QCOMPARE(h.host.count(QStringLiteral("startTunnel")), 0);
    }

    // connectHandling acts as a toggle. With nothing selected it fetches the free server, stores
    // it as the selection and connects; called again while connected, it ends the connection.
    void connectAsksTheFreeServerAfreshWhenNothingIsSelected()
    {
        ShellHarness h;
        h.scriptFreeServer(serverJson(4));
        h.scriptFreeConnect();
        HomePageController page;
        page.attach(*h.container);
        await(page.connectHandling());
        QCOMPARE(h.get<ServerCatalogue>().selectedServer().get()->id, 4);
        QTRY_COMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connected);
        // A second tap while connected disconnects.
        await(page.connectHandling());
        QTRY_COMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
    }

    void crownOpensThePlanPages()
    {
        ShellHarness h;
        HomePageController page;
        page.attach(*h.container);
        // The launcher records failed attempts as well. One failure therefore gives three entries
        // for two calls: /buy, /buy again, then /dashboard.
        h.urls->failuresLeft = 1;
        page.openPlanPage(false);
        page.openPlanPage(true);
        QCOMPARE(h.urls->opened.size(), 3);
        // The failed launch was tried once more.
        QCOMPARE(h.urls->opened.at(0), h.urls->opened.at(1));
        QVERIFY(h.urls->opened.at(0).toString().endsWith(QLatin1String("/buy")));
        QVERIFY(h.urls->opened.at(2).toString().endsWith(QLatin1String("/dashboard")));
        // The plan pages belong to the website, so the address must not carry the path used for
        // backend requests.
        QVERIFY(!h.urls->opened.at(2).toString().contains(QLatin1String("/api/")));
    }

    void splashGoesToOnboardingFirstThenHomeOnceTheAccountIsKnown()
    {
        {
            ShellHarness h;
            SplashCheck check;
            await(check.run(*h.container));
            // A new harness has no seen_onboarding preference, and that alone sends the splash to
            // onboarding.
            QCOMPARE(check.destination(), QStringLiteral("/onboarding"));
            QCOMPARE(h.get<Router>().paths(), QStringList{"/onboarding"});
        }
        {
            ShellHarness h;
            signIn(h);
            // The account answers slowly: the splash waits for it.
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                             FixtureResponse::json(200, userAnswer(), 400));
            h.get<PreferenceStore>().setBool(QStringLiteral("seen_onboarding"), true);
            auto &auth = h.get<AuthStateNotifier>();
            SplashCheck check;
            // The task is kept instead of being awaited at once, so the state in between can be
            // checked: no destination may be chosen while the account is loading.
            auto running = check.run(*h.container);
            QVERIFY(check.destination().isEmpty());
            QVERIFY(auth.isLoading());
            await(std::move(running));
            QVERIFY(auth.isAuthenticated());
            QCOMPARE(h.get<Router>().paths(), QStringList{"/"});
        }
    }

    // handleToken is awaited to its end, so the empty pendingToken is its final result and not
    // merely a state before the sign-in check finished.
    void tokenLinkWhileSignedOutOpensNoOffer()
    {
        ShellHarness h;
        app::AppRootController root;
        root.attach(*h.container);
        await(root.handleToken(QStringLiteral("SELU-NEW")));
        QVERIFY(root.pendingToken().isEmpty());
    }

    void tokenLinkWhileSignedInIsOfferedAndCanBeKept()
    {
        ShellHarness h;
        signIn(h);
        app::AppRootController root;
        root.attach(*h.container);
        auto &links = h.get<DeepLinkService>();
        // Links go in through DeepLinkService here, and the controller picks them up from there.
        // Each one has to signal, even when an earlier offer is still open.
        QSignalSpy offers(&root, &app::AppRootController::pendingTokenChanged);
        links.handleLink(QUrl(QStringLiteral("seluvpn://activate?token=SELU-AAAA")));
        links.handleLink(QUrl(QStringLiteral("seluvpn://activate?token=SELU-BBBB")));
        QTRY_COMPARE(offers.size(), 2);
        // The second link replaces the first.
        QCOMPARE(root.pendingToken(), QStringLiteral("SELU-BBBB"));
        // Declining has to clear the controller's offer and the link service's copy alike, send no
        // activation and leave the stored bearer token as it was.
        root.keepCurrent();
        QVERIFY(root.pendingToken().isEmpty());
        QVERIFY(links.pendingToken().isEmpty());
        QVERIFY(h.backend.requestsTo(QStringLiteral("/api/activate")).isEmpty());
        QCOMPARE(await(h.secrets->read(QStringLiteral("api_token"))), std::optional<QString>("bearer-old"));
    }

    void switchingTokenActivatesReloadsAndGoesHome()
    {
        ShellHarness h;
        signIn(h);
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                         FixtureResponse::json(200, QByteArray(R"({"success":true,"api_token":"bearer-new","user":)"
                                                               R"({"id":12,"plan":"premium","max_devices":2,)"
                                                               R"("plan_expires_at":null}})")));
        h.get<Router>().go(QStringLiteral("/"));
        // A second page is opened so that the closing check on the router means something: after
        // the switch only home may remain.
        h.get<Router>().push(QStringLiteral("/settings"));
        app::AppRootController root;
        root.attach(*h.container);
        await(root.handleToken(QStringLiteral("SELU-NEW")));
        QCOMPARE(root.pendingToken(), QStringLiteral("SELU-NEW"));
        auto &catalogue = h.get<ServerCatalogue>();
        (void)catalogue.recommendedServer();
        // The count is taken just before the switch, and the closing check asks only that it
        // grows, because the new account needs a newly fetched recommendation.
        const auto asksBefore = h.backend.requestsTo(QStringLiteral("/api/servers/recommended")).size();
        await(root.switchTo(root.pendingToken()));
        QCOMPARE(await(h.secrets->read(QStringLiteral("api_token"))), std::optional<QString>("bearer-new"));
        QVERIFY(root.pendingToken().isEmpty());
        QCOMPARE(h.get<Router>().paths(), QStringList{"/"});
        QTRY_VERIFY(h.backend.requestsTo(QStringLiteral("/api/servers/recommended")).size() > asksBefore);
    }

    void failedSwitchKeepsTheOldTokenAndSaysWhy()
    {
        ShellHarness h;
        signIn(h);
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                         FixtureResponse::json(400, QByteArray(R"({"message":"Token has expired"})")));
        app::AppRootController root;
        root.attach(*h.container);
        await(root.handleToken(QStringLiteral("SELU-OLD")));
        QSignalSpy failed(&root, &app::AppRootController::switchFailed);
        await(root.switchTo(root.pendingToken()));
        // A rejected activation is reported once, with a fixed opening followed by the backend's
        // own message. The offer is closed even so, while the old bearer token and the signed-in
        // state survive.
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.at(0).at(0).toString().startsWith(QLatin1String("Failed to switch token: ")),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(failed.at(0).at(0).toString().contains(QLatin1String("Token has expired")));
        QVERIFY(root.pendingToken().isEmpty());
        QCOMPARE(await(h.secrets->read(QStringLiteral("api_token"))), std::optional<QString>("bearer-old"));
        QVERIFY(h.get<AuthStateNotifier>().isAuthenticated());
    }
};

// QTEST_MAIN supplies the application object and event loop that the awaits and QTRY checks rely
// on. The moc include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestHomeLogic)
#include "tst_home_logic.moc"
