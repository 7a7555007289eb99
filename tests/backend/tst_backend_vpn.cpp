// Account peers and free sessions of selu-devbackend: the WireGuard
// configurations they issue, device limits, server checks and the free cap.
#include "backend_process.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QtTest>

namespace {

const QString kEndpoint = QStringLiteral("198.51.100.7:51820");

// The configuration text as key/value pairs, sections in order.
struct Config {
    QStringList sections;
    QMap<QString, QString> values;
};

Config parseConfig(const QString &text)
{
    Config c;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            c.sections << line;
        else if (line.contains(QLatin1Char('=')))
            c.values.insert(line.section(QLatin1Char('='), 0, 0).trimmed(), line.section(QLatin1Char('='), 1).trimmed());
    }
    return c;
}

bool isKey(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32;
}

// The public key of a private key, by the WireGuard tool itself.
QString publicKeyOf(const QString &privateKey)
{
    QProcess wg;
    wg.start(QStringLiteral("wg"), {QStringLiteral("pubkey")});
    if (!wg.waitForStarted(5000))
        return {};
    wg.write(privateKey.toLatin1() + '\n');
    wg.closeWriteChannel();
    wg.waitForFinished(5000);
    return QString::fromLatin1(wg.readAllStandardOutput()).trimmed();
}

QJsonObject peerRequest(qint64 serverId)
{
    return {{QStringLiteral("server_id"), serverId},
            {QStringLiteral("device_name"), QStringLiteral("Test Mac (macOS 14)")},
            {QStringLiteral("device_type"), QStringLiteral("macos")},
            {QStringLiteral("protocol"), QStringLiteral("wireguard")}};
}

QJsonObject freeRequest(const QString &deviceId, qint64 serverId)
{
    return {{QStringLiteral("device_id"), deviceId},
            {QStringLiteral("server_id"), serverId},
            {QStringLiteral("device_name"), QStringLiteral("Test Mac")}};
}

int currentPeers(BackendProcess &backend, qint64 serverId)
{
    for (const QJsonValue &v : backend.get(QStringLiteral("/free/servers")).body.value(QStringLiteral("data")).toArray())
        if (v.toObject().value(QStringLiteral("id")).toInteger() == serverId)
            return v.toObject().value(QStringLiteral("current_peers")).toInt();
    return -1;
}

} // namespace

class TestBackendVpn : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;
    QSet<QString> m_addresses;
    QString m_serverKey;

    // Checks a configuration and returns its private key.
    void checkConfig(const QString &text, QString *privateKey)
    {
        const Config c = parseConfig(text);
        QCOMPARE(c.sections, (QStringList{QStringLiteral("[Interface]"), QStringLiteral("[Peer]")}));
        QVERIFY(isKey(c.values.value(QStringLiteral("PrivateKey"))));
        QVERIFY(isKey(c.values.value(QStringLiteral("PublicKey"))));
        QCOMPARE(c.values.value(QStringLiteral("Endpoint")), kEndpoint);
        QVERIFY(!c.values.value(QStringLiteral("DNS")).isEmpty());
        QCOMPARE(c.values.value(QStringLiteral("AllowedIPs")), QStringLiteral("0.0.0.0/0, ::/0"));
        QCOMPARE(c.values.value(QStringLiteral("PersistentKeepalive")), QStringLiteral("25"));
        const QString address = c.values.value(QStringLiteral("Address"));
        QVERIFY2(address.endsWith(QLatin1String("/32")), qPrintable(address));
        const QHostAddress ip(address.chopped(3));
        QVERIFY(ip.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8));
        QVERIFY2(!m_addresses.contains(address), "tunnel addresses must be unique");
        m_addresses.insert(address);
        if (m_serverKey.isEmpty())
            m_serverKey = c.values.value(QStringLiteral("PublicKey"));
        QCOMPARE(c.values.value(QStringLiteral("PublicKey")), m_serverKey);
        *privateKey = c.values.value(QStringLiteral("PrivateKey"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start({QStringLiteral("--endpoint"), kEndpoint}), qPrintable(m_backend.error()));
    }

    // The catalogue names the endpoint that every configuration names.
    void serversNameTheEndpointAddress()
    {
        const auto servers = m_backend.get(QStringLiteral("/free/servers"));
        QCOMPARE(servers.status, 200);
        const QJsonArray list = servers.body.value(QStringLiteral("data")).toArray();
        QVERIFY(!list.isEmpty());
        for (const QJsonValue &server : list)
            QCOMPARE(server.toObject().value(QStringLiteral("public_ip")).toString(), QStringLiteral("198.51.100.7"));
    }

    void peersIssueCompleteConfigurations()
    {
        const QString bearer = m_backend.login(QStringLiteral("premium@selu.test"));
        const int before = currentPeers(m_backend, 3);
        QSet<qint64> ids;
        for (qint64 server : {3, 4, 7}) { // one free, two premium-only
            const auto created = m_backend.post(QStringLiteral("/peers"), peerRequest(server), bearer);
            QCOMPARE(created.status, 201);
            const QJsonObject peer = created.body.value(QStringLiteral("data")).toObject();
            QCOMPARE(peer.value(QStringLiteral("protocol")).toString(), QStringLiteral("wireguard"));
            QCOMPARE(peer.value(QStringLiteral("is_active")).toBool(), true);
            QCOMPARE(peer.value(QStringLiteral("device_type")).toString(), QStringLiteral("macos"));
            QCOMPARE(peer.value(QStringLiteral("server")).toObject().value(QStringLiteral("id")).toInteger(), server);
            QVERIFY(peer.value(QStringLiteral("server")).toObject().value(QStringLiteral("country_code")).isString());
            QVERIFY(QDateTime::fromString(peer.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs).isValid());
            QVERIFY(!peer.contains(QStringLiteral("private_key")));
            const qint64 id = peer.value(QStringLiteral("id")).toInteger();
            ids.insert(id);

            const auto config = m_backend.get(QStringLiteral("/peers/%1/wireguard-config").arg(id), bearer);
            QCOMPARE(config.status, 200);
            QString privateKey;
            checkConfig(config.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("config")).toString(),
                        &privateKey);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(publicKeyOf(privateKey), peer.value(QStringLiteral("public_key")).toString());
        }
        QCOMPARE(ids.size(), 3);
        QCOMPARE(currentPeers(m_backend, 3), before + 1);

        const QJsonArray listed = m_backend.get(QStringLiteral("/peers"), bearer).body.value(QStringLiteral("data")).toArray();
        QCOMPARE(listed.size(), 3);
        QVERIFY(QDateTime::fromString(listed[0].toObject().value(QStringLiteral("last_connected_at")).toString(),
                                      Qt::ISODateWithMs).isValid());

        // Deleting takes the peer and its configuration away.
        const qint64 gone = listed[0].toObject().value(QStringLiteral("id")).toInteger();
        const auto deleted = m_backend.request("DELETE", QStringLiteral("/peers/%1").arg(gone), std::nullopt, bearer);
        QCOMPARE(deleted.status, 200);
        QCOMPARE(deleted.body.value(QStringLiteral("success")).toBool(), true);
        QCOMPARE(m_backend.get(QStringLiteral("/peers/%1/wireguard-config").arg(gone), bearer).status, 404);
        QCOMPARE(m_backend.get(QStringLiteral("/peers"), bearer).body.value(QStringLiteral("data")).toArray().size(), 2);
        QCOMPARE(currentPeers(m_backend, 3), before);
    }

    void peersBelongToTheirAccount()
    {
        const QString owner = m_backend.login(QStringLiteral("premium@selu.test"));
        const qint64 id = m_backend.post(QStringLiteral("/peers"), peerRequest(1), owner)
                              .body.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
        const QString other = m_backend.login(QStringLiteral("expired@selu.test"));
        QCOMPARE(m_backend.get(QStringLiteral("/peers/%1/wireguard-config").arg(id), other).status, 404);
        QCOMPARE(m_backend.request("DELETE", QStringLiteral("/peers/%1").arg(id), std::nullopt, other).status, 404);
        QCOMPARE(m_backend.get(QStringLiteral("/peers/%1/wireguard-config").arg(id), owner).status, 200);
    }

    void peerRefusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<qint64>("server");
        QTest::addColumn<int>("status");
        QTest::newRow("premium-only on an expired plan") << "expired@selu.test" << qint64(4) << 403;
        QTest::newRow("full server") << "premium@selu.test" << qint64(9) << 503;
        QTest::newRow("server not in service") << "premium@selu.test" << qint64(10) << 503;
        QTest::newRow("unknown server") << "premium@selu.test" << qint64(4242) << 404;
    }

    void peerRefusals()
    {
        QFETCH(QString, email);
        QFETCH(qint64, server);
        QFETCH(int, status);
        const auto r = m_backend.post(QStringLiteral("/peers"), peerRequest(server), m_backend.login(email));
        QCOMPARE(r.status, status);
        QVERIFY(!r.message().isEmpty());
        QCOMPARE(m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("refusals"), server)).status,
                 status);
    }

    void peerCreationCountsDevicesNotPeers()
    {
        // free@selu.test allows two devices; every sign-in is a device.
        const QString first = m_backend.login(QStringLiteral("free@selu.test"));
        const QString second = m_backend.login(QStringLiteral("free@selu.test"));
        const QString third = m_backend.login(QStringLiteral("free@selu.test"));
        QCOMPARE(m_backend.post(QStringLiteral("/peers"), peerRequest(1), first).status, 201);
        QCOMPARE(m_backend.post(QStringLiteral("/peers"), peerRequest(2), first).status, 201);
        QCOMPARE(m_backend.post(QStringLiteral("/peers"), peerRequest(1), second).status, 201);
        const auto refused = m_backend.post(QStringLiteral("/peers"), peerRequest(1), third);
        QCOMPARE(refused.status, 403);
        QVERIFY(refused.message().toLower().contains(QStringLiteral("device limit")));
        QCOMPARE(m_backend.post(QStringLiteral("/peers"), peerRequest(3), second).status, 201);
    }

    void freeSessionsStartAndEnd()
    {
        const auto started = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("mac-1"), 1));
        QCOMPARE(started.status, 201);
        const QJsonObject data = started.body.value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("session_cap_minutes")).toInt(), 90);
        QString privateKey;
        checkConfig(data.value(QStringLiteral("config")).toString(), &privateKey);
        const QString token = data.value(QStringLiteral("session_token")).toString();
        QVERIFY(token.size() >= 32);

        const QJsonObject end{{QStringLiteral("session_token"), token}};
        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), end).status, 200);
        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), end).status, 404);

        // A signed-in free account gets its own cap; no device type is fine.
        const auto capped = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("mac-2"), 2),
                                           m_backend.login(QStringLiteral("free@selu.test")));
        QCOMPARE(capped.status, 201);
        QCOMPARE(capped.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("session_cap_minutes")).toInt(), 30);

        const auto premiumOnly = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("mac-3"), 4));
        QCOMPARE(premiumOnly.status, 403);
    }

    void aDeviceHasOneFreeSessionAtATime()
    {
        const auto first = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("mac-4"), 1));
        const auto second = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("mac-4"), 2));
        QCOMPARE(second.status, 201);
        const auto tokenOf = [](const BackendProcess::Reply &r) {
            return QJsonObject{{QStringLiteral("session_token"),
                                r.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("session_token"))}};
        };
        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), tokenOf(first)).status, 404);
        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), tokenOf(second)).status, 200);

        // Devices without an id do not end each other's sessions.
        const auto a = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("unknown-device"), 1));
        const auto b = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("unknown-device"), 1));
        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), tokenOf(a)).status, 200);
        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), tokenOf(b)).status, 200);
    }

    void freeSessionsEndAfterTheirCap()
    {
        const int before = currentPeers(m_backend, 5);
        const auto started = m_backend.post(QStringLiteral("/free/connect"), freeRequest(QStringLiteral("mac-5"), 5));
        QCOMPARE(started.status, 201);
        QCOMPARE(currentPeers(m_backend, 5), before + 1);
        const QJsonObject token{{QStringLiteral("session_token"),
                                 started.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("session_token"))}};
        m_backend.advanceClock(89 * 60);
        QCOMPARE(currentPeers(m_backend, 5), before + 1);
        m_backend.advanceClock(2 * 60 + 1);
        QCOMPARE(currentPeers(m_backend, 5), before);
        QCOMPARE(m_backend.post(QStringLiteral("/free/disconnect"), token).status, 404);
    }
};

QTEST_GUILESS_MAIN(TestBackendVpn)
#include "tst_backend_vpn.moc"
