// Pictures of the support chat with a Markdown answer, light and dark.

#include "../shell/screen_fixture.h"

using namespace selu;
using namespace selu::test;

class TestChatScreenshots : public QObject {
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
            h.backend.script(
                QStringLiteral("POST"), QStringLiteral("/api/chat"),
                FixtureResponse::json(
                    200, QJsonObject{{QStringLiteral("response"),
                                      QStringLiteral("### How to connect\n\n1. Open the **Home** tab.\n"
                                                     "2. Pick a location, or keep the recommended one.\n"
                                                     "3. Press the big `Connect` button.\n\n"
                                                     "> Free sessions last **90 minutes**.")}}));
        });
        f.settleOn(QStringLiteral("homeScreen"));
        f.h.get<Router>().push(QStringLiteral("/chat"));
        f.settleOn(QStringLiteral("chatScreen"));
        f.click(QStringLiteral("chatSuggestion0"));
        QTRY_VERIFY(f.item(QStringLiteral("chatBubble2")));
        m_dir.capture(f, QStringLiteral("chat-%1.png").arg(theme), 500);
    }
};

QTEST_MAIN(TestChatScreenshots)
#include "tst_chat_screenshots.moc"
