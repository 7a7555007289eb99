#include <core/models/cached_free_session.h>
#include <core/platform/preference_store.h>
#include <core/services/free_session_cache_service.h>
#include <core/services/server_cache_service.h>
#include <fixtures/await.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace selu;
using selu::test::await;

namespace {
Server server(qint64 id, QString status = QStringLiteral("active"))
{
    Server s;
    s.id = id;
    s.name = QStringLiteral("srv-%1").arg(id);
    s.hostname = QStringLiteral("srv%1.example.net").arg(id);
    s.city = QStringLiteral("Berlin");
    s.countryCode = QStringLiteral("DE");
    s.status = std::move(status);
    s.currentPeers = 10;
    s.maxPeers = 100;
    return s;
}
} // namespace

class TestConnectionCaches : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PreferenceStore> m_store;

private Q_SLOTS:
    void init()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("p.json")));
        m_store = std::make_unique<PreferenceStore>(m_dir.filePath(QStringLiteral("p.json")));
    }

    void freeSessionRoundTripsInItsStoredForm()
    {
        FreeSessionCacheService cache(*m_store);
        const QDateTime started = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::LocalTime);
        await(cache.write(30, QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n"), server(4), QStringLiteral("tok"), started));

        const QString text = *m_store->getString(QStringLiteral("free_session_v1"));
        // Keys in the documented order; a local time with fractional seconds and no zone.
        QVERIFY(text.startsWith(QStringLiteral(R"({"session_token":"tok","server":{)")));
        QVERIFY(text.contains(QStringLiteral(R"("started_at":"2025-03-01T14:05:09.123000","cap_minutes":30,"config":)")));

        const auto read = await(cache.read());
        QVERIFY(read);
        QCOMPARE(read->sessionToken, QStringLiteral("tok"));
        QCOMPARE(read->server, server(4));
        QCOMPARE(read->startedAt, started);
        QCOMPARE(read->capMinutes, 30);
        QCOMPARE(read->config, std::optional<QString>(QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n")));

        await(cache.clear());
        QVERIFY(!m_store->contains(QStringLiteral("free_session_v1")));
        QVERIFY(!await(cache.read()));
    }

    void freeSessionNullConfigAndExpiry()
    {
        FreeSessionCacheService cache(*m_store);
        const QDateTime now = QDateTime::currentDateTime();
        await(cache.write(90, std::nullopt, server(1), QStringLiteral("t"), now.addSecs(-80 * 60)));
        auto read = await(cache.read());
        QVERIFY(read);
        QVERIFY(!read->config);
        QVERIFY(!read->isExpired(now));
        QCOMPARE(read->expiresAt(), read->startedAt.addSecs(90 * 60));

        await(cache.write(90, QStringLiteral("c"), server(1), QStringLiteral("t"), now.addSecs(-95 * 60)));
        QVERIFY(await(cache.read())->isExpired(now));
    }

    void damagedFreeSessionIsRemoved_data()
    {
        QTest::addColumn<QString>("entry");
        const QString good = QStringLiteral(R"("session_token":"t","server":%1,"started_at":"2025-03-01T14:05:09.123456")")
                                 .arg(QString::fromUtf8(QJsonDocument(server(1).toJson()).toJson(QJsonDocument::Compact)));
        QTest::newRow("cap as a string") << QStringLiteral("{%1,\"cap_minutes\":\"90\",\"config\":null}").arg(good);
        QTest::newRow("no token") << QStringLiteral(R"({"server":{},"started_at":"x","cap_minutes":90})");
        QTest::newRow("bad date") << QStringLiteral("{%1,\"cap_minutes\":90}").arg(good).replace(QStringLiteral("2025-03-01T"), QStringLiteral("yesterday "));
        QTest::newRow("config a number") << QStringLiteral("{%1,\"cap_minutes\":90,\"config\":5}").arg(good);
        QTest::newRow("not json") << QStringLiteral("{oops");
        QTest::newRow("a list") << QStringLiteral("[]");
    }
    void damagedFreeSessionIsRemoved()
    {
        QFETCH(QString, entry);
        m_store->setString(QStringLiteral("free_session_v1"), entry);
        FreeSessionCacheService cache(*m_store);
        QVERIFY(!await(cache.read()));
        QVERIFY(!m_store->contains(QStringLiteral("free_session_v1")));
    }

    void sixDigitFractionIsRead()
    {
        const QString entry = QStringLiteral(R"({"session_token":"t","server":%1,"started_at":"2025-03-01T14:05:09.123456","cap_minutes":90,"config":null})")
                                  .arg(QString::fromUtf8(QJsonDocument(server(1).toJson()).toJson(QJsonDocument::Compact)));
        m_store->setString(QStringLiteral("free_session_v1"), entry);
        const auto read = await(FreeSessionCacheService(*m_store).read());
        QVERIFY(read);
        QCOMPARE(read->startedAt.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")), QStringLiteral("14:05:09"));
        QCOMPARE(read->startedAt.timeSpec(), Qt::LocalTime);
    }

    void serverCacheRoundTripAndDamage()
    {
        ServerCacheService cache(*m_store);
        QVERIFY(!await(cache.read()));
        const QList<Server> list{server(3), server(1, QStringLiteral("maintenance")), server(2)};
        await(cache.write(list));
        QCOMPARE(await(cache.read()), std::optional<QList<Server>>(list));

        for (const QString &damaged : {QStringLiteral("{"), QStringLiteral("{}"), QStringLiteral("[1]"), QStringLiteral("[{}]")}) {
            m_store->setString(QStringLiteral("cached_servers_v1"), damaged);
            QVERIFY2(!await(cache.read()), qPrintable(damaged));
            // Left in place for the next good catalogue to replace.
            QCOMPARE(m_store->getString(QStringLiteral("cached_servers_v1")), std::optional<QString>(damaged));
        }
    }
};

QTEST_GUILESS_MAIN(TestConnectionCaches)
#include "tst_connection_caches.moc"
