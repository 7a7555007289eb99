#include "connection_harness.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/providers/session_limit_controller.h>
#include <core/services/free_session_cache_service.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;
using std::chrono::milliseconds;
using std::chrono::minutes;

namespace {
constexpr qint64 kMinute = 60'000;

std::optional<milliseconds> mins(qint64 m)
{
    return milliseconds(m * kMinute);
}

void noRecommendation(Harness &h)
{
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers/recommended"),
                     FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonValue::Null}}));
}
} // namespace

class TestSessionLimit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capFollowsAccount_data()
    {
        QTest::addColumn<bool>("showAds");
        QTest::addColumn<std::optional<qint64>>("accountCap");
        QTest::addColumn<std::optional<qint64>>("expectedMinutes");
        QTest::newRow("anonymous: 90") << true << std::optional<qint64>() << std::optional<qint64>(90);
        QTest::newRow("entitlement 30") << true << std::optional<qint64>(30) << std::optional<qint64>(30);
        QTest::newRow("entitlement 0: 90") << true << std::optional<qint64>(0) << std::optional<qint64>(90);
        QTest::newRow("premium: no cap") << false << std::optional<qint64>(30) << std::optional<qint64>();
    }
    void capFollowsAccount()
    {
        QFETCH(bool, showAds);
        QFETCH(std::optional<qint64>, accountCap);
        QFETCH(std::optional<qint64>, expectedMinutes);
        Harness h;
        h.account->ads = showAds;
        h.account->cap = accountCap;
        h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-1"), 60); // the grant's own cap does not govern
        auto &limit = h.get<SessionLimitController>();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(3)));
        QCOMPARE(c.connectionState(), State::connected);

        if (!expectedMinutes) {
            QCOMPARE(limit.sessionLimit().cap, std::nullopt);
            QCOMPARE(limit.sessionRemaining(), std::nullopt);
            QVERIFY(!limit.property("sessionRemaining").isValid());
            h.clock->advance(600 * kMinute);
            QCOMPARE(c.connectionState(), State::connected);
            return;
        }
        QCOMPARE(limit.sessionLimit().cap, mins(*expectedMinutes));
        QSignalSpy remaining(&limit, &SessionLimitController::sessionRemainingChanged);
        h.clock->advance(kMinute);
        QCOMPARE(limit.sessionRemaining(), mins(*expectedMinutes - 1));
        QVERIFY(remaining.count() >= 60); // with the elapsed-time stream, every second

        h.clock->advance((*expectedMinutes - 1) * kMinute - 1);
        QCOMPARE(c.connectionState(), State::connected);
        h.clock->advance(1);
        // The cap ended the session: the backend is told, the sheet is offered, and
        // the cap stays shown in full (nothing has elapsed while disconnected).
        QTRY_COMPARE(c.connectionState(), State::disconnected);
        QTRY_VERIFY(limit.awaitingContinue());
        QVERIFY(!limit.isEnding());
        QCOMPARE(limit.sessionLimit().cap, mins(*expectedMinutes));
        QCOMPARE(limit.sessionRemaining(), mins(*expectedMinutes));
        QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
    }

    // A cap beyond what milliseconds or a timer can hold is no cap in practice:
    // it must not wrap into a short one that ends the session at once.
    void hugeCapDoesNotEndTheSession()
    {
        Harness h;
        h.account->cap = qint64(1) << 60; // minutes
        h.scriptFreeConnect();
        auto &limit = h.get<SessionLimitController>();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(3)));
        h.clock->advance(10 * kMinute);
        QTest::qWait(20);
        QCOMPARE(c.connectionState(), State::connected);
        QVERIFY(!limit.awaitingContinue());
        QVERIFY(limit.sessionLimit().cap && *limit.sessionLimit().cap > minutes(100LL * 365 * 24 * 60));
        QVERIFY(limit.sessionRemaining() > minutes(100LL * 365 * 24 * 60 - 10));
    }

    // A session brought back after a restart keeps its cached cap, counted from its first start.
    void restoredSessionCountsFromFirstStart_data()
    {
        QTest::addColumn<int>("minutesAgo");
        QTest::addColumn<int>("promptMinutes"); // how long the password prompt stays open
        QTest::addColumn<int>("remainingMinutes"); // 0: ended at once
        QTest::newRow("connected 80 minutes after start: 10 left") << 80 << 0 << 10;
        QTest::newRow("connected 95 minutes after start: ended at once") << 89 << 6 << 0;
    }
    void restoredSessionCountsFromFirstStart()
    {
        QFETCH(int, minutesAgo);
        QFETCH(int, promptMinutes);
        QFETCH(int, remainingMinutes);
        Harness h;
        h.account->cap = 30; // the account's cap does not govern a restored session
        await(h.get<FreeSessionCacheService>().write(90, wgConfig(), server(6), QStringLiteral("sess-old"),
                                                      h.clock->now().addSecs(-60 * minutesAgo)));
        h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
        noRecommendation(h);
        auto &limit = h.get<SessionLimitController>();
        auto &c = h.get<ConnectionNotifier>();

        c.restoreSessionIfNeeded();
        QTRY_COMPARE(h.host.heldCount(), 1);
        h.clock->advance(promptMinutes * kMinute);
        h.host.release();
        QTRY_VERIFY(c.connectionState() == State::connected || limit.awaitingContinue());

        if (remainingMinutes == 0) {
            QTRY_VERIFY(limit.awaitingContinue());
            QCOMPARE(c.connectionState(), State::disconnected);
            QCOMPARE(limit.sessionLimit().cap, mins(90));
            QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
            // Continuing goes back to the ended session's server.
            h.scriptFreeConnect();
            await(limit.continueSessionAsync());
            QCOMPARE(c.connectedServer(), std::optional<Server>(server(6)));
            return;
        }
        QCOMPARE(limit.sessionLimit().cap, mins(90));
        QCOMPARE(limit.sessionRemaining(), mins(remainingMinutes));
        h.clock->advance(remainingMinutes * kMinute - 1);
        QCOMPARE(c.connectionState(), State::connected);
        h.clock->advance(1);
        QTRY_VERIFY(limit.awaitingContinue());
        QCOMPARE(c.connectionState(), State::disconnected);
    }

    void continueUsesEndedSessionServerWithoutRecommendation()
    {
        Harness h;
        noRecommendation(h);
        h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-1"));
        auto &limit = h.get<SessionLimitController>();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(5)));
        h.clock->advance(90 * kMinute);
        QTRY_VERIFY(limit.awaitingContinue());

        h.scriptFreeConnect(wgConfig(), QStringLiteral("sess-2"));
        await(limit.continueSessionAsync());
        QCOMPARE(c.connectionState(), State::connected);
        QVERIFY(!limit.awaitingContinue());
        const auto grants = h.backend.requestsTo(QStringLiteral("/api/free/connect"));
        QCOMPARE(grants.size(), 2);
        QCOMPARE(grants.constLast().json().value(QStringLiteral("server_id")).toInteger(), 5);
        // A new session, with a fresh cap.
        QCOMPARE(limit.sessionRemaining(), mins(90));
    }

    void continuePrefersRecommendationAndDismissStaysDisconnected()
    {
        Harness h;
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers/recommended"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), serverJson(9)}}));
        h.scriptFreeConnect();
        auto &limit = h.get<SessionLimitController>();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(5)));
        h.clock->advance(90 * kMinute);
        QTRY_VERIFY(limit.awaitingContinue());
        await(limit.continueSessionAsync());
        QCOMPARE(c.connectedServer()->id, 9);

        h.clock->advance(90 * kMinute);
        QTRY_VERIFY(limit.awaitingContinue());
        limit.dismissContinue();
        QVERIFY(!limit.awaitingContinue());
        QCOMPARE(limit.sessionRemaining(), std::nullopt);
        await(limit.continueSessionAsync()); // no longer awaiting: nothing
        QCOMPARE(c.connectionState(), State::disconnected);
    }

    void pauseAndResumeReArmFromElapsedTime()
    {
        Harness h;
        h.scriptFreeConnect();
        auto &limit = h.get<SessionLimitController>();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(5)));
        h.clock->advance(30 * kMinute);

        limit.handleLifecycle(AppLifecycle::paused);
        QCOMPARE(limit.sessionLimit().cap, std::nullopt);
        h.clock->advance(30 * kMinute);
        QCOMPARE(c.connectionState(), State::connected); // the session stays; no timer runs

        limit.handleLifecycle(AppLifecycle::resumed);
        QCOMPARE(limit.sessionLimit().cap, mins(90));
        QCOMPARE(limit.sessionRemaining(), mins(30));
        h.clock->advance(30 * kMinute - 1);
        QCOMPARE(c.connectionState(), State::connected);
        h.clock->advance(1);
        QTRY_VERIFY(limit.awaitingContinue());

        // Resumed after the cap had run out while paused: ended at once.
        await(limit.continueSessionAsync());
        limit.handleLifecycle(AppLifecycle::paused);
        h.clock->advance(100 * kMinute);
        QCOMPARE(c.connectionState(), State::connected);
        limit.handleLifecycle(AppLifecycle::resumed);
        QTRY_COMPARE(c.connectionState(), State::disconnected);
        QTRY_VERIFY(limit.awaitingContinue());
    }

    void disconnectByUserClearsCap()
    {
        Harness h;
        h.scriptFreeConnect();
        auto &limit = h.get<SessionLimitController>();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(5)));
        QVERIFY(limit.sessionLimit().cap);
        await(c.disconnectAsync());
        QCOMPARE(limit.sessionLimit(), SessionLimitState{});
        h.clock->advance(100 * kMinute);
        QVERIFY(!limit.awaitingContinue());
    }
};

QTEST_GUILESS_MAIN(TestSessionLimit)
#include "tst_session_limit.moc"
