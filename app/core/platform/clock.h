#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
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

    [[nodiscard]] virtual QDateTime now() const = 0;
    [[nodiscard]] qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // Calls `callback` once after `delayMs` unless cancelled or `context` died.
    virtual TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> callback) = 0;
    virtual void cancel(TimerId id) = 0;

    // Resumes after `delayMs` of this clock's time.
    QCoro::Task<void> sleep(qint64 delayMs);
};

// Wall-clock time and real timers.
class SystemClock final : public Clock {
    Q_OBJECT
public:
    using Clock::Clock;
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    TimerId m_next = 1;
    std::map<TimerId, QPointer<QObject>> m_timers;
};

// A clock that moves only when told; due timers fire in time order during advance().
class ManualClock final : public Clock {
    Q_OBJECT
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC),
                         QObject *parent = nullptr);
    [[nodiscard]] QDateTime now() const override { return m_now; }
    TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> callback) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    void setNow(const QDateTime &now) { m_now = now; }
    [[nodiscard]] int pendingTimers() const { return static_cast<int>(m_pending.size()); }

private:
    struct Pending {
        QDateTime due;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> callback;
    };
    QDateTime m_now;
    TimerId m_next = 1;
    std::map<TimerId, Pending> m_pending;
};

} // namespace selu
