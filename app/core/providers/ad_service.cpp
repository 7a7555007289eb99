/*
 * Takes ads from consent through loading to display and back to loading. ensureConsentAndInit()
 * must finish first, because loading and showing both require the initialised flag and the consent
 * flag. Each kind of ad has a slot holding at most one ready ad; showing an interstitial moves it
 * from the slot to the on-screen list, and its closing signal disposes of it and starts the next
 * load. changeConsent() can empty the slots while a load is under way, so preloadSlot() checks
 * consent again when the load ends.
 */
#include "ad_service.h"

#include "core/config/build_settings.h"
#include "core/platform/ads_log.h"
#include "core/platform/clock.h"
#include "state_container.h"

#include <QCoroSignal>
#include <QPointer>

#include <algorithm>

namespace selu {

namespace {

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Ends once, with the first of: the consent update's own answer, or the time-out.
class ConsentOutcome final : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool ok = false;
    void finish(bool success, const QString &error)
    {
        if (done)
            return; // the later of the two is ignored
        done = true;
        ok = success;
        if (!success)
            qCWarning(lcAds).noquote() << "AdService: consent update error: " + error;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

// The outcome is taken by shared pointer, so an answer that comes after the time-out still has an
// object to report to and is then ignored.
QCoro::Task<void> runConsentUpdate(AdsProvider *provider, std::shared_ptr<ConsentOutcome> outcome)
{
    QPointer<AdsProvider> guard(provider);
    try {
        co_await provider->requestConsentInfoUpdate();
        outcome->finish(true, {});
    } catch (const std::exception &e) {
        outcome->finish(false, describe(e));
    }
}

} // namespace

AdService::AdService(AdsProvider &provider, Clock &clock, Units units, qint64 consentTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
    , m_clock(clock)
    , m_consentTimeoutMs(consentTimeoutMs)
{
    m_interstitial.format = AdFormat::interstitial;
    m_interstitial.unit = units.interstitial;
    m_interstitial.loadFailed = QStringLiteral("AdService: load failed: ");
    m_interstitial.showFailed = QStringLiteral("AdService: show failed: ");
    m_interstitial.threw = QStringLiteral("AdService: preload threw: ");
    m_rewarded.format = AdFormat::rewarded;
    m_rewarded.unit = units.rewarded;
    m_rewarded.loadFailed = QStringLiteral("AdService: rewarded load failed: ");
    m_rewarded.showFailed = QStringLiteral("AdService: rewarded show failed: ");
    m_rewarded.threw = QStringLiteral("AdService: preloadRewarded threw: ");
}

AdService::~AdService()
{
    // Ads on screen have left their slots, so dispose() does not reach them and the loop below
    // does.
    dispose();
    for (const auto &ad : m_onScreen)
        ad->dispose();
}

std::unique_ptr<AdService> AdService::create(StateContainer &container)
{
    return std::make_unique<AdService>(container.get<AdsProvider>(), container.get<Clock>(),
                                       Units{QString::fromLatin1(build::kAdUnitInterstitial),
                                             QString::fromLatin1(build::kAdUnitRewarded)});
}

QCoro::Task<bool> AdService::consentUpdate()
{
    auto outcome = std::make_shared<ConsentOutcome>();
    (void)runConsentUpdate(&m_provider, outcome); // detached; ends the outcome itself
    const Clock::TimerId timer = m_clock.schedule(m_consentTimeoutMs, outcome.get(), [outcome] {
        outcome->finish(false, QStringLiteral("no answer in time"));
    });
    // The detached task may have finished before returning here. Its signal would then already be
    // past, and waiting for it would never end.
    if (!outcome->done)
        co_await qCoro(outcome.get(), &ConsentOutcome::finished);
    m_clock.cancel(timer);
    co_return outcome->ok;
}

QCoro::Task<void> AdService::resolveConsent()
{
    QPointer<AdService> self(this);
    // Without a successful update no form is shown and m_canRequestAds keeps its value, which is
    // false at start, so nothing loads.
    const bool updated = co_await consentUpdate();
    if (!self || !updated)
        co_return;
    if (const auto error = co_await m_provider.loadAndShowConsentFormIfRequired(); error && self)
        qCWarning(lcAds).noquote() << "AdService: consent form error: " + *error;
    if (self)
        m_canRequestAds = m_provider.canRequestAds();
}

QCoro::Task<void> AdService::ensureConsentAndInit()
{
    QPointer<AdService> self(this);
    if (m_initialised)
        co_return;
    // A second caller joins the run in progress instead of asking for consent twice. After a
    // failed initialisation both flags are false, so a later call goes through the whole sequence
    // again.
    if (m_initialising) {
        co_await qCoro(this, &AdService::initialisationFinished);
        co_return;
    }
    m_initialising = true;
    try {
        co_await resolveConsent();
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdService: consent resolution failed: " + describe(e);
    }
    if (!self)
        co_return;
    try {
        co_await m_provider.initialize();
        if (self)
            m_initialised = true;
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdService: SDK initialization failed: " + describe(e);
        if (self)
            m_initialised = false;
    }
    if (!self)
        co_return;
    // Cleared before the signals, so that a handler calling back in does not find an
    // initialisation under way.
    m_initialising = false;
    Q_EMIT initialisationFinished();
    Q_EMIT stateChanged();
}

QCoro::Task<void> AdService::preload()
{
    co_await preloadSlot(m_interstitial);
}

QCoro::Task<void> AdService::preloadRewarded()
{
    co_await preloadSlot(m_rewarded);
}

QCoro::Task<void> AdService::preloadSlot(Slot &slot)
{
    if (!m_initialised || !m_canRequestAds || slot.loading || slot.ad)
        co_return;
    QPointer<AdService> self(this);
    slot.loading = true;
    AdLoadResult result;
    try {
        result = co_await m_provider.load(slot.format, slot.unit);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qCWarning(lcAds).noquote() << slot.threw + describe(e);
        slot.loading = false;
        Q_EMIT stateChanged();
        co_return;
    }
    // The service is gone, so slot must not be touched, and the loaded ad has no other owner here
    // to dispose of it.
    if (!self) {
        if (result.ad)
            result.ad->dispose();
        co_return;
    }
    slot.loading = false;
    // Consent was withdrawn while it loaded: the ad is not kept.
    if (!m_canRequestAds && result.ad) {
        result.ad->dispose();
        Q_EMIT stateChanged();
        co_return;
    }
    if (!result.ad) {
        qCWarning(lcAds).noquote() << slot.loadFailed + result.error;
        slot.ad.reset();
        Q_EMIT stateChanged();
        co_return;
    }
    const std::shared_ptr<LoadedAd> ad = result.ad;
    // The handlers live in the ad's own connections. A shared pointer captured there would make
    // the ad keep itself alive, so they hold a weak one and lock it, which also keeps the ad alive
    // through finishShowing().
    const std::weak_ptr<LoadedAd> weak = ad;
    Slot *target = &slot;
    QObject::connect(ad.get(), &LoadedAd::dismissed, this, [this, target, weak] {
        if (auto shown = weak.lock())
            finishShowing(*target, shown);
    });
    QObject::connect(ad.get(), &LoadedAd::failedToShow, this, [this, target, weak](const QString &error) {
        qCWarning(lcAds).noquote() << target->showFailed + error;
        if (auto shown = weak.lock())
            finishShowing(*target, shown);
    });
    slot.ad = ad;
    Q_EMIT stateChanged();
}

void AdService::forget(const std::shared_ptr<LoadedAd> &ad)
{
    m_onScreen.erase(std::remove(m_onScreen.begin(), m_onScreen.end(), ad), m_onScreen.end());
}

// Example: A is on screen and B has loaded into the slot. When A closes, the slot holds B, so B
// stays, and the preload at the end returns at once.
void AdService::finishShowing(Slot &slot, const std::shared_ptr<LoadedAd> &ad)
{
    ad->dispose();
    // Only this ad: one that loaded while it was on screen stays ready.
    if (slot.ad == ad)
        slot.ad.reset();
    // Disconnect first: the ad may be freed below.
    QObject::disconnect(ad.get(), nullptr, this, nullptr);
    forget(ad);
    Q_EMIT stateChanged();
    if (&slot == &m_interstitial)
        (void)preload(); // detached; never throws
    else
        (void)preloadRewarded();
}

bool AdService::showIfAvailable()
{
    if (!m_initialised || !m_canRequestAds)
        return false;
    if (!m_interstitial.ad)
        return false;
    std::shared_ptr<LoadedAd> ad = std::move(m_interstitial.ad);
    m_interstitial.ad.reset();
    // Listed before show() is called, so that the ad is still owned once the local pointer goes
    // and an end reported from inside show() finds it here.
    m_onScreen.push_back(ad);
    try {
        ad->show();
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdService: show threw: " + describe(e);
        // Disconnected before dispose(), so a signal sent during disposal cannot start
        // finishShowing(). The false result makes the gate ask for a new load.
        QObject::disconnect(ad.get(), nullptr, this, nullptr);
        ad->dispose();
        forget(ad);
        Q_EMIT stateChanged();
        return false;
    }
    Q_EMIT stateChanged();
    return true;
}

QCoro::Task<bool> AdService::changeConsent()
{
    // The start-up question, or one asked a moment ago, is still open.
    if (m_initialising || m_askingAgain)
        co_return false;
    QPointer<AdService> self(this);
    m_askingAgain = true;
    bool asked = false;
    try {
        if (co_await consentUpdate() && self) {
            const auto error = co_await m_provider.askConsentAgain();
            if (error && self)
                qCWarning(lcAds).noquote() << "AdService: consent form error: " + *error;
            // A form that reported an error counts as not asked.
            asked = !error;
        }
    } catch (const std::exception &e) {
        qCWarning(lcAds).noquote() << "AdService: consent resolution failed: " + describe(e);
    }
    if (!self)
        co_return false;
    m_askingAgain = false;
    // Read again even when the question failed, so the flag follows the provider's present state.
    m_canRequestAds = m_provider.canRequestAds();
    if (!m_canRequestAds)
        dispose(); // a withdrawal holds from this moment, not from the next run
    // Sent whether or not the question was asked, so a handler should read the answer rather than
    // assume a new one.
    Q_EMIT consentChanged();
    Q_EMIT stateChanged();
    if (m_canRequestAds && m_initialised)
        (void)preload(); // detached; never throws
    co_return asked;
}

void AdService::dispose()
{
    for (Slot *slot : {&m_interstitial, &m_rewarded}) {
        if (slot->ad) {
            // Without this, a signal sent during disposal could reach finishShowing() and start a
            // new load.
            QObject::disconnect(slot->ad.get(), nullptr, this, nullptr);
            slot->ad->dispose();
        }
        slot->ad.reset();
        slot->loading = false;
    }
}

} // namespace selu

#include "ad_service.moc"
