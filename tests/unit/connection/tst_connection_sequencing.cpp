// How the connection controller orders a disconnect that arrives while a
// connect is under way with the user's later requests: the host sees strictly
// alternating calls, and the user's last request decides the end state.

#include "connection_harness.h"

#include <core/providers/connection_notifier.h>

#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;
using Answer = FakeTunnelHost::Answer;

namespace {
const QString kFreeConnect = QStringLiteral("/api/free/connect");
const QString kFreeDisconnect = QStringLiteral("/api/free/disconnect");

// Each grant gets its own token: sess-1, sess-2, ...
void grantNumberedSessions(Harness &h)
{
    auto granted = std::make_shared<int>(0);
    h.backend.script(QStringLiteral("POST"), kFreeConnect, [granted](const RecordedRequest &) {
        return FixtureResponse::json(
            200, QJsonObject{{QStringLiteral("data"),
                              QJsonObject{{QStringLiteral("config"), wgConfig()},
                                          {QStringLiteral("session_token"), QStringLiteral("sess-%1").arg(++*granted)},
                                          {QStringLiteral("session_cap_minutes"), 60}}}});
    });
}

QStringList endedSessions(const Harness &h)
{
    QStringList tokens;
    for (const auto &r : h.backend.requestsTo(kFreeDisconnect))
        tokens << r.json().value(QStringLiteral("session_token")).toString();
    return tokens;
}
} // namespace

class TestConnectionSequencing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Connect is pressed in the one turn between the abandoned attempt ending
    // and the waiting disconnect taking over: it runs after the disconnect.
    void connectInTheGapTurnRunsAfterTheDisconnect()
    {
        Harness h;
        grantNumberedSessions(h);
        h.host.scriptOnce(kStart, Answer::hold());
        auto &c = h.get<ConnectionNotifier>();
        c.connect(server(1));
        QTRY_COMPARE(h.host.heldCount(), 1);

        bool pressed = false;
        QObject::connect(&c, &ConnectionNotifier::operationFinished, &c, [&] {
            // The attempt has just ended; the disconnect has not resumed yet.
            if (pressed || c.connectionState() != State::disconnecting)
                return;
            pressed = true;
            c.connect(server(2));
        });
        c.disconnect();
        h.host.release();

        QTRY_VERIFY(pressed);
        QTRY_COMPARE(c.connectionState(), State::connected);
        QTest::qWait(50); // nothing else may follow
        QCOMPARE(c.connectionState(), State::connected);
        QCOMPARE(c.connectedServer(), std::optional<Server>(server(2)));
        QVERIFY(h.host.isUp());
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart, kStop, kStop, kStart}));
        QCOMPARE(h.host.maxTunnelCallsInFlight(), 1);
        // The abandoned attempt's session was ended; the new one was kept.
        QCOMPARE(h.backend.requestsTo(kFreeConnect).size(), 2);
        QTRY_COMPARE(endedSessions(h), QStringList{QStringLiteral("sess-1")});
    }

    // Connect, disconnect, connect, disconnect while the first start is in
    // flight: the last word was disconnect, and the queued connect never runs.
    void laterDisconnectDropsAQueuedConnect()
    {
        Harness h;
        grantNumberedSessions(h);
        h.host.scriptOnce(kStart, Answer::hold());
        auto &c = h.get<ConnectionNotifier>();
        c.connect(server(1));
        QTRY_COMPARE(h.host.heldCount(), 1);
        c.disconnect();
        c.connect(server(2));
        c.disconnect();
        h.host.release();

        QTRY_COMPARE(c.connectionState(), State::disconnected);
        QTest::qWait(50);
        QCOMPARE(c.connectionState(), State::disconnected);
        QVERIFY(!h.host.isUp());
        QCOMPARE(h.host.methods(), (QStringList{kStop, kStart, kStop}));
        QCOMPARE(h.backend.requestsTo(kFreeConnect).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestConnectionSequencing)
#include "tst_connection_sequencing.moc"
