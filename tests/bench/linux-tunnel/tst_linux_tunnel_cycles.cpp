// 100 connect/disconnect cycles of the real Linux tunnel in a namespace; the
// namespace must be exactly as before after every disconnect.
#include <netns_harness.h>

#include <QElapsedTimer>
#include <QTest>

#include <unistd.h>

using selu::test::NetnsHarness;

class TestLinuxTunnelCycles : public QObject {
    Q_OBJECT

private:
    NetnsHarness m_net;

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

    void hundredCycles()
    {
        const auto baseline = m_net.snapshot();
        const QString withDns = m_net.writeConfig({.dns = "10.66.0.1"});
        const QString plain = m_net.writeConfig({});
        QElapsedTimer timer;
        timer.start();
        for (int cycle = 1; cycle <= 100; ++cycle) {
            const QString start = m_net.command("start " + (cycle % 2 ? withDns : plain));
            QVERIFY2(start == QLatin1String("ok"), qPrintable(QStringLiteral("cycle %1: %2").arg(cycle).arg(start)));
            QCOMPARE(m_net.command("status"), QStringLiteral("true"));
            if (cycle % 25 == 0)
                QVERIFY2(m_net.ping(false, 1), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
            QCOMPARE(m_net.command("stop"), QStringLiteral("ok"));
            const auto now = m_net.snapshot();
            QVERIFY2(now == baseline,
                     qPrintable(QStringLiteral("cycle %1:\n").arg(cycle) + NetnsHarness::describe(baseline, now)));
            QVERIFY(m_net.clientProcesses().isEmpty());
        }
        qInfo("100 cycles in %lld ms (%.0f ms per connect and disconnect)", timer.elapsed(), timer.elapsed() / 100.0);
    }
};

QTEST_GUILESS_MAIN(TestLinuxTunnelCycles)
#include "tst_linux_tunnel_cycles.moc"
