#pragma once

#include "core/platform/ads_provider.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace selu {

class Clock;
class StateContainer;

// The free tier's ads on top of the provider: consent and initialisation
// once, one interstitial (and one rewarded ad) kept loaded in advance, and
// the loaded interstitial shown when the gate asks. It decides nothing about
// when ads appear, and no failure of the ad network reaches its callers.
class AdService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdService)
public:
    // The consent update is given this long before ads are given up for the run.
    static constexpr qint64 kConsentTimeoutMs = 10'000;

    struct Units {
        QString interstitial;
        QString rewarded;
    };

    AdService(AdsProvider &provider, Clock &clock, Units units, qint64 consentTimeoutMs = kConsentTimeoutMs,
              QObject *parent = nullptr);
    ~AdService() override;
    static std::unique_ptr<AdService> create(StateContainer &container);

    // Resolves consent, then initialises the provider; once per run.
    QCoro::Task<void> ensureConsentAndInit();
    // Starts loading an interstitial when none is loaded or loading.
    QCoro::Task<void> preload();
    // The same for the rewarded ad.
    QCoro::Task<void> preloadRewarded();
    // Shows the loaded interstitial; true when a show was started.
    bool showIfAvailable();
    // Releases both loaded ads and resets the loading flags.
    void dispose();

    // Asks the consent question again (the user wants to change the answer)
    // and applies the new answer at once: a refusal drops the loaded ads and
    // stops new ones, a yes loads the next ad when the provider is ready.
    // Never fails; false when the question could not be asked (the consent
    // information could not be read, or a question is already on screen).
    QCoro::Task<bool> changeConsent();
    // The user's last answer: true allowed, false refused, nothing when never asked.
    [[nodiscard]] std::optional<bool> consentAnswer() const { return m_provider.consentAnswer(); }

    [[nodiscard]] bool initialised() const noexcept { return m_initialised; }
    // The consent outcome allows requesting ads (read by the gate).
    [[nodiscard]] bool canRequestAds() const noexcept { return m_canRequestAds; }
    [[nodiscard]] bool hasInterstitial() const noexcept { return static_cast<bool>(m_interstitial.ad); }
    [[nodiscard]] bool hasRewarded() const noexcept { return static_cast<bool>(m_rewarded.ad); }
    [[nodiscard]] bool loadingInterstitial() const noexcept { return m_interstitial.loading; }
    [[nodiscard]] bool loadingRewarded() const noexcept { return m_rewarded.loading; }

Q_SIGNALS:
    // A load, a show or the initialisation ended (for watchers and tests).
    void stateChanged();
    void initialisationFinished();
    // The consent answer was given again (consentAnswer() may differ).
    void consentChanged();

private:
    struct Slot {
        AdFormat format;
        QString unit;
        std::shared_ptr<LoadedAd> ad;
        bool loading = false;
        // Log prefixes of this kind of ad.
        QString loadFailed, showFailed, threw;
    };
    QCoro::Task<void> resolveConsent();
    QCoro::Task<bool> consentUpdate();
    QCoro::Task<void> preloadSlot(Slot &slot);
    // The ad went off screen (closed or failed): drop it, keep any newer one, load the next.
    void finishShowing(Slot &slot, const std::shared_ptr<LoadedAd> &ad);
    void forget(const std::shared_ptr<LoadedAd> &ad);

    AdsProvider &m_provider;
    Clock &m_clock;
    qint64 m_consentTimeoutMs;
    Slot m_interstitial;
    Slot m_rewarded;
    // Ads on screen, kept alive until they report how their showing ended.
    std::vector<std::shared_ptr<LoadedAd>> m_onScreen;
    bool m_initialised = false;
    bool m_initialising = false;
    bool m_askingAgain = false;
    bool m_canRequestAds = false;
};

} // namespace selu
