#include "account_state.h"

#include "auth_state_notifier.h"
#include "core/models/plan_tier.h"
#include "core/platform/clock.h"
#include "core/services/auth_service.h"
#include "core/services/plan_cache_service.h"
#include "state_container.h"

namespace selu {

AccountState::AccountState(AuthStateNotifier &authState, PlanCacheService &planCache, AuthService &auth,
                           Clock &clock, QObject *parent)
    : QObject(parent)
    , m_authState(authState)
    , m_planCache(planCache)
    , m_auth(auth)
    , m_clock(clock)
    , m_cachedPlan([this] { return readCachedPlan(); })
    , m_planTier([this] { return computePlanTier(); }, {&m_authState, &m_cachedPlan})
    , m_isPremium([this] { return m_planTier.get() == PlanTier::Premium; }, {&m_planTier})
    , m_showAds([this] { return m_planTier.get() == PlanTier::Free; }, {&m_planTier})
    , m_unclaimedPremium([this] { return computeUnclaimedPremium(); })
{
    connect(&m_planTier, &Cell::changed, this, &AccountState::planTierChanged);
    connect(&m_isPremium, &Cell::changed, this, &AccountState::isPremiumChanged);
    connect(&m_showAds, &Cell::changed, this, &AccountState::showAdsChanged);
    connect(&m_unclaimedPremium, &Cell::changed, this, &AccountState::unclaimedPremiumChanged);
    connect(&m_unclaimedDismissed, &Cell::changed, this, &AccountState::unclaimedPremiumDismissedChanged);
    // The cached plan follows what the app stores, so the tier's fallback
    // (while a switch loads, or after it failed) is the plan last seen in
    // this run. Replaced without a loading phase, so the tier never blinks.
    const auto reloadCachedPlan = [this] { m_cachedPlan.setValue(m_planCache.read()); };
    connect(&m_authState, &AuthStateNotifier::planCacheWritten, this, reloadCachedPlan);
    connect(&m_authState, &AuthStateNotifier::planCacheCleared, this, reloadCachedPlan);
    connect(&m_authState, &Cell::changed, this, &AccountState::onAuthStateChanged);
}

AccountState::~AccountState() = default;

std::unique_ptr<AccountState> AccountState::create(StateContainer &container)
{
    return std::make_unique<AccountState>(container.get<AuthStateNotifier>(), container.get<PlanCacheService>(),
                                          container.get<AuthService>(), container.get<Clock>());
}

QCoro::Task<std::optional<CachedPlan>> AccountState::readCachedPlan()
{
    co_return m_planCache.read();
}

PlanTier AccountState::computePlanTier() const
{
    const QDateTime now = m_clock.now();
    // A paying user whose account could not be read at start is not made free
    // (ads, a capped session) by a network failure: the stored plan answers.
    if (!m_authState.isLoading() && !m_authState.hasError() && m_authState.value()
        && !m_authState.accountUnread()) {
        const AuthState &s = *m_authState.value();
        return PlanTier::effective(s.isPlanExpired, s.plan, s.planExpiresAt, now);
    }
    // Loading, failed or unread: the plan last stored, when it has been read.
    if (m_cachedPlan.isLoading() || m_cachedPlan.hasError() || !m_cachedPlan.value() || !*m_cachedPlan.value())
        return PlanTier::Free;
    const CachedPlan &cached = **m_cachedPlan.value();
    return PlanTier::effective(false, cached.plan, cached.expiresAt, now);
}

void AccountState::onAuthStateChanged()
{
    // Only a new account value asks again, not the loading phases around it.
    if (m_unclaimedAskedFor && *m_unclaimedAskedFor == m_authState.value())
        return;
    m_unclaimedPremium.invalidate();
}

QCoro::Task<bool> AccountState::computeUnclaimedPremium()
{
    const std::optional<AuthState> state = m_authState.value();
    m_unclaimedAskedFor = state;
    if (!state || !state->isAuthenticated || PlanTier::fromString(state->plan) == PlanTier::Premium)
        co_return false;
    co_return co_await m_auth.fetchUnclaimedPremium();
}

} // namespace selu
