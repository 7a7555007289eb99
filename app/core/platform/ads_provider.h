#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace selu {

class StateContainer;

// A failure the ad network reports with a message (a consent update that
// could not be done, for one).
class AdsError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class AdFormat { interstitial, rewarded };

// One ad, loaded and ready to show. Whoever holds it calls show() once and
// dispose() when done; the ad reports how its showing ended.
class LoadedAd : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts showing; throws when it cannot even start.
    virtual void show() = 0;
    // Releases what the ad holds and takes it off screen if it is there.
    virtual void dispose() = 0;

Q_SIGNALS:
    // The user closed the ad.
    void dismissed();
    // The ad could not be shown after all.
    void failedToShow(const QString &error);
};

// What a load gave: an ad, or the ad network's reason (no fill, a bad creative).
struct AdLoadResult final {
    std::shared_ptr<LoadedAd> ad;
    QString error;
};

// The seam to whatever serves the free tier's ads, with the operations the
// ad service uses, in the order it uses them. Nothing here is called for a
// user who sees no ads.
class AdsProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The house-ads provider, talking to the configured ad server.
    static std::unique_ptr<AdsProvider> create(StateContainer &container);

    // Learns whether consent is needed; throws AdsError with the reason.
    virtual QCoro::Task<void> requestConsentInfoUpdate() = 0;
    // Asks the user when consent is needed and not yet given for the current
    // terms; the error it reports, if any.
    virtual QCoro::Task<std::optional<QString>> loadAndShowConsentFormIfRequired() = 0;
    // Asks the consent question even when an answer is stored (the user is
    // changing it) and stores the new answer; the error it reports, if any.
    // Needs the consent information brought up to date first.
    virtual QCoro::Task<std::optional<QString>> askConsentAgain() = 0;
    // The user's last answer to the consent question, whichever terms it was
    // given for; nothing when never asked.
    [[nodiscard]] virtual std::optional<bool> consentAnswer() const = 0;
    // Whether the consent outcome allows asking for ads.
    [[nodiscard]] virtual bool canRequestAds() const = 0;
    virtual QCoro::Task<void> initialize() = 0;
    // A loaded ad of `format` for `unitId`, or the reason there is none.
    // Throws only when the load could not even be started.
    virtual QCoro::Task<AdLoadResult> load(AdFormat format, QString unitId) = 0;
};

} // namespace selu
