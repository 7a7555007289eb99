#pragma once

#include "auth_screen_controller.h"

namespace selu {

// What the sign-up and sign-in screens share: the e-mail and password fields
// and the messages of their checks.
class CredentialsController : public selu::AuthScreenController {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(CredentialsController)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // The fields' check messages; empty when the field passed (or was not checked yet).
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
public:
    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &password() const noexcept { return m_password; }
    void setPassword(const QString &password);
    [[nodiscard]] const QString &emailError() const noexcept { return m_emailError; }
    [[nodiscard]] const QString &passwordError() const noexcept { return m_passwordError; }

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void fieldErrorsChanged();

protected:
    explicit CredentialsController(QObject *parent);

    // A field check: the message to show, or an empty text when the field passes.
    using FieldCheck = QString (*)(const QString &);
    // Checks both fields and shows the messages; true when both pass.
    bool checkFields(FieldCheck emailCheck, FieldCheck passwordCheck);

private:
    QString m_email;
    QString m_password;
    QString m_emailError;
    QString m_passwordError;
};

} // namespace selu
