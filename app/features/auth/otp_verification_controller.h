#pragma once

#include "code_entry_controller.h"

#include <QCoroTask>

#include <optional>

namespace selu {

// The sign-up code screen: verifies the four-digit code sent by e-mail or
// WhatsApp and goes to the success screen, and offers a new code once the
// 30-second wait is over. Parameters: "email", "phone", "channel".
class OtpVerificationController : public selu::CodeEntryController {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(OtpVerificationController)
public:
    static constexpr int kResendWaitSeconds = 30;

    explicit OtpVerificationController(QObject *parent = nullptr);

    // "Verify": ignored while a verification is in flight.
    Q_INVOKABLE void verify();
    // "Resend OTP": ignored while the countdown runs or a resend is in flight.
    Q_INVOKABLE void resend();

private:
    // Whether an e-mail or a phone was given to send with the code; says so when not.
    bool contactGiven();
    QCoro::Task<void> verifyCode(QString code, std::optional<QString> email, std::optional<QString> phone);
    QCoro::Task<void> resendCode(std::optional<QString> email, std::optional<QString> phone);
};

} // namespace selu
