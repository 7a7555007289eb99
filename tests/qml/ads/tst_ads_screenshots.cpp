// Pictures of the free tier's screens, light and dark: the consent question,
// an interstitial, the soft paywall, the session-continue sheet, the
// purchase screen, the statistics upgrade card and Settings' "Ad preferences". Set SELU_SCREENSHOT_DIR
// (scripts/screenshots does) to keep them.
#include "ads_screen_rig.h"

using namespace selu;
using namespace selu::test;

class TestAdsScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    static AdsSetup setupFor(const QString &theme)
    {
        AdsSetup setup;
        setup.picture = QStringLiteral(SELU_AD_PICTURES "/premium-shield.png");
        setup.config = {{QStringLiteral("placements"), QJsonObject{{QStringLiteral("resume"), true}}}};
        setup.theme = theme;
        return setup;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    void everySheetInBothThemes_data() { addThemeRows(); }
    void everySheetInBothThemes()
    {
        QFETCH(QString, theme);
        AdsSetup setup = setupFor(theme);
        setup.consentRequired = true;
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f, false);
        QTRY_VERIFY(f.opened(QStringLiteral("adConsentDialog")));
        m_dir.capture(f, QStringLiteral("ad-consent-%1.png").arg(theme));
        f.click(QStringLiteral("ads_consent_accept"));
        QTRY_COMPARE(f.h.backend.requestsTo(QStringLiteral("/ads/images/card.png")).size(), 2);

        awayAndBack(f, 60);
        QTRY_VERIFY(f.opened(QStringLiteral("softPaywallSheet")));
        m_dir.capture(f, QStringLiteral("soft-paywall-%1.png").arg(theme));
        f.click(QStringLiteral("paywall_continue_free"));

        QTRY_VERIFY(f.opened(QStringLiteral("adOverlay")));
        f.h.clock->advance(2000); // the countdown under way
        m_dir.capture(f, QStringLiteral("ad-interstitial-%1.png").arg(theme));
        f.h.clock->advance(3000);
        f.settle();
        f.click(QStringLiteral("ad_close"));
        QTRY_VERIFY(!f.opened(QStringLiteral("adOverlay")));

        connectFromHome(f);
        capRunsOut(f);
        QTRY_VERIFY(f.opened(QStringLiteral("sessionContinueSheet")));
        m_dir.capture(f, QStringLiteral("session-continue-%1.png").arg(theme));
    }

    // Settings, "Ad preferences": the answer given, and the question asked again.
    void adPreferences_data() { addThemeRows(); }
    void adPreferences()
    {
        QFETCH(QString, theme);
        AdsSetup setup = setupFor(theme);
        setup.consentRequired = true;
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f, false);
        QTRY_VERIFY(f.opened(QStringLiteral("adConsentDialog")));
        f.click(QStringLiteral("ads_consent_accept"));
        QTRY_VERIFY(!f.opened(QStringLiteral("adConsentDialog")));
        f.h.get<Router>().push(QStringLiteral("/settings"));
        f.settleOn(QStringLiteral("settingsScreen"));
        f.item(QStringLiteral("settingsAdPreferences"))->forceActiveFocus(Qt::TabFocusReason);
        m_dir.capture(f, QStringLiteral("settings-ad-preferences-%1.png").arg(theme));
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.opened(QStringLiteral("adConsentDialog")));
        m_dir.capture(f, QStringLiteral("settings-ad-preferences-ask-%1.png").arg(theme));
    }

    void purchaseScreen_data() { addThemeRows(); }
    void purchaseScreen()
    {
        QFETCH(QString, theme);
        const AdsSetup setup = setupFor(theme);
        ScreenFixture f(QStringLiteral("/purchase"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        f.settleOn(QStringLiteral("purchaseScreen"));
        QTRY_VERIFY(f.shown(QStringLiteral("planCard3")));
        m_dir.capture(f, QStringLiteral("purchase-%1.png").arg(theme));
    }

    void statisticsUpgradeCard_data() { addThemeRows(); }
    void statisticsUpgradeCard()
    {
        QFETCH(QString, theme);
        AdsSetup setup = setupFor(theme);
        setup.config = {{QStringLiteral("placements"), QJsonObject{{QStringLiteral("stats_native"), true}}}};
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f);
        f.click(QStringLiteral("navStats"));
        QTRY_VERIFY(f.shown(QStringLiteral("statsPromoTitle")));
        f.settle();
        m_dir.capture(f, QStringLiteral("stats-upgrade-card-%1.png").arg(theme));
    }
};

QTEST_MAIN(TestAdsScreenshots)
#include "tst_ads_screenshots.moc"
