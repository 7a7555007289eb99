#pragma once

#include "auth_screen_controller.h"
#include "resend_countdown.h"

namespace selu {

// What the two code screens (sign-up and recovery) share: the four-digit
// code, the channel it went by, the flags of the requests in flight, and the
// wait before a new code may be asked for, which starts when the screen
// opens and again after each code that was sent anew. Parameters: "email",
// "phone", "channel".
class CodeEntryController : public selu::AuthScreenController {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(CodeEntryController)
    // The boxes' digits joined in order.
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool whatsApp READ whatsApp NOTIFY paramsChanged)
    Q_PROPERTY(bool verifying READ verifying NOTIFY verifyingChanged)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged)
    // Seconds left of the wait; 0 once it is over.
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
public:
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    void setCode(const QString &code);
    [[nodiscard]] bool whatsApp() const;
    [[nodiscard]] bool verifying() const noexcept { return m_verifying; }
    [[nodiscard]] bool resending() const noexcept { return m_resending; }
    [[nodiscard]] int countdown() const noexcept { return m_countdown.remaining(); }

Q_SIGNALS:
    void codeChanged();
    void verifyingChanged();
    void resendingChanged();
    void countdownChanged();

protected:
    CodeEntryController(int resendWaitSeconds, QObject *parent);

    void attached(StateContainer &container) override;
    void onClosed() override;
    // Starts the wait over, cancelling one that runs.
    virtual void restartCountdown();
    [[nodiscard]] ResendCountdown &resendCountdown() noexcept { return m_countdown; }
    void setVerifying(bool verifying);
    void setResending(bool resending);

private:
    const int m_resendWaitSeconds;
    QString m_code;
    bool m_verifying = false;
    bool m_resending = false;
    ResendCountdown m_countdown;
};

} // namespace selu
