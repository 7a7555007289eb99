#include "recovery_success_controller.h"

#include "core/providers/state_container.h"
#include "core/router/router.h"

namespace selu {

RecoverySuccessController::RecoverySuccessController(QObject *parent)
    : AuthScreenController(parent)
{
}

void RecoverySuccessController::copyToken()
{
    copyAccessToken(accessToken());
}

void RecoverySuccessController::signInWithToken()
{
    if (!isOpen())
        return;
    QVariantMap extra;
    if (const auto token = param("accessToken"))
        extra.insert(QStringLiteral("token"), *token);
    router().go(QStringLiteral("/token-access"), extra);
}

void RecoverySuccessController::backToWelcome()
{
    if (isOpen())
        router().go(QStringLiteral("/welcome"));
}

} // namespace selu
