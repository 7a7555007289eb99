#include <core/models/json_read.h>
#include <core/platform/secure_store.h>
#include <core/providers/state_container.h>
#include <core/services/api_client.h>
#include <core/services/vpn_service.h>
#include <fixtures/await.h>
#include <fixtures/fixture_server.h>
#include <fixtures/json.h>
#include <runtime/message_link.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FixtureResponse;
using selu::test::FixtureServer;
using selu::test::obj;

namespace {
QJsonObject server(qint64 id)
{
    return QJsonObject{{"id", id},           {"name", "Nairobi"},   {"hostname", "ke.example"},
                       {"city", "Nairobi"},  {"country_code", "KE"}, {"status", "active"}};
}

QJsonObject peer(qint64 id)
{
    return QJsonObject{{"id", id},
                       {"device_name", "Studio"},
                       {"protocol", "wireguard"},
                       {"is_active", true},
                       {"created_at", "2026-01-02T03:04:05Z"},
                       {"server", QJsonObject{{"id", 3}, {"city", "Berlin"}, {"name", "DE"}, {"country_code", "DE"}}}};
}

QJsonObject data(const QJsonValue &value)
{
    return QJsonObject{{"data", value}};
}

// The keys of a JSON object body in the order they were sent.
QStringList keyOrder(const QByteArray &body)
{
    QStringList keys;
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        keys.append(it.key());
    std::sort(keys.begin(), keys.end(), [&](const QString &a, const QString &b) {
        return body.indexOf("\"" + a.toUtf8() + "\":") < body.indexOf("\"" + b.toUtf8() + "\":");
    });
    return keys;
}
} // namespace

class TestVpnService : public QObject {
    Q_OBJECT

    FixtureServer m_server;
    MemorySecureStore m_store;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<VPNService> m_vpn;

    void answer(const QString &method, const QString &path, int status, const QJsonObject &body)
    {
        m_server.script(method, QStringLiteral("/api") + path, FixtureResponse::json(status, body));
    }
    selu::test::RecordedRequest last() const { return m_server.requests().constLast(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRequests();
        m_server.clearScripts();
        m_api = std::make_unique<ApiClient>(m_store, m_server.baseUrl(), std::chrono::milliseconds(2000));
        m_vpn = std::make_unique<VPNService>(*m_api);
    }

    void createdThroughTheContainer()
    {
        runtime::MessageLink link;
        StateContainer container(link);
        container.provideInstance<SecureStore>(std::make_unique<MemorySecureStore>());
        VPNService &vpn = container.get<VPNService>();
        QCOMPARE(&vpn, &container.get<VPNService>());
        QVERIFY(container.isCreated<ApiClient>());
    }

    void listsKeepBackendOrder()
    {
        answer("GET", "/servers", 200, data(QJsonArray{server(9), server(2), server(5)}));
        const auto servers = await(m_vpn->getServers());
        QCOMPARE(servers.size(), 3);
        QCOMPARE(servers.at(0).id, 9);
        QCOMPARE(servers.at(2).id, 5);
        QCOMPARE(last().method, QStringLiteral("GET"));

        answer("GET", "/free/servers", 200, data(QJsonArray{server(4)}));
        QCOMPARE(await(m_vpn->getFreeServers()).constFirst().id, 4);

        answer("GET", "/peers", 200, data(QJsonArray{peer(11), peer(12)}));
        const auto peers = await(m_vpn->getPeers());
        QCOMPARE(peers.size(), 2);
        QCOMPARE(peers.at(1).id, 12);
        QCOMPARE(peers.at(0).server->city, QStringLiteral("Berlin"));
    }

    // One bad element fails the whole list; nothing is skipped.
    void malformedAnswersAreTypeErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QJsonObject noCreatedAt = peer(2);
        noCreatedAt.remove("created_at");
        QJsonObject badServer = server(2);
        badServer.remove("hostname");
        QTest::newRow("peer without created_at") << "/peers" << data(QJsonArray{peer(1), noCreatedAt});
        QTest::newRow("server without hostname") << "/servers" << data(QJsonArray{server(1), badServer});
        QTest::newRow("element not an object") << "/servers" << data(QJsonArray{server(1), 5});
        QTest::newRow("data not a list") << "/servers" << data(server(1));
        QTest::newRow("no data") << "/peers" << QJsonObject{{"servers", QJsonArray{}}};
    }
    void malformedAnswersAreTypeErrors()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        answer("GET", path, 200, body);
        if (path == "/peers")
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_vpn->getPeers()));
        else
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_vpn->getServers()));
    }

    void recommendedServer()
    {
        answer("GET", "/servers/recommended", 200, data(QJsonValue::Null));
        QCOMPARE(await(m_vpn->getRecommendedServer()), std::optional<Server>());
        answer("GET", "/servers/recommended", 200, data(server(6)));
        QCOMPARE(await(m_vpn->getRecommendedServer())->id, 6);
        answer("GET", "/servers/recommended", 200, data(QJsonArray{server(6)}));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_vpn->getRecommendedServer()));
    }

    void freeServer_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("no entitlement") << QJsonObject{{"server", server(8)}} << true;
        QTest::newRow("null cap") << QJsonObject{{"server", server(8)}, {"entitlement", obj(R"({"session_cap_minutes":null})")}}
                                  << true;
        QTest::newRow("integer cap") << QJsonObject{{"server", server(8)}, {"entitlement", obj(R"({"session_cap_minutes":45})")}}
                                     << true;
        QTest::newRow("text cap") << QJsonObject{{"server", server(8)}, {"entitlement", obj(R"({"session_cap_minutes":"45"})")}}
                                  << false;
        QTest::newRow("entitlement not an object") << QJsonObject{{"server", server(8)}, {"entitlement", 3}} << false;
        QTest::newRow("server under data") << data(server(8)) << false;
    }
    void freeServer()
    {
        QFETCH(QJsonObject, body);
        QFETCH(bool, ok);
        answer("GET", "/free/server", 200, body);
        if (ok)
            QCOMPARE(await(m_vpn->getFreeServer()).server.id, 8);
        else
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_vpn->getFreeServer()));
    }

    void createPeerBody()
    {
        answer("POST", "/peers", 200, data(peer(31)));
        QCOMPARE(await(m_vpn->createPeer(QStringLiteral("Studio (Debian)"), QStringLiteral("linux"), 7)).id, 31);
        QCOMPARE(last().body,
                 QByteArray(R"j({"server_id":7,"device_name":"Studio (Debian)","device_type":"linux","protocol":"wireguard"})j"));

        await(m_vpn->createPeer(std::nullopt, std::nullopt, 8));
        QCOMPARE(last().body, QByteArray(R"({"server_id":8,"device_name":null,"device_type":null,"protocol":"wireguard"})"));
    }

    void wireGuardConfigIsReturnedVerbatim()
    {
        const QString config = QStringLiteral("[Interface]\r\nPrivateKey = k\n\n[Peer]\nEndpoint = 1.2.3.4:51820\n");
        answer("GET", "/peers/123456789012/wireguard-config", 200, data(QJsonObject{{"config", config}}));
        QCOMPARE(await(m_vpn->getWireGuardConfig(123456789012)), config);
        answer("GET", "/peers/5/wireguard-config", 200, data(QJsonObject{{"config", 5}}));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_vpn->getWireGuardConfig(5)));
    }

    void deletePeerSendsNoBody()
    {
        answer("DELETE", "/peers/42", 200, QJsonObject{{"success", true}});
        await(m_vpn->deletePeer(42));
        QCOMPARE(last().method, QStringLiteral("DELETE"));
        QVERIFY(last().body.isEmpty());
    }

    void connectFreeBody()
    {
        answer("POST", "/free/connect", 200,
               data(QJsonObject{{"config", "[Interface]\n"}, {"session_token", "s-1"}, {"session_cap_minutes", 30}}));
        const auto withType = await(m_vpn->connectFree("dev-1", "Studio", QStringLiteral("linux"), 4));
        QCOMPARE(withType, (FreeConnectResult{"[Interface]\n", "s-1", 30}));
        QCOMPARE(keyOrder(last().body), (QStringList{"device_id", "server_id", "device_name", "device_type"}));
        QCOMPARE(last().json().value("server_id").toInteger(), 4);

        await(m_vpn->connectFree("dev-1", "Studio", std::nullopt, 4));
        QCOMPARE(last().body, QByteArray(R"({"device_id":"dev-1","server_id":4,"device_name":"Studio"})"));
    }

    void connectFreeCap_data()
    {
        QTest::addColumn<QJsonValue>("cap");
        QTest::addColumn<int>("expected"); // -1: type error
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 90;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 90;
        QTest::newRow("30") << QJsonValue(30) << 30;
        QTest::newRow("30 as text") << QJsonValue("30") << -1;
        QTest::newRow("fraction") << QJsonValue(30.5) << -1;
    }
    void connectFreeCap()
    {
        QFETCH(QJsonValue, cap);
        QFETCH(int, expected);
        QJsonObject d{{"config", "c"}, {"session_token", "t"}};
        if (!cap.isUndefined())
            d.insert("session_cap_minutes", cap);
        answer("POST", "/free/connect", 200, data(d));
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_vpn->connectFree("d", "n", std::nullopt, 1)));
        } else {
            QCOMPARE(await(m_vpn->connectFree("d", "n", std::nullopt, 1)).sessionCapMinutes, expected);
        }
    }

    void connectFreeNeedsTexts()
    {
        answer("POST", "/free/connect", 200, data(QJsonObject{{"config", "c"}}));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_vpn->connectFree("d", "n", std::nullopt, 1)));
    }

    void freeDisconnectBody()
    {
        answer("POST", "/free/disconnect", 200, QJsonObject{});
        await(m_vpn->freeDisconnect("s-9"));
        QCOMPARE(last().body, QByteArray(R"({"session_token":"s-9"})"));
    }

    // Errors are not mapped: the caller sees the HTTP error with its status.
    void httpErrorsPassThrough()
    {
        answer("POST", "/free/connect", 403, QJsonObject{{"message", "Device limit reached"}});
        try {
            await(m_vpn->connectFree("d", "n", std::nullopt, 1));
            QFAIL("expected HttpError");
        } catch (const HttpError &e) {
            QCOMPARE(e.status(), 403);
        }
        QCOMPARE(m_server.requestsTo("/api/free/connect").size(), 1); // no retry
    }
};

QTEST_GUILESS_MAIN(TestVpnService)
#include "tst_vpn_service.moc"
