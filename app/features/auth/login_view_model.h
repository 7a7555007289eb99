#pragma once

#include "auth_screen_model.h"

#include <QCoroTask>

namespace selu {

// The sign-in screen: checks the fields, signs in through the account state,
// moves this device's favourites into the account, reloads the catalogue for
// the account and goes home. Failures land in the screen's error box.
class LoginViewModel : public AuthScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(LoginViewModel)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    // The error box's text; empty hides it.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    explicit LoginViewModel(QObject *parent = nullptr);

    [[nodiscard]] const QString &email() const noexcept { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &password() const noexcept { return m_password; }
    void setPassword(const QString &password);
    [[nodiscard]] const QString &emailError() const noexcept { return m_emailError; }
    [[nodiscard]] const QString &passwordError() const noexcept { return m_passwordError; }
    [[nodiscard]] bool signingIn() const noexcept { return m_signingIn; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_errorText; }

    // "Sign In": ignored while a sign-in is in flight.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void continueFree();
    Q_INVOKABLE void signUp();
    Q_INVOKABLE void useAccessToken();

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void fieldErrorsChanged();
    void signingInChanged();
    void errorTextChanged();

private:
    QCoro::Task<void> signInWith(QString email, QString password);
    void setSigningIn(bool signingIn);
    void setErrorText(const QString &text);

    QString m_email;
    QString m_password;
    QString m_emailError;
    QString m_passwordError;
    bool m_signingIn = false;
    QString m_errorText;
};

} // namespace selu
