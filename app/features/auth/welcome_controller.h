#pragma once

#include "credentials_controller.h"

#include <QCoroTask>

namespace selu {

// The sign-up screen: checks the two fields, registers the account and goes
// on to the code entry, or straight to the success screen when the backend
// verifies the address at once. Also the screen's ways out: continue free,
// sign in, use an access token, read the terms.
class WelcomeController : public selu::CredentialsController {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(WelcomeController)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
public:
    explicit WelcomeController(QObject *parent = nullptr);

    [[nodiscard]] bool submitting() const noexcept { return m_submitting; }

    // "Continue": ignored while a sign-up is in flight.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void continueFree();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void useAccessToken();
    Q_INVOKABLE void openTerms();

Q_SIGNALS:
    void submittingChanged();

private:
    QCoro::Task<void> signUp(QString email, QString password);
    void setSubmitting(bool submitting);

    bool m_submitting = false;
};

} // namespace selu
