#pragma once

#include "auth_screen_model.h"
#include "resend_countdown.h"

#include <QCoroTask>

#include <optional>

namespace selu {

// The recovery code screen: verifies the four-digit code and goes to the
// recovery success screen with the account's token and details; offers a new
// code once the 60-second wait is over. Parameters: "email", "phone", "channel".
class RecoveryOtpViewModel : public AuthScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(RecoveryOtpViewModel)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool whatsApp READ whatsApp NOTIFY paramsChanged)
    // The e-mail, else the phone, else empty.
    Q_PROPERTY(QString destination READ destination NOTIFY paramsChanged)
    Q_PROPERTY(bool verifying READ verifying NOTIFY verifyingChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY canResendChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
public:
    static constexpr int kResendWaitSeconds = 60;

    explicit RecoveryOtpViewModel(QObject *parent = nullptr);

    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool whatsApp() const;
    [[nodiscard]] QString destination() const;
    [[nodiscard]] bool verifying() const noexcept { return m_verifying; }
    [[nodiscard]] bool resending() const noexcept { return m_resending; }
    [[nodiscard]] bool canResend() const noexcept { return m_canResend; }
    [[nodiscard]] int countdown() const noexcept { return m_countdown.remaining(); }

    // "Verify & Recover Token", and the code field's last cell being filled:
    // ignored while a verification is in flight.
    Q_INVOKABLE void verify();
    // "Resend Code": only while it may be used and no resend is in flight.
    Q_INVOKABLE void resend();

Q_SIGNALS:
    void codeChanged();
    void verifyingChanged();
    void resendingChanged();
    void canResendChanged();
    void countdownChanged();

protected:
    void onAttached() override;
    void onClosed() override;

private:
    void restartCountdown();
    QCoro::Task<void> verifyCode(QString code, std::optional<QString> email, std::optional<QString> phone);
    QCoro::Task<void> resendCode(std::optional<QString> email, std::optional<QString> phone);
    void setVerifying(bool verifying);
    void setResending(bool resending);
    void setCanResend(bool canResend);

    QString m_code;
    bool m_verifying = false;
    bool m_resending = false;
    bool m_canResend = false;
    ResendCountdown m_countdown;
};

} // namespace selu
