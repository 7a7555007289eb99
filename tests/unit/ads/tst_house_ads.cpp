// The house-ads provider against a real HTTP server on loopback: consent
// (needed or not, refused, per version of the terms), cards and their
// checks, bounded and decoded pictures, the overlay's close delay and link,
// and what the ad server never receives. Then the ad service on top of it.
#include "ads_harness.h"

#include <core/platform/house_ads_provider.h>
#include <core/providers/ad_service.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

// Encodes a plain one-colour image in memory, so a test picks only the dimensions. The buffer
// writes straight into the byte array, which is complete once save returns.
QByteArray png(int width, int height)
{
    // A QImage made from a size has uninitialised pixels, so the fill is what gives the picture
    // defined content.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The content type is sent as given and never matched to the bytes. That lets the "picture not an
// image" row send HTML labelled image/png, which only a check of the bytes can refuse.
FixtureResponse raw(const QByteArray &bytes, const QByteArray &type = "image/png")
{
    FixtureResponse r;
    r.body = bytes;
    r.headers.append({QByteArray("Content-Type"), type});
    return r;
}

// A complete, acceptable card, so a test row names only the field it spoils and a failed load can
// be put down to that field.
QJsonObject card(const QJsonObject &changes = {})
{
    QJsonObject c{{QStringLiteral("id"), QStringLiteral("c1")},
                  {QStringLiteral("headline"), QStringLiteral("Go Premium")},
                  {QStringLiteral("body"), QStringLiteral("No ads, no cap.")},
                  {QStringLiteral("call_to_action"), QStringLiteral("See the plans")},
                  {QStringLiteral("link"), QStringLiteral("https://seluvpn.com/pricing")},
                  {QStringLiteral("image"), QStringLiteral("/ads/images/a.png")}};
    // Inserting under an existing key replaces its value. Changing the image to null therefore
    // keeps the key with a null value; it does not remove it.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        c.insert(it.key(), it.value());
    return c;
}

// A provider on the fixture server's "/ads", with its own preference file and overlay.
struct Rig {
    // Starts from a state where ads work: a presentable surface, no consent needed and a 40x20
    // picture. The server has to be running before its base URL goes into the options.
    Rig()
    {
        if (!server.start())
            throw std::runtime_error("fixture server did not start");
        surface.setPresentable(true);
        consent(false);
        server.script(QStringLiteral("GET"), QStringLiteral("/ads/images/a.png"), raw(png(40, 20)));
        options.server = QUrl(server.baseUrl(QStringLiteral("/ads")));
        // Short, because the row with the stalled picture has to wait for this time-out in real
        // time.
        options.timeout = std::chrono::milliseconds(500);
    }
    // Can be called again in mid-test: the new answer takes the place of the old one, which is how
    // a test publishes a new version of the terms.
    void consent(bool required, const QString &version = QStringLiteral("v1"))
    {
        server.script(QStringLiteral("GET"), QStringLiteral("/ads/consent"),
                      FixtureResponse::json(200, QJsonObject{{QStringLiteral("required"), required},
                                                             {QStringLiteral("policy_version"), version}}));
    }
    // Wraps the value in the "data" field of the reply. A JSON null gives {"data": null}, the
    // server's way of saying it has no ad.
    void serve(const QJsonValue &data)
    {
        server.script(QStringLiteral("GET"), QStringLiteral("/ads/creative"),
                      FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), data}}));
    }
    // A provider as one run of the app makes it.
    std::unique_ptr<HouseAdsProvider> provider()
    {
        // Each call builds a new provider over the same store and surface, so only what was saved
        // in the preferences passes from one run to the next. Options must be changed before this
        // call, and the rig must outlive the provider.
        return std::make_unique<HouseAdsProvider>(options, store, surface);
    }
    // The user answers the consent question as soon as it is asked.
    void answerConsentWith(bool granted)
    {
        // Queued: the user answers after the question is on screen.
        QObject::connect(
            &surface, &AdSurface::consentChanged, &surface,
            [this, granted] {
                // The signal tells only that the state changed, so the slot checks that a question
                // is still open. The counter thus counts questions answered here, not signals.
                if (surface.consentPending()) {
                    ++asked;
                    surface.answerConsent(granted);
                }
            },
            Qt::QueuedConnection);
    }

    // Declaration order matters: the store takes its path from the directory, and the surface
    // takes the clock and the launcher. Destruction runs in reverse, so the directory is removed
    // last.
    QTemporaryDir dir;
    FixtureServer server;
    ManualClock clock;
    RecordingLauncher urls;
    PreferenceStore store{dir.filePath(QStringLiteral("prefs.json"))};
    AdSurface surface{clock, urls};
    HouseAdsProvider::Options options;
    int asked = 0;
};

// Consent resolved as the ad service does it.
bool resolve(HouseAdsProvider &p)
{
    // The update must come first, as the form depends on the terms it reads. A failed update
    // leaves this function as an AdsError thrown by await, while a failure of the form comes back
    // as a value and makes the result false.
    await(p.requestConsentInfoUpdate());
    const auto error = await(p.loadAndShowConsentFormIfRequired());
    return !error && p.canRequestAds();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Each test and row makes its own rig or harness, so no stored answer leaks into the
// next.
class TestHouseAds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void consent()
    {
        Rig rig;
        // Not needed: no question, ads allowed.
        QVERIFY(resolve(*rig.provider()));
        QCOMPARE(rig.asked, 0);

        // Needed and refused: no ads, and the refusal holds for the next run.
        rig.consent(true, QStringLiteral("v1"));
        rig.answerConsentWith(false);
        QVERIFY(!resolve(*rig.provider()));
        QCOMPARE(rig.asked, 1);
        // This is a new provider, so a count still at 1 shows that the refusal was read back from
        // the store and not from memory.
        QVERIFY(!resolve(*rig.provider()));
        QCOMPARE(rig.asked, 1);

        // New terms are asked again; a yes is kept for that version.
        rig.consent(true, QStringLiteral("v2"));
        // Connections add up. Without this the earlier slot would also run, and being connected
        // first it would answer "no" before the new one could say yes.
        QObject::disconnect(&rig.surface, &AdSurface::consentChanged, nullptr, nullptr);
        rig.answerConsentWith(true);
        QVERIFY(resolve(*rig.provider()));
        QCOMPARE(rig.asked, 2);
        QVERIFY(resolve(*rig.provider()));
        QCOMPARE(rig.asked, 2);

        // Consent information that cannot be read allows nothing.
        for (const FixtureResponse &bad : {FixtureResponse::json(500, QByteArray(R"({"message":"down"})")),
                                           FixtureResponse::json(200, QByteArray(R"({"required":"no"})"))}) {
            // One reply fails by its status, the other arrives with 200 but has text where a
            // boolean belongs. Both must end in the same refusal.
            rig.server.script(QStringLiteral("GET"), QStringLiteral("/ads/consent"), bad);
            auto p = rig.provider();
            QVERIFY_THROWS_EXCEPTION(AdsError, await(p->requestConsentInfoUpdate()));
            // The store still holds a yes for v2 at this point, so a saved yes alone does not
            // allow ads when the current terms could not be read.
            QVERIFY(!p->canRequestAds());
        }
    }

    // The answer changed later: asked again although one is stored, and a
    // "no" holds in later runs, even where the terms ask for no consent.
    void consentChangedLater()
    {
        Rig rig;
        rig.consent(true, QStringLiteral("v1"));
        rig.answerConsentWith(true);
        auto p = rig.provider();
        // No answer is a third state, distinct from a refusal: the optional is empty until the
        // user has answered.
        QVERIFY(!p->consentAnswer());
        QVERIFY(resolve(*p));
        QCOMPARE(p->consentAnswer(), std::optional<bool>(true));

        QObject::disconnect(&rig.surface, &AdSurface::consentChanged, nullptr, nullptr);
        rig.answerConsentWith(false);
        // The awaited value is an error, if there is one, so the negation means the question was
        // put and answered. It does not mean that the user refused.
        QVERIFY(!await(p->askConsentAgain()));
        QCOMPARE(rig.asked, 2);
        QVERIFY(!p->canRequestAds());
        QCOMPARE(p->consentAnswer(), std::optional<bool>(false));

        rig.consent(false, QStringLiteral("v2"));
        auto next = rig.provider();
        // The v2 terms need no consent and would allow ads by themselves, yet the stored "no"
        // wins. The count staying at 2 shows that it wins without a new question.
        QVERIFY(!resolve(*next));
        QCOMPARE(rig.asked, 2);
        QObject::disconnect(&rig.surface, &AdSurface::consentChanged, nullptr, nullptr);
        rig.answerConsentWith(true);
        // Asking again works even where the terms require no consent. This is the third question,
        // after the first yes and the later no, and its yes lifts the refusal.
        QVERIFY(!await(next->askConsentAgain()));
        QVERIFY(next->canRequestAds());

        // Nothing is asked before the terms are known.
        QVERIFY(await(rig.provider()->askConsentAgain()));
        // The new provider has not fetched the terms, so the call above returned an error and the
        // count stays at 3 although a slot was ready to answer.
        QCOMPARE(rig.asked, 3);
    }

    // The error column holds a fragment expected in the error text, and "*" accepts any text that
    // is not empty. A null picture is fine, but a picture that fails its checks fails the whole
    // load; the card is not shown without it.
    void cards_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("error"); // empty: the load gives an ad
        QTest::newRow("a card with a picture") << QJsonValue(card()) << QString();
        QTest::newRow("a card without a picture") << QJsonValue(card({{QStringLiteral("image"), QJsonValue::Null}})) << QString();
        QTest::newRow("no fill") << QJsonValue(QJsonValue::Null) << QStringLiteral("no fill");
        QTest::newRow("plain http link")
            << QJsonValue(card({{QStringLiteral("link"), QStringLiteral("http://seluvpn.com/pricing")}}))
            << QStringLiteral("https");
        QTest::newRow("script link")
            << QJsonValue(card({{QStringLiteral("link"), QStringLiteral("javascript:alert(1)")}})) << QStringLiteral("https");
        QTest::newRow("no headline") << QJsonValue(card({{QStringLiteral("headline"), 3}})) << QStringLiteral("headline");
        QTest::newRow("picture elsewhere")
            << QJsonValue(card({{QStringLiteral("image"), QStringLiteral("https://tracker.example/p.png")}}))
            << QStringLiteral("not on the ad server");
        QTest::newRow("picture not an image")
            << QJsonValue(card({{QStringLiteral("image"), QStringLiteral("/ads/images/text.png")}}))
            << QStringLiteral("PNG or JPEG");
        QTest::newRow("picture too wide")
            << QJsonValue(card({{QStringLiteral("image"), QStringLiteral("/ads/images/wide.png")}}))
            << QStringLiteral("too large");
        QTest::newRow("picture too many bytes")
            << QJsonValue(card({{QStringLiteral("image"), QStringLiteral("/ads/images/heavy.png")}}))
            << QStringLiteral("too large");
        QTest::newRow("picture that never comes")
            << QJsonValue(card({{QStringLiteral("image"), QStringLiteral("/ads/images/slow.png")}})) << QStringLiteral("*");
        QTest::newRow("card not an object") << QJsonValue(QStringLiteral("<b>ad</b>")) << QStringLiteral("not an object");
    }
    void cards()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QString, error);
        Rig rig;
        // Set before the provider is made. The limit is 204,800 bytes, and the heavy picture
        // carries 307,200 bytes of padding.
        rig.options.maxImageBytes = 200 * 1024;
        rig.server.script(QStringLiteral("GET"), QStringLiteral("/ads/images/text.png"), raw("<html>hi</html>"));
        // Few bytes but 1700 pixels across, so only the check on dimensions can refuse it. The
        // heavy picture below is the reverse: 10x10 pixels, refused for its byte count.
        rig.server.script(QStringLiteral("GET"), QStringLiteral("/ads/images/wide.png"), raw(png(1700, 10)));
        QByteArray heavy = png(10, 10);
        heavy.append(QByteArray(300 * 1024, '\0'));
        rig.server.script(QStringLiteral("GET"), QStringLiteral("/ads/images/heavy.png"), raw(heavy));
        FixtureResponse stalled = raw(png(10, 10));
        // The headers arrive and the body does not, so the load can end only through the rig's 500
        // ms time-out.
        stalled.stallAfterHeaders = true;
        rig.server.script(QStringLiteral("GET"), QStringLiteral("/ads/images/slow.png"), stalled);
        rig.serve(data);
        auto p = rig.provider();
        QVERIFY(resolve(*p));

        const AdLoadResult result = await(p->load(AdFormat::interstitial, QStringLiteral("unit-1")));
        // A failed load is reported in the result and not thrown: the ad is null and the error
        // says why.
        if (!error.isEmpty()) {
            QVERIFY(!result.ad);
            QVERIFY(!result.error.isEmpty());
            if (error != QLatin1String("*"))
                QVERIFY2(result.error.contains(error), qPrintable(result.error));
            return;
        }
        QVERIFY2(result.ad, qPrintable(result.error));
        const auto creative = rig.server.requestsTo(QStringLiteral("/ads/creative"));
        QCOMPARE(creative.size(), 1);
        QCOMPARE(creative[0].queryItems().queryItemValue(QStringLiteral("unit")), QStringLiteral("unit-1"));
        QCOMPARE(creative[0].queryItems().queryItemValue(QStringLiteral("format")), QStringLiteral("interstitial"));

        // The picture was decoded before the load counted; showing it takes no network.
        rig.server.clearRequests();
        result.ad->show();
        QVERIFY(rig.surface.showing());
        QCOMPARE(rig.surface.headline(), QStringLiteral("Go Premium"));
        QCOMPARE(rig.surface.hasImage(), !data.toObject().value(QStringLiteral("image")).isNull());
        if (rig.surface.hasImage())
            QCOMPARE(rig.surface.image().size(), QSize(40, 20));
        QVERIFY(rig.server.requests().isEmpty());
    }

    void overlayClosesAfterItsDelayAndOpensOnlyItsHttpsLink()
    {
        Rig rig;
        rig.serve(card());
        auto p = rig.provider();
        QVERIFY(resolve(*p));
        const AdLoadResult result = await(p->load(AdFormat::interstitial, QStringLiteral("u")));
        QVERIFY(result.ad);
        // The spy is attached before the ad is shown, so a dismissal sent too early would be
        // counted as well.
        QSignalSpy dismissed(result.ad.get(), &LoadedAd::dismissed);
        result.ad->show();
        // A second ad never covers the first.
        const AdLoadResult second = await(p->load(AdFormat::interstitial, QStringLiteral("u")));
        // Loading while another ad is on screen is allowed; only showing is refused, and it is
        // refused by throwing.
        QVERIFY_THROWS_EXCEPTION(AdsError, second.ad->show());

        QVERIFY(!rig.surface.closable());
        // One millisecond short of the delay, close() does nothing and sends no dismissal. The
        // later advance by 1 lands exactly on the delay, which already counts as closable.
        rig.clock.advance(AdSurface::kCloseDelayMs - 1);
        rig.surface.close();
        QVERIFY(rig.surface.showing());
        QCOMPARE(dismissed.count(), 0);

        // The link works before the ad may be closed. After closing, the same call returns false,
        // as there is no longer an ad whose link could open.
        QVERIFY(rig.surface.openLink());
        QCOMPARE(rig.urls.opened, (QList<QUrl>{QUrl(QStringLiteral("https://seluvpn.com/pricing"))}));

        rig.clock.advance(1);
        QVERIFY(rig.surface.closable());
        rig.surface.close();
        QVERIFY(!rig.surface.showing());
        QCOMPARE(dismissed.count(), 1);
        QVERIFY(!rig.surface.openLink());
    }

    void hiddenWindowShowsNoAd()
    {
        Rig rig;
        rig.serve(card());
        auto p = rig.provider();
        QVERIFY(resolve(*p));
        const AdLoadResult result = await(p->load(AdFormat::interstitial, QStringLiteral("u")));
        // Hidden only after the load has succeeded, which shows that the check is made at the
        // moment of showing.
        rig.surface.setPresentable(false);
        QVERIFY_THROWS_EXCEPTION(AdsError, result.ad->show());
        QVERIFY(!rig.surface.showing());
    }

    void onlyHttpsOrThisComputer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://ads.seluvpn.com/ads") << true;
        // Plain http is accepted for loopback alone, which is also what lets the fixture server
        // stand in for the ad server.
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8080/ads") << true;
        QTest::newRow("remote http") << QStringLiteral("http://ads.seluvpn.com/ads") << false;
        QTest::newRow("credentials in the address") << QStringLiteral("https://u:p@ads.seluvpn.com/ads") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    }
    void onlyHttpsOrThisComputer()
    {
        QFETCH(QString, server);
        QFETCH(bool, accepted);
        QCOMPARE(HouseAdsProvider::isAcceptableServer(QUrl(server)), accepted);
    }

    // The whole app's ads for a signed-in free user: the ad server hears no
    // token, no cookie it set and nothing of the device.
    void adServerLearnsNothingOfTheUser()
    {
        AdsHarness h(false);
        h.signedInAs("free");
        // The ads sit on the same host as the app's own API here, so a token or cookie attached by
        // host would turn up in the ad requests.
        const QUrl adServer(h.backend.baseUrl(QStringLiteral("/ads")));
        h.container->provide<AdsProvider>([adServer](StateContainer &c) -> std::unique_ptr<AdsProvider> {
            HouseAdsProvider::Options options;
            options.server = adServer;
            return std::make_unique<HouseAdsProvider>(options, c.get<PreferenceStore>(), c.get<AdSurface>());
        });
        FixtureResponse consent = FixtureResponse::json(200, QByteArray(R"({"required":false,"policy_version":"v1"})"));
        // Set on the first reply with a path covering the whole host, so a client that kept
        // cookies would send it with the four requests that follow.
        consent.headers.append({QByteArray("Set-Cookie"), QByteArray("uid=tracked; Path=/")});
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/ads/consent"), consent);
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/ads/creative"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), card()}}));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/ads/images/a.png"), raw(png(8, 8)));
        h.accountKnown();
        auto &ads = h.get<AdService>();
        await(ads.ensureConsentAndInit());
        await(ads.preload());
        await(ads.preloadRewarded());
        QVERIFY(ads.hasInterstitial() && ads.hasRewarded());

        int seen = 0;
        for (const RecordedRequest &r : h.backend.requests()) {
            // The app's own API calls are recorded by the same server and are left out of the
            // check.
            if (!r.path.startsWith(QLatin1String("/ads/")))
                continue;
            ++seen;
            QVERIFY2(!r.hasHeader("Authorization") && !r.hasHeader("Cookie"), qPrintable(r.path));
            // Path, query, body and headers are joined into one text, so a value is found wherever
            // it was put.
            QByteArray all = r.path.toUtf8() + r.query.toUtf8() + r.body;
            for (const auto &header : r.headers)
                all += header.first + header.second;
            QVERIFY2(!all.contains("bearer-1") && !all.contains("guid-1") && !all.contains("Studio"), all.constData());
        }
        // The count keeps the loop from passing on an empty list. It is 1 + 2 x 2: the rewarded ad
        // fetches its own card and picture, even though the picture is the same.
        QCOMPARE(seen, 5); // consent, two cards, two pictures
    }

    // The ad service over the real provider: a consent server that never
    // answers gives up on the clock, and nothing is loaded for the run.
    void consentTimeOutMeansNoAdsForTheRun()
    {
        Rig rig;
        FixtureResponse silent = FixtureResponse::json(200, QByteArray("{}"));
        silent.stallAfterHeaders = true;
        rig.server.script(QStringLiteral("GET"), QStringLiteral("/ads/consent"), silent);
        // Far longer than the test runs, so the provider's own time-out cannot end the wait; only
        // the service's limit on the manual clock can.
        rig.options.timeout = std::chrono::milliseconds(60'000);
        auto p = rig.provider();
        AdService ads(*p, rig.clock, AdService::Units{QStringLiteral("i"), QStringLiteral("r")});
        QSignalSpy finished(&ads, &AdService::initialisationFinished);
        (void)ads.ensureConsentAndInit();
        // The request must be under way before the clock moves, so that the limit runs out on a
        // pending answer.
        QTRY_COMPARE(rig.server.requestsTo(QStringLiteral("/ads/consent")).size(), 1);
        QCOMPARE(finished.count(), 0);
        // Has to be registered before the clock advances, and the test fails if this exact warning
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, "AdService: consent update error: no answer in time");
        rig.clock.advance(AdService::kConsentTimeoutMs);
        QTRY_COMPARE(finished.count(), 1);
        // Initialised means that the attempt is over, not that ads are allowed. Callers need
        // canRequestAds() for that.
        QVERIFY(ads.initialised());
        QVERIFY(!ads.canRequestAds());
        // Completes without an ad and without an error, and the next check shows that no card was
        // requested.
        await(ads.preload());
        QVERIFY(rig.server.requestsTo(QStringLiteral("/ads/creative")).isEmpty());
        QVERIFY(!ads.showIfAvailable());
    }
};

// The generated file included below is needed because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestHouseAds)
#include "tst_house_ads.moc"
