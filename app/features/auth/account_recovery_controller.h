#pragma once

#include "auth_screen_controller.h"

#include <QCoroTask>

namespace selu {

// The first recovery screen: checks the e-mail, asks the backend to send a
// code, and goes on to the code screen with where the code went.
class AccountRecoveryController : public selu::AuthScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(AccountRecoveryController)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY emailErrorChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
public:
    explicit AccountRecoveryController(QObject *parent = nullptr);

    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &emailError() const noexcept { return m_emailError; }
    [[nodiscard]] bool submitting() const noexcept { return m_submitting; }

    // "Send Verification Code": ignored while a request is in flight.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void emailChanged();
    void emailErrorChanged();
    void submittingChanged();

private:
    QCoro::Task<void> startRecovery(QString email);
    void setSubmitting(bool submitting);

    QString m_email;
    QString m_emailError;
    bool m_submitting = false;
};

} // namespace selu
