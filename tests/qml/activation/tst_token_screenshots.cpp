#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

using namespace selu;
using namespace selu::test;

class TestTokenScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    void capture(ScreenFixture &f, const QString &name, const QString &theme)
    {
        m_dir.capture(f, QStringLiteral("%1-%2.png").arg(name, theme), 300);
    }

    static void prepare(ShellHarness &h, const QString &theme)
    {
        h.scriptFreeServer(serverJson(7));
        h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/token/devices"),
                         devicesAnswer(threeTokenDevices(), 3));
    }

    static void typeAndActivate(ScreenFixture &f, const QString &field, const QString &button)
    {
        f.click(field);
        f.type(QStringLiteral("SELU-8F3K-29QD-X7LM"));
        f.click(button);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    void bothThemes_data() { addThemeRows(); }
    void bothThemes()
    {
        QFETCH(QString, theme);
        {
            ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
                prepare(h, theme);
                h.backend.scriptOnce(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                                     messageAnswer(401, QStringLiteral("Invalid or expired token")));
                h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                                 messageAnswer(403, QStringLiteral("Device limit reached")));
            });
            f.h.get<Router>().push(QStringLiteral("/token-access"));
            QTRY_VERIFY(f.item(QStringLiteral("tokenActivate")));
            f.pageSettled();
            capture(f, QStringLiteral("token-access"), theme);

            typeAndActivate(f, QStringLiteral("tokenFieldInput"), QStringLiteral("tokenActivate"));
            QTRY_VERIFY(f.item(QStringLiteral("tokenError"))->isVisible());
            capture(f, QStringLiteral("token-access-error"), theme);

            f.click(QStringLiteral("tokenActivate"));
            QTRY_VERIFY(f.item(QStringLiteral("deviceRow2")) && f.item(QStringLiteral("deviceRow2"))->isVisible());
            capture(f, QStringLiteral("token-access-device-limit"), theme);
        }
        {
            ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
                prepare(h, theme);
                h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                                 messageAnswer(403, QStringLiteral("Device limit reached")));
            });
            f.h.get<Router>().push(QStringLiteral("/activation"));
            QTRY_VERIFY(f.item(QStringLiteral("activationActivate")));
            f.pageSettled();
            capture(f, QStringLiteral("activation"), theme);

            typeAndActivate(f, QStringLiteral("activationTokenFieldInput"), QStringLiteral("activationActivate"));
            QTRY_VERIFY(f.item(QStringLiteral("deviceRow2")) && f.item(QStringLiteral("deviceRow2"))->isVisible());
            capture(f, QStringLiteral("activation-device-limit"), theme);

            f.click(QStringLiteral("deviceRemove0"));
            QTRY_VERIFY(f.prop(QStringLiteral("deviceRemoveConfirm"), "opened").toBool());
            capture(f, QStringLiteral("activation-remove-confirm"), theme);
        }
    }
};

QTEST_MAIN(TestTokenScreenshots)
#include "tst_token_screenshots.moc"
