#include "auth_harness.h"

#include <features/auth/account_recovery_controller.h>
#include <features/auth/recovery_otp_controller.h>
#include <features/auth/recovery_success_controller.h>

#include <QClipboard>
#include <QGuiApplication>

#include <functional>

using namespace selu;
using namespace selu::test;

namespace {

const QByteArray kRecovered = R"({"user":{"id":5,"name":"Ann","email":"ann@example.com","phone":"+254700000001",)"
                              R"("plan":"premium"},"access_token":"SELU-AAAA-BBBB-CCCC"})";
const QVariantMap kByEmail{{QStringLiteral("email"), QStringLiteral("ann@example.com")},
                           {QStringLiteral("channel"), QStringLiteral("email")}};

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startChecksTheEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "Please enter your email";
        QTest::newRow("spaces") << "   " << "Please enter a valid email";
        QTest::newRow("no @") << "ann" << "Please enter a valid email";
    }
    void startChecksTheEmail()
    {
        QFETCH(QString, email);
        QFETCH(QString, message);
        AuthHarness h;
        auto vm = h.make<AccountRecoveryController>();
        vm->setEmail(email);
        vm->submit();
        QCOMPARE(vm->emailError(), message);
        QVERIFY(!vm->submitting());
        QTest::qWait(50);
        QCOMPARE(h.backend.requests().size(), 0);
    }

    // The code screen learns where the code went from the answer, not from the field.
    void startLeadsToTheCodeScreen_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QVariantMap>("params");
        QTest::newRow("e-mail") << QByteArray(R"({"email":"ann@example.com","message":"Code sent"})") << kByEmail;
        QTest::newRow("WhatsApp")
            << QByteArray(R"({"phone":"+254700000001","channel":"whatsapp"})")
            << QVariantMap{{"phone", "+254700000001"}, {"channel", "whatsapp"}};
        QTest::newRow("neither") << QByteArray(R"({})") << QVariantMap{{"channel", "email"}};
    }
    void startLeadsToTheCodeScreen()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QVariantMap, params);
        AuthHarness h;
        h.get<Router>().push(QStringLiteral("/account-recovery"));
        h.answer("/auth/recover", 200, answer);
        auto vm = h.make<AccountRecoveryController>();
        vm->setEmail(QStringLiteral(" Ann@Example.com"));
        vm->submit();
        QVERIFY(vm->submitting());
        QTRY_COMPARE(h.paths(), (QStringList{"/welcome", "/account-recovery", "/recovery-otp"}));
        QCOMPARE(h.topParams(), params);
        QCOMPARE(h.lastBodyTo("/auth/recover"), (QJsonObject{{"email", "ann@example.com"}}));
        QVERIFY(!vm->submitting());
    }

    void startFailuresShowInTheSnackBar_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown account") << 404 << QByteArray() << "No account found with these details";
        QTest::newRow("backend's words") << 404 << QByteArray(R"({"message":"Nobody here"})") << "Nobody here";
        QTest::newRow("malformed answer") << 200 << QByteArray(R"({"channel":5})") << "Recovery failed: ";
    }
    void startFailuresShowInTheSnackBar()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        AuthHarness h;
        h.answer("/auth/recover", status, answer);
        auto vm = h.make<AccountRecoveryController>();
        Snacks snacks(*vm);
        vm->setEmail(QStringLiteral("ann@example.com"));
        vm->submit();
        QTRY_VERIFY(!vm->submitting());
        QCOMPARE(snacks.count(), 1);
        QVERIFY2(showsFailure(snacks.last(), message), qPrintable(snacks.last()));
        QCOMPARE(h.paths(), QStringList{"/welcome"});
    }

    void codeMustHaveFourCharacters_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << "";
        QTest::newRow("three digits") << "123";
        QTest::newRow("three digits and a space") << "123 ";
        QTest::newRow("five digits") << "12345";
    }
    void codeMustHaveFourCharacters()
    {
        QFETCH(QString, code);
        AuthHarness h;
        auto vm = h.make<RecoveryOtpController>(kByEmail);
        Snacks snacks(*vm);
        vm->setCode(code);
        vm->verify();
        QCOMPARE(snacks.last(), QStringLiteral("Please enter the 4-digit code"));
        QVERIFY(!vm->verifying());
        QTest::qWait(50);
        QCOMPARE(h.backend.requests().size(), 0);
    }

    // A good code leads to the success screen with the account's token and
    // details; nothing is stored, as recovery signs nobody in.
    void verifyLeadsToSuccess_data()
    {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("by e-mail") << kByEmail << " 0427"
                                   << QJsonObject{{"code", "0427"}, {"email", "ann@example.com"}};
        QTest::newRow("by phone") << QVariantMap{{"phone", "+254700000001"}, {"channel", "whatsapp"}} << "0427"
                                  << QJsonObject{{"code", "0427"}, {"phone", "+254700000001"}};
        QTest::newRow("neither") << QVariantMap{{"channel", "email"}} << "0427" << QJsonObject{{"code", "0427"}};
    }
    void verifyLeadsToSuccess()
    {
        QFETCH(QVariantMap, params);
        QFETCH(QString, code);
        QFETCH(QJsonObject, body);
        AuthHarness h;
        h.answer("/auth/verify-recovery", 200, kRecovered);
        auto vm = h.make<RecoveryOtpController>(params);
        vm->setCode(code);
        vm->verify();
        QVERIFY(vm->verifying());
        QTRY_COMPARE(h.paths(), QStringList{"/recovery-success"});
        QCOMPARE(h.topParams(), (QVariantMap{{"accessToken", "SELU-AAAA-BBBB-CCCC"},
                                             {"name", "Ann"},
                                             {"email", "ann@example.com"},
                                             {"phone", "+254700000001"}}));
        QCOMPARE(h.lastBodyTo("/auth/verify-recovery"), body);
        QCOMPARE(h.storedToken(), std::nullopt);
        QVERIFY(!vm->verifying());
    }

    void verifyFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong code") << 400 << QByteArray() << "Invalid or expired verification code";
        QTest::newRow("backend's words") << 400 << QByteArray(R"({"message":"Too many tries"})") << "Too many tries";
        QTest::newRow("malformed answer") << 200 << QByteArray(R"({"user":{"id":5,"name":"Ann"}})")
                                          << "Verification failed: ";
    }
    void verifyFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        checkVerifyFailure<RecoveryOtpController>(QStringLiteral("/auth/verify-recovery"), status, answer, message, kByEmail);
    }

    // The wait shows 0 for one second: a new code may be asked for 61
    // seconds after opening, not earlier; a resent code starts it over.
    void resendBecomesPossibleAfter61Seconds()
    {
        AuthHarness h;
        h.answer("/auth/recover", 200, R"({"email":"ann@example.com"})");
        auto vm = h.make<RecoveryOtpController>(kByEmail);
        Snacks snacks(*vm);
        QCOMPARE(vm->countdown(), 60);
        QVERIFY(!vm->canResend());
        h.clock->advance(60'000);
        QCOMPARE(vm->countdown(), 0);
        QVERIFY(!vm->canResend());
        vm->resend();
        QTest::qWait(50);
        QCOMPARE(h.requestsTo("/auth/recover"), 0);
        h.clock->advance(999);
        QVERIFY(!vm->canResend());
        h.clock->advance(1);
        QVERIFY(vm->canResend());

        vm->resend();
        QVERIFY(vm->resending());
        QTRY_COMPARE(snacks.last(), QStringLiteral("Verification code resent"));
        QCOMPARE(h.lastBodyTo("/auth/recover"), (QJsonObject{{"email", "ann@example.com"}}));
        QVERIFY(!vm->canResend());
        QCOMPARE(vm->countdown(), 60);
        QVERIFY(!vm->resending());
        h.clock->advance(61'000);
        QVERIFY(vm->canResend());

        // Closing the screen stops the ticking.
        vm->resend();
        QTRY_COMPARE(h.requestsTo("/auth/recover"), 2);
        QTRY_COMPARE(vm->countdown(), 60);
        const int pending = h.clock->pendingTimers();
        vm->close();
        QCOMPARE(h.clock->pendingTimers(), pending - 1);
        h.clock->advance(10'000);
        QCOMPARE(vm->countdown(), 60);
    }

    // A refused resend says why; any other failure stays quiet. Either way
    // the link stays usable.
    void failedResendLeavesTheLinkActive_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << 429 << QByteArray(R"({"message":"Slow down"})") << "Slow down";
        QTest::newRow("malformed answer") << 200 << QByteArray(R"({"channel":5})") << "";
    }
    void failedResendLeavesTheLinkActive()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        AuthHarness h;
        h.answer("/auth/recover", status, answer);
        auto vm = h.make<RecoveryOtpController>(kByEmail);
        Snacks snacks(*vm);
        h.clock->advance(61'000);
        vm->resend();
        QTRY_VERIFY(!vm->resending());
        QCOMPARE(h.requestsTo("/auth/recover"), 1);
        QCOMPARE(snacks.count(), message.isEmpty() ? 0 : 1);
        QCOMPARE(snacks.last(), message);
        QVERIFY(vm->canResend());
        vm->resend();
        QTRY_COMPARE(h.requestsTo("/auth/recover"), 2);
    }

    void pressesInFlightAreIgnored_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Send Verification Code") << "Send Verification Code";
        QTest::newRow("Verify & Recover Token") << "Verify & Recover Token";
        QTest::newRow("Resend Code") << "Resend Code";
    }
    void pressesInFlightAreIgnored()
    {
        QFETCH(QString, button);
        AuthHarness h;
        Button b;
        if (button == "Send Verification Code") {
            b.path = QStringLiteral("/auth/recover");
            h.answer(b.path, 404, QByteArray(), 300);
            auto start = h.make<AccountRecoveryController>();
            start->setEmail(QStringLiteral("ann@example.com"));
            b.press = [p = start.get()] { p->submit(); };
            b.busy = [p = start.get()] { return p->submitting(); };
            b.vm = std::move(start);
        } else if (button == "Verify & Recover Token") {
            b = codeScreenButton<RecoveryOtpController>(h, true, QStringLiteral("/auth/verify-recovery"), 400, kByEmail);
        } else {
            b = codeScreenButton<RecoveryOtpController>(h, false, QStringLiteral("/auth/recover"), 404, kByEmail);
        }
        checkPressesInFlightAreIgnored(h, b);
    }

    void answersAfterClosingAreDropped_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void answersAfterClosingAreDropped()
    {
        QFETCH(bool, destroy);
        AuthHarness h;
        h.answer("/auth/recover", 200, R"({"email":"ann@example.com"})", 200);
        h.answer("/auth/verify-recovery", 200, kRecovered, 200);
        auto start = h.make<AccountRecoveryController>();
        auto otp = h.make<RecoveryOtpController>(kByEmail);
        Snacks startSnacks(*start);
        Snacks otpSnacks(*otp);
        start->setEmail(QStringLiteral("ann@example.com"));
        start->submit();
        otp->setCode(QStringLiteral("1234"));
        otp->verify();
        QTRY_COMPARE(h.requestsTo("/auth/recover") + h.requestsTo("/auth/verify-recovery"), 2);
        if (destroy) {
            start.reset();
            otp.reset();
        } else {
            start->close();
            otp->close();
        }
        QTest::qWait(500);
        QCOMPARE(h.paths(), QStringList{"/welcome"});
        QCOMPARE(startSnacks.count() + otpSnacks.count(), 0);
    }

    void successLeadsToTheTokenScreenOrWelcome_data()
    {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QVariantMap>("tokenScreenParams");
        QTest::newRow("with a token") << QVariantMap{{"accessToken", "SELU-AAAA-BBBB-CCCC"}, {"name", "Ann"}}
                                      << QVariantMap{{"token", "SELU-AAAA-BBBB-CCCC"}};
        QTest::newRow("without a token") << QVariantMap{{"name", "Ann"}} << QVariantMap{};
    }
    void successLeadsToTheTokenScreenOrWelcome()
    {
        QFETCH(QVariantMap, params);
        QFETCH(QVariantMap, tokenScreenParams);
        AuthHarness h;
        h.get<Router>().go(QStringLiteral("/recovery-success"), params);
        auto vm = h.make<RecoverySuccessController>(params);
        vm->signInWithToken();
        QCOMPARE(h.paths(), QStringList{"/token-access"});
        QCOMPARE(h.topParams(), tokenScreenParams);

        auto again = h.make<RecoverySuccessController>(params);
        again->backToWelcome();
        QCOMPARE(h.paths(), QStringList{"/welcome"});
    }

    void successShowsAndCopiesWhatItWasGiven()
    {
        AuthHarness h;
        auto vm = h.make<RecoverySuccessController>(
            {{"accessToken", "SELU-AAAA-BBBB-CCCC"}, {"email", "ann@example.com"}});
        Snacks snacks(*vm);
        QCOMPARE(vm->accessToken(), QStringLiteral("SELU-AAAA-BBBB-CCCC"));
        QCOMPARE(vm->email(), QStringLiteral("ann@example.com"));
        QCOMPARE(vm->name(), QString());
        QCOMPARE(vm->phone(), QString());
        vm->copyToken();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("SELU-AAAA-BBBB-CCCC"));
        QCOMPARE(snacks.last(), QStringLiteral("Token copied to clipboard"));
        QCOMPARE(snacks.lastDuration(), 2000);
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
