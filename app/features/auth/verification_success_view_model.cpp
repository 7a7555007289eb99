#include "verification_success_view_model.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

namespace selu {

VerificationSuccessViewModel::VerificationSuccessViewModel(QObject *parent)
    : AuthScreenModel(parent)
{
}

void VerificationSuccessViewModel::copyToken()
{
    copyAccessToken(accessToken());
}

void VerificationSuccessViewModel::continueToHome()
{
    if (!isOpen())
        return;
    // The sign-up or the code check stored a bearer token; the account state
    // has not seen it yet.
    container().get<AuthStateNotifier>().invalidate();
    router().go(QStringLiteral("/"));
}

} // namespace selu
