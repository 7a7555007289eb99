#include "clock.h"

#include <QCoroSignal>
#include <QTimer>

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

Clock::TimerId SystemClock::schedule(qint64 delayMs, QObject *context, std::function<void()> callback)
{
    const TimerId id = m_next++;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QObject> ctx(context);
    const bool hasContext = context != nullptr;
    connect(timer, &QTimer::timeout, this, [this, id, timer, ctx, hasContext, cb = std::move(callback)] {
        m_timers.erase(id);
        timer->deleteLater();
        if (!hasContext || ctx)
            cb();
    });
    m_timers[id] = timer;
    timer->start(static_cast<int>(std::max<qint64>(0, delayMs)));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    if (it->second)
        it->second->deleteLater();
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
    m_pending[id] = Pending{m_now.addMSecs(std::max<qint64>(0, delayMs)), context, context != nullptr,
                            std::move(callback)};
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_pending.erase(id);
}

void ManualClock::advance(qint64 ms)
{
    const QDateTime target = m_now.addMSecs(ms);
    for (;;) {
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->second.due <= target && (next == m_pending.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_pending.end())
            break;
        Pending p = std::move(next->second);
        m_pending.erase(next);
        if (p.due > m_now)
            m_now = p.due;
        if (!p.hasContext || p.context)
            p.callback();
    }
    m_now = target;
}

} // namespace selu

#include "clock.moc"
