#pragma once

#include <QCoroTask>

#include <memory>

namespace selu {

class PreferenceStore;
class StateContainer;

// Whether this installation has shown the onboarding: one boolean under
// "seen_onboarding" in the preference store, absent counting as false.
class OnboardingCacheService {
    Q_DISABLE_COPY_MOVE(OnboardingCacheService)
public:
    static constexpr auto kSeenKey = "seen_onboarding";

    explicit OnboardingCacheService(PreferenceStore &store);
    static std::unique_ptr<OnboardingCacheService> create(StateContainer &container);

    QCoro::Task<bool> hasSeenOnboarding();
    // Raises std::runtime_error when the preference file cannot be written;
    // the flag still holds for this run.
    QCoro::Task<void> setSeen();

private:
    PreferenceStore &m_store;
};

} // namespace selu
