#include "screen_fixture.h"

#include <core/providers/auth_state_notifier.h>
#include <core/providers/settings_notifier.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/services/deep_link_service.h>

using namespace selu;
using namespace selu::test;

class TestNavigation : public QObject {
    Q_OBJECT

    static QQuickItem *currentPage(ScreenFixture &f)
    {
        QObject *view = f.find(QStringLiteral("routerView"));
        return view->property("currentItem").value<QQuickItem *>();
    }
    static QString currentScreen(ScreenFixture &f)
    {
        QQuickItem *top = currentPage(f);
        return top ? top->objectName() : QString();
    }
    static QString currentRouteText(ScreenFixture &f)
    {
        QObject *label = currentPage(f) ? f.find(QStringLiteral("placeholderRoute"), currentPage(f)) : nullptr;
        return label ? label->property("text").toString() : QString();
    }

private Q_SLOTS:
    void routerMovesShowOnScreen()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { h.scriptFreeServer(serverJson(7)); });
        auto &router = f.h.get<Router>();
        QObject *view = f.find(QStringLiteral("routerView"));
        QTRY_COMPARE(currentScreen(f), QStringLiteral("homeScreen"));

        router.push(QStringLiteral("/settings"));
        QTRY_COMPARE(currentScreen(f), QStringLiteral("settingsScreen"));
        QTRY_COMPARE(view->property("busy").toBool(), false);
        QCOMPARE(currentPage(f)->property("routePath").toString(), QStringLiteral("/settings"));

        // Extras reach the screen, checked and with their fallbacks.
        router.push(QStringLiteral("/otp-verification"), {{QStringLiteral("email"), QStringLiteral("a@b.c")}});
        QTRY_COMPARE(view->property("depth").toInt(), 3);
        QTRY_COMPARE(view->property("busy").toBool(), false);
        auto *top = view->property("currentItem").value<QQuickItem *>();
        const QVariantMap params = top->property("params").toMap();
        QCOMPARE(params.value(QStringLiteral("channel")).toString(), QStringLiteral("email"));
        QCOMPARE(params.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));

        router.push(QStringLiteral("/otp-verification"), {{QStringLiteral("email"), 42}});
        QTRY_COMPARE(currentScreen(f), QStringLiteral("routeErrorScreen"));
        QTRY_COMPARE(view->property("busy").toBool(), false);

        // The title bar's back button pops.
        f.click(QStringLiteral("backButton"), currentPage(f));
        QTRY_COMPARE(router.depth(), 3);
        QTRY_COMPARE(view->property("depth").toInt(), 3);

        router.pop();
        router.pop();
        QTRY_COMPARE(currentScreen(f), QStringLiteral("homeScreen"));
        QTRY_COMPARE(view->property("depth").toInt(), 1);

        router.push(QStringLiteral("/about"));
        router.go(QStringLiteral("/purchase"));
        QTRY_COMPARE(view->property("depth").toInt(), 1);
        QTRY_COMPARE(currentScreen(f), QStringLiteral("purchaseScreen"));
    }

    // Pages over home: a pop and a push in one turn keep the same home (its
    // start-up work does not run again), no edge drag opens home's drawer from
    // under them, and a connection error still reaches the user.
    void homeStaysBelowPushedPages()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/connect"),
                             FixtureResponse::json(503, QJsonObject{}));
        });
        auto &router = f.h.get<Router>();
        QObject *view = f.find(QStringLiteral("routerView"));
        QTRY_COMPARE(currentScreen(f), QStringLiteral("homeScreen"));
        const QPointer<QQuickItem> home = currentPage(f);
        QTRY_VERIFY(f.h.get<ServerCatalogue>().selectedServer().get().has_value());
        const auto freeServerAsks = f.h.backend.requestsTo(QStringLiteral("/api/free/server")).size();

        router.push(QStringLiteral("/purchase"));
        QTRY_COMPARE(currentScreen(f), QStringLiteral("purchaseScreen"));
        router.pop();
        router.push(QStringLiteral("/chat"));
        QTRY_COMPARE(currentScreen(f), QStringLiteral("chatScreen"));
        QTRY_COMPARE(view->property("busy").toBool(), false);
        QCOMPARE(view->property("depth").toInt(), 2);
        QQuickItem *bottom = nullptr;
        QVERIFY(QMetaObject::invokeMethod(view, "get", Q_RETURN_ARG(QQuickItem *, bottom), Q_ARG(int, 0)));
        QVERIFY(home);
        QVERIFY(bottom == home.data());
        QCOMPARE(f.h.backend.requestsTo(QStringLiteral("/api/free/server")).size(), freeServerAsks);

        // A drag from the window's left edge, as one that opens the drawer on home.
        QTest::mousePress(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(1, 300));
        for (int x = 20; x <= 300; x += 20)
            QTest::mouseMove(f.window, QPoint(x, 300), 10);
        QTest::mouseRelease(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300), 10);
        f.settle(300);
        QCOMPARE(f.prop(QStringLiteral("appDrawer"), "position").toReal(), 0.0);

        // The connection fails while the page covers home.
        (void)f.h.get<ConnectionNotifier>().connectAsync(*f.h.get<ServerCatalogue>().selectedServer().get());
        QTRY_COMPARE(f.text(QStringLiteral("snackBarText")),
                     QStringLiteral("Server unavailable right now — try another location"));
        QVERIFY(f.item(QStringLiteral("snackBar"))->isVisible());
        QCOMPARE(currentScreen(f), QStringLiteral("chatScreen"));
    }

    // Every screen has a way home. A page that a big move left alone on the
    // stack (a go, or a replace of the only page) shows "Home" where "Back"
    // would be, and Esc goes home as well: a refused token on the token
    // screen reached from recovery is no dead end.
    void aPageAloneOnTheStackLeadsHome_data()
    {
        QTest::addColumn<QString>("arrival"); // a path, or how the page was reached
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("token access after recovery, Esc") << "recovery" << "tokenAccessScreen" << "tokenBack" << true;
        QTest::newRow("token access after recovery, Home") << "recovery" << "tokenAccessScreen" << "tokenBack" << false;
        QTest::newRow("activation in place of a purchase page, Esc")
            << "purchase" << "activationScreen" << "activationBack" << true;
        QTest::newRow("recovery code opened by path, Home") << "/recovery-otp" << "recoveryOtpScreen" << "recoveryOtpBack" << false;
        QTest::newRow("chat opened by path, Esc") << "/chat" << "chatScreen" << "backButton" << true;
        QTest::newRow("settings opened by path, its title bar's Home")
            << "/settings" << "settingsScreen" << "backButton" << false;
        QTest::newRow("about opened by path, its title bar's Home") << "/about" << "aboutScreen" << "backButton" << false;
    }
    void aPageAloneOnTheStackLeadsHome()
    {
        QFETCH(QString, arrival);
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(bool, byKey);
        ScreenFixture f(QString(), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                             FixtureResponse::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Token expired")}}));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/plans"),
                             FixtureResponse::json(200, QByteArray(R"({"data":[{"id":1,"name":"Weekly","code":"premium_weekly",)"
                                                                   R"("price":300,"duration_days":7}]})")));
        });
        auto &router = f.h.get<Router>();
        if (arrival == QLatin1String("recovery")) {
            router.go(QStringLiteral("/recovery-success"), {{QStringLiteral("accessToken"), QStringLiteral("SELU-AB12-CD34")}});
            f.settleOn(QStringLiteral("recoverySuccessScreen"));
            f.click(QStringLiteral("recoverySignInWithToken"));
            f.settleOn(screen);
            f.click(QStringLiteral("tokenActivate"));
            QTRY_COMPARE(f.text(QStringLiteral("tokenErrorText")), QStringLiteral("Token expired"));
        } else if (arrival == QLatin1String("purchase")) {
            router.go(QStringLiteral("/purchase"));
            f.settleOn(QStringLiteral("purchaseScreen"));
            QTRY_VERIFY(f.shown(QStringLiteral("purchaseHaveToken")));
            f.click(QStringLiteral("purchaseHaveToken"));
            f.settleOn(screen);
        } else {
            router.go(arrival);
            f.settleOn(screen);
        }
        QCOMPARE(router.depth(), 1);
        QVERIFY(f.shown(control));
        QCOMPARE(f.find(control, f.page())->property("tip").toString(), QStringLiteral("Home"));

        if (byKey) {
            f.page()->forceActiveFocus();
            f.key(Qt::Key_Escape);
        } else {
            f.click(control, f.page());
        }
        QTRY_COMPARE(router.paths(), QStringList{"/"});
        f.settleOn(QStringLiteral("homeScreen"));
    }

    void laterStartWaitsForTheAccountThenGoesHome()
    {
        ScreenFixture f(QStringLiteral("/splash"), [](ShellHarness &h) {
            h.get<PreferenceStore>().setBool(QStringLiteral("seen_onboarding"), true);
            h.scriptFreeServer(serverJson(7));
            // A stored token whose account answers slowly.
            await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer")));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                             FixtureResponse::json(401, QByteArray(R"({"message":"expired"})"), 600));
        });
        QCOMPARE(currentScreen(f), QStringLiteral("splashScreen"));
        QCOMPARE(f.h.get<Router>().paths(), QStringList{"/splash"});
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
        // Whatever the account's outcome: here a refused token, so signed out.
        QVERIFY(!f.h.get<AuthStateNotifier>().isAuthenticated());
        QTRY_COMPARE(currentScreen(f), QStringLiteral("homeScreen"));
    }

    void themeFollowsTheSetting()
    {
        ScreenFixture f(QStringLiteral("/"));
        QObject *theme = f.theme();
        // A fresh installation is dark.
        QVERIFY(theme->property("isDark").toBool());
        QCOMPARE(f.window->color(), QColor(0xFF0A0F0D));
        f.setThemeMode(QStringLiteral("light"));
        QVERIFY(!theme->property("isDark").toBool());
        QTRY_COMPARE(f.window->color(), QColor(0xFFF0FDF4));
        f.setThemeMode(QStringLiteral("system"));
        theme->setProperty("systemDark", true);
        QVERIFY(theme->property("isDark").toBool());
        theme->setProperty("systemDark", false);
        QVERIFY(!theme->property("isDark").toBool());
    }

    void tokenLinkWhileSignedInAsksBeforeSwitching()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-old")));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                             FixtureResponse::json(200, QByteArray(R"({"data":{"id":5,"plan":"premium","max_devices":3,)"
                                                                   R"("plan_expires_at":null,"is_plan_expired":false,"status":"active"}})")));
        });
        QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        QVERIFY(!f.prop(QStringLiteral("tokenSwitchDialog"), "visible").toBool());
        f.h.get<DeepLinkService>().handleLink(QUrl(QStringLiteral("seluvpn://activate?token=selu-ab12-cd34-ef56")));
        QTRY_VERIFY(f.prop(QStringLiteral("tokenSwitchDialog"), "opened").toBool());
        QCOMPARE(f.text(QStringLiteral("tokenSwitchToken")), QStringLiteral("SELU-AB12-CD34-EF56"));
        // A click outside does not close it.
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        f.settle();
        QVERIFY(f.prop(QStringLiteral("tokenSwitchDialog"), "opened").toBool());
        f.click(QStringLiteral("tokenSwitchKeep"));
        QTRY_VERIFY(!f.prop(QStringLiteral("tokenSwitchDialog"), "visible").toBool());
        QVERIFY(f.h.get<DeepLinkService>().pendingToken().isEmpty());
        QVERIFY(f.h.backend.requestsTo(QStringLiteral("/api/activate")).isEmpty());
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
