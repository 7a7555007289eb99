/*
 * Checks how JSON objects become Server and Peer records, how a Server is written back, and what
 * country lookups return. The Server tests start from one shared minimal object, which they parse
 * as it is or alter key by key. Table-driven tests take their rows from the function of the same
 * name ending in _data. Unusable input is expected to surface as a JsonTypeError, which carries
 * the name of the offending key.
 */
#include <core/models/json_read.h>
#include <core/models/server.h>

#include <fixtures/json.h>

#include <QJsonDocument>
#include <QTest>

using namespace selu;
using selu::test::obj;

namespace {
// Leaves out the peer counts, the premium flag, the public IP and the region code, so parsing it
// unchanged exposes their defaults.
const char *kRequired =
    R"({"id":7,"name":"Nairobi 1","hostname":"ke1.example","city":"Nairobi","country_code":"KE","status":"active"})";
} // namespace

class TestServerRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverDefaultsAndRoundTrip()
    {
        const Server s = Server::fromJson(obj(kRequired));
        QCOMPARE(s.currentPeers, 0);
        QCOMPARE(s.maxPeers, 500);
        QCOMPARE(s.isPremiumOnly, false);
        QVERIFY(!s.publicIp && !s.regionCode);
        QVERIFY(s.isAvailable());

        // These four fields move away from their defaults, so one lost in toJson or fromJson would
        // come back as its default and break the equality below.
        Server full = s;
        full.publicIp = QStringLiteral("203.0.113.9");
        full.regionCode = QStringLiteral("NBO");
        full.currentPeers = 12;
        full.isPremiumOnly = true;
        const QJsonObject json = full.toJson();
        // Six fields from kRequired plus five optional ones; a new key in toJson changes this
        // count.
        QCOMPARE(json.keys().size(), 11);
        // A missing key would read as Undefined, for which isNull is false, so an unset optional
        // has to be written as an explicit null.
        QVERIFY(s.toJson().value(QStringLiteral("public_ip")).isNull());
        QVERIFY(json.value(QStringLiteral("is_premium_only")).isBool());
        QCOMPARE(Server::fromJson(json), full);
        QCOMPARE(Server::fromJson(s.toJson()), s);
    }

    void serverDerivedValues_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("available");
        QTest::addColumn<double>("load");
        QTest::newRow("half full") << "active" << 250 << 500 << true << 50.0;
        // Status matching is case-sensitive, while the load ignores status: 1 of 500 is 0.2
        // percent.
        QTest::newRow("capital A") << "Active" << 1 << 500 << false << 0.2;
        // Zero capacity must give a load of 0 rather than a division by zero.
        QTest::newRow("no slots") << "active" << 0 << 0 << false << 0.0;
        // 150 of 100 would be 150 percent; the result is capped at 100.
        QTest::newRow("over full clamps") << "active" << 150 << 100 << false << 100.0;
        QTest::newRow("exactly full") << "active" << 100 << 100 << false << 100.0;
    }
    void serverDerivedValues()
    {
        QFETCH(QString, status);
        QFETCH(int, current);
        QFETCH(int, max);
        QJsonObject j = obj(kRequired);
        j.insert(QStringLiteral("status"), status);
        j.insert(QStringLiteral("current_peers"), current);
        j.insert(QStringLiteral("max_peers"), max);
        const Server s = Server::fromJson(j);
        QTEST(s.isAvailable(), "available");
        QTEST(s.loadPercent(), "load");
    }

    void serverRejectsBadKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // Undefined marks a key to be removed, whereas Null below stays in the object as a present
        // value.
        QTest::newRow("missing id") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null name") << "name" << QJsonValue(QJsonValue::Null);
        QTest::newRow("id as text") << "id" << QJsonValue(QStringLiteral("7"));
        // A fraction must be refused, not truncated to 7.
        QTest::newRow("fractional id") << "id" << QJsonValue(7.5);
        // The default of 500 covers an absent key only; a present value of the wrong type is an
        // error.
        QTest::newRow("max_peers as text") << "max_peers" << QJsonValue(QStringLiteral("500"));
        QTest::newRow("premium as number") << "is_premium_only" << QJsonValue(1);
        QTest::newRow("public_ip as number") << "public_ip" << QJsonValue(1);
    }
    void serverRejectsBadKeys()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject j = obj(kRequired);
        if (value.isUndefined())
            j.remove(key);
        else
            j.insert(key, value);
        try {
            (void)Server::fromJson(j);
            QFAIL("expected JsonTypeError");
        } catch (const JsonTypeError &e) {
            // Comparing the key makes sure the altered field caused the exception, not some other
            // one.
            QCOMPARE(e.key(), key);
        }
    }

    void peerReading()
    {
        // The nested server has no hostname or status, so it needs fewer keys than kRequired
        // supplies. The two timestamps cover forms with and without fractional seconds.
        const Peer p = Peer::fromJson(obj(R"({"id":3,"device_name":"Laptop","protocol":"wireguard","is_active":true,
            "server":{"id":7,"name":"Nairobi 1","city":"Nairobi","country_code":"KE"},
            "created_at":"2026-01-02T03:04:05Z","last_connected_at":"2026-01-03T00:00:00.123456Z"})"));
        QCOMPARE(p.id, 3);
        QCOMPARE(p.deviceName, std::optional<QString>(QStringLiteral("Laptop")));
        QVERIFY(p.server && p.server->id == 7 && p.server->city == QLatin1String("Nairobi"));

        // A null server reads as no server, and device_name and last_connected_at may be absent.
        const Peer noServer = Peer::fromJson(
            obj(R"({"id":3,"protocol":"wireguard","is_active":false,"server":null,"created_at":"2026-01-02T03:04:05Z"})"));
        QVERIFY(!noServer.server);

        // Unlike last_connected_at, created_at is mandatory.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError,
                                 Peer::fromJson(obj(R"({"id":3,"protocol":"wireguard","is_active":true})")));
        // Being optional does not excuse bad content: a last_connected_at that is present must
        // parse as a time.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, Peer::fromJson(obj(R"({"id":3,"protocol":"wireguard","is_active":true,
            "created_at":"2026-01-02T03:04:05Z","last_connected_at":"yesterday"})")));
        // The nested server must still carry its name and country as texts.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, Peer::fromJson(obj(R"({"id":3,"protocol":"wireguard","is_active":true,
            "server":{"id":7,"city":"Nairobi","country_code":"KE"},"created_at":"2026-01-02T03:04:05Z"})")));
    }

    void countryLookup()
    {
        QCOMPARE(CountryLookup::name(QStringLiteral("de")), QStringLiteral("Germany"));
        // A code without a known name comes back unchanged, still in lower case.
        QCOMPARE(CountryLookup::name(QStringLiteral("br")), QStringLiteral("br"));
        QCOMPARE(CountryLookup::flag(QStringLiteral("xx")), QStringLiteral("\U0001F30D"));
        // Each letter maps to a regional indicator counted from U+1F1E6 for A: K is 10 further,
        // U+1F1F0, and E is 4 further, U+1F1EA. The unknown "xx" gets a globe instead of such a
        // pair.
        QCOMPARE(CountryLookup::flag(QStringLiteral("ke")), QStringLiteral("\U0001F1F0\U0001F1EA"));
    }
};

QTEST_GUILESS_MAIN(TestServerRecords)
#include "tst_server_records.moc"
