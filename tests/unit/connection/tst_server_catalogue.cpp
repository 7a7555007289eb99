#include "connection_harness.h"

#include <core/providers/server_catalogue.h>
#include <core/services/server_cache_service.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {
QList<qint64> ids(const QList<Server> &servers)
{
    QList<qint64> out;
    for (const Server &s : servers)
        out << s.id;
    return out;
}
const QString kFree = QStringLiteral("/api/free/servers");
const QString kFull = QStringLiteral("/api/servers");
} // namespace

class TestServerCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsAvailableServersAndCachesThem()
    {
        Harness h;
        h.backend.script(QStringLiteral("GET"), kFree,
                         FixtureResponse::json(200, dataList({serverJson(1), serverJson(2, QStringLiteral("maintenance")),
                                                              serverJson(3, QStringLiteral("active"), 100, 100),
                                                              serverJson(4)})));
        auto &servers = h.get<ServerCatalogue>().servers();
        QCOMPARE(ids(await(servers.future())), (QList<qint64>{1, 4}));
        QCOMPARE(ids(*await(h.get<ServerCacheService>().read())), (QList<qint64>{1, 4}));
        QVERIFY(h.backend.requestsTo(kFull).isEmpty());
    }

    void emptyCatalogueIsNotCached()
    {
        Harness h;
        await(h.get<ServerCacheService>().write({server(9)}));
        h.backend.script(QStringLiteral("GET"), kFree,
                         FixtureResponse::json(200, dataList({serverJson(1, QStringLiteral("active"), 500, 500)})));
        QCOMPARE(await(h.get<ServerCatalogue>().servers().future()), QList<Server>{});
        QCOMPARE(ids(*await(h.get<ServerCacheService>().read())), QList<qint64>{9});
    }

    void unreachableBackendFallsBackToCache_data()
    {
        QTest::addColumn<QList<Server>>("cached");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QList<qint64>>("expected");
        Server inactive = server(5);
        inactive.status = QStringLiteral("maintenance");
        QTest::newRow("cache, filtered as cached") << QList<Server>{server(4), inactive} << false << QList<qint64>{4};
        QTest::newRow("no cache: the cell fails") << QList<Server>{} << true << QList<qint64>{};
    }
    void unreachableBackendFallsBackToCache()
    {
        QFETCH(QList<Server>, cached);
        QFETCH(bool, fails);
        QFETCH(QList<qint64>, expected);
        Harness h;
        if (!cached.isEmpty())
            await(h.get<ServerCacheService>().write(cached));
        h.backend.script(QStringLiteral("GET"), kFree,
                         FixtureResponse::json(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("down")}}));
        auto &servers = h.get<ServerCatalogue>().servers();
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(HttpError, await(servers.future()));
            QVERIFY(servers.hasError());
        } else {
            QCOMPARE(ids(await(servers.future())), expected);
        }
    }

    void signingInSwitchesCatalogueByItself()
    {
        Harness h;
        h.backend.script(QStringLiteral("GET"), kFree, FixtureResponse::json(200, dataList({serverJson(1)})));
        h.backend.script(QStringLiteral("GET"), kFull, FixtureResponse::json(200, dataList({serverJson(1), serverJson(2)})));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("server"), serverJson(1)}}));
        auto &catalogue = h.get<ServerCatalogue>();
        QCOMPARE(ids(await(catalogue.servers().future())), QList<qint64>{1});
        QCOMPARE(await(catalogue.freeServer().future()), std::optional<Server>(server(1)));

        QSignalSpy changed(&catalogue, &ServerCatalogue::serversChanged);
        h.account->signIn(42);
        QTRY_COMPARE(catalogue.servers().value(), std::optional<QList<Server>>(QList<Server>{server(1), server(2)}));
        QVERIFY(changed.count() > 0);
        // Signed-in users have no free server, and it is not asked for.
        const auto freeAsks = h.backend.requestsTo(QStringLiteral("/api/free/server")).size();
        QCOMPARE(await(catalogue.freeServer().future()), std::nullopt);
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/free/server")).size(), freeAsks);

        h.account->signOut();
        QTRY_COMPARE(catalogue.servers().value(), std::optional<QList<Server>>(QList<Server>{server(1)}));
    }

    void recommendationAndFreeServerReadUnavailableAsNone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("server");
        QTest::addColumn<bool>("expected");
        QTest::newRow("available") << 200 << serverJson(3) << true;
        QTest::newRow("full") << 200 << serverJson(3, QStringLiteral("active"), 500, 500) << false;
        QTest::newRow("request fails") << 500 << QJsonObject() << false;
    }
    void recommendationAndFreeServerReadUnavailableAsNone()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, server);
        QFETCH(bool, expected);
        Harness h;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers/recommended"),
                         FixtureResponse::json(status, QJsonObject{{QStringLiteral("data"), server}}));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"),
                         FixtureResponse::json(status, QJsonObject{{QStringLiteral("server"), server}}));
        auto &catalogue = h.get<ServerCatalogue>();

        // The free server never fails: a failure reads as none.
        QCOMPARE(await(catalogue.freeServer().future()).has_value(), expected);
        QVERIFY(!catalogue.freeServer().hasError());
        if (status == 200)
            QCOMPARE(await(catalogue.recommendedServer().future()).has_value(), expected);
        else
            QVERIFY_THROWS_EXCEPTION(HttpError, await(catalogue.recommendedServer().future()));
        // Awaiting the cells leaves their values in place for the screens.
        QCOMPARE(catalogue.property("recommendedServer").value<Server>().valid(), expected);
    }

    void selectedServerIsKeptUntilChanged()
    {
        Harness h;
        auto &catalogue = h.get<ServerCatalogue>();
        QSignalSpy spy(&catalogue, &ServerCatalogue::selectedServerChanged);
        catalogue.setProperty("selectedServer", QVariant::fromValue(selu::test::server(3)));
        QCOMPARE(catalogue.selectedServer().get(), std::optional<Server>(server(3)));
        QCOMPARE(spy.count(), 1);
        catalogue.selectServer(Server{});
        QCOMPARE(catalogue.selectedServer().get(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestServerCatalogue)
#include "tst_server_catalogue.moc"
