#include <core/platform/signal_wait.h>
#include <core/providers/cells.h>

#include <fixtures/await.h>

#include <QCoroSignal>
#include <QTest>
#include <QTimer>

using namespace selu;
using selu::test::await;

namespace {
// Computations that finish when the test says so.
class Gate final : public QObject {
    Q_OBJECT
public:
    int value = 0;
    QCoro::Task<int> wait()
    {
        co_await qCoro(this, &Gate::opened);
        co_return value;
    }
    void open(int v)
    {
        value = v;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};
} // namespace

// The home page awaits cells that change several times in one turn of the
// event loop (the account state arriving while the recommendation reloads).
class TestCellWaits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void awaitingSurvivesSeveralChangesInOneTurn()
    {
        Gate gate;
        AsyncCell<int> cell([&gate] { return gate.wait(); });
        auto waiting = cell.future();
        QCoreApplication::processEvents();
        // Three changes before the waiter gets to run, the last one settling.
        cell.invalidate();
        cell.invalidate();
        gate.open(42);
        QCOMPARE(await(std::move(waiting)), 42);
        // Let any stray resumption run; it must not touch the finished wait.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(*cell.value(), 42);
    }

    void aSignalWaitEndsOnceForSeveralEmissions()
    {
        Gate gate;
        int resumed = 0;
        const auto waiter = [&]() -> QCoro::Task<void> {
            co_await nextEmission(&gate, &Gate::opened);
            ++resumed;
        };
        auto waiting = waiter();
        gate.open(1);
        gate.open(2);
        await(std::move(waiting));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(resumed, 1);
    }
};

QTEST_GUILESS_MAIN(TestCellWaits)
#include "tst_cell_waits.moc"
