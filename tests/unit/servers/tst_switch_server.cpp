#include "../connection/connection_harness.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>

#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;
using Answer = FakeTunnelHost::Answer;

namespace {


qint64 lastFreeConnectServer(Harness &h)
{
    const auto requests = h.backend.requestsTo(QStringLiteral("/api/free/connect"));
    return requests.isEmpty() ? -1 : requests.constLast().json().value(QStringLiteral("server_id")).toInteger(-1);
}

Server premiumOnly(qint64 id)
{
    QJsonObject json = serverJson(id);
    json.insert(QStringLiteral("is_premium_only"), true);
    return Server::fromJson(json);
}

} // namespace

class TestSwitchServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Picking a server: connect when disconnected, nothing when it is the live
    // one, one move of the tunnel when another one is live.
    void switchesOnlyToAnotherServer()
    {
        Harness h;
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();

        await(c.switchToAsync(server(7)));
        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.connectedServer()->id, 7);

        h.host.clearCalls();
        h.backend.clearRequests();
        await(c.switchToAsync(server(7)));
        QCOMPARE(h.host.methods(), QStringList());
        QCOMPARE(h.backend.requests().size(), 0);

        await(c.switchToAsync(server(8)));
        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.connectedServer()->id, 8);
        // One stop that keeps the block, then the new start.
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart}));
        QVERIFY(h.host.calls().constFirst().arguments.toMap().value(QStringLiteral("keepKillSwitch")).toBool());
        QVERIFY(!h.host.wasOpen());
        QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
        QCOMPARE(lastFreeConnectServer(h), 8);
    }

    // While connecting or disconnecting a pick only changes the selection.
    void busyConnectionIgnoresTheSwitch()
    {
        Harness h;
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();
        h.host.scriptOnce(kStart, Answer::hold());
        (void)c.connectAsync(server(7));
        QTRY_COMPARE(h.host.heldCount(), 1);
        QCOMPARE(c.connectionState(), State::connecting);

        await(c.switchToAsync(server(8)));
        h.host.release();
        QTRY_COMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.connectedServer()->id, 7);
        QCOMPARE(h.host.count(kStart), 1);

        h.host.scriptOnce(kStop, Answer::hold());
        (void)c.disconnectAsync();
        QTRY_COMPARE(h.host.heldCount(), 1);
        await(c.switchToAsync(server(8)));
        h.host.release();
        QTRY_COMPARE(c.connectionState(), State::disconnected);
        QCOMPARE(h.host.count(kStart), 1);
    }

    // A premium-only server still selected after a sign-out: the free tier
    // connects to its free server instead, and selects it; without a free
    // server the backend's answer stands.
    void freeConnectReplacesAPremiumOnlyServer_data()
    {
        QTest::addColumn<bool>("freeServerOffered");
        QTest::newRow("free server offered") << true;
        QTest::newRow("no free server") << false;
    }
    void freeConnectReplacesAPremiumOnlyServer()
    {
        QFETCH(bool, freeServerOffered);
        Harness h;
        h.scriptFreeConnect();
        if (freeServerOffered)
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"),
                             FixtureResponse::json(200, QJsonObject{{QStringLiteral("server"), serverJson(9)}}));
        else
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"),
                             FixtureResponse::json(503, QJsonObject{}));
        auto &c = h.get<ConnectionNotifier>();
        auto &catalogue = h.get<ServerCatalogue>();
        h.account->signIn(1);
        catalogue.selectServer(premiumOnly(42));
        h.account->signOut();

        await(c.connectAsync(*catalogue.selectedServer().get()));

        const qint64 expected = freeServerOffered ? 9 : 42;
        QCOMPARE(lastFreeConnectServer(h), expected);
        QCOMPARE(catalogue.selectedServer().get()->id, expected);
        QCOMPARE(c.connectedServer()->id, expected);

        // A server open to everyone is used as it is.
        await(c.disconnectAsync());
        await(c.connectAsync(server(5)));
        QCOMPARE(lastFreeConnectServer(h), 5);
    }
};

QTEST_GUILESS_MAIN(TestSwitchServer)
#include "tst_switch_server.moc"
