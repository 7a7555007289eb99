/*
 * Picks the first screen once the container is bound: the stored flag alone decides between
 * onboarding and home, and the account state only delays the way home.
 */
#include "splash_check.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/onboarding_cache_service.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSplash, "selu.splash")

namespace selu {

SplashCheck::SplashCheck(QObject *parent)
    : ContainerBound(parent)
{
}

void SplashCheck::attached(StateContainer &container)
{
    // Detached: run() catches everything.
    (void)run(container);
}

QCoro::Task<void> SplashCheck::run(StateContainer &container)
{
    if (m_started)
        co_return;
    // Marked before the first await, so a call made while the flag is still being read returns at
    // once.
    m_started = true;
    QPointer<SplashCheck> self(this);
    const bool seen = co_await container.get<OnboardingCacheService>().hasSeenOnboarding();
    if (!self)
        co_return;
    QString destination = QStringLiteral("/onboarding");
    if (seen) {
        auto &auth = container.get<AuthStateNotifier>();
        try {
            // A value already held skips the wait; a failed load is only logged, and the
            // destination is still home.
            if (!auth.hasValue())
                co_await auth.future();
        } catch (const std::exception &e) {
            qCDebug(lcSplash).noquote() << "Splash: account state failed:" << e.what();
        }
        destination = QStringLiteral("/");
    }
    // The account wait is a second suspension, so the splash may have gone since the first check.
    if (!self)
        co_return;
    m_destination = destination;
    Q_EMIT destinationChanged();
    container.get<Router>().go(destination);
}

} // namespace selu
