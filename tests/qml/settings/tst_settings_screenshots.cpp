// Pictures of the settings screen and its DNS dialog, light and dark.

#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <core/providers/auth_state_notifier.h>
#include <core/providers/settings_notifier.h>

using namespace selu;
using namespace selu::test;

class TestSettingsScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    void bothThemes_data() { addThemeRows(); }
    void bothThemes()
    {
        QFETCH(QString, theme);
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
            signIn(h, 5, QStringLiteral("premium"));
        });
        QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        f.h.get<SettingsNotifier>().setKillSwitch(true);
        f.h.get<Router>().push(QStringLiteral("/settings"));
        f.settleOn(QStringLiteral("settingsScreen"));
        QTRY_COMPARE(f.text(QStringLiteral("settingsPlan")), QStringLiteral("PREMIUM"));
        // The pointer rests on a section title, away from the back button's tooltip.
        QTest::mouseMove(f.window, QPoint(210, 100));
        m_dir.capture(f, QStringLiteral("settings-%1.png").arg(theme));

        f.item(QStringLiteral("settingsDns"))->forceActiveFocus(Qt::TabFocusReason);
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.opened(QStringLiteral("dnsDialog")));
        m_dir.capture(f, QStringLiteral("settings-dns-%1.png").arg(theme));
    }
};

QTEST_MAIN(TestSettingsScreenshots)
#include "tst_settings_screenshots.moc"
