// The peers' latest handshake: the two texts it is read from (`wg show ...
// latest-handshakes` on Linux, the control socket's answer to "get=1" on
// macOS), the records the setups' root recorders keep for the program, and
// the macOS recorder run against a stand-in control socket.
#include "standin_sandbox.h"

#include <handshake.h>
#include <linux/linux_tunnel_backend.h>
#include <macos/macos_tunnel_backend.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <utime.h>

using namespace selu::host;
using selu::test::StandInSandbox;

namespace {

const QString kKeyA = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");
const QString kKeyB = QStringLiteral("TrMvSoP4jYQlY6RIzBgbssQqY3vxI2Pi+y71lOWWXX0=");

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

void age(const QString &path, qint64 seconds)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - seconds;
    utimbuf times{time_t(when), time_t(when)};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// What wireguard-go answers to "get=1" for one interface with `peers`.
QByteArray getAnswer(const QList<QPair<QString, qint64>> &peers)
{
    QByteArray text = "private_key=" + QByteArray(64, 'a') + "\nlisten_port=51820\nfwmark=0\n";
    for (const auto &[key, handshake] : peers) {
        text += "public_key=" + QByteArray::fromBase64(key.toLatin1()).toHex() + "\n";
        text += "preshared_key=" + QByteArray(64, 'b') + "\n";
        text += "protocol_version=1\nendpoint=203.0.113.7:51820\n";
        text += "last_handshake_time_sec=" + QByteArray::number(handshake) + "\n";
        text += "last_handshake_time_nsec=250\ntx_bytes=92\nrx_bytes=148\npersistent_keepalive_interval=25\n";
        text += "allowed_ip=0.0.0.0/0\n";
    }
    return text + "errno=0\n\n";
}

} // namespace

class TestHandshakeReading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wgOutput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("one peer") << kKeyA + "\t1800000123\n" << std::optional<qint64>(1'800'000'123);
        QTest::newRow("no handshake yet") << kKeyA + "\t0\n" << std::optional<qint64>(0);
        QTest::newRow("several peers: the latest") << kKeyA + "\t1800000123\n" + kKeyB + "\t1800000456\n"
                                                   << std::optional<qint64>(1'800'000'456);
        QTest::newRow("one peer without, one with") << kKeyA + "\t0\n" + kKeyB + "\t1800000456\n"
                                                    << std::optional<qint64>(1'800'000'456);
        QTest::newRow("no peers") << QString() << std::optional<qint64>();
        QTest::newRow("an error message") << "Unable to access interface: Operation not permitted\n"
                                          << std::optional<qint64>();
        QTest::newRow("garbage beside a good line")
            << "\t\t\n" + kKeyB + "\t-5\n" + kKeyB + "\t12x\nnot-a-key\t17\n" + kKeyA + "\t1800000123\n"
            << std::optional<qint64>(1'800'000'123);
        QTest::newRow("an absurd number") << kKeyA + "\t99999999999999999999999\n" << std::optional<qint64>();
    }
    void wgOutput()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(parseLatestHandshakes(text), expected);
    }

    void uapiAnswer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("one peer") << QString::fromLatin1(getAnswer({{kKeyA, 1'800'000'123}}))
                                  << std::optional<qint64>(1'800'000'123);
        QTest::newRow("no handshake yet") << QString::fromLatin1(getAnswer({{kKeyA, 0}})) << std::optional<qint64>(0);
        QTest::newRow("several peers: the latest")
            << QString::fromLatin1(getAnswer({{kKeyA, 1'800'000'456}, {kKeyB, 1'800'000'123}}))
            << std::optional<qint64>(1'800'000'456);
        QTest::newRow("no peers") << QStringLiteral("private_key=aa\nlisten_port=1\nerrno=0\n\n")
                                  << std::optional<qint64>();
        // Only a peer's handshake counts, never a stray line before any peer.
        QTest::newRow("a time outside any peer") << QStringLiteral("last_handshake_time_sec=77\nerrno=0\n\n")
                                                 << std::optional<qint64>();
        QTest::newRow("an error answer") << QStringLiteral("public_key=ab\nlast_handshake_time_sec=9\nerrno=19\n\n")
                                         << std::optional<qint64>();
        QTest::newRow("garbage") << QStringLiteral("\x01\x02=\n===\npublic_key=ab\nlast_handshake_time_sec=soon\n")
                                 << std::optional<qint64>();
        QTest::newRow("the record the recorder keeps")
            << QStringLiteral("public_key=ab\nlast_handshake_time_sec=1800000789\nlast_handshake_time_nsec=1\n")
            << std::optional<qint64>(1'800'000'789);
    }
    void uapiAnswer()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(parseUapiHandshakes(text), expected);
    }

    // The counters come with the recorder's handshake while its record is fresh.
    void linuxRecord_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("fresh") << (kKeyA + "\t1800000123\n").toLatin1() << qint64(1) << std::optional<qint64>(1'800'000'123);
        QTest::newRow("none yet") << (kKeyA + "\t0\n").toLatin1() << qint64(0) << std::optional<qint64>(0);
        QTest::newRow("left by a recorder that stopped") << (kKeyA + "\t1800000123\n").toLatin1() << qint64(30)
                                                         << std::optional<qint64>();
        QTest::newRow("no record") << QByteArray() << qint64(0) << std::optional<qint64>();
    }
    void linuxRecord()
    {
        QFETCH(QByteArray, record);
        QFETCH(qint64, ageSeconds);
        QFETCH(std::optional<qint64>, expected);
        QTemporaryDir dir;
        LinuxBackendOptions o;
        o.interfaceName = QStringLiteral("seluvpn0");
        o.runDir = dir.filePath("run");
        o.stateDir = dir.filePath("state");
        o.sysClassNet = dir.filePath("sys");
        o.privateBase = dir.path();
        write(dir.filePath("run/iface"), "seluvpn0\n");
        write(dir.filePath("sys/seluvpn0/statistics/rx_bytes"), "345\n");
        write(dir.filePath("sys/seluvpn0/statistics/tx_bytes"), "890\n");
        if (!record.isNull()) {
            write(dir.filePath("run/handshakes"), record);
            age(dir.filePath("run/handshakes"), ageSeconds);
        }
        const auto reading = LinuxTunnelBackend(o).readTransfer();
        QVERIFY(reading);
        QCOMPARE(reading->rx, qint64(345));
        QCOMPARE(reading->lastHandshake, expected);
    }

    // The setup leaves a recorder that asks the control socket with "get=1"
    // and keeps only the peers' keys and handshake times; the program reads
    // the handshake from that record with the counters; the teardown ends it.
    void macosRecorderAgainstAStandInSocket()
    {
        StandInSandbox box;
        QVERIFY(box.isValid());
        box.addWg();
        // The control socket: a server of our own answering as wireguard-go does.
        QLocalServer socket;
        QStringList requests;
        QVERIFY(socket.listen(box.socketDir() + QStringLiteral("/utun7.sock")));
        connect(&socket, &QLocalServer::newConnection, &socket, [&] {
            while (QLocalSocket *peer = socket.nextPendingConnection()) {
                connect(peer, &QLocalSocket::readyRead, peer, [&requests, peer] {
                    const QByteArray seen = peer->property("seen").toByteArray() + peer->readAll();
                    peer->setProperty("seen", seen);
                    if (!seen.endsWith("\n\n"))
                        return;
                    requests << QString::fromLatin1(seen);
                    peer->write(getAnswer({{kKeyA, 1'800'000'123}}));
                    peer->disconnectFromServer();
                });
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        // nc -U: a Unix socket client (perl's), so the recorder's request travels a real socket.
        const QString perl = QStandardPaths::findExecutable(QStringLiteral("perl"));
        QVERIFY2(!perl.isEmpty(), "perl stands in for nc's socket client");
        box.writeStandIn(QStringLiteral("nc"),
                         QStringLiteral("exec %1 -MSocket -MIO::Socket::UNIX -e '\n"
                                        "my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Peer => $ARGV[0]) or exit 1;\n"
                                        "local $/; my $request = <STDIN>; print $s $request; shutdown($s, 1);\n"
                                        "print <$s>;' -- \"$2\"\n")
                             .arg(perl));
        write(box.path("netstat-ibn"), "Name  Mtu   Network       Address            Ipkts Ierrs     Ibytes    Opkts Oerrs     Obytes  Coll\n"
                                       "utun7 1420  <Link#21>                            12     0       3456       10     0       7890     0\n");
        write(box.path("netstat"), "#!/bin/bash\ncat " + box.path("netstat-ibn").toUtf8() + "\n");
        QVERIFY(QFile::setPermissions(box.path("netstat"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        MacosBackendOptions options = box.options();
        options.recordHandshakes = true;
        options.netstat = box.path("netstat");
        MacosTunnelBackend backend(options);
        TunnelSettings s;
        s.configPath = box.path("priv/seluvpn.conf");
        s.address = QStringLiteral("10.66.0.2/32");
        s.allowedIps = QStringLiteral("0.0.0.0/0, ::/0");
        s.endpoint = QStringLiteral("203.0.113.7:51820");
        s.publicKey = kKeyA;
        s.privateKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");
        const auto run = box.runScript(macosSetupScript(options, box.wireguardGo(), s));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        const QString record = box.stateDir() + QStringLiteral("/handshakes");
        QTRY_VERIFY(QFileInfo::exists(record));
        QCOMPARE(requests.value(0), QStringLiteral("get=1\n\n"));
        const QByteArray kept = box.readFile(QStringLiteral("state/handshakes"));
        QVERIFY2(!kept.contains("private_key") && !kept.contains("preshared_key") && !kept.contains(QByteArray(64, 'a')),
                 kept.constData());
        QVERIFY(kept.contains("last_handshake_time_sec=1800000123"));
        QVERIFY(QFileInfo(record).permissions().testFlag(QFileDevice::ReadOther));
        const auto reading = backend.readTransfer();
        QVERIFY(reading);
        QCOMPARE(reading->rx, qint64(3456));
        QCOMPARE(reading->lastHandshake, std::optional<qint64>(1'800'000'123));

        // The teardown stops wireguard-go; the recorder ends with it and its record goes.
        const auto down = box.runScript(macosTeardownScript(options));
        QVERIFY2(down.exitCode == 0, qPrintable(down.err));
        QTRY_VERIFY(!QFileInfo::exists(record));
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(record));
        QCOMPARE(backend.readTransfer(), std::optional<TransferReading>());
    }
};

QTEST_GUILESS_MAIN(TestHandshakeReading)
#include "tst_handshake_reading.moc"
