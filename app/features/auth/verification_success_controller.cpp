#include "verification_success_controller.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

namespace selu {

VerificationSuccessController::VerificationSuccessController(QObject *parent)
    : AuthScreenController(parent)
{
}

void VerificationSuccessController::copyToken()
{
    copyAccessToken(accessToken());
}

void VerificationSuccessController::continueToHome()
{
    if (!isOpen())
        return;
    // The sign-up or the code check stored a bearer token; the account state
    // has not seen it yet.
    container().get<AuthStateNotifier>().invalidate();
    router().go(QStringLiteral("/"));
}

} // namespace selu
