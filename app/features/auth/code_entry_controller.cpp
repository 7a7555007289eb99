#include "code_entry_controller.h"

#include "core/platform/clock.h"
#include "core/providers/state_container.h"

namespace selu {

CodeEntryController::CodeEntryController(int resendWaitSeconds, QObject *parent)
    : AuthScreenController(parent)
    , m_resendWaitSeconds(resendWaitSeconds)
{
    connect(&m_countdown, &ResendCountdown::remainingChanged, this, &CodeEntryController::countdownChanged);
}

void CodeEntryController::attached(StateContainer &)
{
    restartCountdown();
}

void CodeEntryController::onClosed()
{
    m_countdown.stop();
}

void CodeEntryController::restartCountdown()
{
    m_countdown.start(container().get<Clock>(), m_resendWaitSeconds);
}

void CodeEntryController::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

bool CodeEntryController::whatsApp() const
{
    return param("channel").value_or(QStringLiteral("email")) == QLatin1String("whatsapp");
}

void CodeEntryController::setVerifying(bool verifying)
{
    if (verifying == m_verifying)
        return;
    m_verifying = verifying;
    Q_EMIT verifyingChanged();
}

void CodeEntryController::setResending(bool resending)
{
    if (resending == m_resending)
        return;
    m_resending = resending;
    Q_EMIT resendingChanged();
}

} // namespace selu
