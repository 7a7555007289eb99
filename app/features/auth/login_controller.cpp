#include "login_controller.h"

#include "auth_field_checks.h"
#include "core/models/auth_exception.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/favourites_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAuthScreens)

namespace selu {

LoginController::LoginController(QObject *parent)
    : CredentialsController(parent)
{
}

void LoginController::setSigningIn(bool signingIn)
{
    if (signingIn == m_signingIn)
        return;
    m_signingIn = signingIn;
    Q_EMIT signingInChanged();
}

void LoginController::setErrorText(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void LoginController::submit()
{
    if (!isOpen() || m_signingIn)
        return;
    if (!checkFields(&AuthFieldChecks::signInEmail, &AuthFieldChecks::signInPassword))
        return;
    // Detached: signInWith catches everything.
    (void)signInWith(email(), password());
}

QCoro::Task<void> LoginController::signInWith(QString email, QString password)
{
    QPointer<LoginController> self(this);
    // The container outlives every screen, so its parts may be used after a close.
    StateContainer &parts = container();
    setSigningIn(true);
    setErrorText({});
    bool signedIn = false;
    try {
        co_await parts.get<AuthStateNotifier>().login(email, password);
        signedIn = true;
    } catch (const AuthException &e) {
        if (stillShown(self))
            setErrorText(e.message());
    } catch (const std::exception &e) {
        qCDebug(lcAuthScreens).noquote() << "LoginController: sign-in failed:" << e.what();
        if (stillShown(self))
            setErrorText(QStringLiteral("Sign in failed. Please try again."));
    } catch (...) {
        if (stillShown(self))
            setErrorText(QStringLiteral("Sign in failed. Please try again."));
    }
    if (signedIn) {
        // The user is signed in whatever the merge does: its failure must not
        // read as a failed sign-in, nor keep the user from home.
        try {
            co_await parts.get<FavouritesNotifier>().mergeAnonymousAsync();
        } catch (const std::exception &e) {
            qCDebug(lcAuthScreens).noquote() << "LoginController: favourites merge failed:" << e.what();
        } catch (...) {
        }
        if (stillShown(self)) {
            parts.get<ServerCatalogue>().reloadForNewAccount();
            router().go(QStringLiteral("/"));
        }
    }
    if (stillShown(self))
        setSigningIn(false);
}

void LoginController::continueFree()
{
    if (isOpen())
        router().go(QStringLiteral("/"));
}

void LoginController::signUp()
{
    if (isOpen())
        router().go(QStringLiteral("/welcome"));
}

void LoginController::useAccessToken()
{
    if (isOpen())
        router().push(QStringLiteral("/token-access"));
}

} // namespace selu
