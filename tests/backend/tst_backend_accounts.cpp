// Accounts of selu-devbackend: sign-up with codes, sign-in, bearer tokens,
// recovery, access tokens with their device limit, and the current user.
#include "backend_process.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("selu-demo-2024");

QJsonObject credentials(const QString &email, const QString &password)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

} // namespace

class TestBackendAccounts : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;

    // Registers and returns the code from the outbox.
    QString registerAccount(const QString &email, const QString &password = QStringLiteral("a-long-password"))
    {
        const auto r = m_backend.post(QStringLiteral("/auth/register"), credentials(email, password));
        if (r.status != 201)
            return {};
        return m_backend.lastCode(email);
    }

private slots:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.error())); }

    void signUpWithACode()
    {
        const auto reg = m_backend.post(QStringLiteral("/auth/register"),
                                        credentials(QStringLiteral("  New.User@Example.COM "), QStringLiteral("a-long-password")));
        QCOMPARE(reg.status, 201);
        QCOMPARE(reg.body.value(QStringLiteral("email")).toString(), QStringLiteral("new.user@example.com"));
        QCOMPARE(reg.body.value(QStringLiteral("verified")).toBool(true), false);
        QVERIFY(!reg.body.contains(QStringLiteral("bearer_token")));
        const QString code = m_backend.lastCode(QStringLiteral("new.user@example.com"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}$")).match(code).hasMatch());

        // Not signed in before the code is confirmed.
        QCOMPARE(m_backend.post(QStringLiteral("/auth/login"),
                                credentials(QStringLiteral("new.user@example.com"), QStringLiteral("a-long-password")))
                     .status,
                 403);

        const QString wrong = code == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        const auto bad = m_backend.post(QStringLiteral("/auth/verify-otp"),
                                        {{QStringLiteral("code"), wrong}, {QStringLiteral("email"), QStringLiteral("new.user@example.com")}});
        QCOMPARE(bad.status, 400);
        QCOMPARE(bad.message(), QStringLiteral("Invalid or expired verification code"));

        const auto ok = m_backend.post(QStringLiteral("/auth/verify-otp"),
                                       {{QStringLiteral("code"), QStringLiteral(" ") + code},
                                        {QStringLiteral("email"), QStringLiteral("NEW.USER@example.com")}});
        QCOMPARE(ok.status, 200);
        const QString bearer = ok.body.value(QStringLiteral("bearer_token")).toString();
        QVERIFY(!bearer.isEmpty());
        QVERIFY(QRegularExpression(QStringLiteral("^SELU-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$"))
                    .match(ok.body.value(QStringLiteral("access_token")).toString()).hasMatch());
        const QJsonObject user = ok.body.value(QStringLiteral("user")).toObject();
        QVERIFY(user.value(QStringLiteral("id")).isDouble());
        QVERIFY(user.value(QStringLiteral("name")).isString());

        const auto me = m_backend.get(QStringLiteral("/user"), bearer);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("plan")).toString(), QStringLiteral("free"));

        // The code is spent, and the address is taken.
        QCOMPARE(m_backend.post(QStringLiteral("/auth/verify-otp"),
                                {{QStringLiteral("code"), code}, {QStringLiteral("email"), QStringLiteral("new.user@example.com")}})
                     .status,
                 400);
        const auto again = m_backend.post(QStringLiteral("/auth/register"),
                                          credentials(QStringLiteral("new.user@example.com"), QStringLiteral("another-password")));
        QCOMPARE(again.status, 409);
        QCOMPARE(again.message(), QStringLiteral("An account with this email already exists. Please sign in."));
        QVERIFY(!m_backend.login(QStringLiteral("new.user@example.com"), QStringLiteral("a-long-password")).isEmpty());
    }

    void signUpPasswordLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("5") << 5 << 400 << "Password must be at least 6 characters";
        QTest::newRow("6") << 6 << 201 << "Verification code sent to length6@example.com";
        QTest::newRow("200") << 200 << 201 << "Verification code sent to length200@example.com";
        QTest::newRow("201") << 201 << 400 << "Password is too long";
    }

    void signUpPasswordLength()
    {
        QFETCH(int, length);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString email = QStringLiteral("length%1@example.com").arg(length);
        const auto r = m_backend.post(QStringLiteral("/auth/register"), credentials(email, QString(length, QLatin1Char('p'))));
        QCOMPARE(r.status, status);
        QCOMPARE(r.message(), message);
        QCOMPARE(m_backend.lastCode(email).isEmpty(), status != 201);
    }

    void codesExpireAndResendsAreThrottled()
    {
        const QString email = QStringLiteral("slow@example.com");
        const QString first = registerAccount(email);
        QVERIFY(!first.isEmpty());
        const QJsonObject who{{QStringLiteral("type"), QStringLiteral("registration")}, {QStringLiteral("email"), email}};

        const auto early = m_backend.post(QStringLiteral("/auth/resend-otp"), who);
        QCOMPARE(early.status, 429);
        const int wait = early.body.value(QStringLiteral("retry_after")).toInt();
        QVERIFY(wait > 0 && wait <= 60);
        QVERIFY(early.message().contains(QString::number(wait)));

        m_backend.advanceClock(61);
        const auto resent = m_backend.post(QStringLiteral("/auth/resend-otp"), who);
        QCOMPARE(resent.status, 200);
        QVERIFY(resent.message().toLower().contains(QStringLiteral("sent")));
        const QString second = m_backend.lastCode(email);

        // Ten minutes later the new code is worthless too.
        m_backend.advanceClock(10 * 60 + 1);
        const auto late = m_backend.post(QStringLiteral("/auth/verify-otp"),
                                         {{QStringLiteral("code"), second}, {QStringLiteral("email"), email}});
        QCOMPARE(late.status, 400);
        QCOMPARE(late.message(), QStringLiteral("Invalid or expired verification code"));
    }

    void aCodeIsSpentAfterFiveMisses()
    {
        const QString email = QStringLiteral("guesser@example.com");
        const QString code = registerAccount(email);
        QVERIFY(!code.isEmpty());
        const QString wrong = code == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m_backend.post(QStringLiteral("/auth/verify-otp"),
                                    {{QStringLiteral("code"), wrong}, {QStringLiteral("email"), email}})
                         .status,
                     400);
        const auto right = m_backend.post(QStringLiteral("/auth/verify-otp"),
                                          {{QStringLiteral("code"), code}, {QStringLiteral("email"), email}});
        QCOMPARE(right.status, 400);
        QCOMPARE(right.message(), QStringLiteral("Too many attempts. Please request a new code."));
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("normalised e-mail") << " PREMIUM@Selu.Test " << kPassword << 200 << "Signed in";
        QTest::newRow("wrong password") << "premium@selu.test" << "selu-demo-2025" << 401 << "Incorrect email or password";
        QTest::newRow("password is not trimmed") << "premium@selu.test" << kPassword + " " << 401
                                                 << "Incorrect email or password";
        QTest::newRow("unknown e-mail") << "nobody@selu.test" << kPassword << 401 << "Incorrect email or password";
        QTest::newRow("suspended") << "suspended@selu.test" << kPassword << 403
                                   << "This account has been suspended. Please contact support.";
    }

    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        const auto r = m_backend.post(QStringLiteral("/auth/login"), credentials(email, password));
        QCOMPARE(r.status, status);
        QCOMPARE(r.message(), message);
        QCOMPARE(r.body.value(QStringLiteral("success")).toBool(), status == 200);
        QCOMPARE(r.body.contains(QStringLiteral("bearer_token")), status == 200);
    }

    void signInAnswersAnEntitlement()
    {
        const auto premium = m_backend.post(QStringLiteral("/auth/login"), credentials(QStringLiteral("premium@selu.test"), kPassword));
        const QJsonObject pe = premium.body.value(QStringLiteral("entitlement")).toObject();
        QCOMPARE(pe.value(QStringLiteral("plan")).toString(), QStringLiteral("premium"));
        QCOMPARE(pe.value(QStringLiteral("is_ad_free")).toBool(), true);
        QVERIFY(pe.value(QStringLiteral("session_cap_minutes")).isNull());
        QVERIFY(QDateTime::fromString(pe.value(QStringLiteral("expires_at")).toString(), Qt::ISODateWithMs).isValid());

        const auto free = m_backend.post(QStringLiteral("/auth/login"), credentials(QStringLiteral("free@selu.test"), kPassword));
        const QJsonObject fe = free.body.value(QStringLiteral("entitlement")).toObject();
        QCOMPARE(fe.value(QStringLiteral("session_cap_minutes")).toInt(), 30);
        QCOMPARE(fe.value(QStringLiteral("max_devices")).toInt(), 2);

        const auto expired = m_backend.post(QStringLiteral("/auth/login"), credentials(QStringLiteral("expired@selu.test"), kPassword));
        QCOMPARE(expired.body.value(QStringLiteral("entitlement")).toObject().value(QStringLiteral("is_expired")).toBool(), true);
        QCOMPARE(expired.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
                 QStringLiteral("expired@selu.test"));
    }

    void accountEndpointsCheckTheBearerToken_data()
    {
        QTest::addColumn<QString>("bearer");
        QTest::newRow("missing") << QString();
        QTest::newRow("made up") << QStringLiteral("sbt_not-a-real-token");
    }

    void accountEndpointsCheckTheBearerToken()
    {
        QFETCH(QString, bearer);
        for (const char *path : {"/user", "/account", "/servers", "/peers"}) {
            const auto r = m_backend.get(QLatin1String(path), bearer);
            QCOMPARE(r.status, 401);
            QVERIFY2(!r.message().isEmpty(), path);
        }
        QCOMPARE(m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("hi")}}, bearer).status, 401);
    }

    void accountReportsAnUnclaimedPurchase()
    {
        const auto free = m_backend.get(QStringLiteral("/account"), m_backend.login(QStringLiteral("free@selu.test")));
        QCOMPARE(free.status, 200);
        QCOMPARE(free.body.value(QStringLiteral("unclaimed_premium")).toBool(false), true);
        const auto premium = m_backend.get(QStringLiteral("/account"), m_backend.login(QStringLiteral("premium@selu.test")));
        QCOMPARE(premium.body.value(QStringLiteral("unclaimed_premium")).toBool(true), false);

        const QJsonObject user = m_backend.get(QStringLiteral("/user"), m_backend.login(QStringLiteral("expired@selu.test")))
                                     .body.value(QStringLiteral("data")).toObject();
        for (const char *key : {"id", "plan", "max_devices", "status"})
            QVERIFY2(user.contains(QLatin1String(key)), key);
        QCOMPARE(user.value(QStringLiteral("is_plan_expired")).toBool(), true);
    }

    void recoveryReturnsTheAccessToken()
    {
        const auto byEmail = m_backend.post(QStringLiteral("/auth/recover"), {{QStringLiteral("email"), QStringLiteral(" Premium@selu.test")}});
        QCOMPARE(byEmail.status, 200);
        QCOMPARE(byEmail.body.value(QStringLiteral("channel")).toString(), QStringLiteral("email"));
        QCOMPARE(byEmail.body.value(QStringLiteral("email")).toString(), QStringLiteral("premium@selu.test"));
        QVERIFY(byEmail.body.value(QStringLiteral("phone")).isNull()); // not disclosed to someone who only knows the address

        const QString code = m_backend.lastCode(QStringLiteral("premium@selu.test"));
        const auto verified = m_backend.post(QStringLiteral("/auth/verify-recovery"),
                                             {{QStringLiteral("code"), code}, {QStringLiteral("email"), QStringLiteral("premium@selu.test")}});
        QCOMPARE(verified.status, 200);
        QCOMPARE(verified.body.value(QStringLiteral("access_token")).toString(), QStringLiteral("SELU-PREM-DEMO-0001"));
        QVERIFY(!verified.body.contains(QStringLiteral("bearer_token")));
        QCOMPARE(verified.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Amina Premium"));

        const auto byPhone = m_backend.post(QStringLiteral("/auth/recover"), {{QStringLiteral("phone"), QStringLiteral("+254 700 000 002")}});
        QCOMPARE(byPhone.status, 200);
        QCOMPARE(byPhone.body.value(QStringLiteral("channel")).toString(), QStringLiteral("whatsapp"));
        QVERIFY(!m_backend.lastCode(QStringLiteral("+254700000002")).isEmpty());

        const auto unknown = m_backend.post(QStringLiteral("/auth/recover"), {{QStringLiteral("email"), QStringLiteral("ghost@selu.test")}});
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.message(), QStringLiteral("No account found with these details"));
        QCOMPARE(m_backend.post(QStringLiteral("/auth/recover"), QJsonObject()).status, 400);
        const auto wrong = m_backend.post(QStringLiteral("/auth/verify-recovery"),
                                          {{QStringLiteral("code"), QStringLiteral("12345")}, {QStringLiteral("phone"), QStringLiteral("+254700000002")}});
        QCOMPARE(wrong.status, 400);
    }

    void activationHonoursTheDeviceLimit()
    {
        // SELU-TOKN-DEMO-0005 allows one device.
        const QJsonObject typed{{QStringLiteral("token"), QStringLiteral("  selu-tokn-demo-0005 ")},
                                {QStringLiteral("device_name"), QJsonValue()},
                                {QStringLiteral("device_type"), QJsonValue()}};
        const auto first = m_backend.post(QStringLiteral("/activate"), typed);
        QCOMPARE(first.status, 200);
        const QString bearer = first.body.value(QStringLiteral("api_token")).toString();
        QVERIFY(!bearer.isEmpty());
        const QJsonObject user = first.body.value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("plan")).toString(), QStringLiteral("premium"));
        QCOMPARE(user.value(QStringLiteral("max_devices")).toInt(), 1);
        QCOMPARE(m_backend.get(QStringLiteral("/user"), bearer).status, 200);

        const auto second = m_backend.post(QStringLiteral("/activate"), typed);
        QCOMPARE(second.status, 403);
        QVERIFY2(second.message().toLower().contains(QStringLiteral("device limit")), qPrintable(second.message()));

        const QJsonObject token{{QStringLiteral("token"), QStringLiteral("SELU-TOKN-DEMO-0005")}};
        const auto devices = m_backend.post(QStringLiteral("/token/devices"), token);
        QCOMPARE(devices.status, 200);
        QCOMPARE(devices.body.value(QStringLiteral("max_devices")).toInt(), 1);
        QCOMPARE(devices.body.value(QStringLiteral("current_devices")).toInt(), 1);
        const QJsonObject device = devices.body.value(QStringLiteral("data")).toArray().at(0).toObject();
        QVERIFY(device.value(QStringLiteral("id")).isDouble());
        QCOMPARE(device.value(QStringLiteral("is_active")).toBool(), true);
        QVERIFY(QDateTime::fromString(device.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs).isValid());

        const auto missing = m_backend.post(QStringLiteral("/token/devices/remove"),
                                            {{QStringLiteral("token"), QStringLiteral("SELU-TOKN-DEMO-0005")},
                                             {QStringLiteral("device_id"), 999999}});
        QCOMPARE(missing.status, 404);
        const auto removed = m_backend.post(QStringLiteral("/token/devices/remove"),
                                            {{QStringLiteral("token"), QStringLiteral("selu-tokn-demo-0005")},
                                             {QStringLiteral("device_id"), device.value(QStringLiteral("id"))}});
        QCOMPARE(removed.status, 200);
        QCOMPARE(removed.body.value(QStringLiteral("success")).toBool(), true);

        // The removed device's session is gone; the freed slot takes a new one.
        QCOMPARE(m_backend.get(QStringLiteral("/user"), bearer).status, 401);
        QCOMPARE(m_backend.post(QStringLiteral("/activate"), typed).status, 200);
    }

    // SELU-FULL-DEMO-0007 allows one device and "Office MacBook" already holds it.
    void aTokenInUseElsewhereFreesItsDeviceOnRequest()
    {
        const QJsonObject token{{QStringLiteral("token"), QStringLiteral("SELU-FULL-DEMO-0007")}};
        QJsonObject activation = token;
        activation.insert(QStringLiteral("device_name"), QJsonValue());
        activation.insert(QStringLiteral("device_type"), QJsonValue());
        const auto refused = m_backend.post(QStringLiteral("/activate"), activation);
        QCOMPARE(refused.status, 403);
        QVERIFY2(refused.message().toLower().contains(QStringLiteral("device limit")), qPrintable(refused.message()));

        const auto listed = m_backend.post(QStringLiteral("/token/devices"), token);
        QCOMPARE(listed.status, 200);
        QCOMPARE(listed.body.value(QStringLiteral("max_devices")).toInt(), 1);
        QCOMPARE(listed.body.value(QStringLiteral("current_devices")).toInt(), 1);
        const QJsonArray devices = listed.body.value(QStringLiteral("data")).toArray();
        QCOMPARE(devices.size(), 1);
        const QJsonObject office = devices[0].toObject();
        QCOMPARE(office.value(QStringLiteral("device_name")).toString(), QStringLiteral("Office MacBook"));
        QCOMPARE(office.value(QStringLiteral("device_type")).toString(), QStringLiteral("macos"));
        QCOMPARE(office.value(QStringLiteral("is_active")).toBool(), true);
        QCOMPARE(office.value(QStringLiteral("server")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("London #1"));
        for (const char *key : {"created_at", "last_handshake"})
            QVERIFY2(QDateTime::fromString(office.value(QLatin1String(key)).toString(), Qt::ISODateWithMs).isValid(), key);

        QJsonObject removal = token;
        removal.insert(QStringLiteral("device_id"), office.value(QStringLiteral("id")));
        QCOMPARE(m_backend.post(QStringLiteral("/token/devices/remove"), removal).status, 200);
        const auto activated = m_backend.post(QStringLiteral("/activate"), activation);
        QCOMPARE(activated.status, 200);

        // The old device's peer went with it: the account starts without peers.
        const QString bearer = activated.body.value(QStringLiteral("api_token")).toString();
        const auto peers = m_backend.get(QStringLiteral("/peers"), bearer);
        QCOMPARE(peers.status, 200);
        QCOMPARE(peers.body.value(QStringLiteral("data")).toArray().size(), 0);
        const QJsonArray now = m_backend.post(QStringLiteral("/token/devices"), token).body.value(QStringLiteral("data")).toArray();
        QCOMPARE(now.size(), 1);
        QVERIFY(now[0].toObject().value(QStringLiteral("id")) != office.value(QStringLiteral("id")));
    }

    void activationRefusals_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << "SELU-AAAA-BBBB-CCCC" << 401 << "Invalid or expired token";
        QTest::newRow("suspended") << "SELU-SUSP-DEMO-0004" << 403 << "Access denied. This account is suspended.";
    }

    void activationRefusals()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, message);
        const auto r = m_backend.post(QStringLiteral("/activate"), {{QStringLiteral("token"), token}});
        QCOMPARE(r.status, status);
        QCOMPARE(r.message(), message);
        QCOMPARE(r.body.value(QStringLiteral("success")).toBool(true), false);
        QCOMPARE(m_backend.post(QStringLiteral("/token/devices"), {{QStringLiteral("token"), QStringLiteral("SELU-AAAA-BBBB-CCCC")}}).status,
                 401);
    }

    void neverLogsSecrets()
    {
        const QString bearer = m_backend.login(QStringLiteral("premium@selu.test"));
        QVERIFY(!bearer.isEmpty());
        QCOMPARE(m_backend.stop(), 0);
        const QByteArray log = m_backend.output();
        QVERIFY(log.contains("POST /api/auth/login"));
        for (const QByteArray &secret : {kPassword.toUtf8(), QByteArray("a-long-password"), bearer.toUtf8(),
                                         QByteArray("sbt_"), QByteArray("fst_"), QByteArray("PrivateKey")})
            QVERIFY2(!log.contains(secret), secret.constData());
    }
};

QTEST_GUILESS_MAIN(TestBackendAccounts)
#include "tst_backend_accounts.moc"
