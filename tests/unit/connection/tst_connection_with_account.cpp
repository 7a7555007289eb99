#include "connection_harness.h"

#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/favourites_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/providers/session_limit_controller.h>

#include <QTest>

using namespace selu;
using namespace selu::test;

// The connection core driven end to end with the app's own account state:
// signing in and out through the backend switches catalogue, connection way,
// favourites owner and session cap without any explicit reload.
class TestConnectionWithAccount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signInAndOutSwitchEverything()
    {
        Harness h({.deviceGuid = QStringLiteral("DEV-1"), .realAccount = true});
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/servers"), FixtureResponse::json(200, dataList({serverJson(1)})));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers"),
                         FixtureResponse::json(200, dataList({serverJson(1), serverJson(2)})));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/favourites"), [](const RecordedRequest &r) {
            return FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), r.query.isEmpty() ? QJsonArray{2} : QJsonArray{1}}});
        });
        h.backend.script(
            QStringLiteral("POST"), QStringLiteral("/api/auth/login"),
            FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                   {QStringLiteral("bearer_token"), QStringLiteral("bt-1")},
                                                   {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 42}}},
                                                   {QStringLiteral("entitlement"),
                                                    QJsonObject{{QStringLiteral("plan"), QStringLiteral("free")},
                                                                {QStringLiteral("session_cap_minutes"), 30}}}}));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers"), FixtureResponse::json(200, dataList({})));
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/peers"),
                         FixtureResponse::json(201, QJsonObject{{QStringLiteral("data"),
                                                                 QJsonObject{{QStringLiteral("id"), 77},
                                                                             {QStringLiteral("protocol"), QStringLiteral("wireguard")},
                                                                             {QStringLiteral("is_active"), true},
                                                                             {QStringLiteral("created_at"), QStringLiteral("2025-01-01T00:00:00Z")}}}}));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers/77/wireguard-config"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("config"), wgConfig()}}}}));

        auto &auth = h.get<AuthStateNotifier>();
        auto &catalogue = h.get<ServerCatalogue>();
        auto &favourites = h.get<FavouritesNotifier>();
        auto &limit = h.get<SessionLimitController>();
        auto &connection = h.get<ConnectionNotifier>();
        await(auth.future());
        QCOMPARE(await(catalogue.servers().future()).size(), 1);
        QCOMPARE(await(favourites.favourites().future()), QList<qint64>{1});

        await(auth.login(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        QTRY_COMPARE(catalogue.servers().value().value_or(QList<Server>{}).size(), 2);
        QTRY_COMPARE(favourites.currentIds(), QList<qint64>{2});
        QCOMPARE(h.prefs().getString(QStringLiteral("favourites_v1_user_42")), std::optional<QString>(QStringLiteral("2")));

        await(connection.connectAsync(server(2)));
        QCOMPARE(connection.connectionState(), ConnectionNotifier::VpnConnectionState::connected);
        QVERIFY(h.backend.requestsTo(QStringLiteral("/api/free/connect")).isEmpty());
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/peers")).constFirst().header("Authorization"), QByteArray("Bearer bt-1"));
        // A free plan signed in with a 30-minute entitlement.
        QCOMPARE(limit.sessionLimit().cap, std::optional<std::chrono::milliseconds>(std::chrono::minutes(30)));

        await(connection.disconnectAsync());
        await(auth.logout());
        QTRY_COMPARE(catalogue.servers().value().value_or(QList<Server>{}).size(), 1);
        QTRY_COMPARE(favourites.currentIds(), QList<qint64>{1});
    }
};

QTEST_GUILESS_MAIN(TestConnectionWithAccount)
#include "tst_connection_with_account.moc"
