#pragma once

// The whole window for the free tier's ads and sheets: the fixture backend
// also plays the ad server (consent, one card, its picture) for the real
// house-ads provider, and lists plans.

#include "../shell/screen_fixture.h"

#include <core/platform/house_ads_provider.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/monetization_state.h>
#include <core/providers/session_limit_controller.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>

namespace selu::test {

inline QByteArray pictureBytes(const QString &file = {})
{
    if (!file.isEmpty()) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x6f, 0x5c));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct AdsSetup {
    QJsonObject config;          // stored ad configuration (as an earlier run left it)
    bool consentRequired = false;
    QString picture;             // a PNG file for the card, else a plain one
    QString theme;               // "light" or "dark"; the default when empty
    QByteArray plans = R"({"data":[
        {"id":1,"name":"Weekly","code":"premium_weekly","price":300,"duration_days":7},
        {"id":2,"name":"Monthly","code":"premium_monthly","price":1499.5,"max_devices":5},
        {"id":3,"name":"Quarter","code":"Monthly","price":2500,"duration_days":90},
        {"id":4,"name":"Yearly","code":"premium_yearly","price":9000,"duration_days":365,"max_devices":5}]})";
};

inline void prepareAds(ShellHarness &h, const AdsSetup &setup)
{
    QJsonObject config{{QStringLiteral("frequency_cap_per_hour"), 0}, {QStringLiteral("min_interval_seconds"), 0}};
    for (auto it = setup.config.begin(); it != setup.config.end(); ++it)
        config.insert(it.key(), it.value());
    h.get<PreferenceStore>().setString(QStringLiteral("ad_config_cache_v1"),
                                       QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/ad-config"),
                     FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonValue::Null}}));
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/plans"), FixtureResponse::json(200, setup.plans));
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/ads/consent"),
                     FixtureResponse::json(200, QJsonObject{{QStringLiteral("required"), setup.consentRequired},
                                                            {QStringLiteral("policy_version"), QStringLiteral("2024-06")}}));
    h.backend.script(
        QStringLiteral("GET"), QStringLiteral("/ads/creative"),
        FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"),
                                                QJsonObject{{QStringLiteral("id"), QStringLiteral("house-premium")},
                                                            {QStringLiteral("headline"), QStringLiteral("Go Premium, lose the ads")},
                                                            {QStringLiteral("body"), QStringLiteral("No ads, no session cap and every server location. Plans from KES 300 a week.")},
                                                            {QStringLiteral("call_to_action"), QStringLiteral("See the plans")},
                                                            {QStringLiteral("link"), QStringLiteral("https://seluvpn.com/pricing")},
                                                            {QStringLiteral("image"), QStringLiteral("/ads/images/card.png")}}}}));
    FixtureResponse picture;
    picture.body = pictureBytes(setup.picture);
    picture.headers.append({QByteArray("Content-Type"), QByteArray("image/png")});
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/ads/images/card.png"), picture);
    const QUrl adServer(h.backend.baseUrl(QStringLiteral("/ads")));
    h.container->provide<AdsProvider>([adServer](StateContainer &c) -> std::unique_ptr<AdsProvider> {
        HouseAdsProvider::Options options;
        options.server = adServer;
        return std::make_unique<HouseAdsProvider>(options, c.get<PreferenceStore>(), c.get<AdSurface>());
    });
    if (!setup.theme.isEmpty())
        h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), setup.theme);
    h.scriptFreeServer(serverJson(7, QStringLiteral("Nairobi"), QStringLiteral("KE"), 31, 100));
    h.scriptFreeConnect();
}

// Home with the ads started and, unless consent is asked, an interstitial loaded.
inline void homeReady(ScreenFixture &f, bool waitForAd = true)
{
    QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
    if (waitForAd)
        QTRY_COMPARE(f.h.backend.requestsTo(QStringLiteral("/ads/images/card.png")).size(), 2);
    f.settle();
}

// The home screen's hooks, as its window events reach them.
inline void awayAndBack(ScreenFixture &f, qint64 seconds)
{
    QObject *hooks = f.find(QStringLiteral("monetizationHooks"));
    QVERIFY(hooks);
    QMetaObject::invokeMethod(hooks, "lifecycleChanged", Q_ARG(QString, QStringLiteral("paused")));
    f.h.clock->advance(seconds * 1000);
    QMetaObject::invokeMethod(hooks, "lifecycleChanged", Q_ARG(QString, QStringLiteral("resumed")));
    f.settle();
}

// Connects with the big button and waits until connected.
inline void connectFromHome(ScreenFixture &f)
{
    f.click(QStringLiteral("connectionButtonTouch"));
    QTRY_COMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connected);
    f.settle();
}

// The live session's cap runs out.
inline void capRunsOut(ScreenFixture &f)
{
    const auto left = f.h.get<SessionLimitController>().sessionRemaining();
    QVERIFY(left);
    f.h.clock->advance(left->count());
}

} // namespace selu::test
