#include "auth_screen_fixture.h"

using namespace selu;
using namespace selu::test;

// Every account screen, light and dark, in a state that shows what it holds.
class TestAuthScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    void capture(AuthScreenFixture &f, const QString &name, const QString &theme)
    {
        m_dir.capture(f, QStringLiteral("%1-%2.png").arg(name, theme));
    }

    static std::function<void(ShellHarness &)> themed(const QString &theme,
                                                      const std::function<void(ShellHarness &)> &more = {})
    {
        return [theme, more](ShellHarness &h) {
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
            if (more)
                more(h);
        };
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    void everyScreen_data() { addThemeRows(); }
    void everyScreen()
    {
        QFETCH(QString, theme);
        {
            AuthScreenFixture f(QStringLiteral("/welcome"), {}, themed(theme));
            f.focus("welcomeEmailInput");
            f.type("ann@example");
            capture(f, QStringLiteral("welcome"), theme);
            // The checks' messages under the fields.
            f.focus("welcomePasswordInput");
            f.type("12345");
            f.key(Qt::Key_Return);
            QTRY_VERIFY(f.shown("welcomePasswordError"));
            capture(f, QStringLiteral("welcome-checks"), theme);
        }
        {
            AuthScreenFixture f(QStringLiteral("/login"), {}, themed(theme, [](ShellHarness &h) {
                answer(h, "/auth/login", 401, QByteArray());
            }));
            f.focus("loginEmailInput");
            f.type("ann@example.com");
            f.key(Qt::Key_Tab);
            f.type("password");
            f.key(Qt::Key_Return);
            QTRY_VERIFY(f.shown("loginError"));
            capture(f, QStringLiteral("login"), theme);
        }
        {
            AuthScreenFixture f(QStringLiteral("/otp-verification"),
                                {{"email", "ann@example.com"}, {"channel", "email"}}, themed(theme));
            f.type("42");
            f.h.clock->advance(12'000);
            capture(f, QStringLiteral("otp-verification"), theme);
        }
        {
            AuthScreenFixture f(QStringLiteral("/verification-success"),
                                {{"accessToken", "SELU-7QK2-M9XD-4TRA"}}, themed(theme));
            capture(f, QStringLiteral("verification-success"), theme);
        }
        {
            AuthScreenFixture f(QStringLiteral("/account-recovery"), {}, themed(theme));
            f.focus("recoveryEmailInput");
            f.type("ann@example.com");
            capture(f, QStringLiteral("account-recovery"), theme);
        }
        {
            AuthScreenFixture f(QStringLiteral("/recovery-otp"),
                                {{"email", "ann@example.com"}, {"channel", "email"}}, themed(theme));
            f.type("7");
            f.h.clock->advance(17'000);
            capture(f, QStringLiteral("recovery-otp"), theme);
        }
        {
            AuthScreenFixture f(QStringLiteral("/recovery-success"),
                                {{"accessToken", "SELU-7QK2-M9XD-4TRA"},
                                 {"name", "Ann Wanjiru"},
                                 {"email", "ann@example.com"},
                                 {"phone", "+254 700 000 001"}},
                                themed(theme));
            capture(f, QStringLiteral("recovery-success"), theme);
        }
    }
};

QTEST_MAIN(TestAuthScreenshots)
#include "tst_auth_screenshots.moc"
