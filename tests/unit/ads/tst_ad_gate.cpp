// The impression history and the ad gate on a manual clock: the stored
// history's rules, the gate's checks in their order, the per-run budget and
// the history across restarts, with a scriptable ads provider.
#include "ads_harness.h"

#include <core/providers/ad_gate.h>
#include <core/providers/ad_service.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/monetization_state.h>
#include <core/providers/session_limit_controller.h>
#include <core/services/ad_frequency_service.h>

#include <QJsonArray>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

// The ads ready as after the home screen's start-up, and a gate with a fixed draw.
struct GateRig {
    explicit GateRig(AdsHarness &harness, double draw = 0.0)
        : h(harness)
        , gate(AdGateNotifier::Dependencies{h.get<AccountState>(), h.get<MonetizationState>(), h.get<AdService>(),
                                            h.get<AdFrequencyService>(), h.get<ConnectionNotifier>(),
                                            h.get<SessionLimitController>(), h.get<AdSurface>()},
               [this] { return this->draw; })
        , draw(draw)
    {
        h.surface().setPresentable(true);
        h.accountKnown();
        (void)await(h.get<MonetizationState>().settledConfig());
        await(h.get<AdService>().ensureConsentAndInit());
        await(h.get<AdService>().preload());
    }
    // maybeShow, then the user closes whatever it showed; true when an ad was shown.
    bool show(AdTrigger trigger)
    {
        const int before = h.provider->shows();
        await(gate.maybeShow(trigger));
        if (auto ad = h.provider->onScreen())
            ad->close();
        return h.provider->shows() > before;
    }
    void wait(qint64 seconds) { h.clock->advance(seconds * 1000); }

    AdsHarness &h;
    AdGateNotifier gate;
    double draw;
};

void storeHistory(AdsHarness &h, const QJsonArray &entries)
{
    h.get<PreferenceStore>().setString(QString::fromLatin1(AdFrequencyService::kHistoryKey),
                                       QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
}

QString at(AdsHarness &h, qint64 secondsFromNow)
{
    return AdFrequencyService::format(h.clock->now().addSecs(secondsFromNow));
}

QJsonObject noLimits()
{
    return {{QStringLiteral("frequency_cap_per_hour"), 0}, {QStringLiteral("min_interval_seconds"), 0}};
}

} // namespace

class TestAdGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void historyRules_data()
    {
        QTest::addColumn<QList<qint64>>("ago"); // seconds before now; negative: in the future
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("empty history") << QList<qint64>{} << 5 << 90 << true;
        QTest::newRow("five in the hour, cap 5") << QList<qint64>{3000, 2500, 2000, 1500, 1000} << 5 << 90 << false;
        QTest::newRow("five in the hour, no cap") << QList<qint64>{3000, 2500, 2000, 1500, 1000} << 0 << 90 << true;
        QTest::newRow("no cap, interval still holds") << QList<qint64>{3000, 60} << 0 << 90 << false;
        QTest::newRow("newest 89 s ago") << QList<qint64>{89} << 5 << 90 << false;
        QTest::newRow("newest 90 s ago") << QList<qint64>{90} << 5 << 90 << true;
        QTest::newRow("no interval") << QList<qint64>{1} << 5 << 0 << true;
        QTest::newRow("exactly an hour old is not counted") << QList<qint64>{3600} << 1 << 90 << true;
        QTest::newRow("just under an hour counts") << QList<qint64>{3599} << 1 << 90 << false;
        QTest::newRow("a little ahead counts as now") << QList<qint64>{-600} << 5 << 90 << false;
        QTest::newRow("over an hour ahead is dropped") << QList<qint64>{-3700} << 1 << 90 << true;
        QTest::newRow("unordered history: the newest decides") << QList<qint64>{30, 2000} << 5 << 90 << false;
    }
    void historyRules()
    {
        QFETCH(QList<qint64>, ago);
        QFETCH(int, cap);
        QFETCH(int, interval);
        QFETCH(bool, allowed);
        AdsHarness h;
        QJsonArray entries;
        for (qint64 seconds : ago)
            entries.append(at(h, -seconds));
        storeHistory(h, entries);
        QCOMPARE(await(h.get<AdFrequencyService>().canShowNow(cap, interval)), allowed);
    }

    void damagedEntriesAreDroppedAndRecordTrims()
    {
        AdsHarness h;
        auto &history = h.get<AdFrequencyService>();
        storeHistory(h, QJsonArray{QStringLiteral("yesterday"), 5, at(h, -4000), at(h, -100)});
        // One impression survives: the text that is not a date, the number and the old one do not count.
        QVERIFY(await(history.canShowNow(2, 0)));
        QVERIFY(!await(history.canShowNow(1, 0)));
        await(history.record());
        const QString stored =
            h.get<PreferenceStore>().getString(QString::fromLatin1(AdFrequencyService::kHistoryKey)).value();
        QCOMPARE(QJsonDocument::fromJson(stored.toUtf8()).array(), (QJsonArray{at(h, -100), at(h, 0)}));
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\["\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}",)"))
                    .match(stored)
                    .hasMatch());

        h.get<PreferenceStore>().setString(QString::fromLatin1(AdFrequencyService::kHistoryKey), QStringLiteral("{}"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^AdFrequencyService: load error: ")));
        QVERIFY(await(history.canShowNow(1, 90)));
    }

    // Each row breaks one check; the rest would allow the ad.
    void checksThatRefuse_data()
    {
        QTest::addColumn<QString>("breaks");
        QTest::addColumn<int>("trigger");
        for (const char *row : {"premium", "Premium in capitals", "disabled", "placement off", "consent refused",
                                "connecting", "session cap awaiting", "sheet open", "window hidden", "quitting"})
            QTest::newRow(row) << QString::fromLatin1(row) << static_cast<int>(AdTrigger::disconnect);
        QTest::newRow("resume placement off by default") << QString() << static_cast<int>(AdTrigger::resume);
    }
    void checksThatRefuse()
    {
        QFETCH(QString, breaks);
        QFETCH(int, trigger);
        AdsHarness h;
        QJsonObject config = noLimits();
        if (breaks == QLatin1String("disabled"))
            config.insert(QStringLiteral("enabled"), false);
        if (breaks == QLatin1String("placement off"))
            config.insert(QStringLiteral("placements"), QJsonObject{{QStringLiteral("disconnect"), false}});
        h.storeConfig(config);
        if (breaks == QLatin1String("premium"))
            h.signedInAs("premium");
        if (breaks == QLatin1String("Premium in capitals"))
            h.signedInAs("PreMium");
        if (breaks == QLatin1String("consent refused"))
            h.provider->consentGiven = false;
        GateRig rig(h);
        if (breaks == QLatin1String("connecting")) {
            h.host.scriptOnce(QStringLiteral("startTunnel"), FakeTunnelHost::Answer::hold());
            h.scriptFreeConnect();
            (void)h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7)));
            QTRY_COMPARE(h.host.heldCount(), 1);
            QCOMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connecting);
        }
        if (breaks == QLatin1String("session cap awaiting"))
            h.capEndedSession();
        if (breaks == QLatin1String("quitting")) {
            h.connectFree();
            await(h.get<ConnectionNotifier>().quitAsync());
            QCOMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        }
        if (breaks == QLatin1String("sheet open"))
            h.get<MonetizationState>().setSheetOpen(true);
        if (breaks == QLatin1String("window hidden"))
            h.surface().setPresentable(false);
        const int loadsBefore = h.provider->loads;

        QVERIFY(!rig.show(static_cast<AdTrigger>(trigger)));
        if (breaks == QLatin1String("consent refused")) {
            // Nothing was loaded, nor asked for after the refusal.
            QCOMPARE(h.provider->loads, 0);
        } else {
            QCOMPARE(h.provider->loads, loadsBefore);
        }
    }

    void unknownAccountShowsNothingAndPremiumNeverLoads()
    {
        AdsHarness h;
        h.storeConfig(noLimits());
        h.signedInAs("free");
        // The account answer is slow: the account is unknown for now.
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                         FixtureResponse::json(200, QByteArray(R"({"data":{"id":5,"name":"A","email":"a@b.c","plan":"free"}})"), 3000));
        h.surface().setPresentable(true);
        auto &gate = h.get<AdGateNotifier>();
        QVERIFY(!h.get<AuthStateNotifier>().hasValue());
        QVERIFY(!await(gate.canShow(AdTrigger::disconnect)));
        QCOMPARE(h.provider->calls, 0);
    }

    // A paying user whose account could not be read at start (the backend is
    // down) is neither shown ads nor capped: the stored plan answers.
    void premiumWhoseRestoreFailedSeesNoAdAndNoCap()
    {
        AdsHarness h;
        h.storeConfig(noLimits());
        h.signedInAs("premium");
        h.get<PreferenceStore>().setString(QStringLiteral("cached_plan"), QStringLiteral("premium"));
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                         FixtureResponse::json(503, QByteArray(R"({"message":"down"})")));
        GateRig rig(h);
        QVERIFY(!h.get<AuthStateNotifier>().isAuthenticated());
        QVERIFY(!rig.show(AdTrigger::disconnect));
        QVERIFY(!rig.show(AdTrigger::sessionExpired));
        h.connectFree();
        QVERIFY(!h.get<SessionLimitController>().sessionRemaining());
    }

    void perRunBudgetAndHistoryAcrossRestarts()
    {
        AdsHarness h;
        h.storeConfig(QJsonObject{{QStringLiteral("frequency_cap_per_hour"), 5}, {QStringLiteral("min_interval_seconds"), 90}});
        {
            GateRig rig(h);
            for (int i = 0; i < 3; ++i) {
                QVERIFY2(rig.show(AdTrigger::disconnect), qPrintable(QString::number(i)));
                // Never two within the interval.
                QVERIFY(!rig.show(AdTrigger::disconnect));
                rig.wait(90);
            }
            QCOMPARE(rig.gate.shownThisRun(), 3);
            // The history would allow a fourth; the run's budget does not.
            QVERIFY(await(h.get<AdFrequencyService>().canShowNow(5, 90)));
            QVERIFY(!rig.show(AdTrigger::disconnect));
            // The session's own ad ignores the budget and the hourly cap and is not counted.
            QVERIFY(rig.show(AdTrigger::sessionExpired));
            QCOMPARE(rig.gate.shownThisRun(), 3);
            QVERIFY(!rig.show(AdTrigger::sessionExpired)); // but not the interval
            rig.wait(90);
        }
        // Next run: a new gate counts from 0, the stored hour still holds four.
        GateRig next(h);
        QVERIFY(next.show(AdTrigger::disconnect));
        next.wait(90);
        QVERIFY(!next.show(AdTrigger::disconnect)); // five in the hour
        QVERIFY(next.show(AdTrigger::sessionExpired));
        // An hour later the history has room again.
        next.wait(3600);
        QVERIFY(next.show(AdTrigger::returnHome));
    }

    void returnHomeDraw()
    {
        AdsHarness h;
        h.storeConfig(noLimits());
        GateRig rig(h, 0.25);
        QVERIFY(!rig.show(AdTrigger::returnHome));
        rig.draw = 0.2;
        QVERIFY(rig.show(AdTrigger::returnHome));
    }

    void noAdReadyStartsALoadForTheNextMoment()
    {
        AdsHarness h;
        h.storeConfig(noLimits());
        h.provider->loadError = QStringLiteral("no fill");
        QTest::ignoreMessage(QtWarningMsg, "AdService: load failed: no fill");
        GateRig rig(h);
        QCOMPARE(h.provider->loads, 1);
        h.provider->loadError.clear();
        QVERIFY(!rig.show(AdTrigger::disconnect));
        QCOMPARE(h.provider->loads, 2);
        QVERIFY(rig.show(AdTrigger::disconnect));
    }
};

QTEST_MAIN(TestAdGate)
#include "tst_ad_gate.moc"
