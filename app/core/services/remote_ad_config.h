#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>

namespace selu {

// One switch per place where the free tier may show an ad.
struct AdPlacements final {
    bool resume = false;        // coming back from the background: soft paywall, then an ad
    bool disconnect = true;     // a connection ends
    bool returnHome = true;     // the user switches back to the Home tab
    bool sessionExpiry = true;  // a free session that reached its cap goes on
    bool statsNative = false;   // the upgrade promotion card on the statistics screen

    // Missing or null keys take their defaults; a present key that is not a
    // boolean throws JsonTypeError.
    [[nodiscard]] static AdPlacements fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;

    friend bool operator==(const AdPlacements &, const AdPlacements &) = default;
};

// How often and where the free tier shows ads, as the backend tunes it.
struct RemoteAdConfig final {
    bool enabled = true;
    AdPlacements placements;
    // 0 or less: no hourly cap.
    qint64 frequencyCapPerHour = 5;
    // 0 or less: no minimum between two interstitials.
    qint64 minIntervalSeconds = 90;
    // How long the app must have been away before a return may show the soft paywall.
    qint64 resumeMinBackgroundSeconds = 30;

    [[nodiscard]] static RemoteAdConfig defaults() { return {}; }
    // Missing or null keys take their defaults; "placements" counts only as an
    // object. A present key of the wrong type (a number with a fraction or a
    // decimal point where an integer belongs, a text for a number, a
    // non-boolean switch) throws JsonTypeError: the whole record is refused.
    [[nodiscard]] static RemoteAdConfig fromJson(const QJsonObject &json);
    // All five keys and all five placements, numbers as JSON integers.
    [[nodiscard]] QJsonObject toJson() const;

    // Decodes JSON text keeping a number written with a fraction or an
    // exponent (5.0, 5e0) apart from an integer: it reads as a text, so
    // fromJson refuses it where an integer belongs. Qt's decoder alone turns
    // 5.0 into the integer 5. Throws JsonTypeError on text that is not JSON.
    [[nodiscard]] static QJsonDocument decodeStrict(const QByteArray &text);

    friend bool operator==(const RemoteAdConfig &, const RemoteAdConfig &) = default;
};

} // namespace selu

Q_DECLARE_METATYPE(selu::RemoteAdConfig)
