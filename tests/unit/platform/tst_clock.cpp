// The app's clock: real timers of any length, and a manual clock whose wall
// time can step while its timers and monotonic time keep their course.

#include <core/platform/clock.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <climits>

using namespace selu;

class TestClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A QTimer takes an int of milliseconds (about 24.8 days); longer delays
    // must neither wrap around into a short one nor be refused.
    void longDelaysNeitherWrapNorVanish()
    {
        SystemClock clock;
        int fired = 0;
        // 2^32 + 30 ms would wrap to 30 ms in an int.
        clock.schedule((qint64(1) << 32) + 30, this, [&fired] { ++fired; });
        // 30 days would turn negative in an int, and a negative QTimer never starts.
        clock.schedule(30LL * 24 * 60 * 60 * 1000, this, [&fired] { ++fired; });
        QTest::qWait(200);
        QCOMPARE(fired, 0);
        const auto timers = clock.findChildren<QTimer *>();
        QCOMPARE(timers.size(), 2);
        for (const QTimer *t : timers) {
            QVERIFY(t->isActive());
            QVERIFY(t->remainingTime() > INT_MAX / 2);
        }
    }

    // Run with a small step to see the steps add up to the whole delay.
    void aDelayLongerThanOneStepFiresOnceWhenDue()
    {
        SystemClock clock(nullptr, 20);
        QElapsedTimer since;
        since.start();
        qint64 firedAfter = -1;
        int fired = 0;
        clock.schedule(90, this, [&] {
            ++fired;
            firedAfter = since.elapsed();
        });
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 5000);
        QVERIFY2(firedAfter >= 90, qPrintable(QString::number(firedAfter)));
        QTest::qWait(60);
        QCOMPARE(fired, 1);
    }

    void manualClockWallStepsLeaveTimersAndMonotonicTime()
    {
        ManualClock clock;
        const QDateTime start = clock.now();
        int fired = 0;
        clock.schedule(2000, this, [&fired] { ++fired; });
        clock.setNow(start.addSecs(-3600)); // the user sets the date back an hour
        QCOMPARE(clock.monotonicMs(), 0);
        clock.advance(1999);
        QCOMPARE(fired, 0);
        clock.advance(1);
        QCOMPARE(fired, 1);
        QCOMPARE(clock.monotonicMs(), 2000);
        QCOMPARE(clock.now(), start.addSecs(-3600).addMSecs(2000));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
