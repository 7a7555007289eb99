#include "code_entry_view_model.h"

#include "core/platform/clock.h"
#include "core/providers/state_container.h"

namespace selu {

CodeEntryViewModel::CodeEntryViewModel(int resendWaitSeconds, QObject *parent)
    : AuthScreenModel(parent)
    , m_resendWaitSeconds(resendWaitSeconds)
{
    connect(&m_countdown, &ResendCountdown::remainingChanged, this, &CodeEntryViewModel::countdownChanged);
}

void CodeEntryViewModel::onAttached()
{
    restartCountdown();
}

void CodeEntryViewModel::onClosed()
{
    m_countdown.stop();
}

void CodeEntryViewModel::restartCountdown()
{
    m_countdown.start(container().get<Clock>(), m_resendWaitSeconds);
}

void CodeEntryViewModel::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

bool CodeEntryViewModel::whatsApp() const
{
    return param("channel").value_or(QStringLiteral("email")) == QLatin1String("whatsapp");
}

void CodeEntryViewModel::setVerifying(bool verifying)
{
    if (verifying == m_verifying)
        return;
    m_verifying = verifying;
    Q_EMIT verifyingChanged();
}

void CodeEntryViewModel::setResending(bool resending)
{
    if (resending == m_resending)
        return;
    m_resending = resending;
    Q_EMIT resendingChanged();
}

} // namespace selu
