#pragma once

#include "auth_state_notifier.h"
#include "cells.h"
#include "core/models/plan_tier.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace selu {

class AuthService;
class Clock;
class PlanCacheService;
class StateContainer;

// The cells derived from the account state: the cached plan, the plan tier
// and its two flags, and the unclaimed-premium notice. All are readable
// synchronously (isPremium() for the connection controller) and as QML
// properties with change signals.
class AccountState final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(AccountState)
    Q_PROPERTY(selu::AuthStateNotifier *authState READ authStateObject CONSTANT)
    Q_PROPERTY(selu::PlanTier::Value planTier READ planTierValue NOTIFY planTierChanged)
    Q_PROPERTY(bool isPremium READ isPremium NOTIFY isPremiumChanged)
    Q_PROPERTY(bool showAds READ showAds NOTIFY showAdsChanged)
    Q_PROPERTY(bool unclaimedPremium READ unclaimedPremium NOTIFY unclaimedPremiumChanged)
    Q_PROPERTY(bool unclaimedPremiumDismissed READ unclaimedPremiumDismissed NOTIFY unclaimedPremiumDismissedChanged)

public:
    AccountState(AuthStateNotifier &authState, PlanCacheService &planCache, AuthService &auth, Clock &clock,
                 QObject *parent = nullptr);
    ~AccountState() override;
    static std::unique_ptr<AccountState> create(StateContainer &container);

    [[nodiscard]] AuthStateNotifier &authState() noexcept { return m_authState; }
    // The stored plan, read on first use and again whenever the app stores or clears it.
    [[nodiscard]] AsyncCell<std::optional<CachedPlan>> &cachedPlan() noexcept { return m_cachedPlan; }
    [[nodiscard]] DerivedCell<PlanTier> &planTierCell() noexcept { return m_planTier; }
    [[nodiscard]] DerivedCell<bool> &isPremiumCell() noexcept { return m_isPremium; }
    [[nodiscard]] DerivedCell<bool> &showAdsCell() noexcept { return m_showAds; }
    // Asked only for a signed-in user whose plan is not "premium"; false otherwise or on failure.
    [[nodiscard]] AsyncCell<bool> &unclaimedPremiumCell() noexcept { return m_unclaimedPremium; }
    [[nodiscard]] ValueCell<bool> &unclaimedPremiumDismissedCell() noexcept { return m_unclaimedDismissed; }

    // The account's tier, or the cached plan's while the account is loading or
    // failed, or when the restore could not read it (AuthStateNotifier::accountUnread).
    [[nodiscard]] PlanTier planTier() const { return m_planTier.get(); }
    [[nodiscard]] bool isPremium() const { return m_isPremium.get(); }
    [[nodiscard]] bool showAds() const { return m_showAds.get(); }
    [[nodiscard]] bool unclaimedPremium() const { return m_unclaimedPremium.value().value_or(false); }
    [[nodiscard]] bool unclaimedPremiumDismissed() const { return m_unclaimedDismissed.get(); }

    // The unclaimed-premium card was closed; stays so for the rest of the run.
    Q_INVOKABLE void dismissUnclaimedPremium() { m_unclaimedDismissed.set(true); }
    // Recomputes the tier now (an expiry may have passed since the last change).
    Q_INVOKABLE void refreshPlanTier() { m_planTier.recompute(); }

Q_SIGNALS:
    void planTierChanged();
    void isPremiumChanged();
    void showAdsChanged();
    void unclaimedPremiumChanged();
    void unclaimedPremiumDismissedChanged();

private:
    [[nodiscard]] AuthStateNotifier *authStateObject() noexcept { return &m_authState; }
    [[nodiscard]] PlanTier::Value planTierValue() const { return planTier(); }
    [[nodiscard]] PlanTier computePlanTier() const;
    QCoro::Task<std::optional<CachedPlan>> readCachedPlan();
    QCoro::Task<bool> computeUnclaimedPremium();
    void onAuthStateChanged();

    AuthStateNotifier &m_authState;
    PlanCacheService &m_planCache;
    AuthService &m_auth;
    Clock &m_clock;
    AsyncCell<std::optional<CachedPlan>> m_cachedPlan;
    DerivedCell<PlanTier> m_planTier;
    DerivedCell<bool> m_isPremium;
    DerivedCell<bool> m_showAds;
    // The account value the unclaimed-premium notice was last asked for.
    std::optional<std::optional<AuthState>> m_unclaimedAskedFor;
    AsyncCell<bool> m_unclaimedPremium;
    ValueCell<bool> m_unclaimedDismissed;
};

} // namespace selu
