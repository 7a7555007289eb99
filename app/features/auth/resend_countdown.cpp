#include "resend_countdown.h"

namespace selu {

namespace {
constexpr qint64 kTickMs = 1000;
}

ResendCountdown::ResendCountdown(QObject *parent)
    : QObject(parent)
{
}

ResendCountdown::~ResendCountdown()
{
    stop();
}

void ResendCountdown::start(Clock &clock, int seconds)
{
    stop();
    m_clock = &clock;
    if (m_remaining != seconds) {
        m_remaining = seconds;
        Q_EMIT remainingChanged();
    }
    scheduleTick();
}

void ResendCountdown::stop()
{
    if (m_timer && m_clock)
        m_clock->cancel(m_timer);
    m_timer = 0;
}

void ResendCountdown::scheduleTick()
{
    m_timer = m_clock->schedule(kTickMs, this, [this] {
        m_timer = 0;
        tick();
    });
}

void ResendCountdown::tick()
{
    if (m_remaining < 1) {
        Q_EMIT finished();
        return;
    }
    --m_remaining;
    scheduleTick();
    Q_EMIT remainingChanged();
}

} // namespace selu
