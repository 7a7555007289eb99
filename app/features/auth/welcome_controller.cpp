#include "welcome_controller.h"

#include "auth_field_checks.h"
#include "core/config/app_config.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/auth_service.h"

namespace selu {

WelcomeController::WelcomeController(QObject *parent)
    : CredentialsController(parent)
{
}

void WelcomeController::setSubmitting(bool submitting)
{
    if (submitting == m_submitting)
        return;
    m_submitting = submitting;
    Q_EMIT submittingChanged();
}

void WelcomeController::submit()
{
    if (!isOpen() || m_submitting)
        return;
    if (!checkFields(&AuthFieldChecks::signUpEmail, &AuthFieldChecks::signUpPassword))
        return;
    // Detached: signUp catches everything.
    (void)signUp(email(), password());
}

QCoro::Task<void> WelcomeController::signUp(QString email, QString password)
{
    QPointer<WelcomeController> self(this);
    setSubmitting(true);
    std::exception_ptr failure;
    try {
        const RegisterResult result = co_await container().get<AuthService>().registerAccount(email, password);
        if (!stillShown(self))
            co_return;
        if (result.verified && result.accessToken) {
            router().go(QStringLiteral("/activation-success"), {{QStringLiteral("accessToken"), *result.accessToken}});
        } else {
            // The code screen says where the code went, as the backend answered.
            router().push(QStringLiteral("/otp-verification"),
                          {{QStringLiteral("email"), result.email}, {QStringLiteral("channel"), result.channel}});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self))
        co_return;
    if (failure)
        showFailure(failure, "WelcomeController: sign-up failed:", QStringLiteral("Registration failed: "));
    setSubmitting(false);
}

void WelcomeController::continueFree()
{
    if (isOpen())
        router().go(QStringLiteral("/"));
}

void WelcomeController::signIn()
{
    if (isOpen())
        router().push(QStringLiteral("/login"));
}

void WelcomeController::useAccessToken()
{
    if (isOpen())
        router().push(QStringLiteral("/token-access"));
}

void WelcomeController::openTerms()
{
    openWebPage(ApiConfig::termsUrl());
}

} // namespace selu
