#pragma once

#include "credentials_controller.h"

#include <QCoroTask>

namespace selu {

// The sign-in screen: checks the fields, signs in through the account state,
// moves this device's favourites into the account, reloads the catalogue for
// the account and goes home. Failures land in the screen's error box.
class LoginController : public selu::CredentialsController {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(LoginController)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    // The error box's text; empty hides it.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    explicit LoginController(QObject *parent = nullptr);

    [[nodiscard]] bool signingIn() const noexcept { return m_signingIn; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_errorText; }

    // "Sign In": ignored while a sign-in is in flight.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void continueFree();
    Q_INVOKABLE void signUp();
    Q_INVOKABLE void useAccessToken();

Q_SIGNALS:
    void signingInChanged();
    void errorTextChanged();

private:
    QCoro::Task<void> signInWith(QString email, QString password);
    void setSigningIn(bool signingIn);
    void setErrorText(const QString &text);

    bool m_signingIn = false;
    QString m_errorText;
};

} // namespace selu
