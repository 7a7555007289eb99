// Plans: the record's reader and labels, and the plans list from the
// fixture backend with the bearer token when one is stored.
#include "ads_harness.h"

#include <core/models/json_read.h>
#include <core/models/plan.h>
#include <core/services/payment_service.h>

#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {
QJsonObject planJson(const QByteArray &extra = {})
{
    QByteArray text = R"({"id":1,"name":"Monthly","code":"premium_monthly","price":500)";
    if (!extra.isEmpty())
        text += ',' + extra;
    return QJsonDocument::fromJson(text + '}').object();
}
} // namespace

class TestPlans : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsPlans_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("price"); // empty: the parse fails
        QTest::addColumn<QString>("duration");
        QTest::addColumn<qint64>("devices");
        QTest::addColumn<bool>("popular");
        QTest::newRow("defaults") << planJson() << "KES 500" << "Monthly" << qint64(3) << true;
        QTest::newRow("rounded price") << planJson(R"("price":1499.5,"currency":"USD")") << "USD 1500" << "Monthly"
                                       << qint64(3) << true;
        QTest::newRow("weekly") << planJson(R"("duration_days":7,"max_devices":5)") << "KES 500" << "Weekly" << qint64(5) << true;
        QTest::newRow("yearly") << planJson(R"("duration_days":365)") << "KES 500" << "Yearly" << qint64(3) << true;
        QTest::newRow("14 days") << planJson(R"("duration_days":14)") << "KES 500" << "14 days" << qint64(3) << true;
        QTest::newRow("code monthly") << planJson(R"("code":"monthly")") << "KES 500" << "Monthly" << qint64(3) << true;
        QTest::newRow("code Monthly") << planJson(R"("code":"Monthly")") << "KES 500" << "Monthly" << qint64(3) << false;
        QTest::newRow("all optional keys") << planJson(R"("description":null,"features":["a","b"],"is_active":false)")
                                           << "KES 500" << "Monthly" << qint64(3) << true;
        const QString fails;
        QTest::newRow("a feature that is no text") << planJson(R"("features":["a",1])") << fails << fails << qint64(0) << false;
        QTest::newRow("no id") << QJsonObject{{"name", "M"}, {"code", "m"}, {"price", 1}} << fails << fails << qint64(0) << false;
        QTest::newRow("price as text") << planJson(R"("price":"500")") << fails << fails << qint64(0) << false;
        QTest::newRow("is_active as text") << planJson(R"("is_active":"yes")") << fails << fails << qint64(0) << false;
        QTest::newRow("devices as text") << planJson(R"("max_devices":"3")") << fails << fails << qint64(0) << false;
    }
    void readsPlans()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, price);
        QFETCH(QString, duration);
        QFETCH(qint64, devices);
        QFETCH(bool, popular);
        if (price.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, (void)Plan::fromJson(json));
            return;
        }
        const Plan plan = Plan::fromJson(json);
        QCOMPARE(plan.formattedPrice(), price);
        QCOMPARE(plan.durationLabel(), duration);
        QCOMPARE(plan.maxDevices, devices);
        QCOMPARE(plan.isPopular(), popular);
    }

    void loadsTheListWithTheToken()
    {
        AdsHarness h;
        h.signedInAs("free");
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/plans"),
                         FixtureResponse::json(200, QByteArray(R"({"data":[{"id":1,"name":"Weekly","code":"w","price":300,"duration_days":7},
                                                                            {"id":2,"name":"Monthly","code":"premium_monthly","price":1000}]})")));
        const QList<Plan> plans = await(h.get<PaymentService>().getPlans());
        QCOMPARE(plans.size(), 2);
        QCOMPARE(plans[0].name, QStringLiteral("Weekly"));
        QCOMPARE(plans[1].code, QStringLiteral("premium_monthly"));
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/plans")).constLast().header("Authorization"),
                 QByteArray("Bearer bearer-1"));
    }

    void failuresSayWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})");
        QTest::newRow("data an object") << 200 << QByteArray(R"({"data":{"id":1}})");
        QTest::newRow("a bad plan") << 200 << QByteArray(R"({"data":[{"id":1,"name":"M","code":"m","price":1,"features":["a",1]}]})");
        QTest::newRow("a plan that is no object") << 200 << QByteArray(R"({"data":[1]})");
        QTest::newRow("server error") << 500 << QByteArray(R"({"message":"down"})");
    }
    void failuresSayWhy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        AdsHarness h;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/plans"), FixtureResponse::json(status, answer));
        try {
            (void)await(h.get<PaymentService>().getPlans());
            QFAIL("the plans loaded");
        } catch (const std::exception &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QLatin1String("Failed to load plans: ")), e.what());
        }
    }
};

QTEST_MAIN(TestPlans)
#include "tst_plans.moc"
