#pragma once

#include "auth_screen_model.h"

#include <QCoroTask>

namespace selu {

// The sign-up screen: checks the two fields, registers the account and goes
// on to the code entry, or straight to the success screen when the backend
// verifies the address at once. Also the screen's ways out: continue free,
// sign in, use an access token, read the terms.
class WelcomeViewModel : public AuthScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(WelcomeViewModel)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // The fields' check messages; empty when the field passed (or was not checked yet).
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
public:
    explicit WelcomeViewModel(QObject *parent = nullptr);

    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &password() const noexcept { return m_password; }
    void setPassword(const QString &password);
    [[nodiscard]] const QString &emailError() const noexcept { return m_emailError; }
    [[nodiscard]] const QString &passwordError() const noexcept { return m_passwordError; }
    [[nodiscard]] bool submitting() const noexcept { return m_submitting; }

    // "Continue": ignored while a sign-up is in flight.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void continueFree();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void useAccessToken();
    Q_INVOKABLE void openTerms();

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void fieldErrorsChanged();
    void submittingChanged();

private:
    QCoro::Task<void> signUp(QString email, QString password);
    void setSubmitting(bool submitting);

    QString m_email;
    QString m_password;
    QString m_emailError;
    QString m_passwordError;
    bool m_submitting = false;
};

} // namespace selu
