#include "server.h"

#include "json_read.h"

#include <QHash>

#include <algorithm>

namespace selu {

Server Server::fromJson(const QJsonObject &j)
{
    Server s;
    s.id = json::requireInt(j, QStringLiteral("id"));
    s.name = json::requireString(j, QStringLiteral("name"));
    s.hostname = json::requireString(j, QStringLiteral("hostname"));
    s.publicIp = json::optionalString(j, QStringLiteral("public_ip"));
    s.city = json::requireString(j, QStringLiteral("city"));
    s.countryCode = json::requireString(j, QStringLiteral("country_code"));
    s.regionCode = json::optionalString(j, QStringLiteral("region_code"));
    s.status = json::requireString(j, QStringLiteral("status"));
    s.currentPeers = json::optionalInt(j, QStringLiteral("current_peers"), 0);
    s.maxPeers = json::optionalInt(j, QStringLiteral("max_peers"), 500);
    s.isPremiumOnly = json::optionalBool(j, QStringLiteral("is_premium_only"), false);
    return s;
}

QJsonObject Server::toJson() const
{
    const auto opt = [](const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("hostname"), hostname},
        {QStringLiteral("public_ip"), opt(publicIp)},
        {QStringLiteral("city"), city},
        {QStringLiteral("country_code"), countryCode},
        {QStringLiteral("region_code"), opt(regionCode)},
        {QStringLiteral("status"), status},
        {QStringLiteral("current_peers"), currentPeers},
        {QStringLiteral("max_peers"), maxPeers},
        {QStringLiteral("is_premium_only"), isPremiumOnly},
    };
}

bool Server::isAvailable() const
{
    return status == QLatin1String("active") && currentPeers < maxPeers;
}

double Server::loadPercent() const
{
    if (maxPeers < 1)
        return 0.0;
    return std::clamp(static_cast<double>(currentPeers) / static_cast<double>(maxPeers) * 100.0, 0.0, 100.0);
}

PeerServer PeerServer::fromJson(const QJsonObject &j)
{
    PeerServer s;
    s.id = json::requireInt(j, QStringLiteral("id"));
    (void)json::requireString(j, QStringLiteral("name"));
    s.city = json::requireString(j, QStringLiteral("city"));
    (void)json::requireString(j, QStringLiteral("country_code"));
    return s;
}

Peer Peer::fromJson(const QJsonObject &j)
{
    Peer p;
    p.id = json::requireInt(j, QStringLiteral("id"));
    p.deviceName = json::optionalString(j, QStringLiteral("device_name"));
    p.deviceType = json::optionalString(j, QStringLiteral("device_type"));
    p.protocol = json::requireString(j, QStringLiteral("protocol"));
    p.isActive = json::requireBool(j, QStringLiteral("is_active"));
    p.totalDataTransferred = json::optionalString(j, QStringLiteral("total_data_transferred"));
    if (auto server = json::optionalObject(j, QStringLiteral("server")))
        p.server = PeerServer::fromJson(*server);
    (void)json::optionalDateTime(j, QStringLiteral("last_connected_at"));
    (void)json::requireDateTime(j, QStringLiteral("created_at"));
    return p;
}

namespace CountryLookup {

namespace {
const QHash<QString, QString> &countries()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("KE"), QStringLiteral("Kenya")},       {QStringLiteral("US"), QStringLiteral("USA")},
        {QStringLiteral("GB"), QStringLiteral("UK")},          {QStringLiteral("DE"), QStringLiteral("Germany")},
        {QStringLiteral("NL"), QStringLiteral("Netherlands")}, {QStringLiteral("SG"), QStringLiteral("Singapore")},
        {QStringLiteral("JP"), QStringLiteral("Japan")},       {QStringLiteral("ZA"), QStringLiteral("South Africa")},
        {QStringLiteral("NG"), QStringLiteral("Nigeria")},     {QStringLiteral("FR"), QStringLiteral("France")},
        {QStringLiteral("CA"), QStringLiteral("Canada")},      {QStringLiteral("AU"), QStringLiteral("Australia")},
    };
    return table;
}
} // namespace

QString name(const QString &code)
{
    return countries().value(code.toUpper(), code);
}

QString flag(const QString &code)
{
    const QString upper = code.toUpper();
    if (!countries().contains(upper))
        return QStringLiteral("\U0001F30D");
    // Regional indicator symbols start at U+1F1E6 for 'A'.
    QString out;
    for (const QChar c : upper) {
        const char32_t cp = 0x1F1E6 + (c.unicode() - u'A');
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

} // namespace CountryLookup
} // namespace selu
