#include <core/models/json_read.h>
#include <core/platform/secure_store.h>
#include <core/providers/state_container.h>
#include <core/services/api_client.h>
#include <core/services/auth_service.h>
#include <fixtures/await.h>
#include <fixtures/fixture_server.h>
#include <fixtures/json.h>
#include <runtime/message_link.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FixtureResponse;
using selu::test::FixtureServer;
using selu::test::obj;

namespace {
const char *kActivated =
    R"({"success":true,"api_token":"bearer-act","user":{"id":12,"plan":"premium","max_devices":3,"plan_expires_at":"2027-06-01T00:00:00Z"}})";
const char *kSignedIn = R"({"success":true,"bearer_token":"bearer-login","user":{"id":5,"name":"Ann","email":"ann@example.com"},
    "entitlement":{"plan":"premium","session_cap_minutes":null,"max_devices":4}})";
const char *kVerified = R"({"user":{"id":5,"name":"Ann","email":"ann@example.com","phone":null,"plan":"free","max_devices":1},
    "bearer_token":"bearer-otp","access_token":"SELU-AAAA-BBBB-CCCC"})";
const char *kDevices = R"({"success":true,"max_devices":2,"current_devices":2,"data":[
    {"id":8,"device_name":"Mac","device_type":"macos","is_active":true,"server":{"name":"Berlin"},"created_at":"2026-11-01T00:00:00Z"},
    {"id":3,"device_name":"Phone","created_at":"2026-10-01T00:00:00Z"}]})";
} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

    FixtureServer m_server;
    MemorySecureStore m_store;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<AuthService> m_auth;

    void answer(const QString &path, int status, const QByteArray &body, int delayMs = 0)
    {
        m_server.script(QStringLiteral("*"), QStringLiteral("/api") + path, FixtureResponse::json(status, body, delayMs));
    }
    void answer(const QString &path, int status, const char *body) { answer(path, status, QByteArray(body)); }
    QByteArray lastBody() const { return m_server.requests().constLast().body; }
    std::optional<QString> storedToken() { return await(m_store.read(QStringLiteral("api_token"))); }

    // The message of the AuthException `task` fails with.
    template<typename T>
    QString failureOf(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
        } catch (const AuthException &e) {
            return e.message();
        }
        return QStringLiteral("<no AuthException>");
    }

    // Runs one operation by name, with fixed arguments.
    QCoro::Task<void> run(const QString &op)
    {
        if (op == "activateToken")
            co_await m_auth->activateToken("selu-aaaa-bbbb-cccc");
        else if (op == "login")
            co_await m_auth->login("ann@example.com", "pw");
        else if (op == "register")
            co_await m_auth->registerAccount("ann@example.com", "pw");
        else if (op == "verifyOtp")
            co_await m_auth->verifyOtp("123456", QStringLiteral("ann@example.com"), std::nullopt);
        else if (op == "resendOtp")
            co_await m_auth->resendOtp(QStringLiteral("ann@example.com"), std::nullopt);
        else if (op == "recoverAccount")
            co_await m_auth->recoverAccount(QStringLiteral("ann@example.com"), std::nullopt);
        else if (op == "verifyRecoveryOtp")
            co_await m_auth->verifyRecoveryOtp("123456", QStringLiteral("ann@example.com"), std::nullopt);
        else if (op == "getDevicesByToken")
            co_await m_auth->getDevicesByToken("SELU-AAAA-BBBB-CCCC");
        else if (op == "removeDeviceByToken")
            co_await m_auth->removeDeviceByToken("SELU-AAAA-BBBB-CCCC", 3);
    }
    static QString pathOf(const QString &op)
    {
        static const QHash<QString, QString> paths{
            {"activateToken", "/activate"},       {"login", "/auth/login"},
            {"register", "/auth/register"},       {"verifyOtp", "/auth/verify-otp"},
            {"resendOtp", "/auth/resend-otp"},    {"recoverAccount", "/auth/recover"},
            {"verifyRecoveryOtp", "/auth/verify-recovery"}, {"getDevicesByToken", "/token/devices"},
            {"removeDeviceByToken", "/token/devices/remove"}};
        return paths.value(op);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRequests();
        m_server.clearScripts();
        await(m_store.remove(QStringLiteral("api_token")));
        m_api = std::make_unique<ApiClient>(m_store, m_server.baseUrl(), std::chrono::milliseconds(3000));
        m_auth = std::make_unique<AuthService>(*m_api);
    }

    void createdThroughTheContainer()
    {
        runtime::MessageLink link;
        StateContainer container(link);
        container.provideInstance<SecureStore>(std::make_unique<MemorySecureStore>());
        QCOMPARE(&container.get<AuthService>(), &container.get<AuthService>());
    }

    void activationNormalisesAndStoresTheBearerToken()
    {
        answer("/activate", 200, kActivated);
        const AuthResult r = await(m_auth->activateToken("  selu-ab12-cd34-ef56 \n"));
        QCOMPARE(m_server.requests().constLast().method, QStringLiteral("POST"));
        QCOMPARE(lastBody(), QByteArray(R"({"token":"SELU-AB12-CD34-EF56","device_name":null,"device_type":null})"));
        QCOMPARE(r.userId, 12);
        QCOMPARE(r.plan, QStringLiteral("premium"));
        QCOMPARE(r.maxDevices, 3);
        QCOMPARE(r.planExpiresAt->toUTC(), QDateTime(QDate(2027, 6, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(storedToken(), std::optional<QString>("bearer-act"));
    }

    void activationWithoutApiTokenStoresNothing()
    {
        answer("/activate", 200, R"({"success":true,"user":{"id":1,"plan":"free","max_devices":1}})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->activateToken("t")));
        QVERIFY(!storedToken());
    }

    void activationWithoutUserFailsAfterStoring()
    {
        answer("/activate", 200, R"({"success":true,"api_token":"bearer-half"})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->activateToken("t")));
        QCOMPARE(storedToken(), std::optional<QString>("bearer-half"));
    }

    // Only the JSON boolean true passes the success test.
    void refusals_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("activate false with message")
            << "activateToken" << QByteArray(R"({"success":false,"message":"Device limit reached for this token","api_token":"x"})")
            << "Device limit reached for this token";
        QTest::newRow("activate absent") << "activateToken" << QByteArray(R"({"api_token":"x"})") << "Activation failed";
        QTest::newRow("activate text true") << "activateToken" << QByteArray(R"({"success":"true","api_token":"x"})")
                                            << "Activation failed";
        QTest::newRow("activate number 1") << "activateToken" << QByteArray(R"({"success":1,"api_token":"x"})")
                                           << "Activation failed";
        QTest::newRow("login false") << "login" << QByteArray(R"({"success":false,"bearer_token":"x"})") << "Sign in failed";
        QTest::newRow("devices false") << "getDevicesByToken" << QByteArray(R"({"success":false})")
                                       << "Failed to get devices";
        QTest::newRow("remove false with message")
            << "removeDeviceByToken" << QByteArray(R"({"success":false,"message":"Not yours"})") << "Not yours";
        QTest::newRow("remove absent") << "removeDeviceByToken" << QByteArray("{}") << "Failed to remove device";
    }
    void refusals()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        answer(pathOf(op), 200, body);
        QCOMPARE(failureOf(run(op)), message);
        QVERIFY(!storedToken());
    }

    // HTTP failures: the backend's message, else the operation's text for the
    // status, else its prefix and the HTTP client's own description.
    void failureTable_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // ending in ": " means a prefix followed by a description
        const QByteArray none;
        QTest::newRow("activate 401") << "activateToken" << 401 << none << "Invalid or expired token";
        QTest::newRow("activate 403") << "activateToken" << 403 << none << "Access denied. Please check your account status.";
        QTest::newRow("activate 403 device limit")
            << "activateToken" << 403 << QByteArray(R"j({"message":"Device limit reached (3 of 3)"})j")
            << "Device limit reached (3 of 3)";
        QTest::newRow("activate 500") << "activateToken" << 500 << none << "Activation failed: ";
        QTest::newRow("login 401") << "login" << 401 << none << "Incorrect email or password";
        QTest::newRow("login 401 with message") << "login" << 401 << QByteArray(R"({"message":"Please verify your email first"})")
                                                << "Please verify your email first";
        QTest::newRow("login 401 message not a text") << "login" << 401 << QByteArray(R"({"message":5})")
                                                      << "Incorrect email or password";
        QTest::newRow("login 400 not in the table") << "login" << 400 << none << "Sign in failed: ";
        QTest::newRow("register 409") << "register" << 409 << none
                                      << "An account with this email already exists. Please sign in.";
        QTest::newRow("register 500") << "register" << 500 << QByteArray("oops") << "Registration failed: ";
        QTest::newRow("verify 400") << "verifyOtp" << 400 << none << "Invalid or expired verification code";
        QTest::newRow("verify 422") << "verifyOtp" << 422 << none << "Verification failed: ";
        QTest::newRow("resend 429") << "resendOtp" << 429 << none << "Please wait before requesting another code";
        QTest::newRow("resend 500") << "resendOtp" << 500 << none << "Failed to resend code: ";
        QTest::newRow("recover 404") << "recoverAccount" << 404 << none << "No account found with these details";
        QTest::newRow("recover 500") << "recoverAccount" << 500 << none << "Recovery failed: ";
        QTest::newRow("verify recovery 400") << "verifyRecoveryOtp" << 400 << none << "Invalid or expired verification code";
        QTest::newRow("verify recovery 500") << "verifyRecoveryOtp" << 500 << none << "Verification failed: ";
        QTest::newRow("devices 401") << "getDevicesByToken" << 401 << none << "Failed to get devices: ";
        QTest::newRow("devices 404 with message") << "getDevicesByToken" << 404 << QByteArray(R"({"message":"Unknown token"})")
                                                  << "Unknown token";
        QTest::newRow("remove 500") << "removeDeviceByToken" << 500 << none << "Failed to remove device: ";
    }
    void failureTable()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        answer(pathOf(op), status, body);
        const QString got = failureOf(run(op));
        if (message.endsWith(QStringLiteral(": "))) {
            QVERIFY2(got.startsWith(message), qPrintable(got));
            QVERIFY2(got.contains(QString::number(status)), qPrintable(got)); // the client's description follows
        } else {
            QCOMPARE(got, message);
        }
        QVERIFY(!storedToken());
    }

    void timeoutGivesPrefixAndDescription()
    {
        ApiClient quick(m_store, m_server.baseUrl(), std::chrono::milliseconds(200));
        AuthService auth(quick);
        answer("/auth/login", 200, QByteArray(kSignedIn), 2000);
        const QString got = failureOf(auth.login("ann@example.com", "pw"));
        QVERIFY2(got.startsWith(QStringLiteral("Sign in failed: ")), qPrintable(got));
        QVERIFY2(got.size() > QStringLiteral("Sign in failed: ").size(), qPrintable(got));
    }

    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("fraction cut") << QByteArray(R"({"retry_after":42.7})") << "Please wait 42 seconds before requesting another code";
        QTest::newRow("text number") << QByteArray(R"({"retry_after":"15"})") << "Please wait 15 seconds before requesting another code";
        QTest::newRow("text no number") << QByteArray(R"({"retry_after":"x"})") << "Please wait 60 seconds before requesting another code";
        QTest::newRow("before the message") << QByteArray(R"({"retry_after":30,"message":"Slow down"})")
                                            << "Please wait 30 seconds before requesting another code";
        QTest::newRow("null falls to the message") << QByteArray(R"({"retry_after":null,"message":"Slow down"})") << "Slow down";
        // Out of range: held to a day (or nothing) before any conversion.
        QTest::newRow("huge number") << QByteArray(R"({"retry_after":1e300})") << "Please wait 86400 seconds before requesting another code";
        QTest::newRow("huge integer text") << QByteArray(R"({"retry_after":"9000000000000"})")
                                           << "Please wait 86400 seconds before requesting another code";
        QTest::newRow("negative") << QByteArray(R"({"retry_after":-1e300})") << "Please wait 0 seconds before requesting another code";
    }
    void retryAfter()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        answer("/auth/resend-otp", 429, body);
        QCOMPARE(failureOf(m_auth->resendOtp(QStringLiteral("a@b.c"), std::nullopt)), message);
    }

    void retryAfterOnlyForResend()
    {
        answer("/auth/verify-otp", 400, R"({"retry_after":10})");
        QCOMPARE(failureOf(m_auth->verifyOtp("1", std::nullopt, std::nullopt)),
                 QStringLiteral("Invalid or expired verification code"));
    }

    void resendAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: success
        QTest::newRow("sent in capitals") << QByteArray(R"({"message":"Code SENT to your inbox"})") << "";
        QTest::newRow("without the word") << QByteArray(R"({"message":"Try again later"})") << "Try again later";
        QTest::newRow("no message") << QByteArray("{}") << "Failed to resend code";
    }
    void resendAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        answer("/auth/resend-otp", 200, body);
        auto task = m_auth->resendOtp(QStringLiteral(" Ann@Example.COM "), std::nullopt);
        if (message.isEmpty())
            await(std::move(task));
        else
            QCOMPARE(failureOf(std::move(task)), message);
        QCOMPARE(lastBody(), QByteArray(R"({"type":"registration","email":"ann@example.com"})"));
    }

    void resendBodyWithPhone()
    {
        answer("/auth/resend-otp", 200, R"({"message":"sent"})");
        await(m_auth->resendOtp(std::nullopt, QStringLiteral(" +254700000000 ")));
        QCOMPARE(lastBody(), QByteArray(R"({"type":"registration","phone":"+254700000000"})"));
    }

    void loginBodyAndResult()
    {
        answer("/auth/login", 200, kSignedIn);
        const LoginResult r = await(m_auth->login("  Ann@Example.COM ", " pass word "));
        QCOMPARE(lastBody(), QByteArray(R"({"email":"ann@example.com","password":" pass word "})"));
        QCOMPARE(r.userId, 5);
        QCOMPARE(r.name, std::optional<QString>("Ann"));
        QVERIFY(!r.phone);
        QCOMPARE(r.entitlement.plan, QStringLiteral("premium"));
        QCOMPARE(r.entitlement.maxDevices, std::optional<qint64>(4));
        QCOMPARE(storedToken(), std::optional<QString>("bearer-login"));

        answer("/auth/login", 200, R"({"success":true,"bearer_token":"b2","user":{"id":6},"entitlement":null})");
        QCOMPARE(await(m_auth->login("a@b.c", "p")).entitlement, Entitlement());
    }

    void registerResults()
    {
        answer("/auth/register", 201, R"({"verified":false,"channel":"email","message":"Check your inbox"})");
        RegisterResult r = await(m_auth->registerAccount(" Ann@X.com ", "pw"));
        QCOMPARE(lastBody(), QByteArray(R"({"email":"ann@x.com","password":"pw"})"));
        QCOMPARE(r, (RegisterResult{" Ann@X.com ", false, std::nullopt})); // the caller's spelling
        QVERIFY(!storedToken());

        answer("/auth/register", 200,
               R"({"verified":true,"access_token":"SELU-1","bearer_token":"bearer-reg","user":{"email":"ann@x.com","name":null}})");
        r = await(m_auth->registerAccount("Ann@X.com", "pw"));
        QCOMPARE(r, (RegisterResult{"ann@x.com", true, QStringLiteral("SELU-1")}));
        QCOMPARE(storedToken(), std::optional<QString>("bearer-reg"));

        await(m_store.remove("api_token"));
        answer("/auth/register", 200, R"({"bearer_token":"bearer-bad","channel":7})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->registerAccount("a@b.c", "pw")));
        QVERIFY(!storedToken()); // a malformed answer leaves no half-written sign-in
    }

    void verifyOtpBodyAndStoring()
    {
        answer("/auth/verify-otp", 200, kVerified);
        const VerifyOtpResult r = await(m_auth->verifyOtp(" 123456 ", QStringLiteral(" ANN@example.com"), std::nullopt));
        QCOMPARE(lastBody(), QByteArray(R"({"code":"123456","email":"ann@example.com"})"));
        QCOMPARE(r, (VerifyOtpResult{"SELU-AAAA-BBBB-CCCC", "Ann", QStringLiteral("ann@example.com")}));
        QCOMPARE(storedToken(), std::optional<QString>("bearer-otp"));

        await(m_auth->verifyOtp("1", std::nullopt, QStringLiteral(" +254 ")));
        QCOMPARE(lastBody(), QByteArray(R"({"code":"1","phone":"+254"})"));
    }

    void verifyOtpMalformed()
    {
        // No user: nothing read, nothing stored.
        answer("/auth/verify-otp", 200, R"({"bearer_token":"b","access_token":"a"})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->verifyOtp("1", std::nullopt, std::nullopt)));
        QVERIFY(!storedToken());
        // Failing after the bearer token was read leaves it stored.
        answer("/auth/verify-otp", 200, R"({"user":{"id":1,"name":"A"},"bearer_token":"b-early"})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->verifyOtp("1", std::nullopt, std::nullopt)));
        QCOMPARE(storedToken(), std::optional<QString>("b-early"));
        // A validated-only key of the wrong type still fails.
        answer("/auth/verify-otp", 200,
               R"({"user":{"id":1,"name":"A","max_devices":"3"},"bearer_token":"b","access_token":"a"})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->verifyOtp("1", std::nullopt, std::nullopt)));
    }

    void recovery()
    {
        answer("/auth/recover", 200, R"({"phone":"+254700000000","message":"Code sent"})");
        RecoveryResult r = await(m_auth->recoverAccount(QStringLiteral(""), QStringLiteral("  ")));
        QCOMPARE(lastBody(), QByteArray("{}"));
        QCOMPARE(r, (RecoveryResult{std::nullopt, QStringLiteral("+254700000000"), "email"}));

        answer("/auth/recover", 200, R"({"email":"ann@x.com","channel":"whatsapp"})");
        r = await(m_auth->recoverAccount(QStringLiteral(" ANN@x.com"), std::nullopt));
        QCOMPARE(lastBody(), QByteArray(R"({"email":"ann@x.com"})"));
        QCOMPARE(r.channel, QStringLiteral("whatsapp"));

        answer("/auth/verify-recovery", 200,
               R"({"user":{"id":5,"name":"Ann","email":"ann@x.com","phone":null,"plan":"premium"},"access_token":"SELU-R"})");
        const RecoveryVerifyResult v = await(m_auth->verifyRecoveryOtp("42", QStringLiteral("ann@x.com"), std::nullopt));
        QCOMPARE(v, (RecoveryVerifyResult{"SELU-R", "Ann", QStringLiteral("ann@x.com"), std::nullopt}));
        QCOMPARE(lastBody(), QByteArray(R"({"code":"42","email":"ann@x.com"})"));
        QVERIFY(!storedToken()); // recovery does not sign in
    }

    void devices()
    {
        answer("/token/devices", 200, kDevices);
        const DevicesResult r = await(m_auth->getDevicesByToken(" selu-aaaa-bbbb-cccc "));
        QCOMPARE(lastBody(), QByteArray(R"({"token":"SELU-AAAA-BBBB-CCCC"})"));
        QCOMPARE(r.maxDevices, 2);
        QCOMPARE(r.devices.size(), 2);
        QCOMPARE(r.devices.at(0).id, 8);
        QCOMPARE(r.devices.at(0).serverName, std::optional<QString>("Berlin"));
        QCOMPARE(r.devices.at(1).id, 3);

        QJsonObject broken = obj(kDevices);
        QJsonArray list = broken.value("data").toArray();
        QJsonObject second = list.at(1).toObject();
        second.remove("created_at");
        list.replace(1, second);
        broken.insert("data", list);
        answer("/token/devices", 200, QJsonDocument(broken).toJson(QJsonDocument::Compact));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->getDevicesByToken("t")));

        answer("/token/devices", 200, R"({"success":true,"data":[],"max_devices":2})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->getDevicesByToken("t")));

        answer("/token/devices/remove", 200, R"({"success":true})");
        await(m_auth->removeDeviceByToken(" selu-x ", 9));
        QCOMPARE(lastBody(), QByteArray(R"({"token":"SELU-X","device_id":9})"));
    }

    void currentUserFailuresAreNotMapped()
    {
        answer("/user", 500, R"({"message":"boom"})");
        try {
            await(m_auth->getCurrentUser());
            QFAIL("expected HttpError");
        } catch (const HttpError &e) {
            QCOMPARE(e.status(), 500);
        }
        answer("/user", 200, R"({"data":{"id":1,"plan":"free","max_devices":1}})"); // no status
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(m_auth->getCurrentUser()));
        answer("/user", 200, R"({"data":{"id":1,"plan":"free","max_devices":1,"status":"active"}})");
        QCOMPARE(await(m_auth->getCurrentUser()).id, 1);
        QCOMPARE(m_server.requests().constLast().method, QStringLiteral("GET"));
    }

    void unclaimedPremium_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << 200 << QByteArray(R"({"unclaimed_premium":true})") << true;
        QTest::newRow("false") << 200 << QByteArray(R"({"unclaimed_premium":false})") << false;
        QTest::newRow("absent") << 200 << QByteArray("{}") << false;
        QTest::newRow("a text") << 200 << QByteArray(R"({"unclaimed_premium":"true"})") << false;
        QTest::newRow("server error") << 500 << QByteArray(R"({"unclaimed_premium":true})") << false;
        QTest::newRow("not an object") << 200 << QByteArray("[true]") << false;
    }
    void unclaimedPremium()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        answer("/account", status, body);
        QCOMPARE(await(m_auth->fetchUnclaimedPremium()), expected);
    }

    void signedInAndLogout()
    {
        QCOMPARE(await(m_auth->isAuthenticated()), false);
        await(m_store.write("api_token", ""));
        QCOMPARE(await(m_auth->isAuthenticated()), false);
        await(m_store.write("api_token", "b"));
        QCOMPARE(await(m_auth->isAuthenticated()), true);
        await(m_auth->logout());
        QVERIFY(!storedToken());
        QVERIFY(m_server.requests().isEmpty()); // no endpoint
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
