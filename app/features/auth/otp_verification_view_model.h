#pragma once

#include "auth_screen_model.h"
#include "resend_countdown.h"

#include <QCoroTask>

#include <optional>

namespace selu {

// The sign-up code screen: verifies the four-digit code sent by e-mail or
// WhatsApp and goes to the success screen, and offers a new code once the
// 30-second wait is over. Parameters: "email", "phone", "channel".
class OtpVerificationViewModel : public AuthScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(OtpVerificationViewModel)
    // The boxes' digits joined in order.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool whatsApp READ whatsApp NOTIFY paramsChanged)
    Q_PROPERTY(bool verifying READ verifying NOTIFY verifyingChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged)
    // Seconds until "Resend OTP" may be used; 0 once it may.
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
public:
    static constexpr int kResendWaitSeconds = 30;

    explicit OtpVerificationViewModel(QObject *parent = nullptr);

    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool whatsApp() const;
    [[nodiscard]] bool verifying() const noexcept { return m_verifying; }
    [[nodiscard]] bool resending() const noexcept { return m_resending; }
    [[nodiscard]] int countdown() const noexcept { return m_countdown.remaining(); }

    // "Verify": ignored while a verification is in flight.
    Q_INVOKABLE void verify();
    // "Resend OTP": ignored while the countdown runs or a resend is in flight.
    Q_INVOKABLE void resend();

Q_SIGNALS:
    void codeChanged();
    void verifyingChanged();
    void resendingChanged();
    void countdownChanged();

protected:
    void onAttached() override;
    void onClosed() override;

private:
    QCoro::Task<void> verifyCode(QString code, std::optional<QString> email, std::optional<QString> phone);
    QCoro::Task<void> resendCode(std::optional<QString> email, std::optional<QString> phone);
    void setVerifying(bool verifying);
    void setResending(bool resending);

    QString m_code;
    bool m_verifying = false;
    bool m_resending = false;
    ResendCountdown m_countdown;
};

} // namespace selu
