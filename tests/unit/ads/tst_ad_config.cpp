// The remote ad configuration: the record's strict reader and the cache-first
// service against the fixture backend and a real preference file.
#include "ads_harness.h"

#include <core/models/json_read.h>
#include <core/providers/monetization_state.h>
#include <core/services/ad_config_service.h>
#include <core/services/remote_ad_config.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {
QJsonObject parse(const QByteArray &text)
{
    return RemoteAdConfig::decodeStrict(text).object();
}
QString stored(AdsHarness &h)
{
    return h.get<PreferenceStore>().getString(QStringLiteral("ad_config_cache_v1")).value_or(QString());
}
} // namespace

class TestAdConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsRecords_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QByteArray>("expected"); // the record's toJson when it parses

        const QByteArray defaults = R"({"enabled":true,"placements":{"resume":false,"disconnect":true,"return_home":true,"session_expiry":true,"stats_native":false},"frequency_cap_per_hour":5,"min_interval_seconds":90,"resume_min_background_seconds":30})";
        QTest::newRow("empty object: the defaults") << QByteArray("{}") << false << defaults;
        QTest::newRow("nulls take defaults")
            << QByteArray(R"({"enabled":null,"placements":null,"frequency_cap_per_hour":null})") << false << defaults;
        QTest::newRow("only enabled false")
            << QByteArray(R"({"enabled":false})") << false
            << QByteArray(defaults).replace(R"("enabled":true)", R"("enabled":false)");
        QTest::newRow("placements as a list: defaults, other keys apply")
            << QByteArray(R"({"placements":[true],"min_interval_seconds":0})") << false
            << QByteArray(defaults).replace(R"("min_interval_seconds":90)", R"("min_interval_seconds":0)");
        QTest::newRow("placements as a text") << QByteArray(R"({"placements":"all"})") << false << defaults;
        QTest::newRow("one placement, others default")
            << QByteArray(R"({"placements":{"stats_native":true,"resume":true}})") << false
            << QByteArray(defaults)
                   .replace(R"("stats_native":false)", R"("stats_native":true)")
                   .replace(R"("resume":false)", R"("resume":true)");
        QTest::newRow("negative numbers kept") << QByteArray(R"({"frequency_cap_per_hour":-1})") << false
                                               << QByteArray(defaults).replace(R"("frequency_cap_per_hour":5)",
                                                                               R"("frequency_cap_per_hour":-1)");
        QTest::newRow("5.0 for an integer") << QByteArray(R"({"frequency_cap_per_hour":5.0})") << true << QByteArray();
        QTest::newRow("\"5\" for an integer") << QByteArray(R"({"frequency_cap_per_hour":"5"})") << true << QByteArray();
        QTest::newRow("5.5 for an integer") << QByteArray(R"({"min_interval_seconds":5.5})") << true << QByteArray();
        QTest::newRow("5e0 for an integer") << QByteArray(R"({"resume_min_background_seconds":5e0})") << true << QByteArray();
        QTest::newRow("enabled as 1") << QByteArray(R"({"enabled":1})") << true << QByteArray();
        QTest::newRow("a placement as a text") << QByteArray(R"({"placements":{"disconnect":"yes"}})") << true << QByteArray();
    }
    void readsRecords()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(QByteArray, expected);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)RemoteAdConfig::fromJson(parse(json)));
            return;
        }
        const RemoteAdConfig config = RemoteAdConfig::fromJson(parse(json));
        QCOMPARE(config.toJson(), parse(expected));
        // What is written reads back to the same record.
        QCOMPARE(RemoteAdConfig::fromJson(parse(QJsonDocument(config.toJson()).toJson())), config);
    }

    void firstRunUsesDefaultsAndStoresTheAnswerForTheNext()
    {
        AdsHarness h;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/ad-config"),
                         FixtureResponse::json(200, QByteArray(R"({"data":{"enabled":false}})")));
        auto &service = h.get<AdConfigService>();
        QSignalSpy refreshed(&service, &AdConfigService::refreshFinished);
        QCOMPARE(await(service.loadAndRefresh()), RemoteAdConfig::defaults());
        QVERIFY(refreshed.wait());
        // The next run reads what this run fetched, all ten keys as written.
        QCOMPARE(parse(stored(h).toUtf8()), parse(R"({"enabled":false,"placements":{"resume":false,"disconnect":true,"return_home":true,"session_expiry":true,"stats_native":false},"frequency_cap_per_hour":5,"min_interval_seconds":90,"resume_min_background_seconds":30})"));
        RemoteAdConfig expected;
        expected.enabled = false;
        QCOMPARE(await(service.loadAndRefresh()), expected);
    }

    void aFailedRefreshKeepsTheStoredCopy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})");
        QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})");
        QTest::newRow("5.0 where an integer belongs") << 200 << QByteArray(R"({"data":{"frequency_cap_per_hour":5.0}})");
        QTest::newRow("\"5\" where an integer belongs") << 200 << QByteArray(R"({"data":{"frequency_cap_per_hour":"5"}})");
        QTest::newRow("data a list") << 200 << QByteArray(R"({"data":[1]})");
        QTest::newRow("server error") << 500 << QByteArray(R"({"message":"down"})");
    }
    void aFailedRefreshKeepsTheStoredCopy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        AdsHarness h;
        h.storeConfig(QJsonObject{{QStringLiteral("min_interval_seconds"), 10}});
        const QString before = stored(h);
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/ad-config"), FixtureResponse::json(status, answer));
        auto &service = h.get<AdConfigService>();
        QSignalSpy refreshed(&service, &AdConfigService::refreshFinished);
        QCOMPARE(await(service.loadAndRefresh()).minIntervalSeconds, 10);
        QVERIFY(refreshed.wait());
        QCOMPARE(stored(h), before);
    }

    void damagedStoredTextGivesDefaultsAndIsReplaced()
    {
        AdsHarness h;
        h.get<PreferenceStore>().setString(QStringLiteral("ad_config_cache_v1"), QStringLiteral("{not json"));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/ad-config"),
                         FixtureResponse::json(200, QByteArray(R"({"data":{"min_interval_seconds":30}})")));
        auto &service = h.get<AdConfigService>();
        QSignalSpy refreshed(&service, &AdConfigService::refreshFinished);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^AdConfigService: cache read error: ")));
        QCOMPARE(await(service.loadAndRefresh()), RemoteAdConfig::defaults());
        QVERIFY(refreshed.wait());
        QCOMPARE(await(service.loadAndRefresh()).minIntervalSeconds, 30);
    }

    void noNetworkMeansDefaultsAndNothingStored()
    {
        AdsHarness h;
        FixtureResponse dropped;
        dropped.drop = true;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/ad-config"), dropped);
        auto &monetization = h.get<MonetizationState>();
        auto &service = h.get<AdConfigService>();
        QSignalSpy refreshed(&service, &AdConfigService::refreshFinished);
        QCOMPARE(monetization.remoteAdConfig(), RemoteAdConfig::defaults()); // while loading
        QCOMPARE(await(monetization.settledConfig()), RemoteAdConfig::defaults());
        QVERIFY(refreshed.wait());
        QVERIFY(stored(h).isEmpty());
        // One load per run: another read does not load again.
        const auto asked = h.backend.requestsTo(QStringLiteral("/api/ad-config")).size();
        (void)monetization.remoteAdConfig();
        (void)await(monetization.settledConfig());
        QTest::qWait(50);
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/ad-config")).size(), asked);
    }
};

QTEST_MAIN(TestAdConfig)
#include "tst_ad_config.moc"
