#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace selu {

class StateContainer;

// The app's one source of "now" and of timers, so caps, countdowns and
// intervals can be driven by tests without waiting.
class Clock : public QObject {
    Q_OBJECT
public:
    using TimerId = quint64;
    using QObject::QObject;
    // The app's clock is the system's; tests provide a ManualClock instead.
    static std::unique_ptr<Clock> create(StateContainer &);

    // Wall-clock time: what to show and store. It may step back or forward.
    [[nodiscard]] virtual QDateTime now() const = 0;
    [[nodiscard]] qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Milliseconds on a clock that only moves forward, from an arbitrary
    // start: for measuring intervals, unaffected by changes of the wall clock.
    [[nodiscard]] virtual qint64 monotonicMs() const = 0;

    // Calls `callback` once after `delayMs` (of monotonic time) unless
    // cancelled or `context` died. Any delay is fine, however long.
    virtual TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;

    // Resumes after `delayMs` of this clock's time.
    QCoro::Task<void> sleep(qint64 delayMs);
};

// Wall-clock time and real timers.
class SystemClock final : public Clock {
    Q_OBJECT
public:
    // The longest single QTimer interval; longer delays run as several steps.
    static constexpr qint64 kMaxStepMs = std::numeric_limits<int>::max();

    explicit SystemClock(QObject *parent = nullptr, qint64 maxStepMs = kMaxStepMs);
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    [[nodiscard]] qint64 monotonicMs() const override { return m_monotonic.elapsed(); }
    TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    struct Pending {
        QPointer<QTimer> timer;
        qint64 dueMs = 0; // monotonic
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> callback;
    };
    void startStep(TimerId id);

    qint64 m_maxStepMs;
    QElapsedTimer m_monotonic;
    TimerId m_next = 1;
    std::map<TimerId, Pending> m_timers;
};

// A clock that moves only when told; due timers fire in time order during
// advance(). setNow() steps the wall clock alone, as a user or time service
// setting the system clock would: timers and monotonic time do not move.
class ManualClock final : public Clock {
    Q_OBJECT
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC),
                         QObject *parent = nullptr);
    [[nodiscard]] QDateTime now() const override { return m_now; }
    [[nodiscard]] qint64 monotonicMs() const override { return m_monotonicMs; }
    TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    void setNow(const QDateTime &now) { m_now = now; }
    [[nodiscard]] int pendingTimers() const { return static_cast<int>(m_pending.size()); }

private:
    struct Pending {
        qint64 dueMs; // monotonic
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> callback;
    };
    QDateTime m_now;
    qint64 m_monotonicMs = 0;
    TimerId m_next = 1;
    std::map<TimerId, Pending> m_pending;
};

} // namespace selu
