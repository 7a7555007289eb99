#include "monetization_hooks.h"

#include "core/config/app_config.h"
#include "core/platform/ad_surface.h"
#include "core/platform/clock.h"
#include "core/platform/url_launcher.h"
#include "core/providers/account_state.h"
#include "core/providers/ad_gate.h"
#include "core/providers/ad_service.h"
#include "core/providers/monetization_state.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>
#include <QMetaMethod>
#include <QUrl>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcHooks, "selu.ads.hooks")

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

MonetizationHooks::MonetizationHooks(QObject *parent)
    : ContainerBound(parent)
{
}

MonetizationHooks::~MonetizationHooks()
{
    // A sheet of this shell must not keep the shared flag set after it.
    if (m_sheet != Sheet::none && m_monetization)
        m_monetization->setSheetOpen(false);
}

void MonetizationHooks::attached(StateContainer &container)
{
    m_account = &container.get<AccountState>();
    m_monetization = &container.get<MonetizationState>();
    m_limit = &container.get<SessionLimitController>();
    m_connection = &container.get<ConnectionNotifier>();
    m_surface = &container.get<AdSurface>();
    m_clock = &container.get<Clock>();
    m_urls = &container.get<UrlLauncher>();

    m_lastState = m_connection->connectionState();
    m_lastAwaiting = m_limit->awaitingContinue();
    connect(m_connection, &ConnectionNotifier::connectionStateChanged, this,
            &MonetizationHooks::onConnectionStateChanged);
    connect(m_limit, &SessionLimitController::sessionLimitChanged, this, &MonetizationHooks::onSessionLimitChanged);
    connect(m_monetization, &MonetizationState::sheetOpenChanged, this, &MonetizationHooks::reconsider);
    connect(m_surface, &AdSurface::consentChanged, this, &MonetizationHooks::reconsider);
    connect(m_surface, &AdSurface::adChanged, this, &MonetizationHooks::reconsider);
    if (m_lastAwaiting)
        reconsider();
}

void MonetizationHooks::shellStarted()
{
    if (!container() || m_adsInitialised)
        return;
    m_adsInitialised = true;
    (void)startUp(); // detached; catches everything
    // The configuration starts loading now; nothing waits for the ads' consent.
    (void)m_monetization->remoteAdConfigLoad();
}

QCoro::Task<void> MonetizationHooks::startUp()
{
    QPointer<MonetizationHooks> self(this);
    try {
        // Until the account is known nobody is known to be on the free tier:
        // a premium run never reaches the ad server.
        co_await m_account->authState().firstValue();
        if (!self || !m_account->showAds())
            co_return;
        AdService &ads = container()->get<AdService>();
        QPointer<AdService> service(&ads);
        co_await ads.ensureConsentAndInit();
        if (!service)
            co_return;
        co_await ads.preload();
        if (!service)
            co_return;
        co_await ads.preloadRewarded();
    } catch (const std::exception &e) {
        qCWarning(lcHooks).noquote() << "MonetizationHooks: ad start-up failed: " + describe(e);
    } catch (...) {
        qCWarning(lcHooks) << "MonetizationHooks: ad start-up failed";
    }
}

void MonetizationHooks::lifecycleChanged(const QString &state)
{
    if (!container())
        return;
    if (state == QLatin1String("paused") || state == QLatin1String("detached"))
        m_backgroundedAt = m_clock->now();
    else if (state == QLatin1String("resumed"))
        runResume();
}

bool MonetizationHooks::freeAndKnown() const
{
    return m_account->authState().hasValue() && m_account->showAds();
}

bool MonetizationHooks::blocked() const
{
    return m_monetization->sheetOpen() || m_surface->consentPending() || m_surface->showing();
}

void MonetizationHooks::runResume()
{
    // Only a real return: the app must have recorded going to the background.
    if (!m_backgroundedAt)
        return;
    const QDateTime backgroundedAt = *m_backgroundedAt;
    m_backgroundedAt.reset();
    if (m_limit->isEnding() || blocked() || !freeAndKnown())
        return;
    const RemoteAdConfig config = m_monetization->remoteAdConfig();
    if (!config.enabled || !config.placements.resume)
        return;
    if (backgroundedAt.secsTo(m_clock->now()) < config.resumeMinBackgroundSeconds)
        return;
    openSheet(Sheet::softPaywall);
}

bool MonetizationHooks::openSheet(Sheet sheet)
{
    const bool isPaywall = sheet == Sheet::softPaywall;
    const QMetaMethod request = isPaywall ? QMetaMethod::fromSignal(&MonetizationHooks::softPaywallRequested)
                                          : QMetaMethod::fromSignal(&MonetizationHooks::sessionContinueRequested);
    if (!isSignalConnected(request)) {
        qCWarning(lcHooks) << "MonetizationHooks: no sheet to show";
        return false;
    }
    m_sheet = sheet;
    m_monetization->setSheetOpen(true);
    if (isPaywall)
        Q_EMIT softPaywallRequested();
    else
        Q_EMIT sessionContinueRequested();
    return true;
}

void MonetizationHooks::closeSheet(Sheet sheet)
{
    if (m_sheet != sheet)
        return;
    m_sheet = Sheet::none;
    m_monetization->setSheetOpen(false);
}

void MonetizationHooks::softPaywallClosed()
{
    if (m_sheet != Sheet::softPaywall)
        return;
    closeSheet(Sheet::softPaywall);
    // A cap that ran out meanwhile gets its sheet first: no ad while the user's choice is awaited.
    if (m_limit->awaitingContinue()) {
        runSessionContinue();
        return;
    }
    showAdDetached(AdTrigger::resume);
}

void MonetizationHooks::openRegisterPage()
{
    if (m_urls)
        m_urls->openExternal(QUrl(ApiConfig::registerUrl()));
}

void MonetizationHooks::onSessionLimitChanged()
{
    const bool awaiting = m_limit->awaitingContinue();
    const bool became = awaiting && !m_lastAwaiting;
    m_lastAwaiting = awaiting;
    if (became)
        runSessionContinue();
}

void MonetizationHooks::runSessionContinue()
{
    if (m_sheet != Sheet::none || !m_limit->awaitingContinue())
        return;
    // The waiting state stays set; the sheet comes when what holds it back closes.
    if (blocked() || !freeAndKnown())
        return;
    openSheet(Sheet::sessionContinue);
}

void MonetizationHooks::reconsider()
{
    if (m_reconsiderQueued)
        return;
    m_reconsiderQueued = true;
    // After the change has been delivered everywhere (another sheet may be opening).
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reconsiderQueued = false;
            if (m_sheet == Sheet::none && m_limit->awaitingContinue())
                runSessionContinue();
        },
        Qt::QueuedConnection);
}

void MonetizationHooks::sessionContinueClosed(int choice)
{
    if (m_sheet != Sheet::sessionContinue)
        return;
    closeSheet(Sheet::sessionContinue);
    switch (choice) {
    case Premium:
        m_limit->dismissContinue();
        m_urls->openExternal(QUrl(ApiConfig::registerUrl()));
        break;
    case ContinueFree:
        (void)continueFree(); // detached; catches everything
        break;
    default:
        if (m_limit->awaitingContinue())
            m_limit->dismissContinue();
        break;
    }
}

QCoro::Task<void> MonetizationHooks::continueFree()
{
    try {
        // The user chose to go on: the new session starts without an ad in its way.
        co_await m_limit->continueSessionAsync();
    } catch (const std::exception &e) {
        qCWarning(lcHooks).noquote() << "MonetizationHooks: continuing the session failed: " + describe(e);
    }
}

void MonetizationHooks::onConnectionStateChanged()
{
    using State = ConnectionNotifier::VpnConnectionState;
    const State previous = m_lastState;
    const State current = m_connection->connectionState();
    m_lastState = current;
    if (previous == State::disconnected || current != State::disconnected)
        return;
    // The cap's own disconnect leads to its sheet, not to an ad.
    if (m_limit->isEnding() || m_limit->awaitingContinue())
        return;
    // A move of the tunnel that failed, or the app quitting: no connection the user ended.
    if (m_connection->movingTunnel() || m_connection->quitting())
        return;
    showAdDetached(AdTrigger::disconnect);
}

void MonetizationHooks::tabSelected(int index)
{
    if (container() && index == 0)
        showAdDetached(AdTrigger::returnHome);
}

void MonetizationHooks::showAdDetached(AdTrigger trigger)
{
    // Nothing of the ads is touched for a premium or unknown account.
    if (!freeAndKnown())
        return;
    (void)guardedShow(&container()->get<AdGateNotifier>(), trigger);
}

QCoro::Task<void> MonetizationHooks::guardedShow(QPointer<AdGateNotifier> gate, AdTrigger trigger)
{
    try {
        if (gate)
            co_await gate->maybeShow(trigger);
    } catch (const std::exception &e) {
        qCWarning(lcHooks).noquote() << "MonetizationHooks: ad failed: " + describe(e);
    } catch (...) {
        qCWarning(lcHooks) << "MonetizationHooks: ad failed";
    }
}

} // namespace selu
