#include <core/providers/cells.h>
#include <core/providers/state_container.h>
#include <fixtures/await.h>
#include <runtime/message_link.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoroTimer>

using namespace selu;
using selu::test::await;

namespace {

int g_made = 0;

struct Counter {
    static std::unique_ptr<Counter> create(StateContainer &)
    {
        ++g_made;
        return std::make_unique<Counter>();
    }
    int value = 7;
};

struct NeedsCounter {
    static std::unique_ptr<NeedsCounter> create(StateContainer &c)
    {
        return std::make_unique<NeedsCounter>(NeedsCounter{&c.get<Counter>()});
    }
    Counter *counter;
};

struct Loop {
    static std::unique_ptr<Loop> create(StateContainer &c)
    {
        (void)c.get<Loop>();
        return std::make_unique<Loop>();
    }
};

// A backend stand-in whose answers the test releases one by one.
class Source : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    int finished = 0;
    QCoro::Task<int> load(int delayMs, int value, bool fail)
    {
        ++calls;
        QTimer timer;
        timer.start(delayMs);
        co_await timer;
        ++finished;
        if (fail)
            throw std::runtime_error("load failed");
        co_return value;
    }
};

} // namespace

class TestCells : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void containerCreatesLazilyOnceAndHonoursOverrides()
    {
        runtime::MessageLink link;
        g_made = 0;
        {
            StateContainer c(link);
            QVERIFY(!c.isCreated<Counter>());
            auto &a = c.get<NeedsCounter>();
            auto &b = c.get<Counter>();
            QCOMPARE(g_made, 1);
            QCOMPARE(a.counter, &b);
            QVERIFY_THROWS_EXCEPTION(std::logic_error, c.provide<Counter>({}));
            QVERIFY_THROWS_EXCEPTION(std::logic_error, c.get<Loop>());
        }
        StateContainer c(link);
        c.provide<Counter>([](StateContainer &) {
            auto fake = std::make_unique<Counter>();
            fake->value = 42;
            return fake;
        });
        QCOMPARE(c.get<NeedsCounter>().counter->value, 42);
        QCOMPARE(g_made, 1);
    }

    void valueAndDerivedCellsNotifyOnRealChange()
    {
        ValueCell<int> base(1);
        DerivedCell<bool> even([&] { return base.get() % 2 == 0; }, {&base});
        QSignalSpy baseSpy(&base, &Cell::changed);
        QSignalSpy evenSpy(&even, &Cell::changed);
        base.set(1);
        QCOMPARE(baseSpy.count(), 0);
        base.set(2);
        QCOMPARE(baseSpy.count(), 1);
        QCOMPARE(even.get(), true);
        base.set(4);
        QCOMPARE(evenSpy.count(), 1); // still even: no second change
    }

    void asyncCellKeepsLastValueWhileReloadingAndAfterFailure()
    {
        Source source;
        int next = 1;
        bool fail = false;
        AsyncCell<int> cell([&] { return source.load(10, next, fail); });
        QVERIFY(cell.isLoading());
        QVERIFY(!cell.hasValue());
        QCOMPARE(await(cell.future()), 1);

        next = 2;
        cell.invalidate();
        QVERIFY(cell.isLoading());
        QCOMPARE(*cell.value(), 1); // last value readable while reloading
        QCOMPARE(await(cell.future()), 2);

        fail = true;
        cell.invalidate();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(cell.future()));
        QVERIFY(cell.hasError());
        QCOMPARE(cell.errorText(), QStringLiteral("load failed"));
        QCOMPARE(*cell.value(), 2); // and after a failure

        fail = false;
        next = 3;
        cell.invalidate();
        QCOMPARE(await(cell.future()), 3);
        QVERIFY(!cell.hasError());
    }

    void watchedChangeRecomputesAndSupersededResultIsDropped()
    {
        Source source;
        ValueCell<int> account(0);
        // A slow first computation and a fast second one: the slow one must not win.
        AsyncCell<int> cell([&] {
            const int who = account.get();
            return source.load(who == 0 ? 200 : 10, who * 100, false);
        });
        cell.watch(&account);
        account.set(1);
        QCOMPARE(source.calls, 2);
        QCOMPARE(await(cell.future()), 100);
        QTRY_COMPARE(source.finished, 2); // the superseded first load has now finished too
        QCOMPARE(*cell.value(), 100);
        QVERIFY(!cell.isLoading());
    }
};

QTEST_GUILESS_MAIN(TestCells)
#include "tst_cells.moc"
