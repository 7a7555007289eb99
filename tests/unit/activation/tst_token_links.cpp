#include "account_fixtures.h"

#include <core/providers/auth_state_notifier.h>
#include <core/router/router.h>
#include <core/services/deep_link_service.h>
#include <features/activation/token_activation_controller.h>
#include <core/platform/automation_server.h>
#include <main/app_root_controller.h>
#include <main/automation_actions.h>

#include <QTest>

#include <memory>

using namespace selu;
using namespace selu::test;

namespace {

const QString kActivate = QStringLiteral("/api/activate");

QUrl linkFor(const QString &token)
{
    return QUrl(QStringLiteral("seluvpn://activate?token=") + token);
}

void waitForAccount(ShellHarness &h)
{
    QTRY_VERIFY(h.get<AuthStateNotifier>().hasValue());
}

} // namespace

// Where a token that arrives by link goes: to the token screen on top, or
// else to the app root, which offers a switch (signed in) or opens token
// access (signed out) - never to both.
class TestTokenLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedOutTokenWaitsForStartUpThenOpensTokenAccess()
    {
        ShellHarness h;
        auto &router = h.get<Router>();
        router.go(QStringLiteral("/splash"));
        app::AppRootController root;
        root.attach(*h.container);
        waitForAccount(h);
        h.get<DeepLinkService>().handleLink(linkFor(QStringLiteral("selu-ab12-cd34")));
        QTRY_COMPARE(root.queuedToken(), QStringLiteral("selu-ab12-cd34"));
        QVERIFY(root.pendingToken().isEmpty());

        router.go(QStringLiteral("/onboarding"));
        QCOMPARE(router.paths(), QStringList{"/onboarding"});
        router.go(QStringLiteral("/welcome"));
        QCOMPARE(router.paths(), (QStringList{"/welcome", "/token-access"}));
        QCOMPARE(router.top().params.value(QStringLiteral("token")).toString(), QStringLiteral("selu-ab12-cd34"));
        QVERIFY(root.queuedToken().isEmpty());

        // The screen shows it upper-cased and waits for the user.
        TokenActivationController screen;
        screen.setRoutePath(QStringLiteral("/token-access"));
        screen.setInitialToken(router.top().params.value(QStringLiteral("token")).toString());
        screen.attach(*h.container);
        QCOMPARE(screen.token(), QStringLiteral("SELU-AB12-CD34"));
        router.go(QStringLiteral("/"));
        QTest::qWait(50);
        QVERIFY(h.backend.requestsTo(kActivate).isEmpty());
    }

    void exactlyOnePlaceActsOnALink_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QString>("token");
        // What happens: "screen" (the token screen fills and, for a token, activates),
        // "offer" (the switch dialog), "open" (token access pushed with the token).
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("activations");
        const QStringList onTop{"/", "/token-access"};
        const QStringList below{"/", "/token-access", "/account-recovery"};
        QTest::newRow("signed in, token access on top") << true << onTop << "selu-ab12" << "screen" << 1;
        QTest::newRow("signed in, activation on top")
            << true << QStringList{"/", "/activation"} << "selu-ab12" << "screen" << 1;
        QTest::newRow("signed out, token access on top") << false << onTop << "selu-ab12" << "screen" << 1;
        QTest::newRow("signed in, token access on top, not token-like") << true << onTop << "hello" << "screen" << 0;
        QTest::newRow("signed in, token screen below") << true << below << "selu-ab12" << "offer" << 0;
        QTest::newRow("signed out, token screen below") << false << below << "selu-ab12" << "open" << 0;
        QTest::newRow("signed in, home") << true << QStringList{"/"} << "selu-ab12" << "offer" << 0;
        QTest::newRow("signed out, home") << false << QStringList{"/"} << "selu-ab12" << "open" << 0;
    }
    void exactlyOnePlaceActsOnALink()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, stack);
        QFETCH(QString, token);
        QFETCH(QString, outcome);
        QFETCH(int, activations);
        ShellHarness h;
        if (signedIn)
            signIn(h);
        h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer(12, 100));
        auto &router = h.get<Router>();
        router.go(stack.first());
        std::unique_ptr<TokenActivationController> screen;
        for (const QString &path : stack.mid(1)) {
            router.push(path);
            if (path == QLatin1String("/token-access") || path == QLatin1String("/activation")) {
                screen = std::make_unique<TokenActivationController>();
                screen->setRoutePath(path);
                screen->attach(*h.container);
            }
        }
        app::AppRootController root;
        root.attach(*h.container);
        waitForAccount(h);
        QCOMPARE(h.get<AuthStateNotifier>().isAuthenticated(), signedIn);

        h.get<DeepLinkService>().handleLink(linkFor(token));
        QTest::qWait(150);
        QTRY_VERIFY(!screen || !screen->activating());

        QCOMPARE(h.backend.requestsTo(kActivate).size(), activations);
        QCOMPARE(root.pendingToken(), outcome == QLatin1String("offer") ? token : QString());
        if (screen)
            QCOMPARE(screen->token(), outcome == QLatin1String("screen") ? token.toUpper() : QString());
        QStringList expected = stack;
        if (outcome == QLatin1String("open"))
            expected << QStringLiteral("/token-access");
        if (activations > 0)
            expected = QStringList{"/"};
        QCOMPARE(router.paths(), expected);
        if (outcome == QLatin1String("open"))
            QCOMPARE(router.top().params.value(QStringLiteral("token")).toString(), token);
    }

    // A second link while the first switch runs is offered once it ends,
    // whether the switch worked or not.
    void tokenDuringASwitchIsOfferedAfterIt_data()
    {
        QTest::addColumn<bool>("switchWorks");
        QTest::newRow("switch works") << true;
        QTest::newRow("switch fails") << false;
    }
    void tokenDuringASwitchIsOfferedAfterIt()
    {
        QFETCH(bool, switchWorks);
        ShellHarness h;
        signIn(h);
        h.backend.script(QStringLiteral("POST"), kActivate,
                         switchWorks ? activationAnswer(12, 300) : FixtureResponse::json(401, QJsonObject{}, 300));
        h.get<Router>().go(QStringLiteral("/"));
        app::AppRootController root;
        root.attach(*h.container);
        waitForAccount(h);
        h.get<DeepLinkService>().handleLink(linkFor(QStringLiteral("SELU-FIRST")));
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("SELU-FIRST"));
        root.switchToken();
        QVERIFY(root.switching());
        h.get<DeepLinkService>().handleLink(linkFor(QStringLiteral("SELU-SECOND")));
        QTest::qWait(50);
        // Not offered while the first switch runs.
        QCOMPARE(root.pendingToken(), QStringLiteral("SELU-FIRST"));
        QTRY_VERIFY(!root.switching());
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("SELU-SECOND"));
        QCOMPARE(h.backend.requestsTo(kActivate).size(), 1);
    }

    // A link taken by the token screen while its activation runs: when that
    // activation fails the link is activated next (see tst_token_activation);
    // when it succeeds the user is signed in, and the link is offered as a
    // switch instead of being dropped - unless it is the token just activated.
    void aLinkDuringASuccessfulActivationIsOffered_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::addColumn<QString>("offered");
        QTest::newRow("another token") << "selu-cd34" << "selu-cd34";
        QTest::newRow("the same token") << "selu-ab12" << "";
    }
    void aLinkDuringASuccessfulActivationIsOffered()
    {
        QFETCH(QString, linked);
        QFETCH(QString, offered);
        ShellHarness h;
        h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer(12, 300));
        auto &router = h.get<Router>();
        router.go(QStringLiteral("/"));
        router.push(QStringLiteral("/token-access"));
        TokenActivationController screen;
        screen.setRoutePath(QStringLiteral("/token-access"));
        screen.attach(*h.container);
        app::AppRootController root;
        root.attach(*h.container);
        waitForAccount(h);

        screen.setToken(QStringLiteral("SELU-AB12"));
        screen.activate();
        QTRY_COMPARE(h.backend.requestsTo(kActivate).size(), 1);
        h.get<DeepLinkService>().handleLink(linkFor(linked));
        QTRY_COMPARE(router.paths(), QStringList{"/"});
        QTRY_COMPARE(root.pendingToken(), offered);
        QTest::qWait(50);
        QCOMPARE(root.pendingToken(), offered);
        QCOMPARE(h.backend.requestsTo(kActivate).size(), 1);
        QVERIFY(h.get<AuthStateNotifier>().isAuthenticated());
    }

    void automationHandsALinkToTheApp()
    {
        ShellHarness h;
        auto &router = h.get<Router>();
        router.go(QStringLiteral("/"));
        app::AppRootController root;
        root.attach(*h.container);
        waitForAccount(h);
        AutomationServer server(nullptr);
        app::addAutomationActions(server, *h.container);

        const QJsonObject none = await(server.handleAsync(
            {{QStringLiteral("cmd"), QStringLiteral("openLink")}, {QStringLiteral("url"), QStringLiteral("https://evil.example/x")}}));
        QCOMPARE(none, (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("token"), false}}));
        const QJsonObject carried = await(server.handleAsync(
            {{QStringLiteral("cmd"), QStringLiteral("openLink")}, {QStringLiteral("url"), linkFor(QStringLiteral("SELU-E2E")).toString()}}));
        QCOMPARE(carried, (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("token"), true}}));
        QTRY_COMPARE(router.paths(), (QStringList{"/", "/token-access"}));
        QCOMPARE(router.top().params.value(QStringLiteral("token")).toString(), QStringLiteral("SELU-E2E"));
    }
};

QTEST_MAIN(TestTokenLinks)
#include "tst_token_links.moc"
