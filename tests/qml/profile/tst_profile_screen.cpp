// The profile screen in the whole window, offscreen, on real parts: as the
// home screen's fourth tab and as its own route.

#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <core/config/app_config.h>
#include <core/providers/account_state.h>
#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>

#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

// Shown, looking only under `root`.
bool shownIn(ScreenFixture &f, const QString &name, QObject *root)
{
    auto *item = qobject_cast<QQuickItem *>(f.find(name, root));
    return item && item->isVisible();
}

void press(ScreenFixture &f, const QString &name)
{
    QQuickItem *item = f.item(name);
    if (!item)
        throw std::runtime_error(("no item " + name).toStdString());
    if (item->activeFocusOnTab())
        item->forceActiveFocus(Qt::TabFocusReason);
    f.settle();
    f.click(name);
}

QString rowValue(ScreenFixture &f, const QString &row)
{
    return f.text(row + QStringLiteral("Value"));
}

QString web(const char *path)
{
    return AppConfig::webBaseUrl() + QString::fromLatin1(path);
}

} // namespace

class TestProfileScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedOutTab()
    {
        ScreenFixture f;
        f.settleOn(QStringLiteral("homeScreen"));
        press(f, QStringLiteral("navProfile"));
        QTRY_VERIFY(f.shown(QStringLiteral("profileScreen")));
        QTRY_VERIFY(f.shown(QStringLiteral("loginPromptCard")));
        QVERIFY(!f.shown(QStringLiteral("unclaimedPremiumCard")));
        QCOMPARE(f.text(QStringLiteral("profileName")), QStringLiteral("Free User"));
        QCOMPARE(f.text(QStringLiteral("profileInitial")), QStringLiteral("F"));
        QVERIFY(!f.shown(QStringLiteral("profilePro")));
        QCOMPARE(f.text(QStringLiteral("profileDetail")), QStringLiteral("Ad-supported · connect to start a free session"));
        QVERIFY(f.text(QStringLiteral("profileFreeNote")).contains(QStringLiteral("sessions run ~90 min")));
        QCOMPARE(rowValue(f, QStringLiteral("profileInfoName")), QStringLiteral("User"));
        QCOMPARE(f.prop(QStringLiteral("profileInfoContact"), "title").toString(), QStringLiteral("Phone"));
        QCOMPARE(rowValue(f, QStringLiteral("profileInfoContact")), QStringLiteral("-"));
        QCOMPARE(rowValue(f, QStringLiteral("profilePlan")), QStringLiteral("FREE"));
        QCOMPARE(rowValue(f, QStringLiteral("profileDevices")), QStringLiteral("1"));
        QVERIFY(f.shown(QStringLiteral("profileUpgrade")));
        // As a tab there is nothing to go back to.
        QVERIFY(!shownIn(f, QStringLiteral("backButton"), f.find(QStringLiteral("profileScreen"))));

        // The web pages and support.
        for (const char *name : {"profileUpgrade", "profileChangePassword", "profileFaq", "profileContact"})
            press(f, QString::fromLatin1(name));
        QCOMPARE(f.h.urls->opened, (QList<QUrl>{QUrl(web("/buy")), QUrl(web("/account")), QUrl(ApiConfig::faqUrl()),
                                                QUrl(QStringLiteral("mailto:") + AppConfig::supportEmail())}));
        QCOMPARE(f.prop(QStringLiteral("profileChangePassword"), "subtitle").toString(),
                 QStringLiteral("Manage your account at ") + AppConfig::webBaseUrl());

        // The invitation by keyboard: Enter opens the sign-in.
        f.item(QStringLiteral("loginPromptCard"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/login"}));
    }

    void appLinksPushTheirScreens_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("path");
        QTest::newRow("settings") << QStringLiteral("profileSettings") << QStringLiteral("/settings");
        QTest::newRow("devices") << QStringLiteral("profileMyDevices") << QStringLiteral("/devices");
        QTest::newRow("about") << QStringLiteral("profileAbout") << QStringLiteral("/about");
    }
    void appLinksPushTheirScreens()
    {
        QFETCH(QString, row);
        QFETCH(QString, path);
        ScreenFixture f(QStringLiteral("/profile"));
        f.settleOn(QStringLiteral("profileScreen"));
        press(f, row);
        QTRY_COMPARE(f.h.get<Router>().paths(), (QStringList{"/profile", path}));
    }

    void premiumAccount()
    {
        ScreenFixture f(QStringLiteral("/profile"), [](ShellHarness &h) { signIn(h, 5, QStringLiteral("premium")); });
        f.settleOn(QStringLiteral("profileScreen"));
        QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        QTRY_COMPARE(f.text(QStringLiteral("profileName")), QStringLiteral("Ann"));
        QVERIFY(!f.shown(QStringLiteral("loginPromptCard")));
        QVERIFY(f.shown(QStringLiteral("profilePro")));
        QCOMPARE(f.text(QStringLiteral("profileInitial")), QStringLiteral("A"));
        QCOMPARE(f.text(QStringLiteral("profileDetail")), QStringLiteral("ann@example.com"));
        QVERIFY(!f.shown(QStringLiteral("profileFreeNote")));
        QCOMPARE(f.prop(QStringLiteral("profileInfoContact"), "title").toString(), QStringLiteral("Email"));
        QCOMPARE(rowValue(f, QStringLiteral("profilePlan")), QStringLiteral("PREMIUM"));
        QCOMPARE(rowValue(f, QStringLiteral("profileDevices")), QStringLiteral("3"));
        QVERIFY(!f.shown(QStringLiteral("profileUpgrade")));
    }

    void unclaimedPurchaseNotice()
    {
        ScreenFixture f(QStringLiteral("/profile"), [](ShellHarness &h) {
            signIn(h, 5, QStringLiteral("free"));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/account"),
                             FixtureResponse::json(200, QJsonObject{{QStringLiteral("unclaimed_premium"), true}}));
        });
        f.settleOn(QStringLiteral("profileScreen"));
        QTRY_VERIFY(f.shown(QStringLiteral("unclaimedPremiumCard")));
        press(f, QStringLiteral("unclaimedPremiumSignIn"));
        QTRY_COMPARE(f.h.get<Router>().paths(), (QStringList{"/profile", "/login"}));
        f.h.get<Router>().pop();
        f.settleOn(QStringLiteral("profileScreen"));
        press(f, QStringLiteral("unclaimedPremiumClose"));
        QTRY_VERIFY(!f.shown(QStringLiteral("unclaimedPremiumCard")));
        f.h.get<AuthStateNotifier>().invalidate();
        QTRY_VERIFY(!f.h.get<AuthStateNotifier>().isLoading());
        f.settle(300);
        QVERIFY(f.h.get<AccountState>().unclaimedPremium());
        QVERIFY(!f.shown(QStringLiteral("unclaimedPremiumCard")));
    }

    void freeSessionCountsDown()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { h.scriptFreeConnect(); });
        f.settleOn(QStringLiteral("homeScreen"));
        await(f.h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
        press(f, QStringLiteral("navProfile"));
        QTRY_COMPARE(f.text(QStringLiteral("profileDetail")), QStringLiteral("90 min of free session left"));
        f.h.clock->advance((90 * 60 - 45) * 1000);
        QTRY_COMPARE(f.text(QStringLiteral("profileDetail")), QStringLiteral("45s of free session left"));
        // Shown in the primary colour, semi-bold.
        QCOMPARE(f.prop(QStringLiteral("profileDetail"), "color").value<QColor>(),
                 f.theme()->property("colors").value<QObject *>()->property("primary").value<QColor>());
    }

    void loadingAndFailure()
    {
        // A sign-in fails before the account was ever read: the header says so.
        ScreenFixture f(QStringLiteral("/profile"), [](ShellHarness &h) {
            await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-old")));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                             FixtureResponse::json(200, userAnswer(5, QStringLiteral("free")), 3000));
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                             messageAnswer(403, QStringLiteral("Device limit reached")));
        });
        f.settleOn(QStringLiteral("profileScreen"));
        QVERIFY(f.shown(QStringLiteral("profileLoading")));
        QVERIFY(f.shown(QStringLiteral("profileInfoLoading")));
        QVERIFY(!f.shown(QStringLiteral("loginPromptCard")));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 await(f.h.get<AuthStateNotifier>().activateToken(QStringLiteral("SELU-AAAA-BBBB-CCCC"))));
        QTRY_VERIFY(f.shown(QStringLiteral("profileError")));
        QCOMPARE(f.text(QStringLiteral("profileErrorText")), QStringLiteral("Device limit reached"));
        QVERIFY(!f.shown(QStringLiteral("profileInfoCard")));
        QVERIFY(!f.shown(QStringLiteral("profileSubscriptionCard")));
        // The note still invites to premium before any plan is known.
        QVERIFY(f.shown(QStringLiteral("profileFreeNote")));
    }
};

QTEST_MAIN(TestProfileScreen)
#include "tst_profile_screen.moc"
