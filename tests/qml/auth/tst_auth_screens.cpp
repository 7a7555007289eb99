#include "auth_screen_fixture.h"

#include <unit/auth/auth_answers.h>

#include <core/providers/auth_state_notifier.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace selu;
using namespace selu::test;

namespace {

const QByteArray kRecovered = R"({"user":{"id":5,"name":"Ann","phone":"+254700000001"},)"
                              R"("access_token":"SELU-AAAA-BBBB-CCCC"})";
const QVariantMap kByEmail{{QStringLiteral("email"), QStringLiteral("ann@example.com")}};

// What a screen reader announces for `item`: its name, or for a hidden
// password field (which Qt Quick leaves unnamed) its description.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    if (!iface)
        return QString();
    const QString name = iface->text(QAccessible::Name);
    return name.isEmpty() && iface->state().passwordEdit ? iface->text(QAccessible::Description) : name;
}
QAccessible::Role accessibleRole(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->role() : QAccessible::NoRole;
}
// What a screen reader's "press" does to `item`.
void accessiblePress(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace

class TestAuthScreens : public QObject {
    Q_OBJECT

    // Tabs from the top of the page through every control once; each must
    // be named for screen readers and carry a role.
    static QStringList tabThrough(AuthScreenFixture &f, QStringList &unnamed)
    {
        // From the page itself, not from a control the page focused on opening.
        if (QQuickItem *focused = f.window->activeFocusItem(); focused && focused != f.page())
            focused->setFocus(false);
        f.page()->forceActiveFocus();
        QStringList names;
        for (int i = 0; i < 30; ++i) {
            f.key(Qt::Key_Tab);
            QQuickItem *focus = f.window->activeFocusItem();
            if (!focus || focus == f.page() || names.contains(focus->objectName()))
                break;
            names << focus->objectName();
            if (accessibleName(focus).isEmpty() || accessibleRole(focus) == QAccessible::NoRole)
                unnamed << QStringLiteral("%1 (name '%2', role %3)").arg(focus->objectName(), accessibleName(focus)).arg(int(accessibleRole(focus)));
        }
        return names;
    }

private Q_SLOTS:
    // Tab walks each screen top to bottom, over named controls only.
    void tabOrderRunsTopToBottom_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("welcome") << "/welcome" << QVariantMap()
                                 << QStringList{"welcomeClose", "welcomeEmailInput", "welcomePasswordInput",
                                                "welcomePasswordReveal", "welcomeTerms", "welcomeContinue",
                                                "welcomeContinueFree", "welcomeSignIn", "welcomeUseToken"};
        QTest::newRow("login") << "/login" << QVariantMap()
                               << QStringList{"loginClose", "loginEmailInput", "loginPasswordInput",
                                              "loginPasswordReveal", "loginSubmit", "loginContinueFree",
                                              "loginSignUp", "loginUseToken"};
        // The resend link is inert while the wait runs, so Tab skips it.
        QTest::newRow("code") << "/otp-verification" << kByEmail
                              << QStringList{"otpBack", "otpCodeBox0", "otpCodeBox1", "otpCodeBox2", "otpCodeBox3",
                                             "otpVerify"};
        QTest::newRow("success") << "/verification-success" << QVariantMap{{"accessToken", "SELU-AAAA-BBBB-CCCC"}}
                                 << QStringList{"successBack", "successCopy", "successContinue"};
        QTest::newRow("recovery") << "/account-recovery" << QVariantMap()
                                  << QStringList{"recoveryBack", "recoveryEmailInput", "recoverySubmit"};
        QTest::newRow("recovery code") << "/recovery-otp" << kByEmail
                                       << QStringList{"recoveryOtpBack", "recoveryCodeBox0", "recoveryCodeBox1",
                                                      "recoveryCodeBox2", "recoveryCodeBox3", "recoveryVerify"};
        QTest::newRow("recovered") << "/recovery-success" << QVariantMap{{"accessToken", "SELU-AAAA-BBBB-CCCC"}}
                                   << QStringList{"recoveredCopy", "recoverySignInWithToken",
                                                  "recoveryBackToWelcome"};
    }
    void tabOrderRunsTopToBottom()
    {
        QFETCH(QString, path);
        QFETCH(QVariantMap, params);
        QFETCH(QStringList, order);
        AuthScreenFixture f(path, params);
        QStringList unnamed;
        QCOMPARE(tabThrough(f, unnamed), order);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }

    // Sign-up by keyboard alone: the checks show under the fields, Enter in
    // the last field submits, and the code screen follows.
    void welcomeChecksThenSignsUp()
    {
        AuthScreenFixture f(QStringLiteral("/welcome"), {}, [](ShellHarness &h) {
            answer(h, "/auth/register", 200, R"({"email":"ann@example.com","verified":false})", 150);
        });
        QCOMPARE(f.pageName(), QStringLiteral("welcomeScreen"));
        QCOMPARE(f.text("welcomeHeadingTitle"), QStringLiteral("Create an account"));
        QCOMPARE(f.text("welcomeHeadingSubtitle"), QStringLiteral("Sign up to go Premium — no ads, no limits."));
        QCOMPARE(f.prop("welcomeEmailInput", "placeholderText").toString(), QStringLiteral("Enter your email"));
        QCOMPARE(f.prop("welcomePasswordInput", "placeholderText").toString(), QStringLiteral("Create password"));
        const int hidden = 2; // TextInput.Password
        QCOMPARE(f.prop("welcomePasswordInput", "echoMode").toInt(), hidden);

        f.focus("welcomeEmailInput");
        f.type("ann");
        f.key(Qt::Key_Return); // on to the password
        QCOMPARE(f.focusName(), QStringLiteral("welcomePasswordInput"));
        f.type("12345");
        f.key(Qt::Key_Return);
        QCOMPARE(f.text("welcomeEmailError"), QStringLiteral("Please enter a valid email"));
        QCOMPARE(f.text("welcomePasswordError"), QStringLiteral("Password must be at least 6 characters"));
        QVERIFY(f.shown("welcomeEmailError"));
        QCOMPARE(f.h.backend.requests().size(), 0);

        // The eye shows the password.
        f.click("welcomePasswordReveal");
        QCOMPARE(f.prop("welcomePasswordInput", "echoMode").toInt(), 0);

        f.focus("welcomeEmailInput");
        f.type("@example.com");
        f.focus("welcomePasswordInput");
        f.key(Qt::Key_End);
        f.type("6");
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.prop("welcomeContinue", "busy").toBool());
        QVERIFY(f.shown("welcomeContinueProgress"));
        QTRY_COMPARE(f.h.get<Router>().paths(), (QStringList{"/welcome", "/otp-verification"}));
        f.waitForPage();
        QCOMPARE(f.pageName(), QStringLiteral("otpVerificationScreen"));
        QCOMPARE(f.h.backend.requestsTo("/api/auth/register").constFirst().json(),
                 (QJsonObject{{"email", "ann@example.com"}, {"password", "123456"}}));

        // Esc closes the pushed code screen.
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/welcome"});
    }

    void welcomeLinksGoTheirWays()
    {
        AuthScreenFixture f(QStringLiteral("/welcome"));
        f.click("welcomeTerms");
        QCOMPARE(f.h.urls->opened.size(), 1);
        QVERIFY(f.h.urls->opened.constFirst().toString().endsWith("/terms"));
        f.focus("welcomeSignIn");
        f.key(Qt::Key_Space);
        QTRY_COMPARE(f.h.get<Router>().paths(), (QStringList{"/welcome", "/login"}));
        f.waitForPage();
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/welcome"});
        f.waitForPage();
        f.click("welcomeClose");
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    // Failures land in the error box; a good sign-in goes home.
    void loginShowsErrorsThenGoesHome()
    {
        AuthScreenFixture f(QStringLiteral("/login"), {}, [](ShellHarness &h) {
            answer(h, "/auth/login", 401, QByteArray());
        });
        QCOMPARE(f.text("loginHeadingTitle"), QStringLiteral("Welcome back"));
        QCOMPARE(f.text("loginHeadingSubtitle"), QStringLiteral("Sign in to your account"));
        QVERIFY(!f.shown("loginError"));
        f.focus("loginEmailInput");
        f.type("ann@example.com");
        f.key(Qt::Key_Tab);
        f.type("pw");
        f.key(Qt::Key_Return);
        QTRY_COMPARE(f.text("loginErrorText"), QStringLiteral("Incorrect email or password"));
        QVERIFY(f.shown("loginError"));
        QCOMPARE(f.pageName(), QStringLiteral("loginScreen"));

        answer(f.h, "/auth/login", 200, kSignedIn);
        f.click("loginSubmit");
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
        QVERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
    }

    // Digits move the focus on, Enter verifies, the wait counts down on the
    // app's clock and then lets a new code be asked for.
    void codeScreenByKeyboard()
    {
        AuthScreenFixture f(QStringLiteral("/otp-verification"), kByEmail, [](ShellHarness &h) {
            answer(h, "/auth/verify-otp", 200, kVerified);
            answer(h, "/auth/resend-otp", 200, R"({"message":"Code sent"})");
        });
        QCOMPARE(f.text("otpHeadingTitle"), QStringLiteral("OTP Verification"));
        QCOMPARE(f.text("otpHeadingSubtitle"), QStringLiteral("Enter the 4 digit code we've sent to your email address"));
        QCOMPARE(f.text("otpCountdown"), QStringLiteral("Resend OTP in 30sec"));
        QVERIFY(!f.prop("otpResend", "enabled").toBool());
        QCOMPARE(f.focusName(), QStringLiteral("otpCodeBox0"));

        f.type("1");
        QCOMPARE(f.focusName(), QStringLiteral("otpCodeBox1"));
        // A letter is refused and the focus stays.
        f.type("2x");
        QCOMPARE(f.focusName(), QStringLiteral("otpCodeBox2"));
        QCOMPARE(f.text("otpCodeBox2"), QString());
        f.type("3");
        QCOMPARE(f.focusName(), QStringLiteral("otpCodeBox3"));
        QCOMPARE(f.prop("otpCode", "code").toString(), QStringLiteral("123"));
        f.key(Qt::Key_Return);
        QCOMPARE(f.snack(), QStringLiteral("Please enter the complete code"));
        QCOMPARE(f.h.backend.requests().size(), 0);

        // Emptying a box goes back to the one before.
        f.key(Qt::Key_Backspace);
        QCOMPARE(f.focusName(), QStringLiteral("otpCodeBox2"));
        f.key(Qt::Key_Backspace);
        QCOMPARE(f.focusName(), QStringLiteral("otpCodeBox1"));
        QCOMPARE(f.prop("otpCode", "code").toString(), QStringLiteral("12"));

        f.h.clock->advance(29'000);
        f.settle(30);
        QCOMPARE(f.text("otpCountdown"), QStringLiteral("Resend OTP in 1sec"));
        f.h.clock->advance(1000);
        f.settle(30);
        QVERIFY(!f.shown("otpCountdown"));
        QVERIFY(f.prop("otpResend", "enabled").toBool());
        f.click("otpResend");
        QTRY_COMPARE(f.snack(), QStringLiteral("Verification code sent"));
        QTRY_COMPARE(f.text("otpCountdown"), QStringLiteral("Resend OTP in 30sec"));
        QVERIFY(f.shown("otpCountdown"));

        f.focus("otpCodeBox2");
        f.type("34");
        QCOMPARE(f.prop("otpCode", "code").toString(), QStringLiteral("1234"));
        // A full code waits for the user on this screen.
        f.settle(50);
        QCOMPARE(f.h.backend.requestsTo("/api/auth/verify-otp").size(), 0);
        f.key(Qt::Key_Return);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/verification-success"});
        f.waitForPage();
        QCOMPARE(f.text("successToken"), QStringLiteral("SELU-AAAA-BBBB-CCCC"));
    }

    void codeScreenForWhatsAppAndPaste()
    {
        AuthScreenFixture f(QStringLiteral("/otp-verification"),
                            {{"phone", "+254700000001"}, {"channel", "whatsapp"}});
        QCOMPARE(f.text("otpHeadingSubtitle"), QStringLiteral("Enter the 4 digit code we've sent to your WhatsApp"));
        QGuiApplication::clipboard()->setText(QStringLiteral("9 8 7 6"));
        f.key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.prop("otpCode", "code").toString(), QStringLiteral("9876"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.text(QStringLiteral("otpCodeBox%1").arg(i)), QString::number(9 - i));
    }

    void verificationSuccessShowsTheToken()
    {
        AuthScreenFixture f(QStringLiteral("/activation-success"), {{"accessToken", "SELU-AAAA-BBBB-CCCC"}});
        QCOMPARE(f.pageName(), QStringLiteral("verificationSuccessScreen"));
        QCOMPARE(f.text("successHeadingTitle"), QStringLiteral("All Good!"));
        QCOMPARE(f.text("successMessage"), QStringLiteral("Account verification successful!"));
        QVERIFY(f.shown("successTokenCard"));
        f.click("successCopy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("SELU-AAAA-BBBB-CCCC"));
        QCOMPARE(f.snack(), QStringLiteral("Token copied to clipboard"));
        QCOMPARE(f.prop("screenSnackBar", "durationMs").toInt(), 2000);
        // Esc does what the back control does: on to home.
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    void verificationSuccessWithoutToken()
    {
        AuthScreenFixture f(QStringLiteral("/verification-success"));
        QVERIFY(!f.shown("successTokenCard"));
        f.click("successContinue");
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    // Recovery end to end on screen: e-mail, pasted code that verifies at
    // once, the recovered details, and on to the token screen.
    void recoveryFlow()
    {
        AuthScreenFixture f(QStringLiteral("/account-recovery"), {}, [](ShellHarness &h) {
            answer(h, "/auth/recover", 200, R"({"phone":"+254700000001","channel":"whatsapp"})");
            answer(h, "/auth/verify-recovery", 200, kRecovered);
        });
        QCOMPARE(f.text("recoveryHeadingTitle"), QStringLiteral("Recover Account"));
        QCOMPARE(f.prop("recoveryEmailInput", "placeholderText").toString(),
                 QStringLiteral("Enter your registered email"));
        f.focus("recoveryEmailInput");
        f.key(Qt::Key_Return);
        QCOMPARE(f.text("recoveryEmailError"), QStringLiteral("Please enter your email"));
        f.type("ann@example.com");
        f.key(Qt::Key_Return);
        QTRY_COMPARE(f.h.get<Router>().currentPath(), QStringLiteral("/recovery-otp"));
        f.waitForPage();

        QCOMPARE(f.text("recoveryOtpHeadingSubtitle"), QStringLiteral("Enter the 4-digit code sent to your WhatsApp"));
        QCOMPARE(f.text("recoveryDestination"), QStringLiteral("+254700000001"));
        QCOMPARE(f.text("recoveryResend"), QStringLiteral("Resend in 60s"));
        QVERIFY(!f.prop("recoveryResend", "enabled").toBool());
        f.h.clock->advance(61'000);
        f.settle(30);
        QCOMPARE(f.text("recoveryResend"), QStringLiteral("Resend Code"));
        QVERIFY(f.prop("recoveryResend", "enabled").toBool());

        QCOMPARE(f.focusName(), QStringLiteral("recoveryCodeBox0"));
        QGuiApplication::clipboard()->setText(QStringLiteral("0427"));
        f.key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/recovery-success"});
        QCOMPARE(f.h.backend.requestsTo("/api/auth/verify-recovery").constFirst().json(),
                 (QJsonObject{{"code", "0427"}, {"phone", "+254700000001"}}));
        f.waitForPage();

        QCOMPARE(f.text("recoverySuccessHeadingTitle"), QStringLiteral("Token Recovered!"));
        QCOMPARE(f.text("recoveredToken"), QStringLiteral("SELU-AAAA-BBBB-CCCC"));
        QCOMPARE(f.text("recoveryDetailName"), QStringLiteral("Name: Ann"));
        QVERIFY(f.shown("recoveryDetailName"));
        QVERIFY(!f.shown("recoveryDetailEmail"));
        QCOMPARE(f.text("recoveryDetailPhone"), QStringLiteral("Phone: +254700000001"));
        QVERIFY(f.shown("recoveryDetailPhone"));
        f.click("recoverySignInWithToken");
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/token-access"});
        QCOMPARE(f.h.get<Router>().top().params, (QVariantMap{{"token", "SELU-AAAA-BBBB-CCCC"}}));
    }

    // Typing the fourth digit verifies without a press.
    void recoveryCodeVerifiesOnTheFourthDigit()
    {
        AuthScreenFixture f(QStringLiteral("/recovery-otp"), kByEmail, [](ShellHarness &h) {
            answer(h, "/auth/verify-recovery", 400, QByteArray());
        });
        QCOMPARE(f.text("recoveryOtpHeadingSubtitle"), QStringLiteral("Enter the 4-digit code sent to your email"));
        QCOMPARE(f.text("recoveryDestination"), QStringLiteral("ann@example.com"));
        f.type("123");
        f.settle(50);
        QCOMPARE(f.h.backend.requests().size(), 0);
        f.type("4");
        QTRY_COMPARE(f.snack(), QStringLiteral("Invalid or expired verification code"));
        QCOMPARE(f.h.backend.requestsTo("/api/auth/verify-recovery").size(), 1);
        QCOMPARE(f.pageName(), QStringLiteral("recoveryOtpScreen"));
    }

    // A dimmed resend link is inert for a screen reader as well; once the
    // wait is over, its press action presses it once.
    void resendLinksAreInertForScreenReadersWhileWaiting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("waitSeconds");
        QTest::newRow("sign-up") << "/otp-verification" << "otpResend" << "/auth/resend-otp" << 30;
        QTest::newRow("recovery") << "/recovery-otp" << "recoveryResend" << "/auth/recover" << 61;
    }
    void resendLinksAreInertForScreenReadersWhileWaiting()
    {
        QFETCH(QString, path);
        QFETCH(QString, link);
        QFETCH(QString, endpoint);
        QFETCH(int, waitSeconds);
        AuthScreenFixture f(path, kByEmail, [&endpoint](ShellHarness &h) {
            answer(h, endpoint, 200, R"({"email":"ann@example.com"})");
        });
        QQuickItem *resend = f.item(link);
        QVERIFY(resend && !resend->isEnabled());
        QSignalSpy presses(resend, SIGNAL(clicked()));
        accessiblePress(resend);
        f.settle(30);
        QCOMPARE(presses.count(), 0);

        f.h.clock->advance(waitSeconds * 1000);
        QTRY_VERIFY(resend->isEnabled());
        accessiblePress(resend);
        QTRY_COMPARE(f.h.backend.requestsTo(QStringLiteral("/api") + endpoint).size(), 1);
        QCOMPARE(presses.count(), 1);
    }

    void recoverySuccessWithNothingGiven()
    {
        AuthScreenFixture f(QStringLiteral("/recovery-success"));
        QVERIFY(!f.shown("recoveredTokenCard"));
        QVERIFY(f.shown("recoveryDetailsTitle"));
        for (const char *line : {"recoveryDetailName", "recoveryDetailEmail", "recoveryDetailPhone"})
            QVERIFY2(!f.shown(QString::fromLatin1(line)), line);
        f.focus("recoveryBackToWelcome");
        f.key(Qt::Key_Return);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/welcome"});
    }
};

QTEST_MAIN(TestAuthScreens)
#include "tst_auth_screens.moc"
