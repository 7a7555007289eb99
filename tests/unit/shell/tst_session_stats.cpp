/*
 * Tests the polling of tunnel counters and latency, and the snapshots, rates and history made from
 * them. A scripted FakeHost answers getStats over a message link, NetstatsService passes the
 * reading to SessionStatsPoller, and a Recorder keeps the snapshots that the poller publishes.
 * Time in the polling tests comes from a ManualClock, so a test first queues its answers, then
 * starts the poller, and after that alternates clock.advance() with settle() to let the queued
 * work finish. The last test puts SessionStatsNotifier and the sparkline history on top, and the
 * TCP probe test uses a real local connection and real time.
 */
#include <core/platform/clock.h>
#include <core/providers/cells.h>
#include <core/providers/session_stats.h>

#include <fixtures/await.h>
#include <runtime/message_link.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <deque>

using namespace selu;
using selu::test::await;

namespace {

const QString kChannel = QStringLiteral("com.seluvpn.vpn/tunnel");

// Builds the map that getStats answers with. The tests use -1 for both counters to stand for "no
// reading".
QVariant counters(qint64 rx, qint64 tx)
{
    return QVariantMap{{QStringLiteral("rx_bytes"), rx}, {QStringLiteral("tx_bytes"), tx}};
}

// The host's side of "getStats": answers from a script, or holds the call
// until the test answers it.
struct FakeHost {
    runtime::MessageLink link;
    // Taken from the front, one per answered call, so the first entry becomes the baseline and
    // each later one serves a tick.
    std::deque<QVariant> answers;
    bool hold = false;
    // Calls kept open while hold is set. The test answers them itself, and they take nothing from
    // the script.
    QList<runtime::MethodResult> held;
    int calls = 0;

    FakeHost()
    {
        // The handler captures this, so a FakeHost has to stay at the address where it was built.
        link.setHandler(kChannel, [this](const runtime::MethodCall &call, const runtime::MethodResult &result) {
            if (call.method != QLatin1String("getStats")) {
                result.notImplemented();
                return;
            }
            // Counted before the hold check, so a call that is still waiting for its answer shows
            // up in calls too.
            ++calls;
            if (hold) {
                held << result;
                return;
            }
            // A script that has run out gives ticks without a reading instead of failing, so a
            // surplus poll shows up in calls and not as an error here.
            if (answers.empty()) {
                result.success(counters(-1, -1));
                return;
            }
            result.success(answers.front());
            answers.pop_front();
        });
    }
};

class FakeProbe final : public LatencyProbe {
public:
    QHash<QString, qint64> latency; // hosts that answer, and how fast
    QStringList asked;

    // Finishes without suspending, so a probe takes no clock time. The target is noted before the
    // lookup, which means failed probes appear in asked as well.
    QCoro::Task<std::optional<qint64>> connectTime(QString host, quint16 port, int timeoutMs) override
    {
        Q_UNUSED(timeoutMs);
        asked << QStringLiteral("%1:%2").arg(host).arg(port);
        if (latency.contains(host))
            co_return latency.value(host);
        co_return std::nullopt;
    }
};

// The address is optional so that a test can choose between probing by address and probing by host
// name.
Server server(const QString &host, std::optional<QString> ip)
{
    Server s;
    s.id = 7;
    s.hostname = host;
    s.publicIp = std::move(ip);
    s.city = QStringLiteral("Nairobi");
    s.countryCode = QStringLiteral("ke");
    return s;
}

// Collects what a poller publishes.
struct Recorder {
    QList<SessionStats> seen;
    // Call this before start(), so that the opening empty snapshot is recorded; the tests index
    // into seen counting from it.
    void attach(SessionStatsPoller &poller)
    {
        QObject::connect(&poller, &SessionStatsPoller::snapshot, &poller,
                         [this](const SessionStats &s) { seen << s; });
    }
};

// A poller for the Nairobi server, whose address answers the latency probe
// in 42 ms, over a host that answers `answers` in turn.
struct KenyaRig {
    FakeHost host;
    FakeProbe probe;
    ManualClock clock;
    // Members are built in the order they are declared, and service needs host while poller needs
    // service, probe and clock. Moving one of these above what it refers to would hand out a
    // reference to an object not yet built.
    NetstatsService service{host.link};
    SessionStatsPoller poller{service, probe, clock,
                              server(QStringLiteral("ke1.example"), QStringLiteral("203.0.113.5")),
                              QStringLiteral("api.example")};
    Recorder rec;

    explicit KenyaRig(std::deque<QVariant> answers)
    {
        host.answers = std::move(answers);
        probe.latency.insert(QStringLiteral("203.0.113.5"), 42);
        rec.attach(poller);
    }
};

} // namespace

class TestSessionStats : public QObject {
    Q_OBJECT

    // Lets queued channel answers and coroutine continuations run.
    static void settle()
    {
        // One round is not enough to rely on, since handling an event may queue the next one, as
        // when an answer resumes a coroutine that then posts more work.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void firstSnapshotsAreEmptyThenLatencyThenRatesAgainstTheBaseline()
    {
        // The second reading is 4096 bytes received and 1024 sent above the baseline. Over the 2 s
        // between them that gives 2048 and 512 bytes per second, and 5120 bytes used.
        KenyaRig r({counters(10'000, 2'000), counters(14'096, 3'024)});
        r.poller.start();
        settle();

        // Starting publishes two snapshots from a single host call: the empty one, then one with
        // the latency. The baseline reading itself adds no rates and no usage.
        QCOMPARE(r.rec.seen.size(), 2);
        QVERIFY(r.rec.seen[0].isEmptySnapshot());
        QVERIFY(!r.rec.seen[1].isEmptySnapshot());
        QCOMPARE(r.rec.seen[1].pingMs, std::optional<qint64>(42));
        QVERIFY(!r.rec.seen[1].downloadBps && !r.rec.seen[1].dataUsedBytes);
        QCOMPARE(r.host.calls, 1);

        // One millisecond short of the interval must not poll; the next millisecond must.
        r.clock.advance(1999);
        settle();
        QCOMPARE(r.host.calls, 1);
        r.clock.advance(1);
        settle();
        QCOMPARE(r.host.calls, 2);
        QCOMPARE(r.rec.seen.size(), 3);
        const SessionStats &tick = r.rec.seen[2];
        QCOMPARE(tick.downloadBps, std::optional<double>(2048.0));
        QCOMPARE(tick.uploadBps, std::optional<double>(512.0));
        QCOMPARE(tick.dataUsedBytes, std::optional<qint64>(4096 + 1024));
        QCOMPARE(tick.source, std::optional<NetstatsSource>(NetstatsSource::tunnelUapi));
        QCOMPARE(tick.pingMs, std::optional<qint64>(42));
        // The labels count 1024 bytes to the KB: 5120 / 1024 is 5.0 and 2048 / 1024 is 2.0.
        QCOMPARE(tick.dataLabel(), QStringLiteral("5.0 KB"));
        QCOMPARE(tick.downloadLabel(), QStringLiteral("2.0 KB/s"));
        QCOMPARE(tick.pingLabel(), QStringLiteral("42 ms"));
        // The server's address was asked on the probe port; the fallback was not needed.
        QCOMPARE(r.probe.asked, QStringList({QStringLiteral("203.0.113.5:443"), QStringLiteral("203.0.113.5:443")}));
    }

    // Hidden to the tray or minimised, nothing shows the figures: no reading,
    // no probe, no snapshot until shown again, which polls at once.
    void pausedPollingWaitsAndResumesAtOnce()
    {
        // The second reading comes 10 s after the baseline, because of the pause, so 20'000 bytes
        // received make 2000 per second. The third is 4096 more after 2 s, which makes 2048.
        KenyaRig r({counters(0, 0), counters(20'000, 10'000), counters(24'096, 11'024)});
        r.poller.start();
        settle();
        QCOMPARE(r.rec.seen.size(), 2); // empty, then latency

        r.poller.setPaused(true);
        // Five intervals pass here, and none of them may reach the host or the probe.
        r.clock.advance(10'000);
        settle();
        QCOMPARE(r.host.calls, 1);
        QCOMPARE(r.probe.asked.size(), 1);
        QCOMPARE(r.rec.seen.size(), 2);

        r.poller.setPaused(false);
        // The clock has not moved since the resume, so the poll seen below comes from
        // setPaused(false) itself and not from a timer running out.
        settle();
        QCOMPARE(r.host.calls, 2);
        QCOMPARE(r.rec.seen.size(), 3);
        // The rates over the whole pause.
        QCOMPARE(r.rec.seen[2].downloadBps, std::optional<double>(2000.0));
        // Usage still counts from the baseline read before the pause: 20'000 received plus 10'000
        // sent.
        QCOMPARE(r.rec.seen[2].dataUsedBytes, std::optional<qint64>(30'000));

        // Then the 2-second rhythm again, from the resume.
        r.clock.advance(1999);
        settle();
        QCOMPARE(r.host.calls, 2);
        r.clock.advance(1);
        settle();
        QCOMPARE(r.host.calls, 3);
        QCOMPARE(r.rec.seen[3].downloadBps, std::optional<double>(2048.0));
    }

    // The wall clock steps (a time sync, the user changing the date): polling
    // keeps its 2-second rhythm and rates are measured over the real interval.
    void wallClockStepsNeitherStallNorSkewPolling_data()
    {
        QTest::addColumn<int>("stepSeconds");
        QTest::newRow("an hour back") << -3600;
        QTest::newRow("an hour forward") << 3600;
    }
    void wallClockStepsNeitherStallNorSkewPolling()
    {
        QFETCH(int, stepSeconds);
        FakeHost host;
        // Received bytes grow by 2000, 4000 and 1000, which over 2 s each makes 1000, 2000 and 500
        // per second. The 400 bytes sent in the second interval make 200.
        host.answers = {counters(0, 0), counters(2000, 0), counters(6000, 400), counters(7000, 400)};
        FakeProbe probe;
        ManualClock clock;
        NetstatsService service(host.link);
        SessionStatsPoller poller(service, probe, clock, std::nullopt, QStringLiteral("api.example"));
        Recorder rec;
        rec.attach(poller);
        poller.start();
        settle();
        clock.advance(2000);
        settle();
        QCOMPARE(rec.seen.size(), 3);
        QCOMPARE(rec.seen[2].downloadBps, std::optional<double>(1000.0));

        // Changes the wall time without any interval passing. Rates taken from wall time would go
        // wrong after it: an hour forward would spread 4000 bytes over 3602 s, about 1.1 per
        // second instead of 2000.
        clock.setNow(clock.now().addSecs(stepSeconds));
        clock.advance(2000);
        settle();
        QCOMPARE(rec.seen.size(), 4);
        QCOMPARE(rec.seen[3].downloadBps, std::optional<double>(2000.0));
        QCOMPARE(rec.seen[3].uploadBps, std::optional<double>(200.0));
        clock.advance(2000);
        settle();
        QCOMPARE(host.calls, 4);
        QCOMPARE(rec.seen.size(), 5);
        QCOMPARE(rec.seen[4].downloadBps, std::optional<double>(500.0));
    }

    void ticksWithoutReadingsKeepPollingAndMeasureTheGapFromTheLastGoodReading()
    {
        FakeHost host;
        // Baseline, good, nothing, nothing, good.
        host.answers = {counters(0, 0), counters(2000, 0), counters(-1, -1), QVariant(), counters(8000, 600)};
        FakeProbe probe; // every probe fails
        ManualClock clock;
        NetstatsService service(host.link);
        SessionStatsPoller poller(service, probe, clock, std::nullopt, QStringLiteral("api.example"));
        Recorder rec;
        rec.attach(poller);
        poller.start();
        settle();
        for (int i = 0; i < 4; ++i) {
            clock.advance(2000);
            settle();
        }
        // The empty snapshot, the latency snapshot, which is published although the probe failed,
        // and one for each of the four ticks.
        QCOMPARE(rec.seen.size(), 6);
        QCOMPARE(rec.seen[2].downloadBps, std::optional<double>(1000.0));
        for (int i : {3, 4}) {
            const SessionStats &gap = rec.seen[i];
            // A gap repeats nothing from the tick before it: rates, usage and source are all
            // absent instead of stale.
            QVERIFY(!gap.downloadBps && !gap.uploadBps && !gap.dataUsedBytes && !gap.source && !gap.pingMs);
            QVERIFY2(!gap.isEmptySnapshot(), "a polled snapshot with nothing in it is not the empty snapshot");
            QCOMPARE(gap.downloadLabel(), QStringLiteral("—"));
        }
        // 6000 bytes over the 6 s since the last good reading.
        QCOMPARE(rec.seen[5].downloadBps, std::optional<double>(1000.0));
        // Each direction is measured over the same 6 s gap, so 600 bytes sent make 100 per second.
        QCOMPARE(rec.seen[5].uploadBps, std::optional<double>(100.0));
        QCOMPARE(rec.seen[5].dataUsedBytes, std::optional<qint64>(8600));
        // No server: only the backend host is probed.
        QVERIFY(!probe.asked.isEmpty());
        // all_of is true for an empty list, which is why the line above first requires that
        // something was asked.
        QVERIFY(std::all_of(probe.asked.cbegin(), probe.asked.cend(),
                            [](const QString &a) { return a == QLatin1String("api.example:443"); }));
    }

    void countersBelowTheBaselineNeverGiveNegativeUsage()
    {
        FakeHost host;
        // Received bytes fall from 50'000 to 1'000 while sent bytes rise by 5'000. Each direction
        // is held at zero by itself, so usage is 0 + 5'000; adding first and limiting afterwards
        // would give 0.
        host.answers = {counters(50'000, 40'000), counters(1'000, 45'000)};
        FakeProbe probe;
        ManualClock clock;
        NetstatsService service(host.link);
        SessionStatsPoller poller(service, probe, clock, std::nullopt, QStringLiteral("api.example"));
        Recorder rec;
        rec.attach(poller);
        poller.start();
        settle();
        clock.advance(2000);
        settle();
        QCOMPARE(rec.seen.size(), 3);
        QCOMPARE(rec.seen[2].dataUsedBytes, std::optional<qint64>(5'000));
        QCOMPARE(rec.seen[2].downloadBps, std::optional<double>(0.0));
        QCOMPARE(rec.seen[2].uploadBps, std::optional<double>(2'500.0));
    }

    void missingBaselineLeavesDataUsedAbsentForTheWholeStream()
    {
        FakeHost host;
        // The baseline fails, so the first tick has nothing to compare with and gives no rate. The
        // second has the first as its predecessor: 2000 bytes over 2 s make 1000 per second. Usage
        // stays absent because a later reading does not take the place of the missing baseline.
        host.answers = {counters(-1, -1), counters(1000, 1000), counters(3000, 1000)};
        FakeProbe probe;
        ManualClock clock;
        NetstatsService service(host.link);
        SessionStatsPoller poller(service, probe, clock, std::nullopt, QStringLiteral("api.example"));
        Recorder rec;
        rec.attach(poller);
        poller.start();
        settle();
        clock.advance(2000);
        settle();
        clock.advance(2000);
        settle();
        QCOMPARE(rec.seen.size(), 4);
        QVERIFY(!rec.seen[2].dataUsedBytes && !rec.seen[2].downloadBps);
        QVERIFY(!rec.seen[3].dataUsedBytes);
        QCOMPARE(rec.seen[3].downloadBps, std::optional<double>(1000.0));
    }

    void aSlowTickIsNeverOverlapped()
    {
        FakeHost host;
        host.answers = {counters(0, 0)};
        FakeProbe probe;
        ManualClock clock;
        NetstatsService service(host.link);
        SessionStatsPoller poller(service, probe, clock, std::nullopt, QStringLiteral("api.example"));
        Recorder rec;
        rec.attach(poller);
        poller.start();
        settle();
        // Set after the baseline was answered, so the call that stays open is the first tick's.
        host.hold = true;
        clock.advance(2000);
        settle();
        QCOMPARE(host.calls, 2);
        QVERIFY(poller.isTicking());
        // The host takes 7 s to answer: no second call meanwhile.
        for (int i = 0; i < 7; ++i) {
            clock.advance(1000);
            settle();
        }
        QCOMPARE(host.calls, 2);
        // Hold is lifted and the next answer queued before the open call is answered, because the
        // overdue tick may ask the host as soon as this one ends.
        host.hold = false;
        host.answers = {counters(1000, 0)};
        // Answers the waiting tick directly with 700 received bytes; the queued 1000 is left for
        // the tick that follows.
        host.held.takeFirst().success(counters(700, 0));
        settle();
        QCOMPARE(rec.seen.size(), 3);
        // The overdue tick follows at once, then the 2-second rhythm resumes.
        clock.advance(0);
        settle();
        QCOMPARE(host.calls, 3);
        // The interval counts from the overdue tick, so the 7 s of waiting are not made up with a
        // burst of polls.
        clock.advance(1999);
        settle();
        QCOMPARE(host.calls, 3);
    }

    void stopsOnDeletionMidTick()
    {
        FakeHost host;
        host.answers = {counters(0, 0)};
        FakeProbe probe;
        ManualClock clock;
        NetstatsService service(host.link);
        // Held by pointer so that the test can destroy the poller while host, probe, clock and
        // service live on.
        auto poller = std::make_unique<SessionStatsPoller>(service, probe, clock, std::nullopt, QStringLiteral("h"));
        poller->start();
        settle();
        host.hold = true;
        clock.advance(2000);
        settle();
        poller.reset();
        // The answer arrives for a tick whose poller is gone. It must neither reach the deleted
        // object nor schedule another tick, which the timer count below confirms.
        host.held.takeFirst().success(counters(10, 10));
        settle();
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void pingTargetsInOrderWithoutRepeats_data()
    {
        QTest::addColumn<QString>("hostname");
        // An empty string stands for "no address" and is turned into nullopt before the call.
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("public address first") << "ke1.example" << "203.0.113.5"
                                              << QStringList{"203.0.113.5", "api.example"};
        QTest::newRow("host name without address") << "ke1.example" << QString()
                                                   << QStringList{"ke1.example", "api.example"};
        // The server's host name equals the backend host, so the list holds it once and it is not
        // probed twice.
        QTest::newRow("server is the backend host") << "api.example" << QString() << QStringList{"api.example"};
    }
    void pingTargetsInOrderWithoutRepeats()
    {
        QFETCH(QString, hostname);
        QFETCH(QString, ip);
        QFETCH(QStringList, targets);
        QCOMPARE(pingTargets(server(hostname, ip.isEmpty() ? std::nullopt : std::optional<QString>(ip)),
                             QStringLiteral("api.example")),
                 targets);
        QCOMPARE(pingTargets(std::nullopt, QStringLiteral("api.example")), QStringList{"api.example"});
    }

    void tcpProbeTimesARealConnectionAndReportsRefusal()
    {
        QTcpServer listener;
        // No port is given, so the system picks a free one and the test does not depend on a fixed
        // number.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        TcpLatencyProbe probe;
        const auto ms = await(probe.connectTime(QStringLiteral("127.0.0.1"), listener.serverPort(), 3000));
        QVERIFY(ms.has_value());
        QVERIFY(*ms >= 0 && *ms < 3000);
        // Read before close(), since a server that is not listening reports port 0.
        const quint16 closed = listener.serverPort();
        listener.close();
        // A refused connection fails at once, without waiting for the time-out.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!await(probe.connectTime(QStringLiteral("127.0.0.1"), closed, 3000)).has_value());
        // The limit is half the 3000 ms time-out, so a probe that waited the time-out out would
        // fail here. The message shows the measured milliseconds.
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    }

    void cellRestartsOnEveryConnectionChangeAndHistoryFollows()
    {
        FakeHost host;
        FakeProbe probe;
        ManualClock clock;
        NetstatsService service(host.link);
        ValueCell<bool> connected(false);
        // The feed holds functions, not values, so each rebuild can read the connection state and
        // server of that moment. The server has no address here.
        ConnectionFeed feed{[&connected] { return connected.get(); },
                            [] { return std::optional<Server>(server(QStringLiteral("h.example"), std::nullopt)); }};
        SessionStatsNotifier stats(service, probe, clock, feed, QStringLiteral("api.example"));
        // Setting the cell runs rebuild() directly, which is why polling can be checked as stopped
        // right after set(false) without a settle().
        connect(&connected, &Cell::changed, &stats, &SessionStatsNotifier::rebuild);
        SparklineHistoryNotifier history(stats);
        QVERIFY(stats.stats().isEmptySnapshot());
        QVERIFY(!stats.isPolling());

        // 25 polls, each 1 KB more: the history keeps the last 20 rates, oldest first.
        for (int i = 0; i <= 25; ++i)
            host.answers.push_back(counters(i * 2048, i * 1024));
        // 26 answers are queued: the baseline and 25 polls. Each poll adds 2048 bytes received and
        // 1024 sent, so over 2 s the rates are 1024 and 512.
        connected.set(true);
        settle();
        QVERIFY(stats.isPolling());
        for (int i = 0; i < 25; ++i) {
            clock.advance(2000);
            settle();
        }
        // 25 rates came in, so the five oldest have been dropped from each list.
        QCOMPARE(history.download().size(), 20);
        QCOMPARE(history.upload().size(), 20);
        QCOMPARE(history.download().first(), 1024.0);
        QCOMPARE(history.upload().last(), 512.0);
        // Usage covers the 25 polls since the baseline, not just the 20 kept in the history: 2048
        // + 1024 bytes for each.
        QCOMPARE(stats.stats().dataUsedBytes, std::optional<qint64>(25 * 3072));

        // A snapshot without rates leaves the history as it is.
        history.onStats(SessionStats{});
        QCOMPARE(history.download().size(), 20);

        // Created after the polling, so it counts just the change that the disconnect causes.
        QSignalSpy statsSpy(&stats, &SessionStatsNotifier::statsChanged);
        connected.set(false);
        QVERIFY(!stats.isPolling());
        QCOMPARE(statsSpy.size(), 1);
        QVERIFY(stats.stats().isEmptySnapshot());
        QVERIFY(history.download().isEmpty() && history.upload().isEmpty());
        // Compared with the count after 10 more seconds, to show that no timer of the old poller
        // still asks the host.
        const int callsAfterDisconnect = host.calls;
        clock.advance(10'000);
        settle();
        QCOMPARE(host.calls, callsAfterDisconnect);

        // A reconnect counts its data from a new baseline.
        host.answers = {counters(1'000'000, 0), counters(1'000'100, 0)};
        connected.set(true);
        settle();
        clock.advance(2000);
        settle();
        // 1'000'100 less the new baseline of 1'000'000. Keeping the first connection's baseline of
        // 0 would report the whole counter.
        QCOMPARE(stats.stats().dataUsedBytes, std::optional<qint64>(100));
    }
};

// Runs without a GUI, but still creates the core application whose event loop settle() and the TCP
// probe depend on.
QTEST_GUILESS_MAIN(TestSessionStats)
#include "tst_session_stats.moc"
