/*
 * Runs the end of the onboarding as a detached coroutine: it stores the seen flag, then sends the
 * router to the welcome screen, and a failed write is logged without holding back the navigation.
 */
#include "onboarding_controller.h"

#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/onboarding_cache_service.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcOnboarding, "selu.onboarding")

namespace selu {

OnboardingController::OnboardingController(QObject *parent)
    : ContainerBound(parent)
{
}

void OnboardingController::finish()
{
    // Detached: finishAsync catches everything.
    (void)finishAsync();
}

QCoro::Task<void> OnboardingController::finishAsync()
{
    if (!container() || m_finishing)
        co_return;
    QPointer<OnboardingController> self(this);
    StateContainer &state = *container();
    // Set before the coroutine first suspends, so a second press that arrives during the write
    // stops at the guard above.
    m_finishing = true;
    Q_EMIT finishingChanged();
    try {
        co_await state.get<OnboardingCacheService>().setSeen();
    } catch (const std::exception &e) {
        // The flag still holds for this run; the next start shows the onboarding again.
        qCWarning(lcOnboarding).noquote() << "OnboardingCacheService: write failed:" << e.what();
    }
    // The controller can be destroyed while the write is pending; the QPointer is null then and no
    // navigation follows.
    if (!self)
        co_return;
    state.get<Router>().go(QStringLiteral("/welcome"));
}

} // namespace selu
