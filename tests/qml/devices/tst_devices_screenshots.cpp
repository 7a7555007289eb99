#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <core/providers/auth_state_notifier.h>

using namespace selu;
using namespace selu::test;

class TestDevicesScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    void capture(ScreenFixture &f, const QString &name, const QString &theme)
    {
        m_dir.capture(f, QStringLiteral("%1-%2.png").arg(name, theme), 300);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    void bothThemes_data() { addThemeRows(); }
    void bothThemes()
    {
        QFETCH(QString, theme);
        {
            ScreenFixture f(QStringLiteral("/devices"), [&theme](ShellHarness &h) {
                h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
            });
            QTRY_VERIFY(f.item(QStringLiteral("devicesGate")) && f.item(QStringLiteral("devicesGate"))->isVisible());
            capture(f, QStringLiteral("devices-gate"), theme);
        }
        {
            ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
                h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
                h.scriptFreeServer(serverJson(7));
                signIn(h, 5, QStringLiteral("free"));
                h.backend.script(
                    QStringLiteral("GET"), QStringLiteral("/api/peers"),
                    peersAnswer({accountPeerJson(11, QStringLiteral("Studio Mac (macOS 14.2)"), 3, true,
                                                 QStringLiteral("Berlin"), QStringLiteral("1.2 GB")),
                                 accountPeerJson(12, QStringLiteral("Office Mac (macOS 13.6)"), 5, false,
                                                 QStringLiteral("Amsterdam"), QStringLiteral("310 MB")),
                                 accountPeerJson(13, QString(), 0, false, QString())}));
            });
            QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
            f.h.get<Router>().push(QStringLiteral("/devices"));
            QTRY_VERIFY(f.item(QStringLiteral("devicesRow2")) && f.item(QStringLiteral("devicesRow2"))->isVisible());
            f.pageSettled();
            capture(f, QStringLiteral("devices-list"), theme);

            f.click(QStringLiteral("devicesRow0"));
            QTRY_VERIFY(f.prop(QStringLiteral("deviceSheet"), "opened").toBool());
            capture(f, QStringLiteral("devices-sheet"), theme);
        }
        {
            ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
                h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
                h.scriptFreeServer(serverJson(7));
                signIn(h, 5, QStringLiteral("premium"));
                h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers"), peersAnswer({}));
            });
            QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
            f.h.get<Router>().push(QStringLiteral("/devices"));
            QTRY_VERIFY(f.item(QStringLiteral("devicesEmpty")) && f.item(QStringLiteral("devicesEmpty"))->isVisible());
            f.pageSettled();
            capture(f, QStringLiteral("devices-empty"), theme);
        }
    }
};

QTEST_MAIN(TestDevicesScreenshots)
#include "tst_devices_screenshots.moc"
