#include <core/models/auth_exception.h>
#include <core/platform/clock.h>
#include <core/platform/preference_store.h>
#include <core/platform/secure_store.h>
#include <core/providers/account_state.h>
#include <core/providers/auth_state_notifier.h>
#include <core/providers/state_container.h>
#include <core/services/api_client.h>
#include <core/services/auth_service.h>
#include <core/services/plan_cache_service.h>
#include <fixtures/await.h>
#include <fixtures/fixture_server.h>
#include <runtime/message_link.h>

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FixtureResponse;
using selu::test::FixtureServer;

namespace {
const QDateTime kStart = QDateTime::fromString(QStringLiteral("2027-01-15T12:00:00Z"), Qt::ISODate);

QByteArray iso(const QDateTime &t)
{
    return t.toString(Qt::ISODate).toUtf8();
}

QByteArray userAnswer(const char *plan, const QByteArray &expiry = "null", bool expired = false)
{
    return R"({"data":{"id":5,"name":"Ann","email":"ann@example.com","plan":")" + QByteArray(plan)
           + R"(","max_devices":3,"plan_expires_at":)" + expiry + R"(,"is_plan_expired":)"
           + (expired ? "true" : "false") + R"(,"status":"active"}})";
}

QByteArray activationAnswer(const char *plan, const QByteArray &expiry, const char *bearer = "bearer-act")
{
    return R"({"success":true,"api_token":")" + QByteArray(bearer) + R"(","user":{"id":12,"plan":")" + plan
           + R"(","max_devices":2,"plan_expires_at":)" + expiry + "}}";
}
} // namespace

class TestAccountState : public QObject {
    Q_OBJECT

    FixtureServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<runtime::MessageLink> m_link;
    std::unique_ptr<StateContainer> m_container;
    MemorySecureStore *m_store = nullptr;
    PreferenceStore *m_prefs = nullptr;
    ManualClock *m_clock = nullptr;

    // A container of real parts: the API client talks to the fixture, the
    // preferences live in a temporary folder, the clock is ours.
    void makeContainer(const QString &prefsPath = {})
    {
        m_container.reset();
        m_link = std::make_unique<runtime::MessageLink>();
        m_container = std::make_unique<StateContainer>(*m_link);
        auto store = std::make_unique<MemorySecureStore>();
        m_store = store.get();
        m_container->provideInstance<SecureStore>(std::move(store));
        auto prefs = std::make_unique<PreferenceStore>(prefsPath.isEmpty() ? m_dir->filePath("prefs.json") : prefsPath);
        m_prefs = prefs.get();
        m_container->provideInstance<PreferenceStore>(std::move(prefs));
        auto clock = std::make_unique<ManualClock>(kStart);
        m_clock = clock.get();
        m_container->provideInstance<Clock>(std::move(clock));
        const QString base = m_server.baseUrl();
        m_container->provide<ApiClient>([base](StateContainer &c) {
            return std::make_unique<ApiClient>(c.get<SecureStore>(), base, std::chrono::milliseconds(3000));
        });
    }
    AccountState &account() { return m_container->get<AccountState>(); }
    AuthStateNotifier &auth() { return m_container->get<AuthStateNotifier>(); }
    void storeToken(const QString &token) { await(m_store->write(QStringLiteral("api_token"), token)); }
    void answer(const QString &path, int status, const QByteArray &body, int delayMs = 0)
    {
        m_server.script(QStringLiteral("*"), QStringLiteral("/api") + path, FixtureResponse::json(status, body, delayMs));
    }
    int requestsTo(const QString &path) const { return m_server.requestsTo(QStringLiteral("/api") + path).size(); }
    void waitSettled(AuthStateNotifier &n) { QTRY_VERIFY_WITH_TIMEOUT(!n.isLoading(), 10000); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRequests();
        m_server.clearScripts();
        m_dir = std::make_unique<QTemporaryDir>();
        makeContainer();
    }
    void cleanup()
    {
        m_container.reset();
        m_link.reset();
    }

    void planCacheKeys()
    {
        PlanCacheService cache(*m_prefs);
        QVERIFY(!cache.read());
        const QDateTime expiry = kStart.addMonths(1);
        cache.write("premium", expiry);
        QCOMPARE(m_prefs->getString("cached_plan"), std::optional<QString>("premium"));
        QVERIFY(m_prefs->contains("cached_plan_expires_at"));
        QCOMPARE(cache.read(), (std::optional<CachedPlan>(CachedPlan{"premium", expiry})));
        cache.write("free", std::nullopt);
        QVERIFY(!m_prefs->contains("cached_plan_expires_at"));
        m_prefs->setString("cached_plan_expires_at", "whenever");
        QCOMPARE(cache.read(), (std::optional<CachedPlan>(CachedPlan{"free", std::nullopt}))); // lenient
        cache.clear();
        QVERIFY(!m_prefs->contains("cached_plan") && !m_prefs->contains("cached_plan_expires_at"));
        QVERIFY(!cache.read());
    }

    void startWithoutTokenIsSignedOutWhateverTheCache()
    {
        m_prefs->setString("cached_plan", "premium");
        const AuthState s = await(auth().firstValue());
        QCOMPARE(s, AuthState::signedOut());
        QCOMPARE(account().planTier(), PlanTier(PlanTier::Free));
        QVERIFY(account().showAds() && !account().isPremium());
        QCOMPARE(requestsTo("/user"), 0);
    }

    void startWithTokenAndNoNetwork()
    {
        storeToken("bearer-1");
        answer("/user", 503, "{}");
        const AuthState s = await(auth().firstValue());
        QVERIFY(!s.isAuthenticated);
        QCOMPARE(account().planTier(), PlanTier(PlanTier::Free));
        QCOMPARE(await(m_store->read("api_token")), std::optional<QString>("bearer-1"));

        // The next restore signs the user in and remembers the plan.
        answer("/user", 200, userAnswer("premium", "\"" + iso(kStart.addMonths(2)) + "\""));
        auth().invalidate();
        waitSettled(auth());
        QVERIFY(auth().isAuthenticated());
        QCOMPARE(auth().value()->name, std::optional<QString>("Ann"));
        QCOMPARE(auth().value()->maxDevices, std::optional<qint64>(3));
        QVERIFY(!auth().value()->sessionCapMinutes);
        QVERIFY(account().isPremium());
        QCOMPARE(m_prefs->getString("cached_plan"), std::optional<QString>("premium"));
        QVERIFY(m_prefs->contains("cached_plan_expires_at"));
    }

    // A restore that cannot read the account leaves the user signed out; the
    // tier then follows the stored plan, unless the backend refused the token.
    void unreadAccountKeepsTheStoredPlan_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("cached"); // empty: nothing stored
        QTest::addColumn<bool>("premium");
        QTest::newRow("server error, premium stored") << 503 << QByteArray("{}") << "premium" << true;
        QTest::newRow("malformed answer, premium stored") << 200 << QByteArray(R"({"data":[]})") << "premium" << true;
        QTest::newRow("server error, free stored") << 503 << QByteArray("{}") << "free" << false;
        QTest::newRow("server error, nothing stored") << 503 << QByteArray("{}") << QString() << false;
        QTest::newRow("token refused") << 401 << QByteArray(R"({"message":"Unauthenticated."})") << "premium" << false;
        QTest::newRow("account suspended") << 403 << QByteArray(R"({"message":"Suspended"})") << "premium" << false;
    }
    void unreadAccountKeepsTheStoredPlan()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, cached);
        QFETCH(bool, premium);
        storeToken("bearer-1");
        if (!cached.isEmpty())
            m_prefs->setString("cached_plan", cached);
        answer("/user", status, body);
        const AuthState s = await(auth().firstValue());
        QVERIFY(!s.isAuthenticated);
        QCOMPARE(auth().accountUnread(), status != 401 && status != 403);
        QCOMPARE(account().isPremium(), premium);
        QCOMPARE(account().showAds(), !premium);

        // Read at last: the account's own plan decides again.
        answer("/user", 200, userAnswer("free"));
        auth().invalidate();
        waitSettled(auth());
        QVERIFY(auth().isAuthenticated() && !auth().accountUnread());
        QVERIFY(account().showAds());
    }

    void cachedPlanGivesTheTierWhileLoading()
    {
        storeToken("bearer-1");
        m_prefs->setString("cached_plan", "premium");
        m_prefs->setString("cached_plan_expires_at", QString::fromUtf8(iso(kStart.addMonths(1))));
        answer("/user", 200, userAnswer("free"), 800);
        QSignalSpy tierChanged(&account(), &AccountState::planTierChanged);
        QVERIFY(auth().isLoading());
        QVERIFY(!auth().value());
        QCOMPARE(account().planTier(), PlanTier(PlanTier::Premium));
        QCOMPARE(account().property("isPremium").toBool(), true);
        waitSettled(auth());
        // The account's own plan takes over once read.
        QCOMPARE(account().planTier(), PlanTier(PlanTier::Free));
        QCOMPARE(tierChanged.size(), 1);
        QCOMPARE(m_prefs->getString("cached_plan"), std::optional<QString>("free"));
    }

    void expiredCachedPlanIsFree()
    {
        storeToken("bearer-1");
        m_prefs->setString("cached_plan", "premium");
        m_prefs->setString("cached_plan_expires_at", QString::fromUtf8(iso(kStart.addSecs(-1))));
        answer("/user", 200, userAnswer("premium"), 500);
        QCOMPARE(account().planTier(), PlanTier(PlanTier::Free));
        waitSettled(auth());
        QVERIFY(account().isPremium());
    }

    void failedCacheWriteGivesSignedOut()
    {
        QFile blocker(m_dir->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        makeContainer(m_dir->filePath("blocker/prefs.json"));
        storeToken("bearer-1");
        answer("/user", 200, userAnswer("premium"));
        const AuthState s = await(auth().firstValue());
        QVERIFY(!s.isAuthenticated);
        QCOMPARE(await(m_store->read("api_token")), std::optional<QString>("bearer-1"));
    }

    void activation_data()
    {
        QTest::addColumn<QByteArray>("expiry");
        QTest::addColumn<bool>("premium");
        QTest::newRow("expired yesterday") << "\"" + iso(kStart.addDays(-1)) + "\"" << false;
        QTest::newRow("ends next year") << "\"" + iso(kStart.addYears(1)) + "\"" << true;
        QTest::newRow("no end") << QByteArray("null") << true;
    }
    void activation()
    {
        QFETCH(QByteArray, expiry);
        QFETCH(bool, premium);
        waitSettled(auth());
        answer("/activate", 200, activationAnswer("premium", expiry));
        await(auth().activateToken(" selu-aaaa-bbbb-cccc "));
        const AuthState s = *auth().value();
        QVERIFY(s.isAuthenticated);
        QCOMPARE(s.userId, std::optional<qint64>(12));
        QCOMPARE(s.plan, std::optional<QString>("premium"));
        QVERIFY(!s.name && !s.email && !s.isPlanExpired);
        QCOMPARE(account().isPremium(), premium);
        QCOMPARE(account().showAds(), !premium);
        QCOMPARE(m_prefs->getString("cached_plan"), std::optional<QString>("premium"));
        QCOMPARE(m_prefs->contains("cached_plan_expires_at"), expiry != "null");
        QCOMPARE(await(m_store->read("api_token")), std::optional<QString>("bearer-act"));
    }

    void signIn_data()
    {
        QTest::addColumn<QByteArray>("entitlement");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("premium");
        QTest::newRow("no plan") << QByteArray(R"({"session_cap_minutes":45})") << "free" << false;
        QTest::newRow("no entitlement") << QByteArray("null") << "free" << false;
        QTest::newRow("premium but expired") << QByteArray(R"({"plan":"premium","is_expired":true})") << "premium" << false;
        QTest::newRow("premium") << QByteArray(R"({"plan":"PREMIUM","max_devices":5})") << "PREMIUM" << true;
    }
    void signIn()
    {
        QFETCH(QByteArray, entitlement);
        QFETCH(QString, plan);
        QFETCH(bool, premium);
        waitSettled(auth());
        answer("/auth/login", 200,
               R"({"success":true,"bearer_token":"bearer-login","user":{"id":5,"name":"Ann","phone":"+254"},"entitlement":)"
                   + entitlement + "}");
        await(auth().login("ann@example.com", "pw"));
        const AuthState s = *auth().value();
        QCOMPARE(s.plan, std::optional<QString>(plan));
        QCOMPARE(s.phone, std::optional<QString>("+254"));
        QCOMPARE(account().isPremium(), premium);
        if (entitlement.contains("45"))
            QCOMPARE(s.sessionCapMinutes, std::optional<qint64>(45));
        QCOMPARE(m_prefs->getString("cached_plan"), std::optional<QString>(plan));
    }

    // A failed switch keeps the previous account readable and raises the failure.
    void failedActivationKeepsTheLastValue()
    {
        storeToken("bearer-old");
        answer("/user", 200, userAnswer("premium"));
        m_prefs->setString("cached_plan", "premium");
        waitSettled(auth());
        QVERIFY(account().isPremium());

        answer("/activate", 401, "{}");
        QSignalSpy changed(&auth(), &Cell::changed);
        try {
            await(auth().activateToken("SELU-BAD"));
            QFAIL("expected AuthException");
        } catch (const AuthException &e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid or expired token"));
        }
        QVERIFY(changed.size() >= 2); // loading, then the failure
        QVERIFY(auth().hasError() && !auth().isLoading());
        QCOMPARE(auth().value()->userId, std::optional<qint64>(5));
        QVERIFY(auth().isAuthenticated());
        QCOMPARE(account().planTier(), PlanTier(PlanTier::Premium)); // from the cached plan
        QCOMPARE(await(m_store->read("api_token")), std::optional<QString>("bearer-old"));
        QVERIFY_THROWS_EXCEPTION(AuthException, await(auth().future()));
    }

    void logoutRemovesEverything()
    {
        answer("/activate", 200, activationAnswer("premium", "null"));
        waitSettled(auth());
        await(auth().activateToken("SELU-1"));
        QVERIFY(account().isPremium());
        QVERIFY(account().cachedPlan().value()); // read at start (empty then)

        QSignalSpy loading(&auth(), &Cell::changed);
        await(auth().logout());
        QCOMPARE(*auth().value(), AuthState::signedOut());
        QVERIFY(!auth().isLoading());
        QVERIFY(!m_prefs->contains("cached_plan") && !m_prefs->contains("cached_plan_expires_at"));
        QVERIFY(!await(m_store->read("api_token")));
        QCOMPARE(account().planTier(), PlanTier(PlanTier::Free));
        QCOMPARE(*account().cachedPlan().value(), std::optional<CachedPlan>());
        QCOMPARE(loading.size(), 1); // straight to signed out, no loading phase
    }

    void logoutFailureLeavesTheState()
    {
        answer("/activate", 200, activationAnswer("premium", "null"));
        waitSettled(auth());
        await(auth().activateToken("SELU-1"));
        m_store->setFailing(true);
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, await(auth().logout()));
        QVERIFY(auth().isAuthenticated());
        QVERIFY(m_prefs->contains("cached_plan"));
    }

    // The restore that started first must not overwrite the activation that followed.
    void supersededRestoreIsDropped()
    {
        storeToken("bearer-old");
        answer("/user", 200, userAnswer("premium"), 600);
        answer("/activate", 200, activationAnswer("free", "null"));
        QVERIFY(auth().isLoading());
        await(auth().activateToken("SELU-NEW"));
        QCOMPARE(auth().value()->plan, std::optional<QString>("free"));
        QTest::qWait(900);
        QCOMPARE(auth().value()->plan, std::optional<QString>("free"));
        QCOMPARE(requestsTo("/user"), 1);
    }

    // A paid user who signed in during this run and then mistypes a token in
    // the switch dialog stays premium: no free tier (ads, the free cap) while
    // the switch loads, nor after it failed.
    void paidUserStaysPremiumThroughAFailedSwitch_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("restored at start") << "restore";
        QTest::newRow("signed in") << "login";
        QTest::newRow("token activated") << "activation";
    }
    void paidUserStaysPremiumThroughAFailedSwitch()
    {
        QFETCH(QString, way);
        if (way == "restore") {
            storeToken("bearer-1");
            answer("/user", 200, userAnswer("premium"));
        }
        (void)account(); // the tier is watched from the start, when nothing is cached
        if (way == "restore") {
            waitSettled(auth());
        } else if (way == "login") {
            waitSettled(auth());
            answer("/auth/login", 200,
                   R"({"success":true,"bearer_token":"b","user":{"id":5},"entitlement":{"plan":"premium"}})");
            await(auth().login("ann@example.com", "pw"));
        } else {
            waitSettled(auth());
            answer("/activate", 200, activationAnswer("premium", "null"));
            await(auth().activateToken("SELU-GOOD"));
        }
        QVERIFY(account().isPremium());

        QSignalSpy tier(&account(), &AccountState::planTierChanged);
        answer("/activate", 401, "{}", 200);
        QVERIFY_THROWS_EXCEPTION(AuthException, await(auth().activateToken("SELU-TYPO")));
        QVERIFY(auth().hasError());
        QVERIFY(account().isPremium() && !account().showAds());
        QCOMPARE(tier.size(), 0); // not even for the loading phase
    }

    // A restore of the account stored before a sign-in must never bring that
    // account back after the sign-in, neither as the value nor as the cached plan.
    void oldRestoreNeverOutlivesASignIn_data()
    {
        QTest::addColumn<bool>("askedDuringSignIn");
        QTest::newRow("restore started before the sign-in") << false;
        QTest::newRow("restore asked for during the sign-in") << true;
    }
    void oldRestoreNeverOutlivesASignIn()
    {
        QFETCH(bool, askedDuringSignIn);
        storeToken("bearer-old");
        const QByteArray oldUser = userAnswer("premium", "\"" + iso(kStart.addYears(1)) + "\"");
        if (askedDuringSignIn) {
            answer("/user", 200, oldUser);
            waitSettled(auth());
        }
        answer("/user", 200, oldUser, 400);
        answer("/auth/login", 200,
               R"({"success":true,"bearer_token":"bearer-new","user":{"id":77},"entitlement":{"plan":"free"}})",
               askedDuringSignIn ? 200 : 0);
        QObject watch;
        int oldAccountAnswers = 0;
        connect(&m_server, &FixtureServer::answered, &watch, [&](const selu::test::RecordedRequest &r) {
            oldAccountAnswers += r.path == QLatin1String("/api/user");
        });

        auto signIn = auth().login("bob@example.com", "pw");
        if (askedDuringSignIn)
            auth().invalidate(); // a screen asks for a fresh restore; it reads the old token
        await(std::move(signIn));
        QCOMPARE(auth().value()->userId, std::optional<qint64>(77));

        // Let the old account's answer arrive and be handled.
        QTRY_COMPARE(oldAccountAnswers, 1);
        QTest::qWait(150);
        QCOMPARE(auth().value()->userId, std::optional<qint64>(77));
        QVERIFY(!auth().isLoading());
        QCOMPARE(m_prefs->getString("cached_plan"), std::optional<QString>("free"));
        QVERIFY(!account().isPremium());
    }

    // Two activations run side by side: the one that completes last wins.
    void lastCompletedActivationWins()
    {
        waitSettled(auth());
        m_server.script("POST", "/api/activate", [](const selu::test::RecordedRequest &r) {
            const bool slow = r.json().value("token").toString() == "SELU-SLOW";
            return FixtureResponse::json(200, slow ? activationAnswer("premium", "null", "bearer-slow")
                                                   : activationAnswer("free", "null", "bearer-fast"),
                                         slow ? 700 : 50);
        });
        auto slow = auth().activateToken("SELU-SLOW");
        auto fast = auth().activateToken("SELU-FAST");
        await(std::move(fast));
        QCOMPARE(auth().value()->plan, std::optional<QString>("free"));
        await(std::move(slow));
        QCOMPARE(auth().value()->plan, std::optional<QString>("premium"));
        QCOMPARE(await(m_store->read("api_token")), std::optional<QString>("bearer-slow"));
    }

    void expiryPassingTakesEffectOnRecompute()
    {
        answer("/activate", 200, activationAnswer("premium", "\"" + iso(kStart.addSecs(10)) + "\""));
        waitSettled(auth());
        await(auth().activateToken("SELU-1"));
        QVERIFY(account().isPremium());
        m_clock->advance(11'000);
        QVERIFY(account().isPremium()); // nothing recomputed yet
        QSignalSpy showAds(&account(), &AccountState::showAdsChanged);
        account().refreshPlanTier();
        QVERIFY(!account().isPremium() && account().showAds());
        QCOMPARE(showAds.size(), 1);
    }

    void unclaimedPremium_data()
    {
        QTest::addColumn<QByteArray>("plan"); // empty: signed out
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("expected");
        QTest::newRow("signed-in free user") << QByteArray("free") << true << true;
        QTest::newRow("signed out") << QByteArray() << false << false;
        QTest::newRow("premium") << QByteArray("Premium") << false << false;
    }
    void unclaimedPremium()
    {
        QFETCH(QByteArray, plan);
        QFETCH(bool, asked);
        QFETCH(bool, expected);
        answer("/account", 200, R"({"unclaimed_premium":true})");
        if (!plan.isEmpty()) {
            storeToken("bearer-1");
            // Even an expired premium plan is never asked about.
            answer("/user", 200, userAnswer(plan.constData(), "\"" + iso(kStart.addDays(-3)) + "\"", true));
        }
        waitSettled(auth());
        QTRY_VERIFY(!account().unclaimedPremiumCell().isLoading());
        QCOMPARE(account().unclaimedPremium(), expected);
        QCOMPARE(account().property("unclaimedPremium").toBool(), expected);
        QCOMPARE(requestsTo("/account"), asked ? 1 : 0);
    }

    void unclaimedPremiumDismissed()
    {
        QSignalSpy changed(&account(), &AccountState::unclaimedPremiumDismissedChanged);
        QCOMPARE(account().unclaimedPremiumDismissed(), false);
        QMetaObject::invokeMethod(&account(), "dismissUnclaimedPremium");
        QVERIFY(account().unclaimedPremiumDismissed());
        account().dismissUnclaimedPremium();
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAccountState)
#include "tst_account_state.moc"
