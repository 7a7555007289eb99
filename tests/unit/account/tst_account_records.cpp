#include <core/models/account.h>
#include <core/models/json_read.h>
#include <core/models/plan_tier.h>

#include <fixtures/json.h>

#include <QJsonDocument>
#include <QTest>

using namespace selu;
using selu::test::obj;

namespace {
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2027-01-15T12:00:00Z"), Qt::ISODate);
const char *kUser = R"({"id":7,"plan":"premium","max_devices":3,"status":"active"})";
const char *kDevice = R"({"id":4,"created_at":"2026-12-01T10:00:00Z"})";

QJsonObject with(const char *base, const QString &key, const QJsonValue &value)
{
    QJsonObject o = obj(base);
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}
} // namespace

class TestAccountRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromString_data()
    {
        QTest::addColumn<QVariant>("plan"); // invalid: nothing
        QTest::addColumn<bool>("premium");
        QTest::newRow("premium") << QVariant("premium") << true;
        QTest::newRow("capitals") << QVariant("PREMIUM") << true;
        QTest::newRow("mixed") << QVariant("Premium") << true;
        QTest::newRow("premium_plus") << QVariant("premium_plus") << false;
        QTest::newRow("leading space") << QVariant(" premium") << false;
        QTest::newRow("empty") << QVariant("") << false;
        QTest::newRow("nothing") << QVariant() << false;
    }
    void fromString()
    {
        QFETCH(QVariant, plan);
        QFETCH(bool, premium);
        const auto text = plan.isValid() ? std::optional(plan.toString()) : std::nullopt;
        QCOMPARE(PlanTier::fromString(text) == PlanTier::Premium, premium);
    }

    void effective_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QDateTime>("expiry"); // invalid: none
        QTest::addColumn<bool>("premium");
        QTest::newRow("premium, no expiry") << false << "Premium" << QDateTime() << true;
        QTest::newRow("marked expired") << true << "premium" << kNow.addYears(1) << false;
        QTest::newRow("one second ago") << false << "premium" << kNow.addSecs(-1) << false;
        QTest::newRow("exactly now") << false << "premium" << kNow << true;
        QTest::newRow("one second ahead") << false << "premium" << kNow.addSecs(1) << true;
        QTest::newRow("free plan, future expiry") << false << "free" << kNow.addYears(1) << false;
        // 13:30 at +02:00 is 11:30 UTC: already past.
        QTest::newRow("offset compared as an instant")
            << false << "premium" << QDateTime::fromString("2027-01-15T13:30:00+02:00", Qt::ISODate) << false;
    }
    void effective()
    {
        QFETCH(bool, expired);
        QFETCH(QString, plan);
        QFETCH(QDateTime, expiry);
        QFETCH(bool, premium);
        const auto e = expiry.isValid() ? std::optional(expiry) : std::nullopt;
        QCOMPARE(PlanTier::effective(expired, plan, e, kNow) == PlanTier::Premium, premium);
    }

    void userReading()
    {
        const User u = User::fromJson(obj(kUser));
        QCOMPARE(u.id, 7);
        QCOMPARE(u.plan, QStringLiteral("premium"));
        QCOMPARE(u.maxDevices, 3);
        QVERIFY(!u.email && !u.phone && !u.name && !u.planExpiresAt);
        QCOMPARE(u.isPlanExpired, false);

        const User full = User::fromJson(obj(
            R"({"id":7,"email":"a@b.c","phone":null,"name":"Ann","plan":"free","max_devices":1,
                "plan_expires_at":"2027-02-01T00:00:00Z","is_plan_expired":true,"status":"active"})"));
        QCOMPARE(full.email, std::optional<QString>("a@b.c"));
        QVERIFY(!full.phone);
        QCOMPARE(full.planExpiresAt->toUTC(), QDateTime(QDate(2027, 2, 1), QTime(0, 0), Qt::UTC));
        QVERIFY(full.isPlanExpired);
    }

    void userFailures_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::newRow("no status") << with(kUser, "status", QJsonValue::Undefined);
        QTest::newRow("status not a text") << with(kUser, "status", 1);
        QTest::newRow("no plan") << with(kUser, "plan", QJsonValue::Undefined);
        QTest::newRow("null max_devices") << with(kUser, "max_devices", QJsonValue::Null);
        QTest::newRow("fractional id") << with(kUser, "id", 7.5);
        QTest::newRow("expiry no date") << with(kUser, "plan_expires_at", "soon");
        QTest::newRow("email a number") << with(kUser, "email", 5);
        QTest::newRow("expired flag a text") << with(kUser, "is_plan_expired", "yes");
    }
    void userFailures()
    {
        QFETCH(QJsonObject, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, User::fromJson(json));
    }

    void entitlementDefaults()
    {
        const Entitlement e = Entitlement::fromJson(QJsonObject());
        QCOMPARE(e.plan, QStringLiteral("free"));
        QCOMPARE(e.isAdFree, false);
        QCOMPARE(e.isExpired, false);
        QVERIFY(!e.sessionCapMinutes && !e.expiresAt && !e.maxDevices);
        QCOMPARE(Entitlement::fromJson(obj(R"({"plan":null,"features":null})")).plan, QStringLiteral("free"));
    }

    void entitlementReading()
    {
        const Entitlement e = Entitlement::fromJson(obj(
            R"({"is_ad_free":true,"session_cap_minutes":45,"plan":"premium","expires_at":"2027-03-01T00:00:00Z",
                "is_expired":false,"max_devices":5,"features":{"unlimited_session":true,"split_tunnel":null}})"));
        QVERIFY(e.isAdFree);
        QCOMPARE(e.sessionCapMinutes, std::optional<qint64>(45));
        QCOMPARE(e.plan, QStringLiteral("premium"));
        QVERIFY(e.expiresAt);
        QCOMPARE(e.maxDevices, std::optional<qint64>(5));
        // A malformed expiry is lenient: no expiry, no failure.
        QVERIFY(!Entitlement::fromJson(obj(R"({"expires_at":"next spring"})")).expiresAt);
    }

    void entitlementFailures_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::newRow("feature flag a text") << obj(R"({"features":{"dns_adblock":"on"}})");
        QTest::newRow("features a list") << obj(R"({"features":[]})");
        QTest::newRow("cap a fraction") << obj(R"({"session_cap_minutes":30.5})");
        QTest::newRow("expiry a number") << obj(R"({"expires_at":5})");
        QTest::newRow("ad free a text") << obj(R"({"is_ad_free":"true"})");
    }
    void entitlementFailures()
    {
        QFETCH(QJsonObject, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, Entitlement::fromJson(json));
    }

    void tokenDeviceReading()
    {
        const TokenDevice d = TokenDevice::fromJson(obj(kDevice));
        QCOMPARE(d.id, 4);
        QVERIFY(!d.deviceName && !d.deviceType && !d.serverName && !d.lastHandshake);
        QCOMPARE(d.isActive, false);

        const TokenDevice full = TokenDevice::fromJson(obj(
            R"({"id":5,"device_name":"Studio","device_type":"linux","is_active":true,"server":{"name":"Berlin 1"},
                "last_handshake":"2026-12-02T10:00:00Z","created_at":"2026-12-01T10:00:00Z"})"));
        QCOMPARE(full.serverName, std::optional<QString>("Berlin 1"));
        QVERIFY(full.isActive && full.lastHandshake);

        QVERIFY(!TokenDevice::fromJson(with(kDevice, "server", QJsonValue::Null)).serverName);
        QVERIFY(!TokenDevice::fromJson(with(kDevice, "server", QJsonObject())).serverName);
        QCOMPARE(TokenDevice::fromJson(with(kDevice, "is_active", QJsonValue::Null)).isActive, false);
    }

    void tokenDeviceFailures_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::newRow("no created_at") << with(kDevice, "created_at", QJsonValue::Undefined);
        QTest::newRow("created_at no date") << with(kDevice, "created_at", "yesterday");
        QTest::newRow("is_active a text") << with(kDevice, "is_active", "true");
        QTest::newRow("server a text") << with(kDevice, "server", "Berlin");
        QTest::newRow("last_handshake no date") << with(kDevice, "last_handshake", "never");
    }
    void tokenDeviceFailures()
    {
        QFETCH(QJsonObject, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, TokenDevice::fromJson(json));
    }
};

QTEST_GUILESS_MAIN(TestAccountRecords)
#include "tst_account_records.moc"
