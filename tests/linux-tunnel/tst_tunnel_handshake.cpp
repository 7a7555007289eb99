// The server's handshakes for real: the host reads the latest one from the
// setup's root recorder while a real WireGuard peer answers, and the app's
// rule turns a far end that stopped answering into the "No response from the
// server" warning. Real tunnels and readings; the rule's clock is moved by
// hand, so nothing waits out its 15 s or 3 minutes.
#include "netns_harness.h"

#include <core/providers/handshake_watch.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

using selu::HandshakeRule;
using selu::test::NetnsHarness;

class TestTunnelHandshake : public QObject {
    Q_OBJECT

private:
    NetnsHarness m_net;

    // The host's reading: the latest handshake, or -1 without one.
    qint64 handshake()
    {
        bool ok = false;
        const qint64 value = m_net.command(QStringLiteral("handshake")).toLongLong(&ok);
        return ok ? value : -1;
    }
    // Waits (bounded) until the recorder has written a reading that `accept`s.
    qint64 handshakeWhen(const std::function<bool(qint64)> &accept, int ms = 8000)
    {
        QDeadlineTimer deadline(ms);
        qint64 value = handshake();
        while (!accept(value) && !deadline.hasExpired()) {
            QThread::msleep(250);
            value = handshake();
        }
        return value;
    }
    qint64 txBytes()
    {
        const QStringList parts = m_net.command(QStringLiteral("stats")).split(' ');
        return parts.size() == 2 ? parts[1].toLongLong() : -1;
    }
    // Traffic into the tunnel whether or not anything answers.
    void sendTraffic()
    {
        NetnsHarness::run("ip", {"netns", "exec", m_net.clientNs(), "ping", "-4", "-n", "-q", "-c", "3", "-i", "0.2",
                                 "-W", "1", "10.66.0.1"});
    }
    bool recorderRuns()
    {
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> args = cmdline.readAll().split('\0');
                if (args.contains("seluvpn-handshakes") && args.contains(m_net.clientIface().toLatin1()))
                    return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: it creates network namespaces and a WireGuard interface");
        const QString why = m_net.setUp();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(m_net.startDriver());
    }

    void cleanupTestCase() { m_net.tearDown(); }

    void cleanup()
    {
        QVERIFY(m_net.setPeerKnowsClient(true));
        QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
        QVERIFY(m_net.runDirEntries().isEmpty());
        QVERIFY(!recorderRuns());
    }

    // A live server: the handshake is recent after traffic and nothing is
    // owed. Then it stops answering: traffic over expired keys (the rule's
    // clock 3 minutes on) gets no new handshake, and the warning comes.
    void answeringThenSilentServer()
    {
        const qint64 connectedWallMs = QDateTime::currentMSecsSinceEpoch();
        HandshakeRule rule;
        rule.start(0);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({})), QStringLiteral("ok"));
        QVERIFY(m_net.ping(false));
        const qint64 first = handshakeWhen([](qint64 v) { return v > 0; });
        QVERIFY2(first > 0, qPrintable(QString::number(first)));
        QVERIFY2(qAbs(QDateTime::currentSecsSinceEpoch() - first) <= 10, qPrintable(QString::number(first)));
        rule.observe(connectedWallMs + 16'000, 16'000, first, true);
        QVERIFY(!rule.noResponse());

        QVERIFY(m_net.setPeerKnowsClient(false));
        const qint64 txBefore = txBytes();
        sendTraffic();
        const qint64 txAfter = txBytes();
        // What the rule takes as "sending": the counter rises though nothing answers.
        QVERIFY2(txAfter > txBefore, qPrintable(QStringLiteral("%1 -> %2").arg(txBefore).arg(txAfter)));
        const qint64 later = first * 1000 + 200'000;
        rule.observe(later, 200'000, handshake(), txAfter > txBefore);
        QVERIFY(!rule.noResponse());
        sendTraffic();
        rule.observe(later + 16'000, 216'000, handshake(), true);
        QCOMPARE(handshake(), first);
        QVERIFY(rule.noResponse());
    }

    // A far end that never answers: no handshake at all, the warning 15 s
    // after connecting; once it answers, a handshake comes and clears it.
    void serverThatNeverAnswers()
    {
        QVERIFY(m_net.setPeerKnowsClient(false));
        const qint64 connectedWallMs = QDateTime::currentMSecsSinceEpoch();
        HandshakeRule rule;
        rule.start(0);
        QCOMPARE(m_net.command("start " + m_net.writeConfig({})), QStringLiteral("ok"));
        sendTraffic();
        // The recorder's first record says "none yet", not "unknown".
        QCOMPARE(handshakeWhen([](qint64 v) { return v >= 0; }), 0);
        rule.observe(connectedWallMs + 14'000, 14'000, handshake(), true);
        QVERIFY(!rule.noResponse());
        rule.observe(connectedWallMs + 16'000, 16'000, handshake(), true);
        QVERIFY(rule.noResponse());

        QVERIFY(m_net.setPeerKnowsClient(true));
        QVERIFY(m_net.ping(false));
        const qint64 answered = handshakeWhen([](qint64 v) { return v > 0; });
        QVERIFY(answered > 0);
        rule.observe(connectedWallMs + 30'000, 30'000, answered, true);
        QVERIFY(!rule.noResponse());
    }
};

QTEST_GUILESS_MAIN(TestTunnelHandshake)
#include "tst_tunnel_handshake.moc"
