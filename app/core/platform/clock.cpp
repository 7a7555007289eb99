#include "clock.h"

#include <QCoroSignal>
#include <QTimer>

#include <algorithm>

namespace selu {

namespace {
class Wakeup final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};
} // namespace

std::unique_ptr<Clock> Clock::create(StateContainer &)
{
    return std::make_unique<SystemClock>();
}

QCoro::Task<void> Clock::sleep(qint64 delayMs)
{
    Wakeup wakeup;
    schedule(delayMs, &wakeup, [&wakeup] { Q_EMIT wakeup.fired(); });
    co_await qCoro(&wakeup, &Wakeup::fired);
}

SystemClock::SystemClock(QObject *parent, qint64 maxStepMs)
    : Clock(parent)
    , m_maxStepMs(std::clamp<qint64>(maxStepMs, 1, kMaxStepMs))
{
    m_monotonic.start();
}

Clock::TimerId SystemClock::schedule(qint64 delayMs, QObject *context, std::function<void()> callback)
{
    const TimerId id = m_next++;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] { startStep(id); });
    m_timers[id] = Pending{timer, monotonicMs() + std::max<qint64>(0, delayMs), context, context != nullptr,
                           std::move(callback)};
    startStep(id);
    return id;
}

// Arms the timer for what is left of the delay, at most one step at a time
// (a QTimer takes an int of milliseconds: about 24.8 days); fires when due.
void SystemClock::startStep(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    const qint64 remaining = it->second.dueMs - monotonicMs();
    if (remaining > 0 || !it->second.timer) {
        if (it->second.timer)
            it->second.timer->start(static_cast<int>(std::min(remaining, m_maxStepMs)));
        return;
    }
    Pending due = std::move(it->second);
    m_timers.erase(it);
    due.timer->deleteLater();
    if (!due.hasContext || due.context)
        due.callback();
}

void SystemClock::cancel(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    if (it->second.timer)
        it->second.timer->deleteLater();
    m_timers.erase(it);
}

ManualClock::ManualClock(QDateTime start, QObject *parent)
    : Clock(parent)
    , m_now(std::move(start))
{
}

Clock::TimerId ManualClock::schedule(qint64 delayMs, QObject *context, std::function<void()> callback)
{
    const TimerId id = m_next++;
    m_pending[id] = Pending{m_monotonicMs + std::max<qint64>(0, delayMs), context, context != nullptr,
                            std::move(callback)};
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_pending.erase(id);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_monotonicMs + std::max<qint64>(0, ms);
    // Both clocks move together while time passes.
    const auto moveTo = [this](qint64 monotonic) {
        m_now = m_now.addMSecs(monotonic - m_monotonicMs);
        m_monotonicMs = monotonic;
    };
    for (;;) {
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->second.dueMs <= target && (next == m_pending.end() || it->second.dueMs < next->second.dueMs))
                next = it;
        }
        if (next == m_pending.end())
            break;
        Pending p = std::move(next->second);
        m_pending.erase(next);
        if (p.dueMs > m_monotonicMs)
            moveTo(p.dueMs);
        if (!p.hasContext || p.context)
            p.callback();
    }
    moveTo(target);
}

} // namespace selu

#include "clock.moc"
