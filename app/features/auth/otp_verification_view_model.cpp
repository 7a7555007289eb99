#include "otp_verification_view_model.h"

#include "core/models/auth_exception.h"
#include "core/platform/clock.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/auth_service.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAuthScreens)

namespace selu {

namespace {
constexpr int kCodeLength = 4;
const QString kMissingContact = QStringLiteral("Email or phone is missing");
} // namespace

OtpVerificationViewModel::OtpVerificationViewModel(QObject *parent)
    : AuthScreenModel(parent)
{
    connect(&m_countdown, &ResendCountdown::remainingChanged, this, &OtpVerificationViewModel::countdownChanged);
}

void OtpVerificationViewModel::onAttached()
{
    m_countdown.start(container().get<Clock>(), kResendWaitSeconds);
}

void OtpVerificationViewModel::onClosed()
{
    m_countdown.stop();
}

void OtpVerificationViewModel::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

bool OtpVerificationViewModel::whatsApp() const
{
    return param("channel").value_or(QStringLiteral("email")) == QLatin1String("whatsapp");
}

void OtpVerificationViewModel::setVerifying(bool verifying)
{
    if (verifying == m_verifying)
        return;
    m_verifying = verifying;
    Q_EMIT verifyingChanged();
}

void OtpVerificationViewModel::setResending(bool resending)
{
    if (resending == m_resending)
        return;
    m_resending = resending;
    Q_EMIT resendingChanged();
}

void OtpVerificationViewModel::verify()
{
    if (!isOpen() || m_verifying)
        return;
    if (m_code.size() != kCodeLength) {
        showSnack(QStringLiteral("Please enter the complete code"));
        return;
    }
    const auto email = param("email");
    const auto phone = param("phone");
    if (!email && !phone) {
        showSnack(kMissingContact);
        return;
    }
    // Detached: verifyCode catches everything.
    (void)verifyCode(m_code, email, phone);
}

QCoro::Task<void> OtpVerificationViewModel::verifyCode(QString code, std::optional<QString> email,
                                                       std::optional<QString> phone)
{
    QPointer<OtpVerificationViewModel> self(this);
    setVerifying(true);
    try {
        const VerifyOtpResult result = co_await container().get<AuthService>().verifyOtp(code, email, phone);
        if (stillShown(self)) {
            QVariantMap extra{{QStringLiteral("accessToken"), result.accessToken},
                              {QStringLiteral("name"), result.name}};
            if (result.email)
                extra.insert(QStringLiteral("email"), *result.email);
            router().go(QStringLiteral("/verification-success"), extra);
        }
    } catch (const AuthException &e) {
        if (stillShown(self))
            showSnack(e.message());
    } catch (const std::exception &e) {
        qCDebug(lcAuthScreens).noquote() << "OtpVerificationViewModel: verification failed:" << e.what();
        if (stillShown(self))
            showSnack(QStringLiteral("Verification failed: ") + failureText(e));
    } catch (...) {
        if (stillShown(self))
            showSnack(QStringLiteral("Verification failed: ") + unknownFailureText());
    }
    if (stillShown(self))
        setVerifying(false);
}

void OtpVerificationViewModel::resend()
{
    if (!isOpen() || m_resending || m_countdown.remaining() > 0)
        return;
    const auto email = param("email");
    const auto phone = param("phone");
    if (!email && !phone) {
        showSnack(kMissingContact);
        return;
    }
    // Detached: resendCode catches everything.
    (void)resendCode(email, phone);
}

QCoro::Task<void> OtpVerificationViewModel::resendCode(std::optional<QString> email, std::optional<QString> phone)
{
    QPointer<OtpVerificationViewModel> self(this);
    setResending(true);
    try {
        co_await container().get<AuthService>().resendOtp(email, phone);
        if (stillShown(self)) {
            m_countdown.start(container().get<Clock>(), kResendWaitSeconds);
            showSnack(QStringLiteral("Verification code sent"));
        }
    } catch (const AuthException &e) {
        if (stillShown(self))
            showSnack(e.message());
    } catch (const std::exception &e) {
        qCDebug(lcAuthScreens).noquote() << "OtpVerificationViewModel: resend failed:" << e.what();
        if (stillShown(self))
            showSnack(QStringLiteral("Failed to resend code: ") + failureText(e));
    } catch (...) {
        if (stillShown(self))
            showSnack(QStringLiteral("Failed to resend code: ") + unknownFailureText());
    }
    if (stillShown(self))
        setResending(false);
}

} // namespace selu
