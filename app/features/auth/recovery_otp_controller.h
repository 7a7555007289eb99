#pragma once

#include "code_entry_controller.h"

#include <QCoroTask>

#include <optional>

namespace selu {

// The recovery code screen: verifies the four-digit code and goes to the
// recovery success screen with the account's token and details; offers a new
// code once the 60-second wait is over. Parameters: "email", "phone", "channel".
class RecoveryOtpController : public selu::CodeEntryController {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(RecoveryOtpController)
    // The e-mail, else the phone, else empty.
    Q_PROPERTY(QString destination READ destination NOTIFY paramsChanged)
    // The wait is over (its 0 has shown for a second): "Resend Code" may be used.
    Q_PROPERTY(bool canResend READ canResend NOTIFY canResendChanged)
public:
    static constexpr int kResendWaitSeconds = 60;

    explicit RecoveryOtpController(QObject *parent = nullptr);

    [[nodiscard]] QString destination() const;
    [[nodiscard]] bool canResend() const noexcept { return m_canResend; }

    // "Verify & Recover Token", and the code field's last cell being filled:
    // ignored while a verification is in flight.
    Q_INVOKABLE void verify();
    // "Resend Code": only while it may be used and no resend is in flight.
    Q_INVOKABLE void resend();

Q_SIGNALS:
    void canResendChanged();

protected:
    void restartCountdown() override;

private:
    QCoro::Task<void> verifyCode(QString code, std::optional<QString> email, std::optional<QString> phone);
    QCoro::Task<void> resendCode(std::optional<QString> email, std::optional<QString> phone);
    void setCanResend(bool canResend);

    bool m_canResend = false;
};

} // namespace selu
