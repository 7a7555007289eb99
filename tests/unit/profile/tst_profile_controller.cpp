// What the profile screen shows, on real parts: the header's status line
// with the free session's remaining time, the free note, the sections'
// values for each kind of account, and the unclaimed-premium notice.

#include <unit/activation/account_fixtures.h>

#include <core/providers/account_state.h>
#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/session_limit_controller.h>
#include <features/profile/profile_controller.h>

#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

const QString kNote90 = QStringLiteral(
    "Free is ad-supported — sessions run ~90 min, then a quick ad keeps you going. Premium removes limits & ads.");

FixtureResponse loginAnswer(const QByteArray &entitlement)
{
    return FixtureResponse::json(
        200, QByteArray(R"({"success":true,"bearer_token":"bearer-login","user":{"id":5,"name":"ann","phone":"+254 700 000"},"entitlement":)")
                 + entitlement + "}");
}

} // namespace

class TestProfileController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusLine_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<qint64>("remainingMs"); // negative: no remaining time
        QTest::addColumn<QString>("expected");
        QTest::newRow("not connected") << false << qint64(45'000) << QStringLiteral("Ad-supported · connect to start a free session");
        QTest::newRow("connected, no cap") << true << qint64(-1) << QStringLiteral("Free session active");
        QTest::newRow("45 s") << true << qint64(45'000) << QStringLiteral("45s of free session left");
        QTest::newRow("61 s rounds up") << true << qint64(61'000) << QStringLiteral("2 min of free session left");
        QTest::newRow("exactly a minute") << true << qint64(60'000) << QStringLiteral("1 min of free session left");
        QTest::newRow("just under a minute") << true << qint64(59'999) << QStringLiteral("59s of free session left");
        QTest::newRow("used up") << true << qint64(0) << QStringLiteral("0s of free session left");
    }
    void statusLine()
    {
        QFETCH(bool, connected);
        QFETCH(qint64, remainingMs);
        QFETCH(QString, expected);
        const auto remaining = remainingMs < 0 ? std::nullopt : std::optional<qint64>(remainingMs);
        QCOMPARE(ProfileController::freeStatusLine(connected, remaining), expected);
    }

    // The note says how long a session really runs: what the session cap uses.
    void noteMinutes_data()
    {
        QTest::addColumn<qint64>("accountCap"); // negative: none
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("no cap") << qint64(-1) << qint64(90);
        QTest::newRow("cap 0") << qint64(0) << qint64(90);
        QTest::newRow("negative cap") << qint64(-5) << qint64(90);
        QTest::newRow("cap 60") << qint64(60) << qint64(60);
        QTest::newRow("cap 1") << qint64(1) << qint64(1);
    }
    void noteMinutes()
    {
        QFETCH(qint64, accountCap);
        QFETCH(qint64, minutes);
        const auto cap = accountCap == -1 ? std::nullopt : std::optional<qint64>(accountCap);
        QCOMPARE(ProfileController::sessionMinutes(cap), minutes);
    }

    void signedOutAndConnectedOnAFreeSession()
    {
        ShellHarness h;
        h.scriptFreeConnect();
        ProfileController c;
        c.attach(*h.container);
        QTRY_COMPARE(c.view(), QStringLiteral("value"));
        QVERIFY(c.showSignIn());
        QVERIFY(!c.showUnclaimed());
        QCOMPARE(c.name(), QStringLiteral("Free User"));
        QCOMPARE(c.initial(), QStringLiteral("F"));
        QVERIFY(!c.premium());
        QCOMPARE(c.detailLine(), QStringLiteral("Ad-supported · connect to start a free session"));
        QVERIFY(!c.remainingShown());
        QCOMPARE(c.freeNote(), kNote90);
        QCOMPARE(c.infoName(), QStringLiteral("User"));
        QVERIFY(!c.infoHasEmail());
        QCOMPARE(c.infoContact(), QStringLiteral("-"));
        QCOMPARE(c.planLabel(), QStringLiteral("FREE"));
        QCOMPARE(c.devicesAllowed(), QStringLiteral("1"));

        // The remaining time as the session cap counts it: 90 minutes from the connection.
        (void)h.get<SessionLimitController>();
        await(h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
        QTRY_VERIFY(c.remainingShown());
        QCOMPARE(c.detailLine(), QStringLiteral("90 min of free session left"));
        h.clock->advance((90 * 60 - 61) * 1000);
        QTRY_COMPARE(c.detailLine(), QStringLiteral("2 min of free session left"));
        h.clock->advance(16'000);
        QTRY_COMPARE(c.detailLine(), QStringLiteral("45s of free session left"));
    }

    void accountsOfEachKind()
    {
        {
            ShellHarness h;
            signIn(h, 5, QStringLiteral("premium"));
            ProfileController c;
            c.attach(*h.container);
            QCOMPARE(c.view(), QStringLiteral("loading"));
            QTRY_VERIFY(h.get<AuthStateNotifier>().isAuthenticated());
            QVERIFY(!c.showSignIn());
            QCOMPARE(c.name(), QStringLiteral("Ann"));
            QVERIFY(c.premium());
            QCOMPARE(c.detailLine(), QStringLiteral("ann@example.com"));
            QVERIFY(c.infoHasEmail());
            QCOMPARE(c.infoContact(), QStringLiteral("ann@example.com"));
            QCOMPARE(c.planLabel(), QStringLiteral("PREMIUM"));
            QCOMPARE(c.devicesAllowed(), QStringLiteral("3"));
        }
        {
            // An access token: no name, e-mail or phone.
            ShellHarness h;
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"), activationAnswer());
            ProfileController c;
            c.attach(*h.container);
            await(h.get<AuthStateNotifier>().activateToken(QStringLiteral("SELU-AAAA-BBBB-CCCC")));
            QCOMPARE(c.name(), QStringLiteral("User"));
            QCOMPARE(c.initial(), QStringLiteral("U"));
            QCOMPARE(c.infoName(), QStringLiteral("User"));
            QVERIFY(!c.infoHasEmail());
            QCOMPARE(c.infoContact(), QStringLiteral("-"));
            QCOMPARE(c.detailLine(), QString()); // premium without e-mail or phone: no second line
        }
        {
            // A sign-in on a free plan with its own cap; its name starts lower-case.
            ShellHarness h;
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/auth/login"),
                             loginAnswer(R"({"plan":"free","session_cap_minutes":60,"max_devices":2})"));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/account"),
                             FixtureResponse::json(200, QJsonObject{{QStringLiteral("unclaimed_premium"), false}}));
            ProfileController c;
            c.attach(*h.container);
            await(h.get<AuthStateNotifier>().login(QStringLiteral("ann@example.com"), QStringLiteral("pw")));
            QCOMPARE(c.initial(), QStringLiteral("A"));
            QVERIFY(!c.premium());
            QCOMPARE(c.infoContact(), QStringLiteral("+254 700 000"));
            QCOMPARE(c.freeNote(), QString(kNote90).replace(QStringLiteral("~90"), QStringLiteral("~60")));
            QCOMPARE(c.devicesAllowed(), QStringLiteral("2"));
        }
        {
            ShellHarness h;
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/auth/login"),
                             loginAnswer(R"({"plan":"free","session_cap_minutes":0})"));
            ProfileController c;
            c.attach(*h.container);
            await(h.get<AuthStateNotifier>().login(QStringLiteral("ann@example.com"), QStringLiteral("pw")));
            QCOMPARE(c.freeNote(), kNote90);
        }
    }

    void unclaimedNoticeStaysAwayOnceClosed()
    {
        ShellHarness h;
        signIn(h, 5, QStringLiteral("free"));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/account"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("unclaimed_premium"), true}}));
        ProfileController c;
        c.attach(*h.container);
        QTRY_VERIFY(c.showUnclaimed());
        c.dismissUnclaimed();
        QVERIFY(!c.showUnclaimed());
        // The account is read again (and still has the purchase): the notice stays away.
        h.get<AuthStateNotifier>().invalidate();
        QTRY_VERIFY(!h.get<AuthStateNotifier>().isLoading());
        QTest::qWait(100);
        QVERIFY(h.get<AccountState>().unclaimedPremium());
        QVERIFY(!c.showUnclaimed());
    }
};

QTEST_GUILESS_MAIN(TestProfileController)
#include "tst_profile_controller.moc"
