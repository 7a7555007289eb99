#include <unit/activation/account_fixtures.h>

#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>
#include <features/devices/account_peers.h>
#include <features/devices/devices_controller.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

const QString kPeers = QStringLiteral("/api/peers");

int peerListRequests(ShellHarness &h)
{
    int n = 0;
    for (const auto &r : h.backend.requestsTo(kPeers))
        n += r.method == QLatin1String("GET") ? 1 : 0;
    return n;
}

QVariantMap row(const DevicesController &devices, int index)
{
    return devices.devices().value(index).toMap();
}

Server serverWithId(qint64 id)
{
    return Server::fromJson(serverJson(id));
}

} // namespace

class TestDevices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheGateListEmptyAndErrorStates()
    {
        ShellHarness h;
        signIn(h, 5, QStringLiteral("free"));
        h.backend.scriptOnce(QStringLiteral("GET"), kPeers, FixtureResponse::json(500, QByteArray()));
        h.backend.script(QStringLiteral("GET"), kPeers,
                         peersAnswer({accountPeerJson(11, QStringLiteral("Studio"), 3, true, QStringLiteral("Berlin"),
                                                      QStringLiteral("1.2 GB")),
                                      accountPeerJson(12, QString(), 0, false, QString())}));
        DevicesController devices;
        devices.attach(*h.container);
        QCOMPARE(devices.view(), QStringLiteral("loading"));
        QTRY_COMPARE(devices.view(), QStringLiteral("error"));

        devices.reload();
        QTRY_COMPARE(devices.view(), QStringLiteral("list"));
        QCOMPARE(devices.devices().size(), 2);
        QCOMPARE(row(devices, 0).value(QStringLiteral("name")).toString(), QStringLiteral("Studio"));
        QCOMPARE(row(devices, 0).value(QStringLiteral("protocol")).toString(), QStringLiteral("WIREGUARD"));
        QCOMPARE(row(devices, 0).value(QStringLiteral("dataUsed")).toString(), QStringLiteral("1.2 GB"));
        QCOMPARE(row(devices, 0).value(QStringLiteral("server")).toString(), QStringLiteral("Berlin"));
        QCOMPARE(row(devices, 0).value(QStringLiteral("iconKey")).toString(), QStringLiteral("laptop"));
        QCOMPARE(row(devices, 1).value(QStringLiteral("name")).toString(), QStringLiteral("Unknown Device"));
        QCOMPARE(row(devices, 1).value(QStringLiteral("dataUsed")).toString(), QStringLiteral("0 B"));
        QCOMPARE(row(devices, 1).value(QStringLiteral("server")).toString(), QStringLiteral("N/A"));

        // Removing the last peers reloads into the empty state.
        h.backend.script(QStringLiteral("DELETE"), QStringLiteral("/api/peers/11"), FixtureResponse::json(200, QByteArray("{}")));
        h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer({}));
        await(devices.removeDevice(11));
        QTRY_COMPARE(devices.view(), QStringLiteral("empty"));

        await(h.get<AuthStateNotifier>().logout());
        QCOMPARE(devices.view(), QStringLiteral("gate"));
        QVERIFY(!devices.showUpgrade());
    }

    void invitesAllButPremiumToUpgrade_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("banner");
        QTest::newRow("premium") << "premium" << false;
        QTest::newRow("Premium") << "Premium" << false;
        QTest::newRow("free") << "free" << true;
        QTest::newRow("premium plus") << "premium plus" << true;
    }
    void invitesAllButPremiumToUpgrade()
    {
        QFETCH(QString, plan);
        QFETCH(bool, banner);
        ShellHarness h;
        signIn(h, 5, plan);
        h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer({}));
        DevicesController devices;
        devices.attach(*h.container);
        QTRY_VERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        QCOMPARE(devices.showUpgrade(), banner);
    }

    void signedOutNeverAsksForPeers()
    {
        ShellHarness h;
        h.backend.script(QStringLiteral("GET"), kPeers, messageAnswer(401, QStringLiteral("Unauthenticated")));
        DevicesController devices;
        devices.attach(*h.container);
        QTRY_COMPARE(devices.view(), QStringLiteral("gate"));
        auto &peers = h.get<AccountPeers>().cell();
        QTRY_VERIFY(!peers.isLoading());
        QVERIFY(!peers.hasError());
        QCOMPARE(peerListRequests(h), 0);
        QVERIFY(!devices.showUpgrade());
    }

    void peersFollowTheAccount()
    {
        ShellHarness h;
        signIn(h, 5);
        h.backend.script(QStringLiteral("GET"), kPeers,
                         peersAnswer({accountPeerJson(11, QStringLiteral("Ann's Mac"), 3, true),
                                      accountPeerJson(12, QStringLiteral("Ann's Phone"), 3, true)}));
        auto &peers = h.get<AccountPeers>();
        DevicesController devices;
        devices.attach(*h.container);
        QTRY_COMPARE(devices.devices().size(), 2);

        // Another account by token: the old list goes at once, the new one loads.
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"), activationAnswer(12));
        h.backend.script(QStringLiteral("GET"), kPeers,
                         peersAnswer({accountPeerJson(21, QStringLiteral("Bob's Laptop"), 3, true)}, 300));
        QSignalSpy changes(&peers, &AccountPeers::changed);
        await(h.get<AuthStateNotifier>().activateToken(QStringLiteral("SELU-BOB")));
        QVERIFY(peers.cell().value().value_or(QList<Peer>{}).isEmpty());
        QCOMPARE(devices.view(), QStringLiteral("loading"));
        QTRY_COMPARE(devices.devices().size(), 1);
        QCOMPARE(row(devices, 0).value(QStringLiteral("name")).toString(), QStringLiteral("Bob's Laptop"));
        QVERIFY(changes.size() > 0);

        // Signed out: nothing of the account stays, and nothing is asked.
        const int asked = peerListRequests(h);
        await(h.get<AuthStateNotifier>().logout());
        QVERIFY(peers.cell().value().value_or(QList<Peer>{}).isEmpty());
        QTest::qWait(50);
        QCOMPARE(peerListRequests(h), asked);
        QVERIFY(!peers.cell().hasError());
    }

    void removingThePeerOfTheLiveConnectionDisconnects_data()
    {
        QTest::addColumn<qint64>("removed");
        QTest::addColumn<bool>("disconnects");
        QTest::newRow("the live connection's peer") << qint64(11) << true;
        QTest::newRow("another peer") << qint64(12) << false;
    }
    void removingThePeerOfTheLiveConnectionDisconnects()
    {
        QFETCH(qint64, removed);
        QFETCH(bool, disconnects);
        ShellHarness h;
        signIn(h, 5);
        h.backend.script(QStringLiteral("GET"), kPeers,
                         peersAnswer({accountPeerJson(12, QStringLiteral("Other"), 5, true),
                                      accountPeerJson(11, QStringLiteral("This Mac"), 3, true)}));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers/11/wireguard-config"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"),
                                                                 QJsonObject{{QStringLiteral("config"), wgConfig()}}}}));
        h.backend.script(QStringLiteral("DELETE"), QStringLiteral("/api/peers/%1").arg(removed),
                         FixtureResponse::json(200, QByteArray("{}")));
        QTRY_VERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        auto &connection = h.get<ConnectionNotifier>();
        await(connection.connectAsync(serverWithId(3)));
        QCOMPARE(connection.connectionState(), VpnConnectionState::connected);
        const int stops = h.host.count(QStringLiteral("stopTunnel"));

        DevicesController devices;
        devices.attach(*h.container);
        QSignalSpy failures(&devices, &DevicesController::removeFailed);
        await(devices.removeDevice(removed));
        QCOMPARE(failures.size(), 0);
        if (disconnects) {
            QTRY_COMPARE(connection.connectionState(), VpnConnectionState::disconnected);
            QCOMPARE(h.host.count(QStringLiteral("stopTunnel")), stops + 1);
        } else {
            QTest::qWait(100);
            QCOMPARE(connection.connectionState(), VpnConnectionState::connected);
            QCOMPARE(h.host.count(QStringLiteral("stopTunnel")), stops);
        }
    }

    void aRefusedRemovalSaysWhyAndKeepsTheList()
    {
        ShellHarness h;
        signIn(h, 5);
        h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer({accountPeerJson(11, QStringLiteral("Mac"), 3, true)}));
        h.backend.scriptOnce(QStringLiteral("DELETE"), QStringLiteral("/api/peers/11"),
                             messageAnswer(403, QStringLiteral("Peer is locked")));
        h.backend.scriptOnce(QStringLiteral("DELETE"), QStringLiteral("/api/peers/11"),
                             FixtureResponse::json(502, QByteArray()));
        DevicesController devices;
        devices.attach(*h.container);
        QTRY_COMPARE(devices.view(), QStringLiteral("list"));
        const int asked = peerListRequests(h);
        QSignalSpy failures(&devices, &DevicesController::removeFailed);
        await(devices.removeDevice(11));
        await(devices.removeDevice(11));
        QCOMPARE(failures.size(), 2);
        QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("Failed to remove device: Peer is locked"));
        const QString bare = failures.at(1).at(0).toString();
        QVERIFY2(bare.startsWith(QLatin1String("Failed to remove device: HTTP status 502")), qPrintable(bare));
        QCOMPARE(devices.devices().size(), 1);
        QCOMPARE(peerListRequests(h), asked);
    }

    // The row stays until the list reloads, so the device can be asked for
    // again while its removal runs: that sends nothing and shows no refusal.
    void removingADeviceTwiceSendsOneRequest()
    {
        ShellHarness h;
        signIn(h, 5);
        h.backend.script(QStringLiteral("GET"), kPeers, peersAnswer({accountPeerJson(11, QStringLiteral("Mac"), 3, true)}));
        h.backend.scriptOnce(QStringLiteral("DELETE"), QStringLiteral("/api/peers/11"),
                             FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true}}, 200));
        h.backend.script(QStringLiteral("DELETE"), QStringLiteral("/api/peers/11"),
                         messageAnswer(404, QStringLiteral("Peer not found")));
        DevicesController devices;
        devices.attach(*h.container);
        QTRY_COMPARE(devices.view(), QStringLiteral("list"));
        const int asked = peerListRequests(h);
        QSignalSpy failures(&devices, &DevicesController::removeFailed);
        devices.remove(11);
        QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/peers/11")).size(), 1);
        devices.remove(11);
        QTRY_COMPARE(peerListRequests(h), asked + 1);
        QTest::qWait(100);
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/peers/11")).size(), 1);
        QCOMPARE(failures.size(), 0);
    }
};

QTEST_MAIN(TestDevices)
#include "tst_devices.moc"
