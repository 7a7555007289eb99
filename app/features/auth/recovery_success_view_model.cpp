#include "recovery_success_view_model.h"

#include "core/providers/state_container.h"
#include "core/router/router.h"

namespace selu {

RecoverySuccessViewModel::RecoverySuccessViewModel(QObject *parent)
    : AuthScreenModel(parent)
{
}

void RecoverySuccessViewModel::copyToken()
{
    copyAccessToken(accessToken());
}

void RecoverySuccessViewModel::signInWithToken()
{
    if (!isOpen())
        return;
    QVariantMap extra;
    if (const auto token = param("accessToken"))
        extra.insert(QStringLiteral("token"), *token);
    router().go(QStringLiteral("/token-access"), extra);
}

void RecoverySuccessViewModel::backToWelcome()
{
    if (isOpen())
        router().go(QStringLiteral("/welcome"));
}

} // namespace selu
