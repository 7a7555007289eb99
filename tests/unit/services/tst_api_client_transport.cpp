// How the backend client treats redirects and answers that break off: the
// bearer token stays with the backend's origin, and a connection that fails
// after the status line is a network failure, not a malformed body.

#include <core/models/json_read.h>
#include <core/platform/secure_store.h>
#include <core/services/api_client.h>
#include <fixtures/await.h>
#include <fixtures/fixture_server.h>

#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FixtureResponse;
using selu::test::FixtureServer;

namespace {
const QJsonObject kOk{{QStringLiteral("ok"), true}};
}

class TestApiClientTransport : public QObject {
    Q_OBJECT

    FixtureServer m_backend;
    FixtureServer m_elsewhere; // another origin: same address, another port
    MemorySecureStore m_store;
    std::unique_ptr<ApiClient> m_client;

    static std::optional<HttpError> httpErrorOf(QCoro::Task<QJsonObject> task)
    {
        try {
            await(std::move(task));
        } catch (const HttpError &e) {
            return e;
        } catch (const std::exception &) {
            // Any other failure is not the one expected.
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        QVERIFY(m_elsewhere.start());
        m_elsewhere.script(QStringLiteral("*"), QStringLiteral("/api/landing"), FixtureResponse::json(200, kOk));
    }
    void init()
    {
        for (FixtureServer *s : {&m_backend, &m_elsewhere})
            s->clearRequests();
        await(m_store.write(QStringLiteral("api_token"), QStringLiteral("secret-bearer")));
        m_client = std::make_unique<ApiClient>(m_store, m_backend.baseUrl(), std::chrono::milliseconds(500));
    }

    void redirectToAnotherOriginIsRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target"); // "%1": the backend's port, "%2": the other server's
        QTest::newRow("302 to another port") << 302 << "http://127.0.0.1:%2/api/landing";
        QTest::newRow("307 to another port") << 307 << "http://127.0.0.1:%2/api/landing";
        QTest::newRow("301 to another host name, same port") << 301 << "http://localhost:%1/api/landing";
    }
    void redirectToAnotherOriginIsRefused()
    {
        QFETCH(int, status);
        QFETCH(QString, target);
        const QString location = QString(target)
                                     .replace(QStringLiteral("%1"), QString::number(m_backend.port()))
                                     .replace(QStringLiteral("%2"), QString::number(m_elsewhere.port()));
        m_backend.script(QStringLiteral("*"), QStringLiteral("/api/servers"), FixtureResponse::redirect(status, location));
        m_backend.script(QStringLiteral("*"), QStringLiteral("/api/landing"), FixtureResponse::json(200, kOk));

        const auto e = httpErrorOf(m_client->post(QStringLiteral("/servers"), JsonBody{}));
        QVERIFY(e);
        QCOMPARE(e->kind(), HttpError::Kind::BadStatus);
        QCOMPARE(e->status(), status);
        // Nothing reached the other origin, so no token either.
        QVERIFY(m_elsewhere.requests().isEmpty());
        QCOMPARE(m_backend.requests().size(), 1);
        QCOMPARE(m_backend.requests().constFirst().header("Authorization"), QByteArray("Bearer secret-bearer"));
    }

    void redirectWithinTheOriginIsFollowed()
    {
        m_backend.script(QStringLiteral("GET"), QStringLiteral("/api/old"),
                         FixtureResponse::redirect(301, QStringLiteral("/api/new")));
        m_backend.script(QStringLiteral("GET"), QStringLiteral("/api/new"), FixtureResponse::json(200, kOk));
        QCOMPARE(await(m_client->get(QStringLiteral("/old"))), kOk);
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/api/new")).size(), 1);
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/api/new")).constFirst().header("Authorization"),
                 QByteArray("Bearer secret-bearer"));
    }

    // The status line and headers of a 200 arrive, then the body never does.
    void failureAfterTheStatusLineIsANetworkFailure_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<HttpError::Kind>("kind");
        QTest::newRow("stalls: time-out") << true << HttpError::Kind::Timeout;
        QTest::newRow("connection closed") << false << HttpError::Kind::ConnectionFailure;
    }
    void failureAfterTheStatusLineIsANetworkFailure()
    {
        QFETCH(bool, stall);
        QFETCH(HttpError::Kind, kind);
        FixtureResponse cut = FixtureResponse::json(200, QByteArray(R"({"data":[1,2,3]})"));
        cut.stallAfterHeaders = stall;
        cut.dropAfterHeaders = !stall;
        m_backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers"), cut);

        const auto e = httpErrorOf(m_client->get(QStringLiteral("/servers")));
        QVERIFY(e);
        QCOMPARE(e->kind(), kind);
        QVERIFY(!e->hasResponse());
    }
};

QTEST_GUILESS_MAIN(TestApiClientTransport)
#include "tst_api_client_transport.moc"
