/*
 * Decides whether an interstitial may appear at a given moment, then shows it and counts it.
 * maybeShow() drives the flow: a random draw for returns to Home, canShow(), a second look at the
 * account, configuration and moment, the show itself, and the stored record. The checks that can
 * change while a coroutine is suspended sit in two synchronous helpers, so both passes apply the
 * same rules. The notifier may be destroyed during a wait, so its members are used afterwards only
 * once that has been ruled out.
 */
#include "ad_gate.h"

#include "account_state.h"
#include "ad_service.h"
#include "auth_state_notifier.h"
#include "connection_notifier.h"
#include "core/models/plan_tier.h"
#include "core/platform/ad_surface.h"
#include "core/platform/ads_log.h"
#include "core/services/ad_frequency_service.h"
#include "monetization_state.h"
#include "session_limit_controller.h"
#include "state_container.h"

#include <QPointer>
#include <QRandomGenerator>

namespace selu {

AdGateNotifier::AdGateNotifier(Dependencies deps, std::function<double()> random, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
    , m_random(std::move(random))
{
    // The generator sits behind a shared pointer so that copies of the function draw from one
    // sequence instead of each repeating it.
    if (!m_random) {
        auto generator = std::make_shared<QRandomGenerator>(QRandomGenerator::securelySeeded());
        m_random = [generator] { return generator->generateDouble(); };
    }
}

std::unique_ptr<AdGateNotifier> AdGateNotifier::create(StateContainer &container)
{
    return std::make_unique<AdGateNotifier>(Dependencies{
        container.get<AccountState>(), container.get<MonetizationState>(), container.get<AdService>(),
        container.get<AdFrequencyService>(), container.get<ConnectionNotifier>(),
        container.get<SessionLimitController>(), container.get<AdSurface>()});
}

bool AdGateNotifier::accountAndConfigAllow(AdTrigger trigger, const RemoteAdConfig &config) const
{
    // No value means the account is not known, and that refuses the ad just as a premium plan
    // does.
    const auto &account = m_deps.account.authState().value();
    if (!account)
        return false;
    if (PlanTier::fromString(account->plan) == PlanTier::Premium)
        return false;
    // A paying account that could not be read at start keeps its stored plan.
    if (m_deps.account.isPremium())
        return false;
    if (!config.enabled)
        return false;
    switch (trigger) {
    case AdTrigger::disconnect:
        return config.placements.disconnect;
    case AdTrigger::returnHome:
        return config.placements.returnHome;
    case AdTrigger::sessionExpired:
        return config.placements.sessionExpiry;
    case AdTrigger::resume:
        return config.placements.resume;
    }
    return false;
}

bool AdGateNotifier::momentAllows() const
{
    using State = ConnectionNotifier::VpnConnectionState;
    const State state = m_deps.connection.connectionState();
    if (state == State::connecting || state == State::disconnecting)
        return false;
    // Inside a move of the tunnel, or on the way out, no ad: the user did not end a connection.
    if (m_deps.connection.movingTunnel() || m_deps.connection.quitting())
        return false;
    if (m_deps.sessionLimit.isEnding() || m_deps.sessionLimit.awaitingContinue())
        return false;
    if (m_deps.monetization.sheetOpen() || m_deps.surface.consentPending() || m_deps.surface.showing())
        return false;
    return m_deps.surface.presentable();
}

QCoro::Task<bool> AdGateNotifier::canShow(AdTrigger trigger)
{
    QPointer<AdGateNotifier> self(this);
    // The first decision of a run waits for the stored configuration.
    const RemoteAdConfig config = co_await m_deps.monetization.settledConfig();
    if (!self || !accountAndConfigAllow(trigger, config))
        co_return false;
    if (!m_deps.ads.canRequestAds())
        co_return false;
    // With a budget of 3, a count of 2 still passes and a count of 3 refuses. An expired session
    // skips this test, and maybeShow() does not count it either.
    if (trigger != AdTrigger::sessionExpired && m_shownThisRun >= kPerRunBudget)
        co_return false;
    if (!momentAllows())
        co_return false;
    // An expired session passes 0 in place of the hourly cap but keeps the configured minimum
    // interval.
    const qint64 capPerHour = trigger == AdTrigger::sessionExpired ? 0 : config.frequencyCapPerHour;
    co_return co_await m_deps.frequency.canShowNow(capPerHour, config.minIntervalSeconds);
}

QCoro::Task<void> AdGateNotifier::maybeShow(AdTrigger trigger)
{
    QPointer<AdGateNotifier> self(this);
    try {
        // A draw of 0.24 goes on and 0.25 stops here; other triggers do not draw at all.
        if (trigger == AdTrigger::returnHome && m_random() >= kReturnHomeProbability)
            co_return;
        // self is tested after the wait, because the members used below are gone if the notifier
        // was destroyed meanwhile.
        if (!co_await canShow(trigger) || !self)
            co_return;
        // Things may have moved while the history was read.
        if (!accountAndConfigAllow(trigger, m_deps.monetization.remoteAdConfig()) || !momentAllows())
            co_return;
        // With nothing to show, this moment passes without an ad, and the load started here serves
        // a later one.
        if (!m_deps.ads.showIfAvailable()) {
            (void)m_deps.ads.preload(); // detached; never throws
            co_return;
        }
        co_await m_deps.frequency.record();
        if (!self)
            co_return;
        if (trigger != AdTrigger::sessionExpired)
            ++m_shownThisRun;
        Q_EMIT shown(static_cast<int>(trigger));
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdGateNotifier: decision failed: " + QString::fromUtf8(e.what());
    }
}

} // namespace selu
