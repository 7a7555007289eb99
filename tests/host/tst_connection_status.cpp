// The app's side of a tunnel the host no longer has: the connection
// controller's status poll, and the stop its start-up restore sends when there
// is no session to bring back.
#include "../unit/connection/connection_harness.h"

#include <core/providers/connection_notifier.h>
#include <core/services/free_session_cache_service.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;
using Answer = FakeTunnelHost::Answer;
Q_DECLARE_METATYPE(Answer)

namespace {
const QString kStatus = QStringLiteral("getStatus");
} // namespace

class TestConnectionStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // While connected the host is asked every two seconds; only its "false"
    // ends the connection, as a disconnect does (session ended, cache gone).
    void statusPoll_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("lost");
        QTest::newRow("tunnel up") << Answer::success(true) << false;
        QTest::newRow("tunnel gone") << Answer::success(false) << true;
        QTest::newRow("no answer from the host") << Answer::notImplemented() << false;
        QTest::newRow("an error answer") << Answer::error(QStringLiteral("X"), QStringLiteral("y")) << false;
    }
    void statusPoll()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, lost);
        Harness h;
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();
        // Not connected: nobody asks.
        h.clock->advance(10 * ConnectionNotifier::kStatusPollMs);
        QCOMPARE(h.host.count(kStatus), 0);

        await(c.connectAsync(server(3)));
        QCOMPARE(c.connectionState(), State::connected);
        h.host.script(kStatus, answer);
        h.clock->advance(ConnectionNotifier::kStatusPollMs - 1);
        QCOMPARE(h.host.count(kStatus), 0);
        h.clock->advance(1);
        QTRY_COMPARE(h.host.count(kStatus), 1);
        if (lost) {
            QTRY_COMPARE(c.connectionState(), State::disconnected);
            QCOMPARE(h.host.methods().last(), QStringLiteral("stopTunnel"));
            QVERIFY(!c.connectedServer());
            QTRY_COMPARE(h.backend.requestsTo(QStringLiteral("/api/free/disconnect")).size(), 1);
            QTRY_VERIFY(!h.prefs().contains(QStringLiteral("free_session_v1")));
            h.clock->advance(10 * ConnectionNotifier::kStatusPollMs);
            QCOMPARE(h.host.count(kStatus), 1);
        } else {
            QTest::qWait(20);
            QCOMPARE(c.connectionState(), State::connected);
            // The next poll comes only after this one was answered, one period later.
            h.clock->advance(ConnectionNotifier::kStatusPollMs);
            QTRY_COMPARE(h.host.count(kStatus), 2);
            await(c.disconnectAsync());
            h.clock->advance(10 * ConnectionNotifier::kStatusPollMs);
            QCOMPARE(h.host.count(kStatus), 2);
        }
    }

    // A poll answered after the user reconnected elsewhere does not end the new connection.
    void lateAnswerOfAnEarlierConnectionIsIgnored()
    {
        Harness h;
        h.scriptFreeConnect();
        auto &c = h.get<ConnectionNotifier>();
        await(c.connectAsync(server(3)));
        h.host.scriptOnce(kStatus, Answer::hold());
        h.clock->advance(ConnectionNotifier::kStatusPollMs);
        QTRY_COMPARE(h.host.count(kStatus), 1);
        await(c.disconnectAsync());
        await(c.connectAsync(server(4)));
        QVERIFY(h.host.release(Answer::success(false)));
        QTest::qWait(50);
        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.connectedServer(), std::optional<Server>(server(4)));
    }

    // Nothing to restore at start: a stop, so a tunnel a crashed run left goes down.
    void restoreWithoutSessionSendsAStop()
    {
        Harness h;
        auto &c = h.get<ConnectionNotifier>();
        QSignalSpy states(&c, &ConnectionNotifier::connectionStateChanged);
        await(c.restoreSessionIfNeededAsync());
        QCOMPARE(h.host.methods(), QStringList{QStringLiteral("stopTunnel")});
        QCOMPARE(states.count(), 0);
        QVERIFY(c.connectionError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConnectionStatus)
#include "tst_connection_status.moc"
