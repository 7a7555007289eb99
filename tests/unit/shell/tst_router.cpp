/*
 * Tests the route table, the choice of start page, the page stack and the checks on a route's
 * extra arguments. The table, the start page and the argument checks are reached through static
 * calls on Router, while each stack test builds a Router of its own, so no stack carries over
 * between tests. resolve() turns a path and its extras into a RoutePage that holds either checked
 * params or an error with the error screen's URL. The stack hands out pages of the same type
 * through top(), pageAt() and the navigated signal.
 */
#include <core/router/router.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;

class TestRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void declaresEveryRouteOnce()
    {
        // The lists are compared whole, so order counts as well as content: a route added,
        // dropped, moved or declared twice fails here until this list matches the table again.
        const QStringList expected{"/splash", "/onboarding", "/", "/welcome", "/login", "/token-access",
                                   "/otp-verification", "/verification-success", "/activation-success",
                                   "/account-recovery", "/recovery-otp", "/recovery-success", "/activation",
                                   "/servers", "/devices", "/settings", "/profile", "/purchase", "/chat", "/stats",
                                   "/about"};
        QStringList paths;
        for (const RouteDefinition &r : Router::routes())
            paths << r.path;
        QCOMPARE(paths, expected);
        // Two paths may share one screen, so a screen name does not identify a route.
        QCOMPARE(Router::find(QStringLiteral("/verification-success"))->screen,
                 Router::find(QStringLiteral("/activation-success"))->screen);
        QCOMPARE(Router::find(QStringLiteral("/"))->screen, QStringLiteral("HomeScreen"));
    }

    void startsAtTheSplashUnlessTheSystemNamesARoute()
    {
        QCOMPARE(Router::initialLocation(), QStringLiteral("/splash"));
        // "/" counts as no request and leads to the splash, just like a call without an argument.
        QCOMPARE(Router::initialLocation(QStringLiteral("/")), QStringLiteral("/splash"));
        QCOMPARE(Router::initialLocation(QStringLiteral("/devices")), QStringLiteral("/devices"));
    }

    void goPushAndPopMoveThePageStack()
    {
        Router router;
        // The spy must exist before the first go(), because the indexes into it below count from
        // that move.
        QSignalSpy moves(&router, &Router::navigated);
        router.go(QStringLiteral("/splash"));
        router.go(QStringLiteral("/"));
        QCOMPARE(router.paths(), QStringList{"/"});
        router.push(QStringLiteral("/settings"));
        router.push(QStringLiteral("/chat"));
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(router.paths(), (QStringList{"/", "/settings", "/chat"}));
        QVERIFY(router.canPop());
        router.pop();
        QCOMPARE(router.currentPath(), QStringLiteral("/settings"));
        router.pop();
        // The last page stays.
        router.pop();
        QCOMPARE(router.paths(), QStringList{"/"});
        QVERIFY(!router.canPop());

        // Two go(), two push() and two effective pop() calls make six signals. The third pop()
        // found a single page, so it changed nothing and signalled nothing.
        QCOMPARE(moves.size(), 6);
        QCOMPARE(moves.at(4).at(0).value<Router::Move>(), Router::Move::Pop);
        // The signal carries the page shown after the move, not the one removed: popping "/chat"
        // reports "/settings".
        QCOMPARE(moves.at(4).at(1).value<RoutePage>().path, QStringLiteral("/settings"));
        QCOMPARE(moves.at(5).at(1).value<RoutePage>().path, QStringLiteral("/"));
        // A go after pushes replaces the whole stack.
        router.push(QStringLiteral("/about"));
        router.go(QStringLiteral("/welcome"));
        QCOMPARE(router.paths(), QStringList{"/welcome"});
        // The same path twice is two pages.
        router.push(QStringLiteral("/welcome"));
        // Equal paths get different keys, so the key is what tells one page of the stack from
        // another.
        QVERIFY(router.pageAt(0).key != router.pageAt(1).key);
    }

    void checksTheExtrasOfEachRoute_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<bool>("fails");
        QTest::newRow("no extra") << "/token-access" << QVariantMap{} << QVariantMap{} << false;
        QTest::newRow("token") << "/token-access" << QVariantMap{{"token", "SELU-1"}}
                               << QVariantMap{{"token", "SELU-1"}} << false;
        QTest::newRow("otp without channel is e-mail")
            << "/otp-verification" << QVariantMap{{"email", "a@b.c"}, {"name", "Ann"}}
            << QVariantMap{{"email", "a@b.c"}, {"name", "Ann"}, {"channel", "email"}} << false;
        QTest::newRow("otp by phone") << "/otp-verification" << QVariantMap{{"phone", "+254700"}, {"channel", "sms"}}
                                      << QVariantMap{{"phone", "+254700"}, {"channel", "sms"}} << false;
        // The type of the value is checked, not whether it converts: QVariant would turn 42 into
        // the text "42", yet this row must fail.
        QTest::newRow("number under email") << "/otp-verification" << QVariantMap{{"email", 42}} << QVariantMap{}
                                            << true;
        QTest::newRow("name must be text") << "/otp-verification" << QVariantMap{{"name", true}} << QVariantMap{}
                                           << true;
        // The key is present and its QVariant is valid but holds a null pointer. That counts as a
        // missing key, so no type error arises and the default channel is still filled in.
        QTest::newRow("null is absent") << "/recovery-otp" << QVariantMap{{"email", QVariant::fromValue(nullptr)}}
                                        << QVariantMap{{"channel", "email"}} << false;
        // One bad value fails the whole route: accessToken is text, but email is a number.
        QTest::newRow("success keys") << "/activation-success" << QVariantMap{{"accessToken", "t"}, {"email", 5}}
                                      << QVariantMap{} << true;
        QTest::newRow("unknown keys ignored") << "/settings" << QVariantMap{{"x", 1}} << QVariantMap{} << false;
        QTest::newRow("recovery success") << "/recovery-success"
                                          << QVariantMap{{"accessToken", "t"}, {"phone", "+1"}}
                                          << QVariantMap{{"accessToken", "t"}, {"phone", "+1"}} << false;
    }
    void checksTheExtrasOfEachRoute()
    {
        QFETCH(QString, path);
        QFETCH(QVariantMap, extra);
        QFETCH(QVariantMap, params);
        QFETCH(bool, fails);
        const RoutePage page = Router::resolve(path, extra);
        QCOMPARE(!page.error.isEmpty(), fails);
        // A failed check still yields a page that can be opened, the error screen. Its params are
        // not compared, so the empty map in the failing rows states no expectation.
        if (fails)
            QVERIFY(page.componentUrl.toString().endsWith(QLatin1String("RouteErrorScreen.qml")));
        else
            QCOMPARE(page.params, params);
    }

    void unknownPathShowsTheErrorPage()
    {
        Router router;
        // push() neither refuses an unknown path nor changes it: the path becomes current, and the
        // error text names it.
        router.push(QStringLiteral("/nowhere"));
        QCOMPARE(router.currentPath(), QStringLiteral("/nowhere"));
        QVERIFY(router.top().error.contains(QLatin1String("/nowhere")));
        QVERIFY(router.top().componentUrl.toString().endsWith(QLatin1String("RouteErrorScreen.qml")));
    }

    void screensNotBuiltYetOpenThePlaceholder()
    {
        // A screen that exists in the module opens itself; a made-up one falls back.
        QVERIFY(Router::componentUrlFor(QStringLiteral("NoSuchScreen")).toString().endsWith(
            QLatin1String("PlaceholderScreen.qml")));
        QCOMPARE(Router::componentUrlFor(QStringLiteral("RouteErrorScreen")),
                 QUrl(QStringLiteral("qrc:/qt/qml/Selu/RouteErrorScreen.qml")));
    }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
