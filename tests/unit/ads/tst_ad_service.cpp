// The ad service over a scriptable provider: one load at a time, an ad that
// cannot be shown, a newer ad kept while an old one leaves the screen, an
// initialisation that fails, and the consent answer changed later.
#include "ads_harness.h"

#include <core/providers/ad_service.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

struct ServiceRig {
    ManualClock clock;
    FakeAdsProvider provider;
    AdService ads{provider, clock, AdService::Units{QStringLiteral("inter"), QStringLiteral("reward")}};

    // Consent given and the provider initialised, as at the home screen's start.
    void ready() { await(ads.ensureConsentAndInit()); }
    // An interstitial loaded and ready.
    std::shared_ptr<FakeAd> loaded()
    {
        await(ads.preload());
        return provider.made.empty() ? nullptr : provider.made.back();
    }
};

} // namespace

class TestAdService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoLoadsInARowStartOne()
    {
        ServiceRig rig;
        rig.ready();
        rig.provider.holdLoads = true;
        (void)rig.ads.preload();
        (void)rig.ads.preload();
        (void)rig.ads.preloadRewarded(); // a kind of its own
        (void)rig.ads.preloadRewarded();
        QCOMPARE(rig.provider.loads, 2);
        QVERIFY(rig.ads.loadingInterstitial() && rig.ads.loadingRewarded());
        rig.provider.release();
        QTRY_VERIFY(rig.ads.hasInterstitial() && rig.ads.hasRewarded());
        // One loaded already: a further call asks for nothing.
        await(rig.ads.preload());
        QCOMPARE(rig.provider.loads, 2);
    }

    // The ad leaves the screen without being seen: dropped, logged, and the next one loaded.
    void failureToShow_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("fails after starting") << false;
        QTest::newRow("throws on show") << true;
    }
    void failureToShow()
    {
        QFETCH(bool, throws);
        ServiceRig rig;
        rig.ready();
        auto ad = rig.loaded();
        QVERIFY(ad);
        ad->throwOnShow = throws;
        if (throws) {
            QTest::ignoreMessage(QtWarningMsg, "AdService: show threw: cannot show");
            QVERIFY(!rig.ads.showIfAvailable());
            QVERIFY(!rig.ads.hasInterstitial());
            QCOMPARE(rig.provider.loads, 1); // the gate's follow-up loads the next
            await(rig.ads.preload());
        } else {
            QVERIFY(rig.ads.showIfAvailable());
            QTest::ignoreMessage(QtWarningMsg, "AdService: show failed: gone");
            ad->fail();
            QTRY_VERIFY(rig.ads.hasInterstitial());
        }
        QVERIFY(ad->disposed);
        QCOMPARE(rig.provider.loads, 2);
        // The next show is a new ad, never the failed one again.
        const int before = ad->shows;
        QVERIFY(rig.ads.showIfAvailable());
        QCOMPARE(ad->shows, before);
        QCOMPARE(rig.provider.made.back()->shows, 1);
    }

    // An ad that loaded while the previous one was on screen stays ready when
    // the old one closes; no extra load starts.
    void newerAdKeptWhenAnOldOneCloses()
    {
        ServiceRig rig;
        rig.ready();
        auto first = rig.loaded();
        QVERIFY(rig.ads.showIfAvailable());
        QVERIFY(!rig.ads.showIfAvailable()); // the field is empty while it shows
        auto second = rig.loaded();
        QVERIFY(second && second != first);
        first->close();
        QVERIFY(first->disposed);
        QVERIFY(!second->disposed);
        QVERIFY(rig.ads.hasInterstitial());
        QCOMPARE(rig.provider.loads, 2);
        QVERIFY(rig.ads.showIfAvailable());
        QCOMPARE(second->shows, 1);
    }

    void initialisationFailure()
    {
        ServiceRig rig;
        rig.provider.initFails = true;
        QTest::ignoreMessage(QtWarningMsg, "AdService: SDK initialization failed: init failed");
        rig.ready();
        QVERIFY(!rig.ads.initialised());
        QVERIFY(rig.ads.canRequestAds()); // consent was given; the provider is what failed
        await(rig.ads.preload());
        QCOMPARE(rig.provider.loads, 0);
        QVERIFY(!rig.ads.showIfAvailable());
        // The next call tries again.
        rig.provider.initFails = false;
        rig.ready();
        QVERIFY(rig.ads.initialised());
        QVERIFY(rig.loaded());
    }

    void consentUpdateFailureMeansNoAdsForTheRun()
    {
        ServiceRig rig;
        rig.provider.update = FakeAdsProvider::Update::fail;
        QTest::ignoreMessage(QtWarningMsg, "AdService: consent update error: consent server down");
        rig.ready();
        QVERIFY(rig.ads.initialised());
        QVERIFY(!rig.ads.canRequestAds());
        await(rig.ads.preload());
        QCOMPARE(rig.provider.loads, 0);
        QVERIFY(!rig.ads.showIfAvailable());
    }

    // Withdrawing consent holds at once: the loaded ads go, a load still under
    // way is not kept, and none is shown; giving it again loads the next ad.
    void consentChangedLater()
    {
        ServiceRig rig;
        rig.ready();
        auto inter = rig.loaded();
        await(rig.ads.preloadRewarded());
        QSignalSpy changed(&rig.ads, &AdService::consentChanged);

        rig.provider.nextAnswer = false;
        QVERIFY(await(rig.ads.changeConsent()));
        QCOMPARE(rig.provider.askedAgain, 1);
        QCOMPARE(rig.ads.consentAnswer(), std::optional<bool>(false));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!rig.ads.canRequestAds());
        QVERIFY(inter->disposed && rig.provider.made.at(1)->disposed);
        QVERIFY(!rig.ads.hasInterstitial() && !rig.ads.hasRewarded());
        QVERIFY(!rig.ads.showIfAvailable());
        await(rig.ads.preload());
        QCOMPARE(rig.provider.loads, 2);

        rig.provider.nextAnswer = true;
        QVERIFY(await(rig.ads.changeConsent()));
        QCOMPARE(rig.ads.consentAnswer(), std::optional<bool>(true));
        QVERIFY(rig.ads.canRequestAds());
        QTRY_VERIFY(rig.ads.hasInterstitial());

        // A load under way when consent goes is dropped on arrival.
        rig.ads.dispose();
        rig.provider.holdLoads = true;
        (void)rig.ads.preload();
        rig.provider.nextAnswer = false;
        QVERIFY(await(rig.ads.changeConsent()));
        rig.provider.release();
        QTRY_VERIFY(rig.provider.made.back()->disposed);
        QVERIFY(!rig.ads.hasInterstitial());
    }

    void consentCannotBeAskedWithoutTheTerms()
    {
        ServiceRig rig;
        rig.ready();
        rig.provider.update = FakeAdsProvider::Update::fail;
        QTest::ignoreMessage(QtWarningMsg, "AdService: consent update error: consent server down");
        QVERIFY(!await(rig.ads.changeConsent()));
        QCOMPARE(rig.provider.askedAgain, 0);
        QVERIFY(rig.ads.canRequestAds()); // the earlier answer stands
    }
};

QTEST_MAIN(TestAdService)
#include "tst_ad_service.moc"
