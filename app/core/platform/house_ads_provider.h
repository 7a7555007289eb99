#pragma once

#include "ad_surface.h"
#include "ads_provider.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <chrono>
#include <optional>

namespace selu {

class PreferenceStore;

// Our own ads: cards from the service's ad server, drawn by the app itself.
// The ad server is asked over HTTPS (plain HTTP only on this computer's
// loopback or on the host of a development backend that is itself plain HTTP) by a network manager of its own that keeps no
// cookies, sends no bearer token and no device id, and follows no redirect.
//
//   GET <server>/consent                    {"required": bool, "policy_version": text}
//   GET <server>/creative?unit=U&format=F   {"data": card or null (no fill)}
//   card: {"id", "headline", "body", "call_to_action", "link" (https), "image" (a path on the server, optional)}
//
// A card's texts are shown as plain text, never as markup; its image must be
// a PNG or JPEG of bounded size from the ad server itself and is decoded
// before the load counts as done. The user's consent answer is stored per
// version of the terms; a refusal means no ads, and a refusal given where the
// terms ask for no consent still holds. The answer can be changed at any time.
class HouseAdsProvider final : public AdsProvider {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HouseAdsProvider)
public:
    static constexpr auto kConsentKey = "ads_consent_v1";

    struct Options {
        QUrl server;
        std::chrono::milliseconds timeout{10'000};
        qint64 maxCardBytes = 64 * 1024;
        qint64 maxImageBytes = 1024 * 1024;
        QSize maxImageSize{1600, 1600};
        // A host that may be asked over plain HTTP: the backend's, when the
        // backend itself is reached that way (a development setup).
        QString plainHttpHost;
    };

    HouseAdsProvider(Options options, PreferenceStore &store, AdSurface &surface, QObject *parent = nullptr);
    // SELUVPN_AD_SERVER_URL when set, else the service's web address followed by "/ads".
    [[nodiscard]] static QUrl defaultServer();
    // Whether ads may be fetched from `server` at all.
    [[nodiscard]] static bool isAcceptableServer(const QUrl &server, const QString &plainHttpHost = {});

    QCoro::Task<void> requestConsentInfoUpdate() override;
    QCoro::Task<std::optional<QString>> loadAndShowConsentFormIfRequired() override;
    QCoro::Task<std::optional<QString>> askConsentAgain() override;
    [[nodiscard]] std::optional<bool> consentAnswer() const override;
    [[nodiscard]] bool canRequestAds() const override;
    QCoro::Task<void> initialize() override;
    QCoro::Task<AdLoadResult> load(AdFormat format, QString unitId) override;

private:
    struct StoredConsent {
        QString policyVersion;
        bool granted = false;
    };
    [[nodiscard]] std::optional<StoredConsent> storedConsent() const;
    // Puts the question on screen and stores the answer for the current terms.
    QCoro::Task<std::optional<QString>> ask();
    [[nodiscard]] QUrl endpoint(const QString &name) const;
    // The body of a 200 answer from the ad server, at most `maxBytes`; throws AdsError.
    QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes);
    QCoro::Task<AdCreative> readCard(QJsonObject card);

    Options m_options;
    PreferenceStore &m_store;
    AdSurface &m_surface;
    QNetworkAccessManager m_network;
    // Known once the consent information was brought up to date.
    std::optional<bool> m_consentRequired;
    QString m_policyVersion;
};

// One house ad, loaded and ready for the surface.
class HouseAd final : public LoadedAd {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HouseAd)
public:
    HouseAd(AdCreative creative, AdSurface &surface);
    ~HouseAd() override;
    void show() override;
    void dispose() override;

private:
    AdCreative m_creative;
    QPointer<AdSurface> m_surface;
    quint64 m_shownId = 0;
    bool m_disposed = false;
};

} // namespace selu
