#include "remote_ad_config.h"

#include "core/models/json_read.h"

#include <QVariant>

namespace selu {

namespace {

bool absent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

bool boolOr(const QJsonObject &o, const QString &key, bool fallback)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return fallback;
    if (!v.isBool())
        throw JsonTypeError(key, QStringLiteral("boolean"), v);
    return v.toBool();
}

// An integer as the JSON text wrote it: 5 passes, 5.0 and "5" do not.
// Qt keeps whether a JSON number was written as an integer; toVariant() tells.
qint64 integerOr(const QJsonObject &o, const QString &key, qint64 fallback)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return fallback;
    const QVariant variant = v.toVariant();
    const int type = variant.typeId();
    if (!v.isDouble() || (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong))
        throw JsonTypeError(key, QStringLiteral("integer"), v);
    return variant.toLongLong();
}

} // namespace

AdPlacements AdPlacements::fromJson(const QJsonObject &json)
{
    AdPlacements p;
    p.resume = boolOr(json, QStringLiteral("resume"), p.resume);
    p.disconnect = boolOr(json, QStringLiteral("disconnect"), p.disconnect);
    p.returnHome = boolOr(json, QStringLiteral("return_home"), p.returnHome);
    p.sessionExpiry = boolOr(json, QStringLiteral("session_expiry"), p.sessionExpiry);
    p.statsNative = boolOr(json, QStringLiteral("stats_native"), p.statsNative);
    return p;
}

QJsonObject AdPlacements::toJson() const
{
    return {{QStringLiteral("resume"), resume},
            {QStringLiteral("disconnect"), disconnect},
            {QStringLiteral("return_home"), returnHome},
            {QStringLiteral("session_expiry"), sessionExpiry},
            {QStringLiteral("stats_native"), statsNative}};
}

QJsonDocument RemoteAdConfig::decodeStrict(const QByteArray &text)
{
    QByteArray marked;
    marked.reserve(text.size() + 16);
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            marked += c;
            if (c == '\\' && i + 1 < text.size())
                marked += text[++i];
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            marked += c;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            while (end < text.size() && QByteArrayView("+-.0123456789eE").contains(text[end]))
                ++end;
            const QByteArray number = text.mid(i, end - i);
            const bool fractional = number.contains('.') || number.contains('e') || number.contains('E');
            marked += fractional ? '"' + number + '"' : number;
            i = end - 1;
            continue;
        }
        marked += c;
    }
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(marked, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonTypeError(QStringLiteral("not JSON: ") + error.errorString());
    return doc;
}

RemoteAdConfig RemoteAdConfig::fromJson(const QJsonObject &json)
{
    RemoteAdConfig c;
    c.enabled = boolOr(json, QStringLiteral("enabled"), c.enabled);
    const QJsonValue placements = json.value(QStringLiteral("placements"));
    if (placements.isObject())
        c.placements = AdPlacements::fromJson(placements.toObject());
    c.frequencyCapPerHour = integerOr(json, QStringLiteral("frequency_cap_per_hour"), c.frequencyCapPerHour);
    c.minIntervalSeconds = integerOr(json, QStringLiteral("min_interval_seconds"), c.minIntervalSeconds);
    c.resumeMinBackgroundSeconds =
        integerOr(json, QStringLiteral("resume_min_background_seconds"), c.resumeMinBackgroundSeconds);
    return c;
}

QJsonObject RemoteAdConfig::toJson() const
{
    return {{QStringLiteral("enabled"), enabled},
            {QStringLiteral("placements"), placements.toJson()},
            {QStringLiteral("frequency_cap_per_hour"), frequencyCapPerHour},
            {QStringLiteral("min_interval_seconds"), minIntervalSeconds},
            {QStringLiteral("resume_min_background_seconds"), resumeMinBackgroundSeconds}};
}

} // namespace selu
