#include "connection_harness.h"

#include <core/providers/favourites_notifier.h>

#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {
const QString kPath = QStringLiteral("/api/favourites");

QJsonObject ids(const QJsonValue &data)
{
    return {{QStringLiteral("data"), data}};
}

QString joined(const QList<qint64> &list)
{
    QStringList s;
    for (qint64 id : list)
        s << QString::number(id);
    return s.join(QLatin1Char(','));
}

QList<qint64> valueOf(FavouritesNotifier &f)
{
    return f.favourites().value().value_or(QList<qint64>{QList<qint64>{-1}});
}
} // namespace

class TestFavourites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cachedSetFirstThenBackendAnswer()
    {
        Harness h({.deviceGuid = QStringLiteral("DEV-1")});
        h.prefs().setString(QStringLiteral("favourites_v1_device_DEV-1"), QStringLiteral("3,7,12"));
        h.backend.script(QStringLiteral("GET"), kPath, FixtureResponse::json(200, ids(QJsonArray{7, 20.9}), 200));
        auto &f = h.get<FavouritesNotifier>();
        // The cached set is there before any request has been answered.
        QTRY_COMPARE(valueOf(f), (QList<qint64>{3, 7, 12}));
        QVERIFY(h.backend.requestsTo(kPath).size() <= 1);
        QTRY_COMPARE(valueOf(f), (QList<qint64>{7, 20}));
        QCOMPARE(h.prefs().getString(QStringLiteral("favourites_v1_device_DEV-1")), std::optional<QString>(QStringLiteral("7,20")));
        // Anonymous: the device's public request.
        const auto request = h.backend.requestsTo(kPath).constFirst();
        QCOMPARE(request.queryItems().queryItemValue(QStringLiteral("device_id")), QStringLiteral("DEV-1"));
    }

    void noUsableCacheAsksTheBackend_data()
    {
        QTest::addColumn<std::optional<QString>>("cached");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("no cache") << std::optional<QString>() << 200 << QJsonValue(QJsonArray{4, 5}) << QList<qint64>{4, 5};
        QTest::newRow("non-number in cache") << std::optional<QString>(QStringLiteral("3,x")) << 200
                                             << QJsonValue(QJsonArray{4}) << QList<qint64>{4};
        QTest::newRow("data null") << std::optional<QString>() << 200 << QJsonValue(QJsonValue::Null) << QList<qint64>{};
        QTest::newRow("request fails") << std::optional<QString>() << 500 << QJsonValue(QJsonArray{4}) << QList<qint64>{};
    }
    void noUsableCacheAsksTheBackend()
    {
        QFETCH(std::optional<QString>, cached);
        QFETCH(int, status);
        QFETCH(QJsonValue, data);
        QFETCH(QList<qint64>, expected);
        // A computer without a system id: "unknown" in the key, and the requests without a device id.
        Harness h;
        const QString key = QStringLiteral("favourites_v1_device_unknown");
        if (cached)
            h.prefs().setString(key, *cached);
        h.backend.script(QStringLiteral("GET"), kPath, FixtureResponse::json(status, ids(data)));
        auto &f = h.get<FavouritesNotifier>();
        QCOMPARE(await(f.favourites().future()), expected);
        QVERIFY(!f.favourites().hasError());
        QVERIFY(h.backend.requestsTo(kPath).constFirst().query.isEmpty());
        if (status == 200)
            QCOMPARE(h.prefs().getString(key), std::optional<QString>(joined(expected)));
        else
            QCOMPARE(h.prefs().getString(key), cached);
    }

    void starIsShownAtOnceAndTakenBackWhenRefused()
    {
        Harness h({.deviceGuid = QStringLiteral("DEV-1")});
        const QString key = QStringLiteral("favourites_v1_device_DEV-1");
        h.backend.script(QStringLiteral("GET"), kPath, FixtureResponse::json(200, ids(QJsonArray{1})));
        h.backend.script(QStringLiteral("POST"), kPath, FixtureResponse::json(200, QJsonObject{}, 200));
        auto &f = h.get<FavouritesNotifier>();
        QCOMPARE(await(f.favourites().future()), QList<qint64>{1});

        f.toggle(2);
        QCOMPARE(valueOf(f), (QList<qint64>{1, 2})); // at once
        QTRY_COMPARE(h.backend.requestsTo(kPath).constLast().method, QStringLiteral("POST"));
        QCOMPARE(h.backend.requestsTo(kPath).constLast().body, QByteArray(R"({"device_id":"DEV-1","server_id":2})"));
        QCOMPARE(h.prefs().getString(key), std::optional<QString>(QStringLiteral("1,2")));

        // Offline: the star comes back off and the cache holds the old set again.
        FixtureResponse offline;
        offline.drop = true;
        h.backend.script(QStringLiteral("DELETE"), kPath, offline);
        await(f.toggleAsync(1));
        QCOMPARE(valueOf(f), (QList<qint64>{1, 2}));
        QCOMPARE(h.prefs().getString(key), std::optional<QString>(QStringLiteral("1,2")));
        QCOMPARE(h.backend.requestsTo(kPath).constLast().method, QStringLiteral("DELETE"));
    }

    // The backend's answer to a refresh asked before a star predates it and must not take it back.
    void starSurvivesRefreshAskedBeforeIt()
    {
        Harness h({.deviceGuid = QStringLiteral("DEV-1")});
        const QString key = QStringLiteral("favourites_v1_device_DEV-1");
        h.prefs().setString(key, QStringLiteral("1"));
        h.backend.script(QStringLiteral("GET"), kPath, FixtureResponse::json(200, ids(QJsonArray{1}), 300));
        h.backend.script(QStringLiteral("POST"), kPath, FixtureResponse::json(200, QJsonObject{}));
        auto &f = h.get<FavouritesNotifier>();
        QTRY_COMPARE(valueOf(f), QList<qint64>{1});
        QTRY_COMPARE(h.backend.requestsTo(kPath).size(), 1); // the refresh is out
        await(f.toggleAsync(2));
        QTest::qWait(500); // the refresh has been answered by now
        QCOMPARE(valueOf(f), (QList<qint64>{1, 2}));
        QCOMPARE(h.prefs().getString(key), std::optional<QString>(QStringLiteral("1,2")));
    }

    void ownerFollowsSignInAndOut()
    {
        Harness h({.deviceGuid = QStringLiteral("DEV-1")});
        h.prefs().setString(QStringLiteral("favourites_v1_device_DEV-1"), QStringLiteral("1"));
        h.prefs().setString(QStringLiteral("favourites_v1_user_42"), QStringLiteral("8,9"));
        h.backend.script(QStringLiteral("GET"), kPath, [](const RecordedRequest &r) {
            // The device's set answers with its device id; the account's without.
            return FixtureResponse::json(200, ids(r.query.isEmpty() ? QJsonArray{8, 9} : QJsonArray{1}));
        });
        auto &f = h.get<FavouritesNotifier>();
        QTRY_COMPARE(valueOf(f), QList<qint64>{1});
        h.account->signIn(42);
        QTRY_COMPARE(valueOf(f), (QList<qint64>{8, 9}));
        // Refreshed behind the cached set with the account's request.
        QTRY_VERIFY(h.backend.requestsTo(kPath).size() >= 2 && h.backend.requestsTo(kPath).constLast().query.isEmpty());
        h.account->signOut();
        QTRY_COMPARE(valueOf(f), QList<qint64>{1});

        // Signed in, a star goes to the account's endpoint.
        h.account->signIn(42);
        QTRY_COMPARE(valueOf(f), (QList<qint64>{8, 9}));
        h.backend.script(QStringLiteral("POST"), kPath, FixtureResponse::json(200, QJsonObject{}));
        await(f.toggleAsync(3));
        QCOMPARE(h.backend.requestsTo(kPath).constLast().body, QByteArray(R"({"server_id":3})"));
        QCOMPARE(h.prefs().getString(QStringLiteral("favourites_v1_user_42")), std::optional<QString>(QStringLiteral("8,9,3")));
    }

    // Signing out while the device's set is still loading, then starring: the
    // star joins the device's set, not the account's still on screen, and what
    // is shown is what is cached for the device.
    void starDuringSlowOwnerReloadGoesToTheNewOwner()
    {
        Harness h({.deviceGuid = QStringLiteral("DEV-1")});
        const QString userKey = QStringLiteral("favourites_v1_user_42");
        const QString deviceKey = QStringLiteral("favourites_v1_device_DEV-1");
        h.prefs().setString(userKey, QStringLiteral("8,9"));
        h.backend.script(QStringLiteral("GET"), kPath, [](const RecordedRequest &r) {
            return r.query.isEmpty() ? FixtureResponse::json(200, ids(QJsonArray{8, 9}))
                                     : FixtureResponse::json(200, ids(QJsonArray{1}), 300);
        });
        h.backend.script(QStringLiteral("POST"), kPath, FixtureResponse::json(200, QJsonObject{}));
        h.account->signIn(42);
        auto &f = h.get<FavouritesNotifier>();
        QCOMPARE(await(f.favourites().future()), (QList<qint64>{8, 9}));

        h.account->signOut();
        QVERIFY(f.favourites().isLoading());
        await(f.toggleAsync(3));

        QCOMPARE(valueOf(f), (QList<qint64>{1, 3}));
        QCOMPARE(h.prefs().getString(deviceKey), std::optional<QString>(joined(valueOf(f))));
        QCOMPARE(h.prefs().getString(userKey), std::optional<QString>(QStringLiteral("8,9")));
        QCOMPARE(h.backend.requestsTo(kPath).constLast().body, QByteArray(R"({"device_id":"DEV-1","server_id":3})"));
    }

    void mergeMovesDeviceFavouritesIntoAccount()
    {
        Harness h({.deviceGuid = QStringLiteral("DEV-1")});
        h.backend.script(QStringLiteral("GET"), kPath, FixtureResponse::json(200, ids(QJsonArray{})));
        h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/favourites/merge"), FixtureResponse::json(200, QJsonObject{}));
        auto &f = h.get<FavouritesNotifier>();
        QCOMPARE(await(f.favourites().future()), QList<qint64>{});
        h.account->signedIn = true; // the sign-in screen merges right after signing in
        h.account->user = 42;
        h.backend.script(QStringLiteral("GET"), kPath, FixtureResponse::json(200, ids(QJsonArray{5})));
        await(f.mergeAnonymousAsync());
        QCOMPARE(h.backend.requestsTo(QStringLiteral("/api/favourites/merge")).constFirst().body, QByteArray(R"({"device_id":"DEV-1"})"));
        QCOMPARE(await(f.favourites().future()), QList<qint64>{5});
    }
};

QTEST_GUILESS_MAIN(TestFavourites)
#include "tst_favourites.moc"
