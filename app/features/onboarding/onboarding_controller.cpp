#include "onboarding_controller.h"

#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/onboarding_cache_service.h"
#include "main/app_scope.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcOnboarding, "selu.onboarding")

namespace selu {

OnboardingController::OnboardingController(QObject *parent)
    : QObject(parent)
{
}

void OnboardingController::componentComplete()
{
    if (StateContainer *container = app::AppScope::containerOf(this))
        attach(*container);
    else
        qCWarning(lcOnboarding) << "Onboarding: no state container";
}

void OnboardingController::attach(StateContainer &container)
{
    m_container = &container;
}

void OnboardingController::finish()
{
    // Detached: finishAsync catches everything.
    (void)finishAsync();
}

QCoro::Task<void> OnboardingController::finishAsync()
{
    if (!m_container || m_finishing)
        co_return;
    QPointer<OnboardingController> self(this);
    StateContainer &container = *m_container;
    m_finishing = true;
    Q_EMIT finishingChanged();
    try {
        co_await container.get<OnboardingCacheService>().setSeen();
    } catch (const std::exception &e) {
        // The flag still holds for this run; the next start shows the onboarding again.
        qCWarning(lcOnboarding).noquote() << "OnboardingCacheService: write failed:" << e.what();
    }
    if (!self)
        co_return;
    container.get<Router>().go(QStringLiteral("/welcome"));
}

} // namespace selu
