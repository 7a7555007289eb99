// The ad server of the free tier's house ads: whether consent is needed, one
// card per request (in turn, per ad unit) and the cards' pictures. It takes
// no credentials: a request with a bearer token, a cookie or any query key
// other than the unit and the format is refused, so a client that leaks them
// sees no ads.
#include "backend.h"

#include "json_input.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

namespace selu::devbackend {
namespace {

QJsonObject cardJson(const SeedCreative &c)
{
    QJsonObject card{{QStringLiteral("id"), c.id},
                     {QStringLiteral("headline"), c.headline},
                     {QStringLiteral("body"), c.body},
                     {QStringLiteral("call_to_action"), c.callToAction},
                     {QStringLiteral("link"), c.link}};
    card.insert(QStringLiteral("image"),
                c.image ? QJsonValue(QStringLiteral("/ads/images/") + *c.image) : QJsonValue(QJsonValue::Null));
    return card;
}

} // namespace

ApiResponse Backend::adServer(const ApiRequest &r)
{
    if (r.method != QLatin1String("GET"))
        throw ApiError(405, QStringLiteral("Method not allowed"));
    if (!r.authorization.trimmed().isEmpty() || r.hasCookie)
        throw ApiError(400, QStringLiteral("The ad server takes no credentials"));
    for (auto it = r.query.cbegin(); it != r.query.cend(); ++it) {
        if (it.key() != QLatin1String("unit") && it.key() != QLatin1String("format"))
            throw ApiError(400, QStringLiteral("The ad server takes only \"unit\" and \"format\""));
    }

    if (r.path == QLatin1String("/ads/consent")) {
        return {200, QJsonObject{{QStringLiteral("required"), m_settings.adsConsent || m_seed.ads.consentRequired},
                                 {QStringLiteral("policy_version"), m_seed.ads.policyVersion}}};
    }

    if (r.path == QLatin1String("/ads/creative")) {
        const QString unit = r.query.value(QStringLiteral("unit"));
        const QString format = r.query.value(QStringLiteral("format"), QStringLiteral("interstitial"));
        if (unit.isEmpty())
            throw ApiError(400, QStringLiteral("\"unit\" is required"));
        if (format != QLatin1String("interstitial") && format != QLatin1String("rewarded"))
            throw ApiError(400, QStringLiteral("\"format\" must be \"interstitial\" or \"rewarded\""));
        std::vector<const SeedCreative *> fitting;
        for (const SeedCreative &c : m_seed.ads.creatives) {
            if (c.units.isEmpty() || c.units.contains(unit))
                fitting.push_back(&c);
        }
        if (!m_settings.adsFill || fitting.empty())
            return {200, QJsonObject{{QStringLiteral("data"), QJsonValue(QJsonValue::Null)}}};
        int &next = m_adRotation[unit];
        const SeedCreative &chosen = *fitting[static_cast<size_t>(next) % fitting.size()];
        next = (next + 1) % static_cast<int>(fitting.size());
        return {200, QJsonObject{{QStringLiteral("data"), cardJson(chosen)}}};
    }

    static const QRegularExpression kImagePath(QStringLiteral("^/ads/images/([a-z0-9-]{1,64}\\.(png|jpg|jpeg))$"));
    const auto match = kImagePath.match(r.path);
    if (match.hasMatch()) {
        QFile file(QStringLiteral(":/devbackend/ads/") + match.captured(1));
        if (!file.open(QIODevice::ReadOnly))
            throw ApiError(404, QStringLiteral("Not found"));
        ApiResponse response;
        response.raw = file.readAll();
        response.contentType = match.captured(2) == QLatin1String("png") ? "image/png" : "image/jpeg";
        return response;
    }
    throw ApiError(404, QStringLiteral("Not found"));
}

} // namespace selu::devbackend
