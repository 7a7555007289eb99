// The home screen's monetization hooks on real controllers with a
// scriptable ads provider: start-up, the disconnect and return-home ads, the
// resume flow with the soft paywall, and the session-continue sheet.
#include "ads_harness.h"

#include <core/config/app_config.h>
#include <core/providers/ad_gate.h>
#include <core/providers/ad_service.h>
#include <core/providers/handshake_watch.h>
#include <core/providers/monetization_state.h>
#include <core/services/ad_frequency_service.h>
#include <features/home/monetization_hooks.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

// Hooks attached to the container, with the sheets' requests recorded.
struct HooksRig {
    explicit HooksRig(AdsHarness &harness, const QJsonObject &config = {})
        : h(harness)
    {
        QJsonObject c{{QStringLiteral("frequency_cap_per_hour"), 0}, {QStringLiteral("min_interval_seconds"), 0}};
        for (auto it = config.begin(); it != config.end(); ++it)
            c.insert(it.key(), it.value());
        h.storeConfig(c);
        h.container->provide<AdGateNotifier>([this](StateContainer &s) {
            return std::make_unique<AdGateNotifier>(
                AdGateNotifier::Dependencies{s.get<AccountState>(), s.get<MonetizationState>(), s.get<AdService>(),
                                             s.get<AdFrequencyService>(), s.get<ConnectionNotifier>(),
                                             s.get<SessionLimitController>(), s.get<AdSurface>()},
                [this] { return draw; });
        });
        h.surface().setPresentable(true);
        hooks.attach(*h.container);
        QObject::connect(&hooks, &MonetizationHooks::softPaywallRequested, [this] { ++paywalls; });
        QObject::connect(&hooks, &MonetizationHooks::sessionContinueRequested, [this] { ++continueSheets; });
    }
    // The first frame, and the ads ready.
    void started()
    {
        h.accountKnown();
        hooks.shellStarted();
        QTRY_VERIFY(h.get<AdService>().hasInterstitial() || h.provider->calls == 0);
        (void)await(h.get<MonetizationState>().settledConfig());
    }
    // Ads shown so far; each is closed by the user right away.
    int ads()
    {
        QTest::qWait(20); // the detached decision reads the history
        if (auto ad = h.provider->onScreen())
            ad->close();
        return h.provider->shows();
    }
    bool sheetOpen() { return h.get<MonetizationState>().sheetOpen(); }
    void away(qint64 seconds)
    {
        hooks.lifecycleChanged(QStringLiteral("paused"));
        h.clock->advance(seconds * 1000);
        hooks.lifecycleChanged(QStringLiteral("resumed"));
    }

    AdsHarness &h;
    MonetizationHooks hooks;
    double draw = 0.0;
    int paywalls = 0;
    int continueSheets = 0;
};

} // namespace

class TestMonetizationHooks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpOnlyForTheFreeTierAndOnce()
    {
        {
            AdsHarness h;
            h.signedInAs("premium");
            HooksRig rig(h, {{QStringLiteral("placements"), QJsonObject{{QStringLiteral("resume"), true}}}});
            rig.started();
            rig.hooks.shellStarted();
            h.connectFree();
            await(h.get<ConnectionNotifier>().disconnectAsync());
            rig.hooks.tabSelected(0);
            rig.away(3600);
            QCOMPARE(rig.ads(), 0);
            QCOMPARE(rig.paywalls, 0);
            // A premium run never reaches the ad network.
            QCOMPARE(h.provider->calls, 0);
        }
        AdsHarness h;
        HooksRig rig(h);
        rig.started();
        rig.hooks.shellStarted();
        QTRY_VERIFY(h.get<AdService>().hasRewarded());
        QCOMPARE(h.provider->loads, 2); // one interstitial, one rewarded ad
        QVERIFY(rig.hooks.adsInitialised());
    }

    void disconnectAndReturnHomeAds()
    {
        AdsHarness h;
        HooksRig rig(h);
        rig.started();
        auto &connection = h.get<ConnectionNotifier>();

        h.connectFree();
        QCOMPARE(rig.ads(), 0);
        await(connection.disconnectAsync());
        QCOMPARE(rig.ads(), 1);

        // A connect that fails goes from connecting to disconnected: an ad too.
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/connect"),
                         FixtureResponse::json(503, QByteArray(R"({"message":"full"})")));
        await(connection.connectAsync(Server::fromJson(serverJson(7))));
        QCOMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        QCOMPARE(rig.ads(), 2);

        // Back to Home: only when the draw lets it through.
        rig.draw = 0.3;
        rig.hooks.tabSelected(0);
        QCOMPARE(rig.ads(), 2);
        rig.draw = 0.1;
        rig.hooks.tabSelected(1);
        QCOMPARE(rig.ads(), 2);
        rig.hooks.tabSelected(0);
        QCOMPARE(rig.ads(), 3);
    }

    // Moving the tunnel is no disconnect of the user's, and quitting is no
    // moment for an ad: neither a move that succeeds, nor one that fails,
    // nor the handshake watch's reconnect, nor a quit while connected
    // reaches the gate.
    void noAdInsideAMoveOrWhileQuitting_data()
    {
        QTest::addColumn<QString>("transition");
        QTest::newRow("server switch") << QStringLiteral("switch");
        QTest::newRow("server switch that fails") << QStringLiteral("failed switch");
        QTest::newRow("handshake reconnect") << QStringLiteral("reconnect");
        QTest::newRow("quit while connected") << QStringLiteral("quit");
    }
    void noAdInsideAMoveOrWhileQuitting()
    {
        QFETCH(QString, transition);
        AdsHarness h;
        HooksRig rig(h);
        rig.started();
        auto &connection = h.get<ConnectionNotifier>();
        h.connectFree();
        QCOMPARE(rig.ads(), 0);
        QList<VpnConnectionState> states;
        QObject::connect(&connection, &ConnectionNotifier::connectionStateChanged, &connection,
                         [&] { states << connection.connectionState(); });

        if (transition == QLatin1String("switch")) {
            await(connection.switchToAsync(Server::fromJson(serverJson(8))));
            QCOMPARE(states, (QList<VpnConnectionState>{VpnConnectionState::connecting, VpnConnectionState::connected}));
        } else if (transition == QLatin1String("failed switch")) {
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/connect"),
                             FixtureResponse::json(503, QByteArray(R"({"message":"full"})")));
            await(connection.switchToAsync(Server::fromJson(serverJson(8))));
            QCOMPARE(states, (QList<VpnConnectionState>{VpnConnectionState::connecting, VpnConnectionState::disconnected}));
        } else if (transition == QLatin1String("reconnect")) {
            await(h.get<HandshakeWatch>().reconnectAsync());
            QCOMPARE(states, (QList<VpnConnectionState>{VpnConnectionState::connecting, VpnConnectionState::connected}));
        } else {
            await(connection.quitAsync());
            QCOMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        }
        QTest::qWait(100); // a detached decision would have read the history by now
        QCOMPARE(rig.ads(), 0);
        QCOMPARE(h.provider->shows(), 0);

        // The user's own Disconnect afterwards still has its ad.
        if (transition != QLatin1String("quit") && transition != QLatin1String("failed switch")) {
            await(connection.disconnectAsync());
            QCOMPARE(rig.ads(), 1);
        }
    }

    void resumeShowsThePaywallAfterARealAbsence()
    {
        AdsHarness h;
        HooksRig rig(h, {{QStringLiteral("placements"), QJsonObject{{QStringLiteral("resume"), true}}},
                         {QStringLiteral("resume_min_background_seconds"), 30}});
        rig.started();
        // Coming back without having gone (a focus change) is no return.
        rig.hooks.lifecycleChanged(QStringLiteral("resumed"));
        rig.away(29);
        QCOMPARE(rig.paywalls, 0);

        rig.away(30);
        QCOMPARE(rig.paywalls, 1);
        QVERIFY(rig.sheetOpen());
        QCOMPARE(rig.ads(), 0); // no ad under the sheet
        rig.hooks.softPaywallClosed();
        QVERIFY(!rig.sheetOpen());
        QCOMPARE(rig.ads(), 1); // the resume ad, once the sheet closed
    }

    void resumePlacementOffByDefault()
    {
        AdsHarness h;
        HooksRig rig(h, {{QStringLiteral("placements"), QJsonObject{}}});
        rig.started();
        rig.away(3600);
        QCOMPARE(rig.paywalls, 0);
        QCOMPARE(rig.ads(), 0);
    }

    void sessionContinueSheet_data()
    {
        QTest::addColumn<int>("choice");
        QTest::newRow("closed otherwise") << int(MonetizationHooks::NoChoice);
        QTest::newRow("go premium") << int(MonetizationHooks::Premium);
        QTest::newRow("continue free") << int(MonetizationHooks::ContinueFree);
    }
    void sessionContinueSheet()
    {
        QFETCH(int, choice);
        AdsHarness h;
        HooksRig rig(h, {{QStringLiteral("placements"), QJsonObject{{QStringLiteral("resume"), true}}},
                         {QStringLiteral("resume_min_background_seconds"), 0}});
        rig.started();
        auto &limit = h.get<SessionLimitController>();
        auto &connection = h.get<ConnectionNotifier>();
        h.capEndedSession();
        QCOMPARE(rig.continueSheets, 1);
        QVERIFY(rig.sheetOpen());
        // The cap's own disconnect shows no ad, and nothing stacks on the sheet.
        QCOMPARE(rig.ads(), 0);
        rig.away(60);
        QCOMPARE(rig.paywalls, 0);

        rig.hooks.sessionContinueClosed(choice);
        QVERIFY(!rig.sheetOpen());
        switch (choice) {
        case MonetizationHooks::NoChoice:
            QVERIFY(!limit.awaitingContinue());
            QCOMPARE(connection.connectionState(), VpnConnectionState::disconnected);
            QVERIFY(h.urls->opened.isEmpty());
            break;
        case MonetizationHooks::Premium:
            QVERIFY(!limit.awaitingContinue());
            QCOMPARE(h.urls->opened, (QList<QUrl>{QUrl(ApiConfig::registerUrl())}));
            QCOMPARE(connection.connectionState(), VpnConnectionState::disconnected);
            break;
        case MonetizationHooks::ContinueFree:
            QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
            QVERIFY(!limit.awaitingContinue());
            // Going on is the user's answer: no ad in the new session's way.
            QTest::qWait(200);
            QCOMPARE(rig.ads(), 0);
            break;
        }
    }

    void capEndingBehindThePaywallGetsItsSheetWhenThePaywallCloses()
    {
        AdsHarness h;
        HooksRig rig(h, {{QStringLiteral("placements"), QJsonObject{{QStringLiteral("resume"), true}}},
                         {QStringLiteral("resume_min_background_seconds"), 0}});
        rig.started();
        h.connectFree();
        rig.away(10);
        QCOMPARE(rig.paywalls, 1);
        h.capRunsOut();
        QTRY_VERIFY(h.get<SessionLimitController>().awaitingContinue());
        QCOMPARE(rig.continueSheets, 0);
        rig.hooks.softPaywallClosed();
        QCOMPARE(rig.continueSheets, 1);
        QVERIFY(rig.sheetOpen());
        QCOMPARE(rig.ads(), 0); // no resume ad while the choice is awaited
    }

    void promotionCardFlag_data()
    {
        QTest::addColumn<QString>("plan"); // empty: anonymous free user; "?" unknown yet
        QTest::addColumn<QJsonObject>("config");
        QTest::addColumn<bool>("shown");
        const QJsonObject on{{QStringLiteral("placements"), QJsonObject{{QStringLiteral("stats_native"), true}}}};
        QTest::newRow("free, card on") << QString() << on << true;
        QTest::newRow("signed-in free, card on") << QStringLiteral("free") << on << true;
        QTest::newRow("premium") << QStringLiteral("premium") << on << false;
        QTest::newRow("account unknown") << QStringLiteral("?") << on << false;
        QTest::newRow("card off by default") << QString() << QJsonObject{} << false;
        QJsonObject disabled = on;
        disabled.insert(QStringLiteral("enabled"), false);
        QTest::newRow("ads disabled") << QString() << disabled << false;
    }
    void promotionCardFlag()
    {
        QFETCH(QString, plan);
        QFETCH(QJsonObject, config);
        QFETCH(bool, shown);
        AdsHarness h;
        h.storeConfig(config);
        if (plan == QLatin1String("?")) {
            h.signedInAs("free");
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                             FixtureResponse::json(200, QByteArray(R"({"data":{"id":5,"plan":"free"}})"), 3000));
        } else if (!plan.isEmpty()) {
            h.signedInAs(plan.toLatin1().constData());
        }
        auto &monetization = h.get<MonetizationState>();
        (void)await(monetization.settledConfig());
        if (plan != QLatin1String("?"))
            h.accountKnown();
        QTest::qWait(20);
        QCOMPARE(monetization.property("statsPromoVisible").toBool(), shown);
    }

    // The stored configuration settles while its load is being made, before
    // anything listens: the flag still tells its next change.
    void promotionCardFlagTellsItsNextChange()
    {
        AdsHarness h;
        h.storeConfig({{QStringLiteral("placements"), QJsonObject{{QStringLiteral("stats_native"), true}}}});
        h.signedInAs("free");
        h.accountKnown();
        auto &monetization = h.get<MonetizationState>();
        QSignalSpy changes(&monetization, &MonetizationState::statsPromoVisibleChanged);
        QVERIFY(monetization.statsPromoVisible()); // the first read makes the load

        h.signedInAs("premium");
        auto &auth = h.get<AuthStateNotifier>();
        auth.invalidate();
        (void)await(auth.future());
        QTRY_COMPARE(changes.size(), 1);
        QVERIFY(!monetization.statsPromoVisible());
    }

    void noSheetToShowLeavesNoFlagSet()
    {
        AdsHarness h;
        h.storeConfig({});
        MonetizationHooks hooks; // no QML listens for its sheets
        hooks.attach(*h.container);
        h.accountKnown();
        QTest::ignoreMessage(QtWarningMsg, "MonetizationHooks: no sheet to show");
        h.capEndedSession();
        QVERIFY(!h.get<MonetizationState>().sheetOpen());
    }
};

QTEST_MAIN(TestMonetizationHooks)
#include "tst_monetization_hooks.moc"
