// Settings, "Ad preferences", in the real window: the current answer to the
// ad question, and the same question asked again, so that consent is taken
// back with one press as it was given.
#include "ads_screen_rig.h"

#include <core/providers/ad_service.h>

using namespace selu;
using namespace selu::test;

namespace {

const QString kRow = QStringLiteral("settingsAdPreferences");

QString answerShown(ScreenFixture &f)
{
    return f.text(kRow + QStringLiteral("Subtitle"));
}

// The row pressed with the keyboard, as a person tabbing to it would.
void askAgain(ScreenFixture &f)
{
    f.item(kRow)->forceActiveFocus(Qt::TabFocusReason);
    f.settle();
    f.key(Qt::Key_Return);
    QTRY_VERIFY(f.opened(QStringLiteral("adConsentDialog")));
}

} // namespace

class TestAdPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void consentChangedFromSettings()
    {
        AdsSetup setup;
        setup.consentRequired = true;
        ScreenFixture f(QStringLiteral("/"), [&setup](ShellHarness &h) { prepareAds(h, setup); });
        homeReady(f, false);
        QTRY_VERIFY(f.opened(QStringLiteral("adConsentDialog")));
        f.click(QStringLiteral("ads_consent_accept"));
        QTRY_COMPARE(f.h.backend.requestsTo(QStringLiteral("/ads/creative")).size(), 2);

        f.h.get<Router>().push(QStringLiteral("/settings"));
        f.settleOn(QStringLiteral("settingsScreen"));
        QVERIFY(f.shown(kRow));
        QCOMPARE(answerShown(f), QStringLiteral("Ads allowed"));

        // Withdrawn: the loaded ads go at once and none is shown after a connection ends.
        askAgain(f);
        f.click(QStringLiteral("ads_consent_decline"));
        QTRY_COMPARE(answerShown(f), QStringLiteral("Ads not allowed"));
        auto &ads = f.h.get<AdService>();
        QVERIFY(!ads.canRequestAds() && !ads.hasInterstitial());
        f.key(Qt::Key_Escape);
        f.settleOn(QStringLiteral("homeScreen"));
        connectFromHome(f);
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        f.settle(300);
        QVERIFY(!f.opened(QStringLiteral("adOverlay")));
        QCOMPARE(f.h.backend.requestsTo(QStringLiteral("/ads/creative")).size(), 2);

        // Given again: the next ad loads.
        f.h.get<Router>().push(QStringLiteral("/settings"));
        f.settleOn(QStringLiteral("settingsScreen"));
        askAgain(f);
        QCOMPARE(f.focusName(), QStringLiteral("ads_consent_accept"));
        f.key(Qt::Key_Space);
        QTRY_COMPARE(answerShown(f), QStringLiteral("Ads allowed"));
        QTRY_VERIFY(ads.hasInterstitial());
    }

    void notOfferedToPremium()
    {
        ScreenFixture f(QStringLiteral("/settings"), [](ShellHarness &h) {
            prepareAds(h, {});
            await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-1")));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                             FixtureResponse::json(200, QByteArray(R"({"data":{"id":5,"name":"Ann","email":"a@b.c","plan":"premium","max_devices":3,"is_plan_expired":false,"status":"active"}})")));
        });
        f.settleOn(QStringLiteral("settingsScreen"));
        QTRY_COMPARE(f.text(QStringLiteral("settingsPlan")), QStringLiteral("PREMIUM"));
        QVERIFY(!f.shown(kRow));
    }
};

QTEST_MAIN(TestAdPreferences)
#include "tst_ad_preferences.moc"
