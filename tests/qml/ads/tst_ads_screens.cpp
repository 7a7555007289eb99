// The free tier's screens in the real window, pressed as a person would: the
// consent question, the interstitial overlay, the soft paywall, the
// session-continue sheet and the purchase screen.
#include "ads_screen_rig.h"

#include <core/config/app_config.h>

using namespace selu;
using namespace selu::test;

class TestAdsScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void consentQuestion_data()
    {
        QTest::addColumn<QString>("answer"); // an object name to press, or "Escape"
        QTest::addColumn<bool>("ads");
        QTest::newRow("allow") << QStringLiteral("ads_consent_accept") << true;
        QTest::newRow("don't allow") << QStringLiteral("ads_consent_decline") << false;
        QTest::newRow("Esc") << QStringLiteral("Escape") << false;
    }
    void consentQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(bool, ads);
        AdsSetup setup;
        setup.consentRequired = true;
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f, false);
        QTRY_VERIFY(f.opened(QStringLiteral("adConsentDialog")));
        QCOMPARE(f.focusName(), QStringLiteral("ads_consent_accept"));
        QVERIFY(f.h.backend.requestsTo(QStringLiteral("/ads/creative")).isEmpty());
        if (answer == QLatin1String("Escape"))
            f.key(Qt::Key_Escape);
        else
            f.click(answer);
        QTRY_VERIFY(!f.opened(QStringLiteral("adConsentDialog")));
        f.settle(300);
        QCOMPARE(f.h.backend.requestsTo(QStringLiteral("/ads/creative")).size(), ads ? 2 : 0);
        // A connection that ends shows an ad only with consent.
        connectFromHome(f);
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        f.settle(300);
        QCOMPARE(f.opened(QStringLiteral("adOverlay")), ads);
    }

    void interstitialClosesOnlyAfterItsDelay()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { prepareAds(h, {}); });
        homeReady(f);
        connectFromHome(f);
        QVERIFY(!f.opened(QStringLiteral("adOverlay"))); // connecting shows none
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_VERIFY(f.opened(QStringLiteral("adOverlay")));
        QCOMPARE(f.text(QStringLiteral("ad_headline")), QStringLiteral("Go Premium, lose the ads"));
        QCOMPARE(f.prop(QStringLiteral("ad_headline"), "textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(f.text(QStringLiteral("ad_link_host")), QStringLiteral("seluvpn.com"));
        QVERIFY(f.shown(QStringLiteral("ad_image")));
        QVERIFY(!f.prop(QStringLiteral("ad_close"), "enabled").toBool());
        f.key(Qt::Key_Escape);
        QVERIFY(f.opened(QStringLiteral("adOverlay")));

        f.click(QStringLiteral("ad_call_to_action"));
        QCOMPARE(f.h.urls->opened, (QList<QUrl>{QUrl(QStringLiteral("https://seluvpn.com/pricing"))}));

        f.h.clock->advance(5000);
        f.settle();
        QVERIFY(f.prop(QStringLiteral("ad_close"), "enabled").toBool());
        f.click(QStringLiteral("ad_close"));
        QTRY_VERIFY(!f.opened(QStringLiteral("adOverlay")));
        // The next ad is loaded for the next moment.
        QTRY_COMPARE(f.h.backend.requestsTo(QStringLiteral("/ads/creative")).size(), 3);
    }

    void softPaywallEveryWayOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("close button") << QStringLiteral("paywall_dismiss");
        QTest::newRow("continue free") << QStringLiteral("paywall_continue_free");
        QTest::newRow("create account on web") << QStringLiteral("paywall_create_account");
        QTest::newRow("Esc") << QStringLiteral("Escape");
    }
    void softPaywallEveryWayOut()
    {
        QFETCH(QString, way);
        AdsSetup setup;
        setup.config = {{QStringLiteral("placements"), QJsonObject{{QStringLiteral("resume"), true}}},
                        {QStringLiteral("resume_min_background_seconds"), 30}};
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f);
        awayAndBack(f, 29);
        QVERIFY(!f.opened(QStringLiteral("softPaywallSheet")));
        awayAndBack(f, 30);
        QTRY_VERIFY(f.opened(QStringLiteral("softPaywallSheet")));
        QCOMPARE(f.text(QStringLiteral("paywallTitle")), QStringLiteral("Upgrade to Premium"));
        QCOMPARE(f.prop(QStringLiteral("paywallBenefit4"), "modelData").toString(),
                 QStringLiteral("Up to 5 devices simultaneously"));
        QVERIFY(f.h.get<MonetizationState>().sheetOpen());
        QVERIFY(!f.opened(QStringLiteral("adOverlay")));

        if (way == QLatin1String("Escape"))
            f.key(Qt::Key_Escape);
        else
            f.click(way);
        QTRY_VERIFY(!f.opened(QStringLiteral("softPaywallSheet")));
        QVERIFY(!f.h.get<MonetizationState>().sheetOpen());
        QCOMPARE(f.h.urls->opened.size(), way == QLatin1String("paywall_create_account") ? 1 : 0);
        if (!f.h.urls->opened.isEmpty())
            QCOMPARE(f.h.urls->opened.constFirst(), QUrl(ApiConfig::registerUrl()));
        // However it closed, the resume ad follows.
        QTRY_VERIFY(f.opened(QStringLiteral("adOverlay")));
    }

    void sessionContinueSheet_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("continue free") << QStringLiteral("continue_free") << true;
        QTest::newRow("go premium") << QStringLiteral("go_premium") << false;
        QTest::newRow("Esc") << QStringLiteral("Escape") << false;
    }
    void sessionContinueSheet()
    {
        QFETCH(QString, way);
        QFETCH(bool, reconnects);
        AdsSetup setup;
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f);
        connectFromHome(f);
        capRunsOut(f);
        QTRY_VERIFY(f.opened(QStringLiteral("sessionContinueSheet")));
        QCOMPARE(f.text(QStringLiteral("sessionContinueTitle")), QStringLiteral("Free session's up"));
        QCOMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        QVERIFY(!f.opened(QStringLiteral("adOverlay"))); // the cap's disconnect shows no ad

        if (way == QLatin1String("Escape"))
            f.key(Qt::Key_Escape);
        else
            f.click(way);
        QTRY_VERIFY(!f.opened(QStringLiteral("sessionContinueSheet")));
        QTRY_VERIFY(!f.h.get<SessionLimitController>().awaitingContinue());
        if (reconnects) {
            QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connected);
            // Going on is the user's own answer: no ad stands in its way.
            f.settle(300);
            QVERIFY(!f.opened(QStringLiteral("adOverlay")));
            return;
        }
        f.settle(300);
        QCOMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        QCOMPARE(f.h.urls->opened,
                 way == QLatin1String("go_premium") ? QList<QUrl>{QUrl(ApiConfig::registerUrl())} : QList<QUrl>{});
    }

    // The statistics screen puts the upgrade card in the charts' place only
    // when the stored configuration asks for it; "Learn more" opens sign-up.
    void statisticsPromotionCard_data()
    {
        QTest::addColumn<bool>("placement");
        QTest::newRow("placement on") << true;
        QTest::newRow("placement off") << false;
    }
    void statisticsPromotionCard()
    {
        QFETCH(bool, placement);
        AdsSetup setup;
        setup.config.insert(QStringLiteral("placements"), QJsonObject{{QStringLiteral("stats_native"), placement}});
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f);
        f.click(QStringLiteral("navStats"));
        QTRY_VERIFY(f.shown(QStringLiteral("adaptive_stats_section")));
        f.settle();
        QCOMPARE(f.shown(QStringLiteral("stats_upgrade_promo")), placement);
        QCOMPARE(f.shown(QStringLiteral("stats_sparkline_card")), !placement);
        if (!placement)
            return;
        QCOMPARE(f.text(QStringLiteral("statsPromoCaption")), QStringLiteral("Upgrade — Sponsored"));
        QCOMPARE(f.text(QStringLiteral("statsPromoTitle")), QStringLiteral("Remove ads with Premium"));
        QCOMPARE(f.text(QStringLiteral("statsPromoBody")),
                 QStringLiteral("Upgrade for uninterrupted ad-supported sessions, unlimited duration, and access to every "
                                "server worldwide."));
        f.click(QStringLiteral("statsPromoLearnMore"));
        QCOMPARE(f.h.urls->opened, (QList<QUrl>{QUrl(AppConfig::webBaseUrl() + QStringLiteral("/register"))}));
    }

    void purchaseScreenListsPlansAndLeadsOn()
    {
        // Opened by path, as the only page.
        ScreenFixture f(QStringLiteral("/purchase"), [](ShellHarness &h) { prepareAds(h, {}); });
        f.settleOn(QStringLiteral("purchaseScreen"));
        QTRY_VERIFY(f.shown(QStringLiteral("purchaseContent")));
        const QStringList names{QStringLiteral("Weekly"), QStringLiteral("Monthly"), QStringLiteral("Quarter"),
                                QStringLiteral("Yearly")};
        const QStringList details{QStringLiteral("Weekly - 3 devices"), QStringLiteral("Monthly - 5 devices"),
                                  QStringLiteral("90 days - 3 devices"), QStringLiteral("Yearly - 5 devices")};
        const QStringList prices{QStringLiteral("KES 300"), QStringLiteral("KES 1500"), QStringLiteral("KES 2500"),
                                 QStringLiteral("KES 9000")};
        for (int i = 0; i < 4; ++i) {
            const QString n = QString::number(i);
            QCOMPARE(f.text(QStringLiteral("planName") + n), names[i]);
            QCOMPARE(f.text(QStringLiteral("planDetails") + n), details[i]);
            QCOMPARE(f.text(QStringLiteral("planPrice") + n), prices[i]);
            // Only a code with "monthly" in lower case is the popular one.
            QCOMPARE(f.shown(QStringLiteral("planPopular") + n), i == 1);
        }

        // Tab walks down to the buttons below the plans and scrolls them into view.
        for (int i = 0; i < 20 && f.focusName() != QLatin1String("purchaseOnWebsite"); ++i)
            f.key(Qt::Key_Tab);
        QCOMPARE(f.focusName(), QStringLiteral("purchaseOnWebsite"));
        QQuickItem *content = f.item(QStringLiteral("purchaseContent"));
        QQuickItem *button = f.item(QStringLiteral("purchaseOnWebsite"));
        const qreal top = button->mapToItem(content, QPointF(0, 0)).y();
        QVERIFY2(top >= 0 && top + button->height() <= content->height(), qPrintable(QString::number(top)));
        f.h.urls->failuresLeft = 2;
        f.click(QStringLiteral("purchaseOnWebsite"));
        QTRY_COMPARE(f.text(QStringLiteral("screenSnackBarText")), QStringLiteral("Could not open purchase page"));
        QVERIFY(f.prop(QStringLiteral("purchaseOnWebsite"), "enabled").toBool());
        f.h.urls->opened.clear();
        f.click(QStringLiteral("purchaseOnWebsite"));
        QCOMPARE(f.h.urls->opened, (QList<QUrl>{QUrl(AppConfig::webBaseUrl() + QStringLiteral("/pricing"))}));

        f.key(Qt::Key_Tab);
        QCOMPARE(f.focusName(), QStringLiteral("purchaseHaveToken"));
        f.key(Qt::Key_Return);
        f.settleOn(QStringLiteral("activationScreen"));
        QCOMPARE(f.h.get<Router>().paths(), QStringList{QStringLiteral("/activation")});
    }

    void purchaseScreenErrorAndRetry()
    {
        AdsSetup setup;
        setup.plans = R"({"data":null})";
        ScreenFixture f(QStringLiteral("/purchase"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        f.settleOn(QStringLiteral("purchaseScreen"));
        QTRY_VERIFY(f.shown(QStringLiteral("purchaseError")));
        QVERIFY2(f.text(QStringLiteral("purchaseErrorText")).startsWith(QLatin1String("Error loading plans: Exception: Failed to load plans: ")),
                 qPrintable(f.text(QStringLiteral("purchaseErrorText"))));
        f.h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/plans"), FixtureResponse::json(200, AdsSetup{}.plans));
        f.click(QStringLiteral("purchaseRetry"));
        QTRY_VERIFY(f.shown(QStringLiteral("purchaseContent")));
        QCOMPARE(f.text(QStringLiteral("planName0")), QStringLiteral("Weekly"));
    }
};

QTEST_MAIN(TestAdsScreens)
#include "tst_ads_screens.moc"
