#include "connection_harness.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/providers/settings_notifier.h>
#include <core/services/free_session_cache_service.h>
#include <features/devices/account_peers.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;
using Answer = FakeTunnelHost::Answer;

namespace {

QJsonObject peerJson(qint64 id, qint64 serverId, bool active)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("device_name"), QStringLiteral("Studio Mac (macOS 14.2)")},
            {QStringLiteral("device_type"), QStringLiteral("macos")},
            {QStringLiteral("protocol"), QStringLiteral("wireguard")},
            {QStringLiteral("is_active"), active},
            {QStringLiteral("server"),
             QJsonObject{{QStringLiteral("id"), serverId},
                         {QStringLiteral("name"), QStringLiteral("srv")},
                         {QStringLiteral("city"), QStringLiteral("Berlin")},
                         {QStringLiteral("country_code"), QStringLiteral("DE")}}},
            {QStringLiteral("created_at"), QStringLiteral("2025-01-01T00:00:00Z")}};
}

void scriptPeerConfig(Harness &h, qint64 peerId, const QString &config)
{
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers/%1/wireguard-config").arg(peerId),
                     FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"),
                                                             QJsonObject{{QStringLiteral("config"), config}}}}));
}


} // namespace

class TestConnectionNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freeWayConnects()
    {
        Harness h; // this computer reports no system id
        h.scriptFreeConnect(wgConfig(QStringLiteral("10.66.0.7/32, fd00::7/128")), QStringLiteral("sess-1"), 60);
        auto &c = h.get<ConnectionNotifier>();
        QSignalSpy states(&c, &ConnectionNotifier::connectionStateChanged);
        const QDateTime grantedAt = h.clock->now();

        await(c.connectAsync(server(7)));

        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.connectionError(), QString());
        // A stop first, so a tunnel left from an earlier run never blocks the start.
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart}));
        // The host prepares while the request is on its way; the start continues on it.
        QCOMPARE(h.host.preparations(), QStringList{QStringLiteral("prepareTunnel")});
        const auto request = h.backend.requestsTo(QStringLiteral("/api/free/connect")).constFirst();
        QCOMPARE(request.body, QByteArray(R"j({"device_id":"unknown-device","server_id":7,)j"
                                          R"j("device_name":"Studio Mac (macOS 14.2)","device_type":"macos"})j"));
        // The settings' default DNS goes to the host; the cell keeps the backend's text.
        QVERIFY(h.host.lastConfig().contains(QStringLiteral("\nDNS = 8.8.8.8, 1.1.1.1\n")));
        QCOMPARE(c.currentConfig(), wgConfig(QStringLiteral("10.66.0.7/32, fd00::7/128")));
        QCOMPARE(c.networkIp(), QStringLiteral("10.66.0.7"));
        QCOMPARE(c.dns(), QStringLiteral("8.8.8.8,1.1.1.1"));
        QCOMPARE(c.connectedServer(), std::optional<Server>(server(7)));
        QCOMPARE(h.prefs().getInt(QStringLiteral("last_server_id")), std::optional<qint64>(7));
        QCOMPARE(h.get<SettingsNotifier>().settings().lastServerId, std::optional<qint64>(7));

        // The grant is cached so it survives a restart.
        const auto cached = await(h.get<FreeSessionCacheService>().read());
        QVERIFY(cached);
        QCOMPARE(cached->sessionToken, QStringLiteral("sess-1"));
        QCOMPARE(cached->capMinutes, 60);
        QCOMPARE(cached->server, server(7));

        QTRY_COMPARE(c.publicIp(), QStringLiteral("198.51.100.23"));
        QCOMPARE(states.count(), 2); // connecting, connected

        // The elapsed-time stream counts from the grant, once a second.
        QCOMPARE(c.connectionStartedAt(), grantedAt.toLocalTime());
        QCOMPARE(c.connectionElapsed(), std::optional<qint64>(0));
        QSignalSpy ticks(&c, &ConnectionNotifier::connectionElapsedChanged);
        h.clock->advance(3000);
        QCOMPARE(ticks.count(), 3);
        QCOMPARE(c.connectionElapsed(), std::optional<qint64>(3000));

        // A window hidden to the tray or minimised shows no time: no tick
        // meanwhile, one at once when it shows again, then once a second.
        c.setElapsedShown(false);
        h.clock->advance(10'000);
        QCOMPARE(ticks.count(), 3);
        QCOMPARE(c.connectionElapsed(), std::optional<qint64>(13'000));
        c.setElapsedShown(true);
        QCOMPARE(ticks.count(), 4);
        h.clock->advance(2000);
        QCOMPARE(ticks.count(), 6);
    }

    void deviceIdIsSentWhenKnown()
    {
        Harness h({.deviceGuid = QStringLiteral("GUID-1234")});
        h.scriptFreeConnect();
        await(h.get<ConnectionNotifier>().connectAsync(server(2)));
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/free/connect")).constFirst().json().value(QStringLiteral("device_id")).toString(),
                 QStringLiteral("GUID-1234"));
    }

    void dnsCellFollowsSettingsOrConfig_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expectedCell");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("empty setting: the server's DNS") << QString() << QStringLiteral("10.2.0.1, 1.0.0.1")
                                                         << QStringLiteral("DNS = 10.2.0.1, 1.0.0.1");
        QTest::newRow("custom DNS") << QStringLiteral("1.1.1.1") << QStringLiteral("1.1.1.1") << QStringLiteral("DNS = 1.1.1.1");
    }
    void dnsCellFollowsSettingsOrConfig()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expectedCell);
        QFETCH(QString, expectedLine);
        Harness h;
        h.get<SettingsNotifier>().setDnsServers(setting);
        h.scriptFreeConnect(wgConfig(QStringLiteral("10.0.0.2/32"), QStringLiteral("10.2.0.1, 1.0.0.1")));
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(1)));
        QCOMPARE(c.dns(), expectedCell);
        QVERIFY(h.host.lastConfig().contains(expectedLine + QLatin1Char('\n')));
    }

    void accountWayReusesOrCreatesPeer_data()
    {
        QTest::addColumn<QJsonArray>("peers");
        QTest::addColumn<bool>("creates");
        QTest::addColumn<qint64>("configPeer");
        QTest::newRow("active peer on the server is reused")
            << QJsonArray{peerJson(11, 3, false), peerJson(12, 5, true), peerJson(13, 3, true)} << false << qint64(13);
        QTest::newRow("only an inactive one: a new peer") << QJsonArray{peerJson(11, 3, false), peerJson(12, 5, true)}
                                                          << true << qint64(99);
    }
    void accountWayReusesOrCreatesPeer()
    {
        QFETCH(QJsonArray, peers);
        QFETCH(bool, creates);
        QFETCH(qint64, configPeer);
        Harness h;
        h.account->signIn(42);
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers"), FixtureResponse::json(200, dataList(peers)));
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/peers"),
                         FixtureResponse::json(201, QJsonObject{{QStringLiteral("data"), peerJson(99, 3, true)}}));
        scriptPeerConfig(h, configPeer, wgConfig(QStringLiteral("10.9.0.4/32")));
        auto &c = h.get<ConnectionNotifier>();
        // The devices screen is watching the account's peers.
        auto &accountPeers = h.get<AccountPeers>().cell();
        QTRY_VERIFY(accountPeers.hasValue());
        QCOMPARE(accountPeers.value()->size(), peers.size());
        const auto requestsOf = [&h](const QString &method) {
            int n = 0;
            for (const auto &r : h.backend.requestsTo(QStringLiteral("/api/peers")))
                n += r.method == method ? 1 : 0;
            return n;
        };

        await(c.connectAsync(server(3)));

        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.networkIp(), QStringLiteral("10.9.0.4"));
        QVERIFY(h.backend.requestsTo(QStringLiteral("/api/free/connect")).isEmpty());
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/peers/%1/wireguard-config").arg(configPeer)).size(), 1);
        QCOMPARE(requestsOf(QStringLiteral("POST")), creates ? 1 : 0);
        for (const auto &r : h.backend.requestsTo(QStringLiteral("/api/peers"))) {
            if (r.method != QLatin1String("POST"))
                continue;
            QCOMPARE(r.body,
                     QByteArray(R"j({"server_id":3,"device_name":"Studio Mac (macOS 14.2)",)j"
                                R"j("device_type":"macos","protocol":"wireguard"})j"));
        }
        // The first watch, the connect's own look-up, and a reload only after a peer was created
        // (so the devices screen shows it).
        QTRY_COMPARE(requestsOf(QStringLiteral("GET")), creates ? 3 : 2);
        QTest::qWait(50);
        QCOMPARE(requestsOf(QStringLiteral("GET")), creates ? 3 : 2);
        // An account connection counts from when it became connected.
        QCOMPARE(c.connectionStartedAt(), h.clock->now().toLocalTime());
        QVERIFY(!c.freeSessionStartedAt());
    }

    // The three messages, and the free session granted before a later failure is ended.
    void failuresPublishOneOfThreeMessages_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("hostError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sessionGranted");
        QTest::newRow("403 creating a peer") << true << QStringLiteral("/api/peers") << 403 << 0 << QString()
                                             << ConnectionNotifier::kDeviceLimitMessage << false;
        QTest::newRow("502 from free connect") << false << QStringLiteral("/api/free/connect") << 502 << 0 << QString()
                                               << ConnectionNotifier::kServerUnavailableMessage << false;
        QTest::newRow("400 from free connect") << false << QStringLiteral("/api/free/connect") << 400 << 0 << QString()
                                               << ConnectionNotifier::kGenericFailureMessage << false;
        QTest::newRow("time-out") << false << QStringLiteral("/api/free/connect") << 200 << 1500 << QString()
                                  << ConnectionNotifier::kGenericFailureMessage << false;
        QTest::newRow("password prompt cancelled") << false << QString() << 0 << 0 << QStringLiteral("Password prompt was cancelled")
                                                   << ConnectionNotifier::kGenericFailureMessage << true;
        QTest::newRow("tunnel failed, account way") << true << QString() << 0 << 0 << QStringLiteral("Failed to establish VPN connection")
                                                    << ConnectionNotifier::kGenericFailureMessage << false;
    }
    void failuresPublishOneOfThreeMessages()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, failingPath);
        QFETCH(int, status);
        QFETCH(int, delayMs);
        QFETCH(QString, hostError);
        QFETCH(QString, message);
        QFETCH(bool, sessionGranted);

        Harness h({.apiTimeoutMs = 500});
        if (signedIn)
            h.account->signIn(1);
        h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-9"));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers"), FixtureResponse::json(200, dataList({})));
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/peers"),
                         FixtureResponse::json(201, QJsonObject{{QStringLiteral("data"), peerJson(5, 1, true)}}));
        scriptPeerConfig(h, 5, wgConfig());
        if (status == 200) // a time-out: a good answer, too late
            h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-9"), 60, delayMs);
        else if (!failingPath.isEmpty())
            h.backend.script(QStringLiteral("POST"), failingPath,
                             FixtureResponse::json(status, QJsonObject{{QStringLiteral("message"), QStringLiteral("no")}}));
        if (!hostError.isEmpty())
            h.host.script(kStart, Answer::error(QStringLiteral("TUNNEL_ERROR"), hostError));

        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(1)));

        QCOMPARE(c.connectionState(), State::disconnected);
        QCOMPARE(c.connectionError(), message);
        QVERIFY(!c.connectedServer());
        // What the host prepared for this connect is given up, whichever step failed.
        QCOMPARE(h.host.preparations(),
                 (QStringList{QStringLiteral("prepareTunnel"), QStringLiteral("cancelPreparedTunnel")}));
        QVERIFY(!h.prefs().contains(QStringLiteral("last_server_id")));
        // A session the backend granted is ended, not leaked, and not brought back at the next start.
        if (sessionGranted) {
            QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
            QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).constFirst().json(),
                     (QJsonObject{{QStringLiteral("session_token"), QStringLiteral("sess-9")}}));
        } else {
            QTest::qWait(50);
            QVERIFY(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).isEmpty());
        }
        QVERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));

        // The next connect clears the message.
        h.host.script(kStart, Answer::success());
        h.scriptFreeConnect();
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/peers"),
                         FixtureResponse::json(201, QJsonObject{{QStringLiteral("data"), peerJson(5, 1, true)}}));
        await(c.connectAsync(server(1)));
        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.connectionError(), QString());
    }

    void callsWhileConnectingAreIgnored()
    {
        Harness h;
        h.scriptFreeConnect();
        h.host.scriptOnce(kStop, Answer::success());
        h.host.scriptOnce(kStart, Answer::hold());
        auto &c = h.get<ConnectionNotifier>();
        c.connect(server(1));
        QTRY_COMPARE(h.host.heldCount(), 1);
        QCOMPARE(c.connectionState(), State::connecting);

        c.connect(server(2));
        c.toggle(server(2));
        c.reconnect(server(2));
        QCOMPARE(c.connectionState(), State::connecting);
        h.host.release();
        QTRY_COMPARE(c.connectionState(), State::connected);
        QTest::qWait(50);
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/free/connect")).size(), 1);
        QCOMPARE(h.host.count(kStart), 1);
        QCOMPARE(c.connectedServer(), std::optional<Server>(server(1)));
    }

    void toggleConnectsAndDisconnects()
    {
        Harness h;
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();
        await(c.toggleAsync(server(4)));
        QCOMPARE(c.connectionState(), State::connected);
        await(c.toggleAsync(server(4)));
        QCOMPARE(c.connectionState(), State::disconnected);
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart, kStop}));
    }

    void disconnectEndsFreeSessionEvenWhenStopFails()
    {
        Harness h;
        h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-5"));
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(1)));
        QTRY_VERIFY(!c.publicIp().isEmpty());
        h.host.script(kStop, Answer::error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("teardown failed")));

        await(c.disconnectAsync());

        QCOMPARE(c.connectionState(), State::disconnected);
        QCOMPARE(c.connectionError(), QString()); // a failed stop is never shown
        for (const QString &cell : {c.publicIp(), c.networkIp(), c.dns(), c.currentConfig()})
            QVERIFY(cell.isEmpty());
        QVERIFY(!c.connectedServer());
        QVERIFY(!c.connectionStartedAt().isValid());
        QCOMPARE(c.connectionElapsed(), std::nullopt);
        QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).constFirst().json().value(QStringLiteral("session_token")).toString(),
                 QStringLiteral("sess-5"));
        QVERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));
    }

    // A disconnect accepted while connecting wins: it ends disconnected with no
    // tunnel up, whatever step the connect had reached, and the host never sees
    // two starts or stops at once.
    void disconnectWhileConnectingWins_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<bool>("sessionGranted");
        QTest::newRow("during the first stop") << QStringLiteral("stop") << QStringList{kStop, kStop} << false;
        QTest::newRow("while the backend grants a session") << QStringLiteral("backend") << QStringList{kStop, kStop} << true;
        QTest::newRow("while the host starts the tunnel") << QStringLiteral("start") << QStringList{kStop, kStart, kStop} << true;
    }
    void disconnectWhileConnectingWins()
    {
        QFETCH(QString, moment);
        QFETCH(QStringList, expectedCalls);
        QFETCH(bool, sessionGranted);

        Harness h;
        h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-7"), 60, moment == QLatin1String("backend") ? 300 : 0);
        if (moment == QLatin1String("stop"))
            h.host.scriptOnce(kStop, Answer::hold());
        if (moment == QLatin1String("start"))
            h.host.scriptOnce(kStart, Answer::hold());
        auto &c = h.get<ConnectionNotifier>();
        c.connect(server(1));
        if (moment == QLatin1String("backend"))
            QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/connect")).size(), 1);
        else
            QTRY_COMPARE(h.host.heldCount(), 1);

        c.disconnect();
        QCOMPARE(c.connectionState(), State::disconnecting);
        c.connect(server(2)); // waits behind the disconnect, see below
        h.host.release();     // nothing held in the "backend" row

        // The queued connect ran once the disconnect had finished.
        QTRY_COMPARE(c.connectionState(), State::connected);
        QCOMPARE(h.host.maxTunnelCallsInFlight(), 1);
        QCOMPARE(h.host.methods().mid(0, expectedCalls.size()), expectedCalls);
        QCOMPARE(c.connectedServer(), std::optional<Server>(server(2)));
        QCOMPARE(c.connectionError(), QString());
        if (sessionGranted) {
            QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
            QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).constFirst().json().value(QStringLiteral("session_token")).toString(),
                     QStringLiteral("sess-7"));
        }
    }

    void disconnectWhileConnectingLeavesNoTunnel()
    {
        Harness h;
        h.scriptFreeConnect();
        h.host.scriptOnce(kStop, Answer::success());
        h.host.scriptOnce(kStart, Answer::hold());
        auto &c = h.get<ConnectionNotifier>();
        QSignalSpy states(&c, &ConnectionNotifier::connectionStateChanged);
        c.connect(server(1));
        QTRY_COMPARE(h.host.heldCount(), 1);
        bool disconnectDone = false;
        [](ConnectionNotifier &n, bool &done) -> QCoro::Task<void> {
            co_await n.disconnectAsync();
            done = true;
        }(c, disconnectDone);
        // The start is still in flight: no stop is sent until it is answered.
        QTest::qWait(50);
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart}));
        h.host.release();
        QTRY_VERIFY(disconnectDone);
        QCOMPARE(c.connectionState(), State::disconnected);
        QVERIFY(!h.host.isUp());
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart, kStop}));
        QCOMPARE(h.host.maxTunnelCallsInFlight(), 1);
        QVERIFY(!c.connectedServer());
        QVERIFY(c.currentConfig().isEmpty());
        QVERIFY(c.connectionError().isEmpty());
        // connecting → disconnecting → disconnected; never connected in between.
        QCOMPARE(states.count(), 3);
        QVERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));
    }

    void restoreBringsBackCachedSession_data()
    {
        QTest::addColumn<int>("startedMinutesAgo");
        QTest::addColumn<bool>("withConfig");
        QTest::addColumn<bool>("restored");
        QTest::newRow("80 of 90 minutes used") << 80 << true << true;
        QTest::newRow("95 of 90 minutes: expired") << 95 << true << false;
        QTest::newRow("no configuration") << 10 << false << false;
    }
    void restoreBringsBackCachedSession()
    {
        QFETCH(int, startedMinutesAgo);
        QFETCH(bool, withConfig);
        QFETCH(bool, restored);
        Harness h;
        const QDateTime startedAt = h.clock->now().addSecs(-60 * startedMinutesAgo);
        await(h.get<FreeSessionCacheService>().write(90, withConfig ? std::optional<QString>(wgConfig()) : std::nullopt,
                                                      server(6), QStringLiteral("sess-old"), startedAt));
        auto &c = h.get<ConnectionNotifier>();

        await(c.restoreSessionIfNeededAsync());

        QVERIFY(h.backend.requestsTo(QStringLiteral("/api/free/connect")).isEmpty());
        if (restored) {
            QCOMPARE(h.host.methods(), QStringList{kStart});
            QVERIFY(h.host.lastConfig().contains(QStringLiteral("DNS = 8.8.8.8, 1.1.1.1")));
            QCOMPARE(c.connectionState(), State::connected);
            QCOMPARE(c.connectedServer(), std::optional<Server>(server(6)));
            QCOMPARE(h.get<ServerCatalogue>().selectedServer().get(), std::optional<Server>(server(6)));
            QCOMPARE(c.networkIp(), QStringLiteral("10.66.0.7"));
            QCOMPARE(c.currentConfig(), wgConfig());
            QVERIFY(c.dns().isEmpty());
            // Timed from its first start, and its cap handed to the session cap once.
            QCOMPARE(c.connectionStartedAt(), startedAt.toLocalTime());
            QCOMPARE(c.connectionElapsed(), std::optional<qint64>(qint64(startedMinutesAgo) * 60'000));
            QCOMPARE(c.consumeRestoredCapMinutes(), std::optional<qint64>(90));
            QCOMPARE(c.consumeRestoredCapMinutes(), std::nullopt);
            // Disconnecting ends the restored session at the backend.
            await(c.disconnectAsync());
            QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
        } else {
            QCOMPARE(h.host.methods(), QStringList{kStop});
            QCOMPARE(c.connectionState(), State::disconnected);
            QVERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));
            QTest::qWait(50);
            QVERIFY(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).isEmpty());
        }
    }

    void disconnectWhileRestoringEndsTheSession()
    {
        Harness h;
        await(h.get<FreeSessionCacheService>().write(90, wgConfig(), server(6), QStringLiteral("sess-old"),
                                                      h.clock->now().addSecs(-60)));
        h.host.scriptOnce(kStart, Answer::hold());
        auto &c = h.get<ConnectionNotifier>();
        c.restoreSessionIfNeeded();
        QTRY_COMPARE(h.host.heldCount(), 1);
        c.disconnect();
        h.host.release();
        QTRY_COMPARE(c.connectionState(), State::disconnected);
        QCOMPARE(h.host.methods(), (QStringList{kStart, kStop}));
        QCOMPARE(h.host.maxTunnelCallsInFlight(), 1);
        QVERIFY(!h.host.isUp());
        QVERIFY(!c.consumeRestoredCapMinutes());
        QVERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));
        // The user ended it: the backend hears so.
        QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
    }

    void restoreWithNothingOrDamagedCacheDoesNothing()
    {
        Harness h;
        auto &c = h.get<ConnectionNotifier>();
        await(c.restoreSessionIfNeededAsync());
        h.prefs().setString(QStringLiteral("free_session_v1"), QStringLiteral(R"({"session_token":7})"));
        await(c.restoreSessionIfNeededAsync());
        // Only a stop each time, for whatever an earlier run left on the host.
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStop}));
        QCOMPARE(c.connectionState(), State::disconnected);
        QVERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));
    }

    void failedRestoreStopsAndForgetsQuietly()
    {
        Harness h;
        await(h.get<FreeSessionCacheService>().write(90, wgConfig(), server(6), QStringLiteral("sess-old"),
                                                      h.clock->now().addSecs(-60)));
        h.host.script(kStart, Answer::error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("Password prompt was cancelled")));
        auto &c = h.get<ConnectionNotifier>();
        QSignalSpy states(&c, &ConnectionNotifier::connectionStateChanged);
        await(c.restoreSessionIfNeededAsync());
        QCOMPARE(h.host.methods(), (QStringList{kStart, kStop}));
        QCOMPARE(c.connectionState(), State::disconnected);
        QCOMPARE(states.count(), 2);
        QVERIFY(c.connectionError().isEmpty());
        QVERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));
        QVERIFY(!c.consumeRestoredCapMinutes());
    }

    void autoConnectUsesLastServerOrFirst_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("lastServerId");
        QTest::addColumn<qint64>("expected"); // 0: no connect
        QTest::newRow("last server in the catalogue") << true << qint64(3) << qint64(3);
        QTest::newRow("last server gone: the first") << true << qint64(77) << qint64(2);
        QTest::newRow("auto-connect off") << false << qint64(3) << qint64(0);
    }
    void autoConnectUsesLastServerOrFirst()
    {
        QFETCH(bool, enabled);
        QFETCH(qint64, lastServerId);
        QFETCH(qint64, expected);
        Harness h;
        h.scriptFreeConnect();
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/servers"),
                         FixtureResponse::json(200, dataList({serverJson(2), serverJson(3)})));
        auto &settings = h.get<SettingsNotifier>();
        settings.setAutoConnect(enabled);
        settings.setLastServerId(lastServerId);
        auto &c = h.get<ConnectionNotifier>();
        await(c.autoConnectAsync());
        if (expected) {
            QCOMPARE(c.connectionState(), State::connected);
            QCOMPARE(c.connectedServer()->id, expected);
        } else {
            QCOMPARE(c.connectionState(), State::disconnected);
            QVERIFY(h.host.calls().isEmpty());
        }
    }

    void endSessionForReconnect()
    {
        Harness h;
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();
        QCOMPARE(await(c.endSessionForReconnect()), std::nullopt);
        QVERIFY(h.host.calls().isEmpty());
        await(c.connectAsync(server(8)));
        QCOMPARE(await(c.endSessionForReconnect()), std::optional<Server>(server(8)));
        QCOMPARE(c.connectionState(), State::disconnected);
    }
};

QTEST_GUILESS_MAIN(TestConnectionNotifier)
#include "tst_connection_notifier.moc"
