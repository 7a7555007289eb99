// A restart of selu-devbackend with the same database keeps accounts, bearer
// tokens, peers, free sessions, favourites and the endpoint key.
#include "backend_process.h"

#include <QJsonArray>
#include <QtTest>

class TestBackendPersistence : public QObject {
    Q_OBJECT

private slots:
    void restartKeepsState()
    {
        QTemporaryDir dir;
        const QStringList args{QStringLiteral("--db"), dir.filePath(QStringLiteral("backend.sqlite"))};
        BackendProcess backend;
        QVERIFY2(backend.start(args), qPrintable(backend.error()));

        // A new account, confirmed.
        const QString email = QStringLiteral("keeper@example.com");
        QCOMPARE(backend.post(QStringLiteral("/auth/register"),
                              {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("keep-me-please")}})
                     .status,
                 201);
        const auto verified = backend.post(QStringLiteral("/auth/verify-otp"),
                                           {{QStringLiteral("code"), backend.lastCode(email)}, {QStringLiteral("email"), email}});
        QCOMPARE(verified.status, 200);
        const QString bearer = verified.body.value(QStringLiteral("bearer_token")).toString();
        const QString accessToken = verified.body.value(QStringLiteral("access_token")).toString();

        // A peer, favourites of the account and of a device, a free session.
        const auto peer = backend.post(QStringLiteral("/peers"), {{QStringLiteral("server_id"), 1}}, bearer);
        QCOMPARE(peer.status, 201);
        const qint64 peerId = peer.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
        const QString config = backend.get(QStringLiteral("/peers/%1/wireguard-config").arg(peerId), bearer)
                                   .body.value(QStringLiteral("data")).toObject().value(QStringLiteral("config")).toString();
        QVERIFY(config.contains(QLatin1String("PrivateKey = ")));
        QCOMPARE(backend.post(QStringLiteral("/favourites"), {{QStringLiteral("server_id"), 3}}, bearer).status, 200);
        QCOMPARE(backend.post(QStringLiteral("/favourites"),
                              {{QStringLiteral("server_id"), 5}, {QStringLiteral("device_id"), QStringLiteral("mac-9")}})
                     .status,
                 200);
        const QString session = backend.post(QStringLiteral("/free/connect"),
                                             {{QStringLiteral("device_id"), QStringLiteral("mac-9")},
                                              {QStringLiteral("server_id"), 2},
                                              {QStringLiteral("device_name"), QStringLiteral("Mac")}})
                                    .body.value(QStringLiteral("data")).toObject()
                                    .value(QStringLiteral("session_token")).toString();
        QVERIFY(!session.isEmpty());
        QCOMPARE(backend.stop(), 0);

        QVERIFY2(backend.start(args), qPrintable(backend.error()));
        QCOMPARE(backend.get(QStringLiteral("/user"), bearer).body.value(QStringLiteral("data")).toObject()
                     .value(QStringLiteral("email")).toString(),
                 email);
        QVERIFY(!backend.login(email, QStringLiteral("keep-me-please")).isEmpty());
        QCOMPARE(backend.post(QStringLiteral("/auth/register"),
                              {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("keep-me-please")}})
                     .status,
                 409);
        // The same key pair, address and endpoint key come back.
        QCOMPARE(backend.get(QStringLiteral("/peers/%1/wireguard-config").arg(peerId), bearer)
                     .body.value(QStringLiteral("data")).toObject().value(QStringLiteral("config")).toString(),
                 config);
        QCOMPARE(backend.get(QStringLiteral("/favourites"), bearer).body.value(QStringLiteral("data")).toArray(),
                 QJsonArray{3});
        QCOMPARE(backend.get(QStringLiteral("/favourites?device_id=mac-9")).body.value(QStringLiteral("data")).toArray(),
                 QJsonArray{5});
        // The confirmation's device and the sign-in's after the restart.
        QCOMPARE(backend.post(QStringLiteral("/token/devices"), {{QStringLiteral("token"), accessToken}})
                     .body.value(QStringLiteral("current_devices")).toInt(),
                 2);
        QCOMPARE(backend.post(QStringLiteral("/free/disconnect"), {{QStringLiteral("session_token"), session}}).status, 200);
        // Seed accounts are not added twice, nor reset.
        QCOMPARE(backend.post(QStringLiteral("/activate"), {{QStringLiteral("token"), QStringLiteral("SELU-TEAM-DEMO-0006")}}).status,
                 200);
        QCOMPARE(backend.stop(), 0);
        QVERIFY2(backend.start(args), qPrintable(backend.error()));
        QCOMPARE(backend.post(QStringLiteral("/token/devices"), {{QStringLiteral("token"), QStringLiteral("SELU-TEAM-DEMO-0006")}})
                     .body.value(QStringLiteral("current_devices")).toInt(),
                 1);

        // A seeded device that was removed stays removed.
        const QJsonObject full{{QStringLiteral("token"), QStringLiteral("SELU-FULL-DEMO-0007")}};
        QJsonObject removal = full;
        removal.insert(QStringLiteral("device_id"), backend.post(QStringLiteral("/token/devices"), full)
                                                        .body.value(QStringLiteral("data")).toArray().at(0)
                                                        .toObject().value(QStringLiteral("id")));
        QCOMPARE(backend.post(QStringLiteral("/token/devices/remove"), removal).status, 200);
        QCOMPARE(backend.stop(), 0);
        QVERIFY2(backend.start(args), qPrintable(backend.error()));
        QCOMPARE(backend.post(QStringLiteral("/token/devices"), full).body.value(QStringLiteral("current_devices")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBackendPersistence)
#include "tst_backend_persistence.moc"
