#pragma once

#include "core/platform/clock.h"

#include <QObject>
#include <QPointer>

namespace selu {

// The code screens' resend wait: a number of seconds that drops by one at
// each one-second tick of the app's clock. A tick that finds it already
// below 1 stops the ticking and reports `finished`, so a countdown of N
// seconds shows 0 for one second and finishes at the (N+1)th tick.
class ResendCountdown final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResendCountdown)
public:
    explicit ResendCountdown(QObject *parent = nullptr);
    ~ResendCountdown() override;

    // Starts from `seconds`, cancelling a countdown that is running.
    void start(Clock &clock, int seconds);
    void stop();

    [[nodiscard]] int remaining() const noexcept { return m_remaining; }
    [[nodiscard]] bool isRunning() const noexcept { return m_timer != 0; }

Q_SIGNALS:
    void remainingChanged();
    void finished();

private:
    void scheduleTick();
    void tick();

    QPointer<Clock> m_clock;
    Clock::TimerId m_timer = 0;
    int m_remaining = 0;
};

} // namespace selu
