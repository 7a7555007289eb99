// The catalogue, plans, ad configuration, seeds, forced faults, input refusals
// and HTTPS of selu-devbackend, through a real HTTP client.
#include "backend_process.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QtTest>

class TestBackendCatalogue : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private slots:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.error())); }

    void serverListsHaveTheRecordShape()
    {
        const QString bearer = m_backend.login(QStringLiteral("premium@selu.test"));
        QVERIFY(!bearer.isEmpty());
        const auto all = m_backend.get(QStringLiteral("/servers"), bearer);
        QCOMPARE(all.status, 200);
        const QJsonArray servers = all.body.value(QStringLiteral("data")).toArray();
        QSet<QString> countries;
        int premiumOnly = 0, full = 0, inactive = 0;
        for (const QJsonValue &v : servers) {
            const QJsonObject s = v.toObject();
            QCOMPARE(s.size(), 11);
            QVERIFY(s.value(QStringLiteral("id")).isDouble());
            for (const char *key : {"name", "hostname", "city", "country_code", "status"})
                QVERIFY2(s.value(QLatin1String(key)).isString(), key);
            for (const char *key : {"public_ip", "region_code"})
                QVERIFY2(s.value(QLatin1String(key)).isString() || s.value(QLatin1String(key)).isNull(), key);
            QVERIFY(s.value(QStringLiteral("is_premium_only")).isBool());
            countries.insert(s.value(QStringLiteral("country_code")).toString());
            premiumOnly += s.value(QStringLiteral("is_premium_only")).toBool();
            full += s.value(QStringLiteral("current_peers")).toInt() >= s.value(QStringLiteral("max_peers")).toInt();
            inactive += s.value(QStringLiteral("status")).toString() != QLatin1String("active");
        }
        QCOMPARE(countries, (QSet<QString>{"KE", "US", "GB", "DE", "NL", "SG", "JP", "ZA", "NG", "FR", "CA", "AU"}));
        QVERIFY(premiumOnly >= 2);
        QCOMPARE(full, 1);
        QCOMPARE(inactive, 1);

        // The free catalogue: no premium-only server, but the full and the
        // inactive one stay listed for the client to filter.
        const auto free = m_backend.get(QStringLiteral("/free/servers"));
        QCOMPARE(free.status, 200);
        const QJsonArray freeList = free.body.value(QStringLiteral("data")).toArray();
        QVERIFY(!freeList.isEmpty() && freeList.size() < servers.size());
        for (const QJsonValue &v : freeList)
            QVERIFY(!v.toObject().value(QStringLiteral("is_premium_only")).toBool());

        QCOMPARE(m_backend.get(QStringLiteral("/servers")).status, 401);
    }

    void recommendationFollowsThePlan()
    {
        const auto anonymous = m_backend.get(QStringLiteral("/servers/recommended"));
        QCOMPARE(anonymous.status, 200);
        const QJsonObject freePick = anonymous.body.value(QStringLiteral("data")).toObject();
        QCOMPARE(freePick.value(QStringLiteral("is_premium_only")).toBool(true), false);
        QCOMPARE(freePick.value(QStringLiteral("status")).toString(), QStringLiteral("active"));

        // The least busy server of the whole catalogue is premium-only.
        const QString bearer = m_backend.login(QStringLiteral("premium@selu.test"));
        const QJsonObject premiumPick =
            m_backend.get(QStringLiteral("/servers/recommended"), bearer).body.value(QStringLiteral("data")).toObject();
        QCOMPARE(premiumPick.value(QStringLiteral("country_code")).toString(), QStringLiteral("JP"));

        // An expired premium plan is treated as free.
        const QString expired = m_backend.login(QStringLiteral("expired@selu.test"));
        QCOMPARE(m_backend.get(QStringLiteral("/servers/recommended"), expired)
                     .body.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")),
                 freePick.value(QStringLiteral("id")));
    }

    void freeServerCarriesAnEntitlement()
    {
        const auto anonymous = m_backend.get(QStringLiteral("/free/server"));
        QCOMPARE(anonymous.status, 200);
        QVERIFY(anonymous.body.value(QStringLiteral("server")).isObject());
        const QJsonObject entitlement = anonymous.body.value(QStringLiteral("entitlement")).toObject();
        QCOMPARE(entitlement.value(QStringLiteral("plan")).toString(), QStringLiteral("free"));
        QCOMPARE(entitlement.value(QStringLiteral("session_cap_minutes")).toInt(), 90);

        const QString free = m_backend.login(QStringLiteral("free@selu.test"));
        QCOMPARE(m_backend.get(QStringLiteral("/free/server"), free)
                     .body.value(QStringLiteral("entitlement")).toObject()
                     .value(QStringLiteral("session_cap_minutes")).toInt(),
                 30);
    }

    void plansAndAdConfiguration()
    {
        const auto plans = m_backend.get(QStringLiteral("/plans"));
        QCOMPARE(plans.status, 200);
        const QJsonArray list = plans.body.value(QStringLiteral("data")).toArray();
        QVERIFY(!list.isEmpty());
        for (const QJsonValue &v : list) {
            const QJsonObject p = v.toObject();
            QVERIFY(p.value(QStringLiteral("id")).isDouble());
            QVERIFY(p.value(QStringLiteral("name")).isString());
            QVERIFY(p.value(QStringLiteral("code")).isString());
            QVERIFY(p.value(QStringLiteral("price")).isDouble());
            for (const QJsonValue &f : p.value(QStringLiteral("features")).toArray())
                QVERIFY(f.isString());
        }

        const QJsonObject ad = m_backend.get(QStringLiteral("/ad-config")).body.value(QStringLiteral("data")).toObject();
        QCOMPARE(ad.value(QStringLiteral("enabled")).toBool(false), true);
        QCOMPARE(ad.value(QStringLiteral("frequency_cap_per_hour")).toInt(), 5);
        QCOMPARE(ad.value(QStringLiteral("placements")).toObject().size(), 5);
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        QTest::newRow("not json") << QByteArray("POST") << "/auth/login" << QByteArray("email=a") << 400
                                  << "The request body must be a JSON object";
        QTest::newRow("json list") << QByteArray("POST") << "/auth/register" << QByteArray("[]") << 400
                                   << "The request body must be a JSON object";
        QTest::newRow("empty body") << QByteArray("POST") << "/free/disconnect" << QByteArray() << 400
                                    << "The request body must be a JSON object";
        QTest::newRow("missing key") << QByteArray("POST") << "/auth/login" << QByteArray(R"({"email":"a@b.co"})")
                                     << 400 << "\"password\" is required";
        QTest::newRow("null key") << QByteArray("POST") << "/free/connect"
                                  << QByteArray(R"({"device_id":"d","server_id":null})") << 400
                                  << "\"server_id\" is required";
        QTest::newRow("text for integer") << QByteArray("POST") << "/free/connect"
                                          << QByteArray(R"({"device_id":"d","server_id":"1"})") << 400
                                          << "\"server_id\" must be an integer";
        QTest::newRow("fraction for integer") << QByteArray("POST") << "/favourites"
                                              << QByteArray(R"({"device_id":"d","server_id":1.5})") << 400
                                              << "\"server_id\" must be an integer";
        QTest::newRow("number for text") << QByteArray("POST") << "/activate" << QByteArray(R"({"token":42})")
                                         << 400 << "\"token\" must be a text";
        QTest::newRow("bad email") << QByteArray("POST") << "/auth/register"
                                   << QByteArray(R"({"email":"nobody","password":"long enough"})") << 400
                                   << "Please enter a valid email address";
        QTest::newRow("unknown path") << QByteArray("GET") << "/nothing-here" << QByteArray() << 404 << "Not found";
        QTest::newRow("wrong method") << QByteArray("PUT") << "/plans" << QByteArray("{}") << 405
                                      << "Method not allowed";
        QTest::newRow("non-numeric id") << QByteArray("DELETE") << "/peers/abc" << QByteArray() << 404
                                        << "Not found";
        QTest::newRow("over 1 MiB") << QByteArray("POST") << "/chat"
                                    << QByteArray(R"({"message":")") + QByteArray(1024 * 1024, 'a') + "\"}" << 413
                                    << "The request body is too large (the limit is 1 MiB)";
    }

    void refusesBadInput()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        const auto reply = m_backend.requestRaw(method, path, body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.message(), message);
        QCOMPARE(reply.body.value(QStringLiteral("success")).toBool(true), false);
        QVERIFY(m_backend.running());
    }

    void faultsForceStatusesAndDelays()
    {
        BackendProcess faulty;
        QVERIFY2(faulty.start({QStringLiteral("--fault"), QStringLiteral("/api/plans=500:300"), QStringLiteral("--fault"),
                               QStringLiteral("/ad-config=200:300"), QStringLiteral("--fault"),
                               QStringLiteral("/auth/*=429")}),
                 qPrintable(faulty.error()));
        const auto plans = faulty.get(QStringLiteral("/plans"));
        QCOMPARE(plans.status, 500);
        QVERIFY(plans.elapsedMs >= 300);
        QVERIFY(!plans.message().isEmpty());

        const auto ad = faulty.get(QStringLiteral("/ad-config"));
        QCOMPARE(ad.status, 200); // a 2xx fault only delays the real answer
        QVERIFY(ad.elapsedMs >= 300);
        QVERIFY(ad.body.value(QStringLiteral("data")).isObject());

        const auto login = faulty.post(QStringLiteral("/auth/login"), {});
        QCOMPARE(login.status, 429);
        QVERIFY(login.body.value(QStringLiteral("retry_after")).isDouble());
        QCOMPARE(faulty.get(QStringLiteral("/free/servers")).status, 200);
    }

    void seedAndAdConfigFilesReplaceTheBuiltIns()
    {
        BackendProcess custom;
        const QString seed = custom.dir() + QStringLiteral("/seed.json");
        writeFile(seed, R"({"settings": {"free_session_cap_minutes": 45},
            "servers": [{"id": 7, "name": "Only", "hostname": "only.test", "city": "Nairobi",
                         "country_code": "KE", "status": "active"}],
            "plans": [], "accounts": []})");
        const QString ad = custom.dir() + QStringLiteral("/ad.json");
        writeFile(ad, "null");
        QVERIFY2(custom.start({QStringLiteral("--seed"), seed, QStringLiteral("--ad-config"), ad}),
                 qPrintable(custom.error()));
        const QJsonArray servers = custom.get(QStringLiteral("/free/servers")).body.value(QStringLiteral("data")).toArray();
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers[0].toObject().value(QStringLiteral("max_peers")).toInt(), 500);
        QVERIFY(custom.get(QStringLiteral("/ad-config")).body.value(QStringLiteral("data")).isNull());
        const auto session = custom.post(QStringLiteral("/free/connect"),
                                         {{QStringLiteral("device_id"), QStringLiteral("d1")},
                                          {QStringLiteral("server_id"), 7},
                                          {QStringLiteral("device_name"), QStringLiteral("Mac")}});
        QCOMPARE(session.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("session_cap_minutes")).toInt(),
                 45);
    }

    void refusesToStartWithABadSeedOrOption_data()
    {
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("duplicate server") << QByteArray(R"({"servers": [
            {"id": 1, "name": "A", "hostname": "a.test", "city": "X", "country_code": "KE", "status": "active"},
            {"id": 1, "name": "B", "hostname": "b.test", "city": "Y", "country_code": "KE", "status": "active"}]})")
                                          << QStringList() << "duplicate id 1";
        QTest::newRow("bad token") << QByteArray(R"({"accounts": [{"access_token": "ABC"}]})") << QStringList()
                                   << "SELU-XXXX-XXXX-XXXX";
        QTest::newRow("whatsapp without a phone")
            << QByteArray(R"({"accounts": [{"email": "a@b.test", "password": "pw-123456", "code_channel": "whatsapp",
                                            "access_token": "SELU-AAAA-BBBB-CCCC"}]})")
            << QStringList() << "needs a phone";
        QTest::newRow("device on an unknown server")
            << QByteArray(R"({"accounts": [{"access_token": "SELU-AAAA-BBBB-CCCC",
                                            "devices": [{"name": "Mac", "server_id": 99}]}]})")
            << QStringList() << "\"server_id\" 99 is not a seed server";
        QTest::newRow("more devices than allowed")
            << QByteArray(R"({"accounts": [{"access_token": "SELU-AAAA-BBBB-CCCC", "max_devices": 1,
                                            "devices": [{"name": "A"}, {"name": "B"}]}]})")
            << QStringList() << "more \"devices\" than \"max_devices\" allows";
        QTest::newRow("instant sign-up with a password")
            << QByteArray(R"({"accounts": [{"email": "a@b.test", "password": "pw-123456", "verify_at_sign_up": true,
                                            "access_token": "SELU-AAAA-BBBB-CCCC"}]})")
            << QStringList() << "the password is chosen at sign-up";
        QTest::newRow("bad fault") << QByteArray("{}") << QStringList{QStringLiteral("--fault"), QStringLiteral("/x=abc")}
                                   << "--fault";
    }

    void refusesToStartWithABadSeedOrOption()
    {
        QFETCH(QByteArray, seed);
        QFETCH(QStringList, args);
        QFETCH(QString, complaint);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("seed.json")), seed);
        QProcess p;
        p.start(BackendProcess::program(), QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                       QStringLiteral("--seed"), dir.filePath(QStringLiteral("seed.json"))}
                                               + args);
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(p.exitCode() != 0);
        QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(complaint), qPrintable(complaint));
    }

    void servesHttpsWithTheGivenCertificate()
    {
        BackendProcess tls;
        const QString cert = tls.dir() + QStringLiteral("/cert.pem");
        const QString key = tls.dir() + QStringLiteral("/key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       key, QStringLiteral("-out"), cert});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        QVERIFY2(tls.start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}), qPrintable(tls.error()));
        QVERIFY(tls.baseUrl().startsWith(QLatin1String("https://")));

        // Without trusting the certificate the client refuses the connection.
        QCOMPARE(tls.get(QStringLiteral("/plans")).status, 0);
        QFile pem(cert);
        QVERIFY(pem.open(QIODevice::ReadOnly));
        tls.setCaCertificates(QSslCertificate::fromData(pem.readAll()));
        const auto plans = tls.get(QStringLiteral("/plans"));
        QVERIFY2(plans.status == 200, qPrintable(plans.networkError));
        QVERIFY(plans.body.value(QStringLiteral("data")).isArray());
    }

    void stopsCleanlyOnTerm() { QCOMPARE(m_backend.stop(), 0); }
};

QTEST_GUILESS_MAIN(TestBackendCatalogue)
#include "tst_backend_catalogue.moc"
