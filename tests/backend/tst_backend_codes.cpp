// Codes of selu-devbackend: the wait before another code, the channel a code
// goes by, the demo sign-up that needs no code, and the names that code
// verification answers carry.
#include "backend_process.h"

#include <QFile>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("selu-demo-2024");

QJsonObject email(const QString &address)
{
    return {{QStringLiteral("email"), address}};
}

QString nameIn(const BackendProcess::Reply &r)
{
    const QJsonValue name = r.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QStringLiteral("<not a text>");
}

} // namespace

class TestBackendCodes : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;
    // A seed of its own: only the old single resend wait, and accounts without names.
    BackendProcess m_custom;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(), qPrintable(m_backend.error()));
        QFile seed(m_custom.dir() + QStringLiteral("/seed.json"));
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write(R"({"settings": {"code_resend_seconds": 5, "code_resend_seconds_recovery": 20},
            "accounts": [
              {"email": "nameless@example.com", "password": "pw-123456", "name": "  ", "access_token": "SELU-NONA-MEAA-0001"},
              {"phone": "+254711000001", "access_token": "SELU-PHON-EONL-0002"}]})");
        seed.close();
        QVERIFY2(m_custom.start({QStringLiteral("--seed"), seed.fileName()}), qPrintable(m_custom.error()));
    }

    void startUpListsTheNewDemoEntries()
    {
        const QByteArray out = m_backend.output();
        for (const QByteArray &entry : {QByteArray("instant@selu.test"), QByteArray("SELU-INST-DEMO-0008"),
                                        QByteArray("awaiting sign-up"), QByteArray("whatsapp@selu.test"),
                                        QByteArray("SELU-WAPP-DEMO-0009"), QByteArray("SELU-FULL-DEMO-0007")})
            QVERIFY2(out.contains(entry), entry.constData());
        QVERIFY(!out.contains(kPassword.toUtf8()));
    }

    // The first row is the sign-up code, the others recovery codes resent as
    // the recovery screen does (by asking again) and through the resend endpoint.
    void resendWaitDependsOnThePurpose_data()
    {
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<QJsonObject>("first");
        QTest::addColumn<QString>("againPath");
        QTest::addColumn<QJsonObject>("again");
        QTest::addColumn<int>("wait");
        const QString fresh = QStringLiteral("waiting@example.com");
        QTest::newRow("registration") << "/auth/register"
                                      << QJsonObject{{QStringLiteral("email"), fresh}, {QStringLiteral("password"), kPassword}}
                                      << "/auth/resend-otp"
                                      << QJsonObject{{QStringLiteral("type"), QStringLiteral("registration")},
                                                     {QStringLiteral("email"), fresh}}
                                      << 30;
        QTest::newRow("recovery asked again") << "/auth/recover" << email(QStringLiteral("expired@selu.test"))
                                              << "/auth/recover" << email(QStringLiteral("expired@selu.test")) << 60;
        QTest::newRow("recovery resent") << "/auth/recover" << email(QStringLiteral("premium@selu.test"))
                                         << "/auth/resend-otp"
                                         << QJsonObject{{QStringLiteral("type"), QStringLiteral("recovery")},
                                                        {QStringLiteral("email"), QStringLiteral("premium@selu.test")}}
                                         << 60;
    }

    void resendWaitDependsOnThePurpose()
    {
        QFETCH(QString, firstPath);
        QFETCH(QJsonObject, first);
        QFETCH(QString, againPath);
        QFETCH(QJsonObject, again);
        QFETCH(int, wait);
        const auto sent = m_backend.post(firstPath, first);
        QVERIFY2(sent.status / 100 == 2, qPrintable(sent.message()));

        const auto atOnce = m_backend.post(againPath, again);
        QCOMPARE(atOnce.status, 429);
        QCOMPARE(atOnce.body.value(QStringLiteral("retry_after")).toInt(), wait);
        QCOMPARE(atOnce.message(), QStringLiteral("Please wait %1 seconds before requesting another code").arg(wait));

        m_backend.advanceClock(wait - 1);
        const auto oneLeft = m_backend.post(againPath, again);
        QCOMPARE(oneLeft.status, 429);
        QCOMPARE(oneLeft.body.value(QStringLiteral("retry_after")).toInt(), 1);

        m_backend.advanceClock(1);
        const auto resent = m_backend.post(againPath, again);
        QCOMPARE(resent.status, 200);
        QVERIFY(resent.message().toLower().contains(QStringLiteral("sent")));
    }

    void theOldResendKeyIsTheDefaultOfBothPurposes()
    {
        const QJsonObject signUp{{QStringLiteral("email"), QStringLiteral("new@example.com")},
                                 {QStringLiteral("password"), kPassword}};
        QCOMPARE(m_custom.post(QStringLiteral("/auth/register"), signUp).status, 201);
        QCOMPARE(m_custom.post(QStringLiteral("/auth/register"), signUp).body.value(QStringLiteral("retry_after")).toInt(), 5);

        const QJsonObject recover = email(QStringLiteral("nameless@example.com"));
        QCOMPARE(m_custom.post(QStringLiteral("/auth/recover"), recover).status, 200);
        QCOMPARE(m_custom.post(QStringLiteral("/auth/recover"), recover).body.value(QStringLiteral("retry_after")).toInt(), 20);
    }

    void aDemoSignUpIsVerifiedAtOnce()
    {
        const QString address = QStringLiteral("instant@selu.test");
        const QString password = QStringLiteral("abc123"); // the shortest the app allows
        // Before its sign-up the account is not usable in any way.
        QCOMPARE(m_backend.post(QStringLiteral("/auth/login"),
                                {{QStringLiteral("email"), address}, {QStringLiteral("password"), password}})
                     .status,
                 401);
        QCOMPARE(m_backend.post(QStringLiteral("/activate"), {{QStringLiteral("token"), QStringLiteral("SELU-INST-DEMO-0008")}})
                     .status,
                 401);
        QCOMPARE(m_backend.post(QStringLiteral("/auth/recover"), email(address)).status, 404);

        const auto signUp = m_backend.post(QStringLiteral("/auth/register"),
                                           {{QStringLiteral("email"), QStringLiteral(" Instant@Selu.test")},
                                            {QStringLiteral("password"), password}});
        QCOMPARE(signUp.status / 100, 2);
        QCOMPARE(signUp.body.value(QStringLiteral("verified")).toBool(false), true);
        QCOMPARE(signUp.body.value(QStringLiteral("access_token")).toString(), QStringLiteral("SELU-INST-DEMO-0008"));
        QCOMPARE(signUp.body.value(QStringLiteral("email")).toString(), address);
        QCOMPARE(nameIn(signUp), QStringLiteral("Imani Instant"));
        QVERIFY(m_backend.lastMessage(address).isEmpty()); // no code was sent

        const QString bearer = signUp.body.value(QStringLiteral("bearer_token")).toString();
        const auto me = m_backend.get(QStringLiteral("/user"), bearer);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("email")).toString(), address);

        // From then on it is an ordinary account with the password just chosen.
        QVERIFY(!m_backend.login(address, password).isEmpty());
        QCOMPARE(m_backend.post(QStringLiteral("/auth/register"),
                                {{QStringLiteral("email"), address}, {QStringLiteral("password"), password}})
                     .status,
                 409);
        QCOMPARE(m_backend.post(QStringLiteral("/activate"), {{QStringLiteral("token"), QStringLiteral("SELU-INST-DEMO-0008")}})
                     .status,
                 200);
    }

    void codesGoByTheAccountsChannel()
    {
        const QString address = QStringLiteral("whatsapp@selu.test");
        const QString phone = QStringLiteral("+254700000009");

        // Asked by e-mail: the code goes to the account's WhatsApp, and the
        // answer names the channel but not the number.
        const auto byEmail = m_backend.post(QStringLiteral("/auth/recover"), email(address));
        QCOMPARE(byEmail.status, 200);
        QCOMPARE(byEmail.body.value(QStringLiteral("channel")).toString(), QStringLiteral("whatsapp"));
        QCOMPARE(byEmail.body.value(QStringLiteral("email")).toString(), address);
        QVERIFY(byEmail.body.value(QStringLiteral("phone")).isNull());
        QVERIFY2(!byEmail.raw.contains("700000009"), byEmail.raw.constData());
        const QJsonObject sent = m_backend.lastMessage(phone);
        QCOMPARE(sent.value(QStringLiteral("channel")).toString(), QStringLiteral("whatsapp"));
        QCOMPARE(sent.value(QStringLiteral("purpose")).toString(), QStringLiteral("recovery"));
        QVERIFY(m_backend.lastMessage(address).isEmpty());

        const auto verified = m_backend.post(QStringLiteral("/auth/verify-recovery"),
                                             {{QStringLiteral("code"), sent.value(QStringLiteral("code"))},
                                              {QStringLiteral("email"), address}});
        QCOMPARE(verified.status, 200);
        QCOMPARE(verified.body.value(QStringLiteral("access_token")).toString(), QStringLiteral("SELU-WAPP-DEMO-0009"));

        // Asked by phone: WhatsApp too, and the e-mail stays undisclosed.
        m_backend.advanceClock(60);
        const auto byPhone = m_backend.post(QStringLiteral("/auth/resend-otp"),
                                            {{QStringLiteral("type"), QStringLiteral("recovery")}, {QStringLiteral("phone"), phone}});
        QCOMPARE(byPhone.status, 200);
        QCOMPARE(byPhone.body.value(QStringLiteral("channel")).toString(), QStringLiteral("whatsapp"));
        QVERIFY(!byPhone.raw.contains("whatsapp@"));

        // An account of the default channel gets its codes by e-mail.
        const QString fresh = QStringLiteral("mail-channel@example.com");
        const auto signUp = m_backend.post(QStringLiteral("/auth/register"),
                                           {{QStringLiteral("email"), fresh}, {QStringLiteral("password"), kPassword}});
        QCOMPARE(signUp.body.value(QStringLiteral("channel")).toString(), QStringLiteral("email"));
        QCOMPARE(m_backend.lastMessage(fresh).value(QStringLiteral("channel")).toString(), QStringLiteral("email"));
    }

    void verificationAnswersAlwaysNameTheUser_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("name");
        QTest::newRow("blank name: the e-mail's local part") << "email" << "nameless@example.com" << "nameless";
        QTest::newRow("no name, no e-mail") << "phone" << "+254711000001" << "Selu VPN user";
    }

    void verificationAnswersAlwaysNameTheUser()
    {
        QFETCH(QString, key);
        QFETCH(QString, contact);
        QFETCH(QString, name);
        m_custom.advanceClock(60);
        const QJsonObject who{{key, contact}};
        QCOMPARE(m_custom.post(QStringLiteral("/auth/recover"), who).status, 200);
        QJsonObject verify = who;
        verify.insert(QStringLiteral("code"), m_custom.lastCode(contact));
        const auto verified = m_custom.post(QStringLiteral("/auth/verify-recovery"), verify);
        QCOMPARE(verified.status, 200);
        QCOMPARE(nameIn(verified), name);
    }

    void signUpVerificationNamesTheUser()
    {
        // Registered without a name: the answer still carries one.
        const QString address = QStringLiteral("jo.doe@example.com");
        QCOMPARE(m_backend.post(QStringLiteral("/auth/register"),
                                {{QStringLiteral("email"), address}, {QStringLiteral("password"), kPassword}})
                     .status,
                 201);
        const auto verified = m_backend.post(QStringLiteral("/auth/verify-otp"),
                                             {{QStringLiteral("code"), m_backend.lastCode(address)},
                                              {QStringLiteral("email"), address}});
        QCOMPARE(verified.status, 200);
        QCOMPARE(nameIn(verified), QStringLiteral("jo.doe"));
    }
};

QTEST_GUILESS_MAIN(TestBackendCodes)
#include "tst_backend_codes.moc"
