// Pictures of the profile tab signed out, on a free session and premium, light and dark.

#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <core/models/server.h>
#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>

using namespace selu;
using namespace selu::test;

class TestProfileScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    void openTab(ScreenFixture &f)
    {
        f.settleOn(QStringLiteral("homeScreen"));
        f.click(QStringLiteral("navProfile"));
        QTRY_VERIFY(f.shown(QStringLiteral("profileScreen")));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    void bothThemes_data() { addThemeRows(); }
    void bothThemes()
    {
        QFETCH(QString, theme);
        const auto themed = [&theme](ShellHarness &h) {
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        };
        {
            // Signed out, on a free session that counts down.
            ScreenFixture f(QStringLiteral("/"), [&](ShellHarness &h) {
                themed(h);
                h.scriptFreeConnect();
            });
            openTab(f);
            await(f.h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
            QTRY_VERIFY(f.shown(QStringLiteral("loginPromptCard")));
            QTRY_COMPARE(f.text(QStringLiteral("profileDetail")), QStringLiteral("90 min of free session left"));
            m_dir.capture(f, QStringLiteral("profile-signed-out-%1.png").arg(theme));
        }
        {
            // A free account with an unclaimed purchase.
            ScreenFixture f(QStringLiteral("/"), [&](ShellHarness &h) {
                themed(h);
                signIn(h, 5, QStringLiteral("free"));
                h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/account"),
                                 FixtureResponse::json(200, QJsonObject{{QStringLiteral("unclaimed_premium"), true}}));
            });
            QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
            openTab(f);
            QTRY_VERIFY(f.shown(QStringLiteral("unclaimedPremiumCard")));
            m_dir.capture(f, QStringLiteral("profile-free-%1.png").arg(theme));
        }
        {
            ScreenFixture f(QStringLiteral("/"), [&](ShellHarness &h) {
                themed(h);
                signIn(h, 5, QStringLiteral("premium"));
            });
            QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
            openTab(f);
            QTRY_VERIFY(f.shown(QStringLiteral("profilePro")));
            m_dir.capture(f, QStringLiteral("profile-premium-%1.png").arg(theme));
        }
    }
};

QTEST_MAIN(TestProfileScreenshots)
#include "tst_profile_screenshots.moc"
