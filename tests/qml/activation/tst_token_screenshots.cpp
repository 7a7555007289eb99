#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace selu;
using namespace selu::test;

namespace {
// Waits until the pushed page has slid in, so clicks and pictures find it in place.
inline void pageSettled(ScreenFixture &f)
{
    QTRY_VERIFY(!f.find(QStringLiteral("routerView"))->property("busy").toBool());
    f.settle();
}
// Types as a user would, one key at a time.
inline void typeText(ScreenFixture &f, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(f.window, c.toLatin1());
    f.settle();
}
} // namespace

class TestTokenScreenshots : public QObject {
    Q_OBJECT

    QString m_dir;
    QTemporaryDir m_temp;

    void capture(ScreenFixture &f, const QString &name, const QString &theme)
    {
        f.settle(300);
        const QString file = QDir(m_dir).filePath(QStringLiteral("%1-%2.png").arg(name, theme));
        QVERIFY2(f.save(file), qPrintable(file));
        QCOMPARE(QImage(file).size(), QSize(420, 760));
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
        typeText(f, QStringLiteral("SELU-8F3K-29QD-X7LM"));
        f.click(button);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = qEnvironmentVariable("SELU_SCREENSHOT_DIR");
        if (m_dir.isEmpty())
            m_dir = m_temp.path();
        QVERIFY(QDir().mkpath(m_dir));
    }

    void bothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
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
            pageSettled(f);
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
            pageSettled(f);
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
