#include "otp_verification_controller.h"

#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/auth_service.h"

namespace selu {

namespace {
constexpr int kCodeLength = 4;
} // namespace

OtpVerificationController::OtpVerificationController(QObject *parent)
    : CodeEntryController(kResendWaitSeconds, parent)
{
}

bool OtpVerificationController::contactGiven()
{
    if (param("email") || param("phone"))
        return true;
    showSnack(QStringLiteral("Email or phone is missing"));
    return false;
}

void OtpVerificationController::verify()
{
    if (!isOpen() || verifying())
        return;
    if (code().size() != kCodeLength) {
        showSnack(QStringLiteral("Please enter the complete code"));
        return;
    }
    if (!contactGiven())
        return;
    // Detached: verifyCode catches everything.
    (void)verifyCode(code(), param("email"), param("phone"));
}

QCoro::Task<void> OtpVerificationController::verifyCode(QString code, std::optional<QString> email,
                                                       std::optional<QString> phone)
{
    QPointer<OtpVerificationController> self(this);
    setVerifying(true);
    std::exception_ptr failure;
    try {
        const VerifyOtpResult result = co_await container().get<AuthService>().verifyOtp(code, email, phone);
        if (stillShown(self)) {
            QVariantMap extra{{QStringLiteral("accessToken"), result.accessToken},
                              {QStringLiteral("name"), result.name}};
            if (result.email)
                extra.insert(QStringLiteral("email"), *result.email);
            router().go(QStringLiteral("/verification-success"), extra);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (failure)
        showFailure(failure, "OtpVerificationController: verification failed:", QStringLiteral("Verification failed: "));
    setVerifying(false);
}

void OtpVerificationController::resend()
{
    if (!isOpen() || resending() || countdown() > 0)
        return;
    if (!contactGiven())
        return;
    // Detached: resendCode catches everything.
    (void)resendCode(param("email"), param("phone"));
}

QCoro::Task<void> OtpVerificationController::resendCode(std::optional<QString> email, std::optional<QString> phone)
{
    QPointer<OtpVerificationController> self(this);
    setResending(true);
    std::exception_ptr failure;
    try {
        co_await container().get<AuthService>().resendOtp(email, phone);
        if (stillShown(self)) {
            restartCountdown();
            showSnack(QStringLiteral("Verification code sent"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (failure)
        showFailure(failure, "OtpVerificationController: resend failed:", QStringLiteral("Failed to resend code: "));
    setResending(false);
}

} // namespace selu
