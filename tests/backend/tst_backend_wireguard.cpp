// selu-devbackend with a live WireGuard interface: inside a private network
// namespace, peers and free sessions appear on the interface when issued and
// disappear when they end; a restart registers the stored ones again.
#include "backend_process.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

struct Result {
    int code = -1;
    QString out;
};

Result run(const QStringList &command, const QByteArray &input = {})
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    if (!p.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError())};
}

} // namespace

class TestBackendWireGuard : public QObject {
    Q_OBJECT

private:
    // Names carry our pid so parallel runs never meet.
    const QString m_ns = QStringLiteral("selu-bt-%1").arg(::getpid());
    const QString m_wg = QStringLiteral("sbwg%1").arg(::getpid() % 100000);
    const QString m_vethHost = QStringLiteral("sbh%1").arg(::getpid() % 100000);
    const QString m_vethNs = QStringLiteral("sbn%1").arg(::getpid() % 100000);
    const QString m_subnet = QStringLiteral("10.213.%1.").arg(::getpid() % 250);
    QTemporaryDir m_dir;
    QProcess m_wireguardGo;
    BackendProcess m_backend;
    bool m_ready = false;

    QStringList inNs(const QStringList &command) const
    {
        return QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_ns} + command;
    }
    QString wgShow(const QString &what) const
    {
        return run(inNs({QStringLiteral("wg"), QStringLiteral("show"), m_wg, what})).out;
    }
    bool startBackend()
    {
        return m_backend.start({QStringLiteral("--wg-interface"), m_wg, QStringLiteral("--endpoint"),
                                m_subnet + QStringLiteral("2:51820"), QStringLiteral("--db"),
                                m_dir.filePath(QStringLiteral("backend.sqlite"))},
                               m_subnet + QStringLiteral("2:0"), {QStringLiteral("ip"), QStringLiteral("netns"),
                                                                  QStringLiteral("exec"), m_ns});
    }
    void tearDown()
    {
        m_backend.stop();
        if (m_wireguardGo.state() != QProcess::NotRunning) {
            m_wireguardGo.terminate();
            if (!m_wireguardGo.waitForFinished(5000)) {
                m_wireguardGo.kill();
                m_wireguardGo.waitForFinished(2000);
            }
        }
        // Deleting the namespace takes the veth pair and the tunnel with it.
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), m_ns});
        run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("del"), m_vethHost});
    }

public:
    ~TestBackendWireGuard() override { tearDown(); }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to create a network namespace");
        for (const char *tool : {"ip", "wg", "wireguard-go"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));

        const QList<QStringList> setup{
            {"ip", "netns", "add", m_ns},
            {"ip", "-n", m_ns, "link", "set", "lo", "up"},
            {"ip", "link", "add", m_vethHost, "type", "veth", "peer", "name", m_vethNs, "netns", m_ns},
            {"ip", "addr", "add", m_subnet + "1/30", "dev", m_vethHost},
            {"ip", "link", "set", m_vethHost, "up"},
            {"ip", "-n", m_ns, "addr", "add", m_subnet + "2/30", "dev", m_vethNs},
            {"ip", "-n", m_ns, "link", "set", m_vethNs, "up"},
        };
        for (const QStringList &command : setup) {
            const Result r = run(command);
            QVERIFY2(r.code == 0, qPrintable(command.join(QLatin1Char(' ')) + QStringLiteral(": ") + r.out));
        }

        // Its banner about the kernel module is noise here.
        m_wireguardGo.setStandardOutputFile(QProcess::nullDevice());
        m_wireguardGo.setStandardErrorFile(QProcess::nullDevice());
        m_wireguardGo.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_ns,
                                                   QStringLiteral("wireguard-go"), QStringLiteral("-f"), m_wg});
        QVERIFY(m_wireguardGo.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(run(inNs({QStringLiteral("wg"), QStringLiteral("show"), m_wg})).code == 0, 10000);

        const Result key = run({QStringLiteral("wg"), QStringLiteral("genkey")});
        QCOMPARE(key.code, 0);
        const QString keyFile = m_dir.filePath(QStringLiteral("endpoint.key"));
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(key.out.trimmed().toLatin1() + '\n');
        file.close();
        const Result set = run(inNs({QStringLiteral("wg"), QStringLiteral("set"), m_wg, QStringLiteral("private-key"),
                                     keyFile, QStringLiteral("listen-port"), QStringLiteral("51820")}));
        QVERIFY2(set.code == 0, qPrintable(set.out));

        QVERIFY2(startBackend(), qPrintable(m_backend.error()));
        m_ready = true;
    }

    void peersLiveOnTheInterface()
    {
        QVERIFY(m_ready);
        const QString bearer = m_backend.login(QStringLiteral("premium@selu.test"));
        const auto created = m_backend.post(QStringLiteral("/peers"), {{QStringLiteral("server_id"), 1}}, bearer);
        QCOMPARE(created.status, 201);
        const QJsonObject peer = created.body.value(QStringLiteral("data")).toObject();
        const QString publicKey = peer.value(QStringLiteral("public_key")).toString();
        const QString address = peer.value(QStringLiteral("address")).toString();
        QVERIFY(wgShow(QStringLiteral("allowed-ips")).contains(publicKey + QLatin1Char('\t') + address + QStringLiteral("/32")));

        // The configuration trusts the interface's own key.
        const QString config = m_backend.get(QStringLiteral("/peers/%1/wireguard-config").arg(peer.value(QStringLiteral("id")).toInteger()), bearer)
                                   .body.value(QStringLiteral("data")).toObject().value(QStringLiteral("config")).toString();
        QVERIFY(config.contains(QStringLiteral("PublicKey = ") + wgShow(QStringLiteral("public-key")).trimmed()));

        // A restart registers stored peers again.
        QCOMPARE(m_backend.stop(), 0);
        QCOMPARE(run(inNs({QStringLiteral("wg"), QStringLiteral("set"), m_wg, QStringLiteral("peer"), publicKey,
                           QStringLiteral("remove")})).code,
                 0);
        QVERIFY(!wgShow(QStringLiteral("peers")).contains(publicKey));
        QVERIFY2(startBackend(), qPrintable(m_backend.error()));
        QVERIFY(wgShow(QStringLiteral("peers")).contains(publicKey));

        const auto deleted = m_backend.request("DELETE", QStringLiteral("/peers/%1").arg(peer.value(QStringLiteral("id")).toInteger()),
                                               std::nullopt, bearer);
        QCOMPARE(deleted.status, 200);
        QVERIFY(!wgShow(QStringLiteral("peers")).contains(publicKey));
    }

    void freeSessionsLiveOnTheInterface()
    {
        QVERIFY(m_ready);
        const auto connectFree = [this](const QString &device) {
            return m_backend.post(QStringLiteral("/free/connect"), {{QStringLiteral("device_id"), device},
                                                                     {QStringLiteral("server_id"), 1},
                                                                     {QStringLiteral("device_name"), QStringLiteral("Mac")}})
                .body.value(QStringLiteral("data")).toObject();
        };
        const auto peersBefore = wgShow(QStringLiteral("peers")).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
        const QJsonObject ended = connectFree(QStringLiteral("mac-a"));
        const QJsonObject expiring = connectFree(QStringLiteral("mac-b"));
        QCOMPARE(wgShow(QStringLiteral("peers")).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), peersBefore + 2);

        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), {{QStringLiteral("session_token"), ended.value(QStringLiteral("session_token"))}}).status,
                 200);
        QCOMPARE(wgShow(QStringLiteral("peers")).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), peersBefore + 1);
        m_backend.advanceClock((expiring.value(QStringLiteral("session_cap_minutes")).toInt() + 2) * 60);
        QCOMPARE(wgShow(QStringLiteral("peers")).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), peersBefore);
    }

    void cleanupTestCase() { tearDown(); }
};

QTEST_GUILESS_MAIN(TestBackendWireGuard)
#include "tst_backend_wireguard.moc"
