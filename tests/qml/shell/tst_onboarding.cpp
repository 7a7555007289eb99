#include "screen_fixture.h"

#include <core/config/app_config.h>

using namespace selu;
using namespace selu::test;

// The first start's way from the splash through the onboarding to the
// welcome screen, the flag that makes later starts skip it, and the about screen.
class TestOnboarding : public QObject {
    Q_OBJECT

    static QString currentScreen(ScreenFixture &f) { return f.page() ? f.page()->objectName() : QString(); }
    static int page(ScreenFixture &f) { return f.prop(QStringLiteral("onboardingScreen"), "index").toInt(); }
    static bool seen(ScreenFixture &f)
    {
        return f.h.get<PreferenceStore>().getBool(QStringLiteral("seen_onboarding")).value_or(false);
    }
    static void swipe(ScreenFixture &f, int dx)
    {
        QQuickItem *slides = f.item(QStringLiteral("onboardingSlides"));
        const QPoint from = slides->mapToScene(QPointF(slides->width() / 2, slides->height() / 2)).toPoint();
        QTest::mousePress(f.window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(f.window, from + QPoint(dx * step / 10, 0), 10);
        QTest::mouseRelease(f.window, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0), 10);
        f.settle(400);
    }

private Q_SLOTS:
    void firstStartClicksThroughToWelcome()
    {
        ScreenFixture f(QStringLiteral("/splash"));
        f.settleOn(QStringLiteral("onboardingScreen"));
        QVERIFY(!seen(f));
        QCOMPARE(f.text(QStringLiteral("onboardingTitle0")), QStringLiteral("Browse freely, instantly"));

        const QStringList expected{"Next", "Next", "Get started"};
        for (int i = 0; i < 3; ++i) {
            QTRY_COMPARE(page(f), i);
            QCOMPARE(f.text(QStringLiteral("onboarding_cta")), expected.at(i));
            // The current dot is the wide one.
            QTRY_COMPARE(f.prop(QStringLiteral("onboardingDot%1").arg(i), "width").toReal(), 20.0);
            QCOMPARE(f.prop(QStringLiteral("onboardingDot%1").arg((i + 1) % 3), "width").toReal(), 7.0);
            f.click(QStringLiteral("onboarding_cta"));
        }
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/welcome"});
        QVERIFY(seen(f));
    }

    void swipesKeysAndSkip()
    {
        ScreenFixture f(QStringLiteral("/onboarding"));
        f.settleOn(QStringLiteral("onboardingScreen"));
        swipe(f, -200);
        QCOMPARE(page(f), 1);
        swipe(f, -200);
        QCOMPARE(page(f), 2);
        QCOMPARE(f.text(QStringLiteral("onboarding_cta")), QStringLiteral("Get started"));
        // A short drag is not a swipe; nothing lies beyond the last page.
        swipe(f, -40);
        swipe(f, -200);
        QCOMPARE(page(f), 2);
        swipe(f, 200);
        QCOMPARE(page(f), 1);
        QCOMPARE(f.text(QStringLiteral("onboarding_cta")), QStringLiteral("Next"));

        // The keyboard: the main button has the focus, arrows turn pages, Enter presses.
        QTRY_VERIFY(f.item(QStringLiteral("onboarding_cta"))->hasActiveFocus());
        QTest::keyClick(f.window, Qt::Key_Left);
        QCOMPARE(page(f), 0);
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(page(f), 1);
        QVERIFY(f.h.get<Router>().paths() == QStringList{"/onboarding"});

        f.click(QStringLiteral("onboarding_skip"));
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/welcome"});
        QVERIFY(seen(f));
    }

    void aboutShowsTheVersionAndOpensThePages()
    {
        ScreenFixture f(QStringLiteral("/"));
        f.h.get<Router>().push(QStringLiteral("/about"));
        f.settleOn(QStringLiteral("aboutScreen"));
        QCOMPARE(f.text(QStringLiteral("aboutVersion")), QStringLiteral("Version 1.0.0"));
        f.click(QStringLiteral("aboutPrivacy"));
        f.click(QStringLiteral("aboutTerms"));
        QCOMPARE(f.h.urls->opened, (QList<QUrl>{QUrl(ApiConfig::privacyUrl()), QUrl(ApiConfig::termsUrl())}));
        // Esc goes back to where it was opened from.
        QTest::keyClick(f.window, Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    // Pictures of the onboarding's pages and the about screen, light and dark.
    // Set SELU_SCREENSHOT_DIR to keep them.
    void screenshots()
    {
        const ScreenshotDir dir;
        QVERIFY(dir.make());
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            ScreenFixture f(QStringLiteral("/onboarding"));
            f.setThemeMode(theme);
            QTRY_COMPARE(currentScreen(f), QStringLiteral("onboardingScreen"));
            for (int i = 0; i < 3; ++i) {
                f.find(QStringLiteral("onboardingScreen"))->setProperty("index", i);
                dir.capture(f, QStringLiteral("onboarding-%1-%2.png").arg(i + 1).arg(theme), 450);
            }
            f.h.get<Router>().go(QStringLiteral("/about"));
            QTRY_COMPARE(currentScreen(f), QStringLiteral("aboutScreen"));
            dir.capture(f, QStringLiteral("about-%1.png").arg(theme), 450);
        }
    }
};

QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
