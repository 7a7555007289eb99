#include "onboarding_cache_service.h"

#include "core/platform/preference_store.h"
#include "core/providers/state_container.h"

#include <stdexcept>

namespace selu {

OnboardingCacheService::OnboardingCacheService(PreferenceStore &store)
    : m_store(store)
{
}

std::unique_ptr<OnboardingCacheService> OnboardingCacheService::create(StateContainer &container)
{
    return std::make_unique<OnboardingCacheService>(container.get<PreferenceStore>());
}

QCoro::Task<bool> OnboardingCacheService::hasSeenOnboarding()
{
    co_return m_store.getBool(QString::fromLatin1(kSeenKey)).value_or(false);
}

QCoro::Task<void> OnboardingCacheService::setSeen()
{
    if (!m_store.setBool(QString::fromLatin1(kSeenKey), true))
        throw std::runtime_error("the preference file could not be written");
    co_return;
}

} // namespace selu
