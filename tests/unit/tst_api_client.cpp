#include <core/config/app_config.h>
#include <core/models/json_read.h>
#include <core/platform/network_path.h>
#include <core/platform/secure_store.h>
#include <core/services/api_client.h>
#include <fixtures/await.h>
#include <fixtures/fixture_server.h>

#include <QTcpServer>
#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FixtureResponse;
using selu::test::FixtureServer;

namespace {
const QJsonObject kOk{{QStringLiteral("data"), QJsonArray{}}};
}

class TestApiClient : public QObject {
    Q_OBJECT

    FixtureServer m_server;
    MemorySecureStore m_store;
    std::unique_ptr<ApiClient> m_client;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRequests();
        m_server.clearScripts();
        m_store.setFailing(false);
        await(m_store.remove(QStringLiteral("api_token")));
        m_client = std::make_unique<ApiClient>(m_store, m_server.baseUrl(), std::chrono::milliseconds(500));
    }

    void withoutTokenSendsOnlyDefaultHeaders()
    {
        m_server.script(QStringLiteral("GET"), QStringLiteral("/api/servers"), FixtureResponse::json(200, kOk));
        const QJsonObject body = await(m_client->get(QStringLiteral("/servers")));
        QCOMPARE(body, kOk);
        const auto r = m_server.requests().constLast();
        QCOMPARE(r.method, QStringLiteral("GET"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!r.hasHeader("Authorization"));
    }

    // A tunnel that came or went leaves kept-alive connections leading
    // nowhere: the next request opens a new one.
    void newConnectionAfterTheNetworkPathChanged()
    {
        m_server.script(QStringLiteral("GET"), QStringLiteral("/api/servers"), FixtureResponse::json(200, kOk));
        const int before = m_server.connectionCount();
        await(m_client->get(QStringLiteral("/servers")));
        await(m_client->get(QStringLiteral("/servers")));
        QCOMPARE(m_server.connectionCount(), before + 1); // kept alive
        selu::NetworkPath::instance().announceChange();
        await(m_client->get(QStringLiteral("/servers")));
        QCOMPARE(m_server.connectionCount(), before + 2);
    }

    void tokenIsReadAfreshForEveryRequest()
    {
        m_server.script(QStringLiteral("*"), QStringLiteral("/api/free/connect"), FixtureResponse::json(200, kOk));
        await(m_client->setToken(QStringLiteral("tok-1")));
        const JsonBody body{{QStringLiteral("server_id"), 7}, {QStringLiteral("device_id"), QStringLiteral("d")}};
        await(m_client->postPublic(QStringLiteral("/free/connect"), body));
        auto r = m_server.requests().constLast();
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(r.body, QByteArray(R"({"server_id":7,"device_id":"d"})")); // keys in the order given

        await(m_client->setToken(QStringLiteral("tok-2")));
        await(m_client->postPublic(QStringLiteral("/free/connect"), body));
        QCOMPARE(m_server.requests().constLast().header("Authorization"), QByteArray("Bearer tok-2"));

        await(m_client->clearToken());
        await(m_client->postPublic(QStringLiteral("/free/connect"), body));
        QVERIFY(!m_server.requests().constLast().hasHeader("Authorization"));
    }

    void methodsQueryAndDeleteBodies()
    {
        m_server.script(QStringLiteral("*"), QStringLiteral("/api/favourites"), FixtureResponse::json(200, kOk));
        await(m_client->getPublic(QStringLiteral("/favourites"), {{QStringLiteral("device_id"), QStringLiteral("a b&c")}}));
        QCOMPARE(m_server.requests().constLast().queryItems().queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded),
                 QStringLiteral("a b&c"));
        await(m_client->deletePublic(QStringLiteral("/favourites"), JsonBody{{QStringLiteral("server_id"), 3}}));
        QCOMPARE(m_server.requests().constLast().method, QStringLiteral("DELETE"));
        QCOMPARE(m_server.requests().constLast().body, QByteArray(R"({"server_id":3})"));
        m_server.script(QStringLiteral("DELETE"), QStringLiteral("/api/peers/5"), FixtureResponse::json(200, kOk));
        await(m_client->del(QStringLiteral("/peers/5")));
        QVERIFY(m_server.requests().constLast().body.isEmpty());
    }

    void nonObjectBodiesAreTypeErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("204 empty") << 204 << QByteArray();
        QTest::newRow("list") << 200 << QByteArray("[1,2]");
        QTest::newRow("bare text") << 200 << QByteArray("\"ok\"");
        QTest::newRow("malformed") << 200 << QByteArray("{\"data\":");
    }
    void nonObjectBodiesAreTypeErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server.script(QStringLiteral("GET"), QStringLiteral("/api/x"), FixtureResponse::json(status, body));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_client->get(QStringLiteral("/x"))));
    }

    void badStatusCarriesStatusAndBodyAndKeepsToken()
    {
        await(m_client->setToken(QStringLiteral("keep-me")));
        m_server.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                        FixtureResponse::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Expired")}}));
        try {
            await(m_client->get(QStringLiteral("/user")));
            QFAIL("expected HttpError");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpError::Kind::BadStatus);
            QCOMPARE(e.status(), 401);
            QCOMPARE(e.bodyMessage(), QStringLiteral("Expired"));
        }
        QCOMPARE(await(m_client->getToken()), std::optional<QString>(QStringLiteral("keep-me")));
        QCOMPARE(m_server.requestsTo(QStringLiteral("/api/user")).size(), 1); // no retry
    }

    void timeoutAndConnectionFailure()
    {
        m_server.script(QStringLiteral("GET"), QStringLiteral("/api/slow"), FixtureResponse::json(200, kOk, 3000));
        try {
            await(m_client->get(QStringLiteral("/slow")));
            QFAIL("expected HttpError");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpError::Kind::Timeout);
            QVERIFY(!e.hasResponse());
        }

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        ApiClient refused(m_store, QStringLiteral("http://127.0.0.1:%1/api").arg(port));
        try {
            await(refused.get(QStringLiteral("/servers")));
            QFAIL("expected HttpError");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpError::Kind::ConnectionFailure);
        }
    }

    void secureStoreFailureFailsTheRequest()
    {
        m_store.setFailing(true);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, await(m_client->get(QStringLiteral("/servers"))));
        QVERIFY(m_server.requests().isEmpty());
    }

    void webAddresses()
    {
        QCOMPARE(AppConfig::webBaseUrlFor(QStringLiteral("https://example.test/api")),
                 QStringLiteral("https://example.test"));
        QCOMPARE(AppConfig::webBaseUrlFor(QStringLiteral("https://example.test/v1")),
                 QStringLiteral("https://example.test/v1"));
        qputenv("SELUVPN_API_BASE_URL", "https://dev.example.test/api");
        QCOMPARE(ApiConfig::faqUrl(), QStringLiteral("https://dev.example.test/faq"));
        qunsetenv("SELUVPN_API_BASE_URL");
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
