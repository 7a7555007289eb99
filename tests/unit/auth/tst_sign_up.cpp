#include "auth_answers.h"
#include "auth_harness.h"

#include <core/providers/auth_state_notifier.h>
#include <features/auth/auth_field_checks.h>
#include <features/auth/login_controller.h>
#include <features/auth/otp_verification_controller.h>
#include <features/auth/verification_success_controller.h>
#include <features/auth/welcome_controller.h>

#include <QClipboard>
#include <functional>
#include <QGuiApplication>

using namespace selu;
using namespace selu::test;

namespace {

const QByteArray kUser = R"({"data":{"id":5,"name":"Ann","email":"ann@example.com","plan":"free","max_devices":1,)"
                         R"("is_plan_expired":false,"status":"active"}})";

const QVariantMap kByEmail{{QStringLiteral("email"), QStringLiteral("ann@example.com")},
                           {QStringLiteral("channel"), QStringLiteral("email")}};

void fill(WelcomeController &vm, const QString &email, const QString &password)
{
    vm.setEmail(email);
    vm.setPassword(password);
}

void fill(LoginController &vm, const QString &email, const QString &password)
{
    vm.setEmail(email);
    vm.setPassword(password);
}

} // namespace

class TestSignUp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The form checks of every account screen, by field.
    void fieldChecks_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        const QString enterEmail = QStringLiteral("Please enter your email");
        const QString validEmail = QStringLiteral("Please enter a valid email");
        const QString tooShort = QStringLiteral("Password must be at least 6 characters");
        QTest::newRow("sign-up e-mail empty") << "signUpEmail" << "" << enterEmail;
        QTest::newRow("sign-up e-mail of spaces is not empty") << "signUpEmail" << "   " << validEmail;
        QTest::newRow("sign-up e-mail without @") << "signUpEmail" << "ann.example.com" << validEmail;
        QTest::newRow("sign-up e-mail with only @") << "signUpEmail" << "@" << "";
        QTest::newRow("sign-up password empty") << "signUpPassword" << "" << "Please create a password";
        QTest::newRow("sign-up password of 5") << "signUpPassword" << "12345" << tooShort;
        QTest::newRow("sign-up password of 6") << "signUpPassword" << "123456" << "";
        QTest::newRow("sign-up password of spaces") << "signUpPassword" << "      " << "";
        // Three emoji are six UTF-16 units but three characters.
        QTest::newRow("sign-up password counts characters") << "signUpPassword" << "😀😀😀" << tooShort;
        QTest::newRow("sign-in e-mail of spaces is empty") << "signInEmail" << "   " << enterEmail;
        QTest::newRow("sign-in e-mail without @") << "signInEmail" << " ann " << validEmail;
        QTest::newRow("sign-in e-mail") << "signInEmail" << " ann@example.com " << "";
        QTest::newRow("sign-in password empty") << "signInPassword" << "" << "Please enter your password";
        QTest::newRow("sign-in password of 1") << "signInPassword" << "x" << "";
        QTest::newRow("recovery e-mail empty") << "recoveryEmail" << "" << enterEmail;
        QTest::newRow("recovery e-mail of spaces") << "recoveryEmail" << "  " << validEmail;
        QTest::newRow("recovery e-mail") << "recoveryEmail" << "ann@example.com" << "";
    }
    void fieldChecks()
    {
        QFETCH(QString, check);
        QFETCH(QString, input);
        QFETCH(QString, message);
        QString got;
        if (check == "signUpEmail")
            got = AuthFieldChecks::signUpEmail(input);
        else if (check == "signUpPassword")
            got = AuthFieldChecks::signUpPassword(input);
        else if (check == "signInEmail")
            got = AuthFieldChecks::signInEmail(input);
        else if (check == "signInPassword")
            got = AuthFieldChecks::signInPassword(input);
        else
            got = AuthFieldChecks::recoveryEmail(input);
        QCOMPARE(got, message);
    }

    // A failed check shows under each field and sends nothing; a later good
    // press clears the messages.
    void failedChecksSendNothing()
    {
        AuthHarness h;
        h.answer("/auth/register", 200, R"({"email":"ann@example.com"})");
        auto welcome = h.make<WelcomeController>();
        fill(*welcome, QStringLiteral("ann"), QStringLiteral("12345"));
        welcome->submit();
        QCOMPARE(welcome->emailError(), QStringLiteral("Please enter a valid email"));
        QCOMPARE(welcome->passwordError(), QStringLiteral("Password must be at least 6 characters"));
        QVERIFY(!welcome->submitting());

        auto login = h.make<LoginController>();
        fill(*login, QStringLiteral("  "), QString());
        login->submit();
        QCOMPARE(login->emailError(), QStringLiteral("Please enter your email"));
        QCOMPARE(login->passwordError(), QStringLiteral("Please enter your password"));
        QCOMPARE(login->errorText(), QString());
        QTest::qWait(50);
        QCOMPARE(h.backend.requests().size(), 0);

        fill(*welcome, QStringLiteral("ann@example.com"), QStringLiteral("123456"));
        welcome->submit();
        QVERIFY(welcome->emailError().isEmpty() && welcome->passwordError().isEmpty());
        QTRY_COMPARE(h.requestsTo("/auth/register"), 1);
    }

    // Where a sign-up leads, by what the backend answers.
    void signUpLeadsOn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QVariantMap>("params");
        const QStringList codeEntry{"/welcome", "/otp-verification"};
        QTest::newRow("not verified: code entry")
            << "ann@example.com" << QByteArray(R"({"email":"ann@example.com","verified":false})") << codeEntry
            << kByEmail;
        QTest::newRow("verified without a token: code entry")
            << "ann@example.com" << QByteArray(R"({"verified":true,"user":{"email":"ann@example.com"}})")
            << codeEntry << kByEmail;
        QTest::newRow("no e-mail in the answer: the address as typed")
            << " Ann@Example.com" << QByteArray(R"({"message":"Code sent"})") << codeEntry
            << QVariantMap{{"email", " Ann@Example.com"}, {"channel", "email"}};
        // The code screen says where the code went, as the backend answered.
        QTest::newRow("code sent by WhatsApp")
            << "ann@example.com" << QByteArray(R"({"email":"ann@example.com","verified":false,"channel":"whatsapp"})")
            << codeEntry << QVariantMap{{"email", "ann@example.com"}, {"channel", "whatsapp"}};
        QTest::newRow("verified with a token: success")
            << "ann@example.com"
            << QByteArray(R"({"verified":true,"access_token":"SELU-AAAA-BBBB-CCCC","bearer_token":"bearer-reg"})")
            << QStringList{"/activation-success"} << QVariantMap{{"accessToken", "SELU-AAAA-BBBB-CCCC"}};
    }
    void signUpLeadsOn()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, paths);
        QFETCH(QVariantMap, params);
        AuthHarness h;
        h.answer("/auth/register", 200, answer);
        auto vm = h.make<WelcomeController>();
        Snacks snacks(*vm);
        fill(*vm, typed, QStringLiteral("secret6"));
        vm->submit();
        QVERIFY(vm->submitting());
        QTRY_COMPARE(h.paths(), paths);
        QCOMPARE(h.topParams(), params);
        QVERIFY(!vm->submitting());
        QCOMPARE(snacks.count(), 0);
        QCOMPARE(h.lastBodyTo("/auth/register").value("password").toString(), QStringLiteral("secret6"));
    }

    void signUpFailuresShowInTheSnackBar_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("taken, backend's words") << 409 << QByteArray(R"({"message":"Email taken"})") << "Email taken";
        QTest::newRow("taken, no words") << 409 << QByteArray()
                                         << "An account with this email already exists. Please sign in.";
        QTest::newRow("server error") << 500 << QByteArray() << "Registration failed: ";
        QTest::newRow("malformed answer") << 200 << QByteArray(R"({"verified":"yes"})") << "Registration failed: ";
    }
    void signUpFailuresShowInTheSnackBar()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        AuthHarness h;
        h.answer("/auth/register", status, answer);
        auto vm = h.make<WelcomeController>();
        Snacks snacks(*vm);
        fill(*vm, QStringLiteral("ann@example.com"), QStringLiteral("secret6"));
        vm->submit();
        QTRY_VERIFY(!vm->submitting());
        QCOMPARE(snacks.count(), 1);
        QCOMPARE(snacks.lastDuration(), 4000);
        QVERIFY2(showsFailure(snacks.last(), message), qPrintable(snacks.last()));
        QCOMPARE(h.paths(), QStringList{"/welcome"});
    }

    // Signed in: the token is stored, this device's favourites are merged into
    // the account (with the new token), and home follows even when the merge fails.
    void signInGoesHome_data()
    {
        QTest::addColumn<int>("mergeStatus");
        QTest::newRow("merge succeeds") << 200;
        QTest::newRow("merge fails") << 500;
    }
    void signInGoesHome()
    {
        QFETCH(int, mergeStatus);
        AuthHarness h;
        h.answer("/auth/login", 200, kSignedIn);
        h.answer("/favourites/merge", mergeStatus, R"({"message":"ok"})");
        auto vm = h.make<LoginController>();
        fill(*vm, QStringLiteral(" Ann@Example.com "), QStringLiteral("pw"));
        vm->submit();
        QVERIFY(vm->signingIn());
        QTRY_COMPARE(h.paths(), QStringList{"/"});
        QCOMPARE(h.storedToken(), std::optional<QString>(QStringLiteral("bearer-login")));
        QVERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        const auto merges = h.backend.requestsTo(QStringLiteral("/api/favourites/merge"));
        QCOMPARE(merges.size(), 1);
        QCOMPARE(merges.constFirst().header("Authorization"), QByteArray("Bearer bearer-login"));
        QCOMPARE(merges.constFirst().json().value("device_id").toString().isEmpty(), false);
        QCOMPARE(vm->errorText(), QString());
        QVERIFY(!vm->signingIn());
    }

    void signInFailuresShowInTheErrorBox_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password, backend's words") << 401 << QByteArray(R"({"message":"Wrong password"})")
                                                         << "Wrong password";
        QTest::newRow("wrong password, no words") << 401 << QByteArray() << "Incorrect email or password";
        QTest::newRow("refused") << 200 << QByteArray(R"({"success":false,"message":"Account locked"})")
                                 << "Account locked";
        QTest::newRow("refused without words") << 200 << QByteArray(R"({"success":false})") << "Sign in failed";
        QTest::newRow("server error") << 503 << QByteArray() << "Sign in failed: ";
        QTest::newRow("malformed answer") << 200 << QByteArray(R"({"success":true})")
                                          << "Sign in failed. Please try again.";
    }
    void signInFailuresShowInTheErrorBox()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        AuthHarness h;
        h.answer("/auth/login", status, answer);
        auto vm = h.make<LoginController>();
        Snacks snacks(*vm);
        fill(*vm, QStringLiteral("ann@example.com"), QStringLiteral("pw"));
        vm->submit();
        QTRY_VERIFY(!vm->signingIn());
        QVERIFY2(showsFailure(vm->errorText(), message), qPrintable(vm->errorText()));
        QCOMPARE(snacks.count(), 0);
        QCOMPARE(h.paths(), QStringList{"/welcome"});
        QCOMPARE(h.requestsTo("/favourites/merge"), 0);

        // The next attempt clears the box while it runs.
        h.answer("/auth/login", 200, kSignedIn, 300);
        vm->submit();
        QVERIFY(vm->signingIn());
        QCOMPARE(vm->errorText(), QString());
        QTRY_COMPARE(h.paths(), QStringList{"/"});
    }

    // Code screen checks that stop before any request.
    void codeScreenRefusesIncompleteInput_data()
    {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("three digits") << kByEmail << "123" << "Please enter the complete code";
        QTest::newRow("five digits") << kByEmail << "12345" << "Please enter the complete code";
        QTest::newRow("no e-mail nor phone") << QVariantMap{{"channel", "email"}} << "1234"
                                             << "Email or phone is missing";
    }
    void codeScreenRefusesIncompleteInput()
    {
        QFETCH(QVariantMap, params);
        QFETCH(QString, code);
        QFETCH(QString, message);
        AuthHarness h;
        auto vm = h.make<OtpVerificationController>(params);
        Snacks snacks(*vm);
        vm->setCode(code);
        vm->verify();
        QCOMPARE(snacks.last(), message);
        QVERIFY(!vm->verifying());
        QTest::qWait(50);
        QCOMPARE(h.backend.requests().size(), 0);
    }

    void codeVerificationGoesToSuccess_data()
    {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("by e-mail") << kByEmail
                                   << QJsonObject{{"code", "0427"}, {"email", "ann@example.com"}};
        QTest::newRow("by phone")
            << QVariantMap{{"phone", " +254700000001 "}, {"channel", "whatsapp"}}
            << QJsonObject{{"code", "0427"}, {"phone", "+254700000001"}};
    }
    void codeVerificationGoesToSuccess()
    {
        QFETCH(QVariantMap, params);
        QFETCH(QJsonObject, body);
        AuthHarness h;
        h.get<Router>().push(QStringLiteral("/otp-verification"), params);
        h.answer("/auth/verify-otp", 200, kVerified);
        auto vm = h.make<OtpVerificationController>(params);
        vm->setCode(QStringLiteral("0427"));
        vm->verify();
        QVERIFY(vm->verifying());
        QTRY_COMPARE(h.paths(), QStringList{"/verification-success"});
        QCOMPARE(h.topParams(), (QVariantMap{{"accessToken", "SELU-AAAA-BBBB-CCCC"},
                                             {"name", "Ann"},
                                             {"email", "ann@example.com"}}));
        QCOMPARE(h.lastBodyTo("/auth/verify-otp"), body);
        QCOMPARE(h.storedToken(), std::optional<QString>(QStringLiteral("bearer-otp")));
        QVERIFY(!vm->verifying());
    }

    void codeVerificationFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong code") << 400 << QByteArray() << "Invalid or expired verification code";
        QTest::newRow("backend's words") << 400 << QByteArray(R"({"message":"Code expired"})") << "Code expired";
        QTest::newRow("malformed answer") << 200 << QByteArray(R"({"user":{"id":5}})") << "Verification failed: ";
    }
    void codeVerificationFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        checkVerifyFailure<OtpVerificationController>(QStringLiteral("/auth/verify-otp"), status, answer, message, kByEmail);
    }

    // 30 one-second ticks bring the wait to 0; only then may a code be
    // asked for again, and a sent one starts the wait over.
    void resendWaitsThirtySeconds()
    {
        AuthHarness h;
        h.answer("/auth/resend-otp", 200, R"({"message":"Code SENT"})");
        auto vm = h.make<OtpVerificationController>(kByEmail);
        Snacks snacks(*vm);
        QCOMPARE(vm->countdown(), 30);
        h.clock->advance(29'000);
        QCOMPARE(vm->countdown(), 1);
        vm->resend();
        QTest::qWait(50);
        QCOMPARE(h.requestsTo("/auth/resend-otp"), 0);
        h.clock->advance(1000);
        QCOMPARE(vm->countdown(), 0);

        vm->resend();
        QVERIFY(vm->resending());
        QTRY_COMPARE(snacks.last(), QStringLiteral("Verification code sent"));
        QCOMPARE(h.requestsTo("/auth/resend-otp"), 1);
        QCOMPARE(h.lastBodyTo("/auth/resend-otp"),
                 (QJsonObject{{"type", "registration"}, {"email", "ann@example.com"}}));
        QCOMPARE(vm->countdown(), 30);
        QVERIFY(!vm->resending());
        h.clock->advance(1000);
        QCOMPARE(vm->countdown(), 29);

        // Closing the screen stops the ticking.
        const int pending = h.clock->pendingTimers();
        vm->close();
        QCOMPARE(h.clock->pendingTimers(), pending - 1);
        h.clock->advance(5000);
        QCOMPARE(vm->countdown(), 29);
    }

    // A refused resend leaves the wait at 0, so the user may try again at once.
    void failedResendMayBeRetried_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("too soon") << 429 << QByteArray(R"({"retry_after":42.7})")
                                  << "Please wait 42 seconds before requesting another code";
        QTest::newRow("not sent") << 200 << QByteArray(R"({"message":"Mailbox full"})") << "Mailbox full";
        QTest::newRow("server error") << 500 << QByteArray() << "Failed to resend code: ";
    }
    void failedResendMayBeRetried()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        AuthHarness h;
        h.answer("/auth/resend-otp", status, answer);
        auto vm = h.make<OtpVerificationController>(kByEmail);
        Snacks snacks(*vm);
        h.clock->advance(30'000);
        vm->resend();
        QTRY_VERIFY(!vm->resending());
        QCOMPARE(snacks.count(), 1);
        QVERIFY2(snacks.last().startsWith(message), qPrintable(snacks.last()));
        QCOMPARE(vm->countdown(), 0);
        vm->resend();
        QTRY_COMPARE(h.requestsTo("/auth/resend-otp"), 2);
    }

    void resendWithoutContactIsRefused()
    {
        AuthHarness h;
        auto vm = h.make<OtpVerificationController>({{"channel", "email"}});
        Snacks snacks(*vm);
        h.clock->advance(30'000);
        vm->resend();
        QCOMPARE(snacks.last(), QStringLiteral("Email or phone is missing"));
        QTest::qWait(50);
        QCOMPARE(h.backend.requests().size(), 0);
    }

    // Continuing restores the account state from whatever bearer token the
    // sign-up stored; without one the user is still signed out.
    void successContinueRestoresTheAccount_data()
    {
        QTest::addColumn<bool>("tokenStored");
        QTest::newRow("bearer token stored") << true;
        QTest::newRow("no bearer token") << false;
    }
    void successContinueRestoresTheAccount()
    {
        QFETCH(bool, tokenStored);
        AuthHarness h;
        h.answer("/user", 200, kUser);
        auto &auth = h.get<AuthStateNotifier>();
        QTRY_VERIFY(auth.hasValue() && !auth.isLoading());
        QVERIFY(!auth.isAuthenticated());
        if (tokenStored)
            await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-reg")));
        h.get<Router>().go(QStringLiteral("/activation-success"), {{"accessToken", "SELU-AAAA-BBBB-CCCC"}});
        auto vm = h.make<VerificationSuccessController>({{"accessToken", "SELU-AAAA-BBBB-CCCC"}});
        QVERIFY(!auth.isAuthenticated());

        vm->continueToHome();
        QCOMPARE(h.paths(), QStringList{"/"});
        QTRY_VERIFY(!auth.isLoading());
        QCOMPARE(auth.isAuthenticated(), tokenStored);
        QCOMPARE(h.requestsTo("/user"), tokenStored ? 1 : 0);
    }

    void successCopiesTheToken()
    {
        AuthHarness h;
        auto vm = h.make<VerificationSuccessController>({{"accessToken", "SELU-AAAA-BBBB-CCCC"}});
        Snacks snacks(*vm);
        QCOMPARE(vm->accessToken(), QStringLiteral("SELU-AAAA-BBBB-CCCC"));
        vm->copyToken();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("SELU-AAAA-BBBB-CCCC"));
        QCOMPARE(snacks.last(), QStringLiteral("Token copied to clipboard"));
        QCOMPARE(snacks.lastDuration(), 2000);

        auto without = h.make<VerificationSuccessController>();
        QCOMPARE(without->accessToken(), QString());
    }

    // A second press while the first request runs sends nothing more.
    void pressesInFlightAreIgnored_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Continue") << "Continue";
        QTest::newRow("Sign In") << "Sign In";
        QTest::newRow("Verify") << "Verify";
        QTest::newRow("Resend OTP") << "Resend OTP";
    }
    void pressesInFlightAreIgnored()
    {
        QFETCH(QString, button);
        AuthHarness h;
        Button b;
        if (button == "Continue") {
            b.path = QStringLiteral("/auth/register");
            h.answer(b.path, 200, R"({"email":"ann@example.com"})", 300);
            auto welcome = h.make<WelcomeController>();
            fill(*welcome, QStringLiteral("ann@example.com"), QStringLiteral("secret6"));
            b.press = [p = welcome.get()] { p->submit(); };
            b.busy = [p = welcome.get()] { return p->submitting(); };
            b.vm = std::move(welcome);
        } else if (button == "Sign In") {
            b.path = QStringLiteral("/auth/login");
            h.answer(b.path, 200, kSignedIn, 300);
            auto login = h.make<LoginController>();
            fill(*login, QStringLiteral("ann@example.com"), QStringLiteral("pw"));
            b.press = [p = login.get()] { p->submit(); };
            b.busy = [p = login.get()] { return p->signingIn(); };
            b.vm = std::move(login);
        } else if (button == "Verify") {
            b = codeScreenButton<OtpVerificationController>(h, true, QStringLiteral("/auth/verify-otp"), 400, kByEmail);
        } else {
            b = codeScreenButton<OtpVerificationController>(h, false, QStringLiteral("/auth/resend-otp"), 500, kByEmail);
        }
        checkPressesInFlightAreIgnored(h, b);
    }

    // An answer that arrives after the screen closed (or its controller
    // died) changes nothing on screen.
    void answersAfterClosingAreDropped_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("Continue, closed") << "Continue" << false;
        QTest::newRow("Continue, destroyed") << "Continue" << true;
        QTest::newRow("Sign In, closed") << "Sign In" << false;
        QTest::newRow("Sign In, destroyed") << "Sign In" << true;
        QTest::newRow("Verify, closed") << "Verify" << false;
        QTest::newRow("Verify, destroyed") << "Verify" << true;
    }
    void answersAfterClosingAreDropped()
    {
        QFETCH(QString, button);
        QFETCH(bool, destroy);
        AuthHarness h;
        std::unique_ptr<AuthScreenController> vm;
        if (button == "Continue") {
            h.answer("/auth/register", 200,
                     R"({"verified":true,"access_token":"SELU-AAAA-BBBB-CCCC","bearer_token":"bearer-reg"})", 200);
            auto welcome = h.make<WelcomeController>();
            fill(*welcome, QStringLiteral("ann@example.com"), QStringLiteral("secret6"));
            welcome->submit();
            vm = std::move(welcome);
        } else if (button == "Sign In") {
            h.answer("/auth/login", 200, kSignedIn, 200);
            h.answer("/favourites/merge", 200, R"({})");
            auto login = h.make<LoginController>();
            fill(*login, QStringLiteral("ann@example.com"), QStringLiteral("pw"));
            login->submit();
            vm = std::move(login);
        } else {
            h.answer("/auth/verify-otp", 200, kVerified, 200);
            auto otp = h.make<OtpVerificationController>(kByEmail);
            otp->setCode(QStringLiteral("1234"));
            otp->verify();
            vm = std::move(otp);
        }
        Snacks snacks(*vm);
        if (destroy)
            vm.reset();
        else
            vm->close();
        // The answer's bearer token lands in the store whatever the screen does.
        QTRY_VERIFY(h.storedToken().has_value());
        QTest::qWait(300);
        QCOMPARE(h.paths(), QStringList{"/welcome"});
        QCOMPARE(snacks.count(), 0);
    }

    void waysOut()
    {
        AuthHarness h;
        auto welcome = h.make<WelcomeController>();
        welcome->signIn();
        QCOMPARE(h.paths(), (QStringList{"/welcome", "/login"}));
        welcome->useAccessToken();
        QCOMPARE(h.paths(), (QStringList{"/welcome", "/login", "/token-access"}));
        welcome->openTerms();
        QCOMPARE(h.urls->opened.size(), 1);
        QVERIFY2(h.urls->opened.constFirst().toString().endsWith(QStringLiteral("/terms")),
                 qPrintable(h.urls->opened.constFirst().toString()));
        welcome->continueFree();
        QCOMPARE(h.paths(), QStringList{"/"});

        auto login = h.make<LoginController>();
        login->useAccessToken();
        QCOMPARE(h.paths(), (QStringList{"/", "/token-access"}));
        login->signUp();
        QCOMPARE(h.paths(), QStringList{"/welcome"});
        login->continueFree();
        QCOMPARE(h.paths(), QStringList{"/"});
    }
};

QTEST_MAIN(TestSignUp)
#include "tst_sign_up.moc"
